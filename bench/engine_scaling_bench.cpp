// The engine against package size: load, lookups by name and by extended
// path, section counting, sets and commits, on generated packages of 10 to
// 50,000 named sections of 8 options.  Every figure that is per option, per
// lookup or per section is derived by scripts/plot_bench.py from the
// counters reported here ("options", "lookups", "sections", "text_bytes").
#include "raw_ops.h"
#include "scaling.h"

#include <rova.h>

#include <benchmark/benchmark.h>
#include <chrono>
#include <cstring>
#include <string>
#include <vector>

namespace {

using bench::ScalingPackage;
using Clock = std::chrono::steady_clock;

// Packages are reloaded after this many single sets, to keep the pending
// change list (and memory) bounded.
constexpr int kSetsPerReload = 65536;

void report_size(benchmark::State &state, const ScalingPackage &p) {
    state.counters["sections"] = p.sections;
    state.counters["options"] = p.options();
    state.counters["text_bytes"] = static_cast<double>(p.text_bytes);
}

uci_package *load(benchmark::State &state, uci_context *ctx, const ScalingPackage &p) {
    uci_package *pkg = nullptr;
    if (uci_load(ctx, p.name.c_str(), &pkg) != 0 || !pkg)
        state.SkipWithError("uci_load failed");
    return pkg;
}

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Load alone; the unload that follows each load is not measured.
void BM_Load(benchmark::State &state) {
    const ScalingPackage &p = bench::scaling_package(static_cast<int>(state.range(0)));
    uci_context *ctx = bench::scaling_workspace().new_context();
    for (auto _ : state) {
        uci_package *pkg = nullptr;
        auto start = Clock::now();
        int rc = uci_load(ctx, p.name.c_str(), &pkg);
        state.SetIterationTime(seconds_since(start));
        if (rc != 0 || !pkg) {
            state.SkipWithError("uci_load failed");
            break;
        }
        uci_unload(ctx, pkg);
    }
    report_size(state, p);
    uci_free_context(ctx);
}

// Every option of the package looked up by its names, in file order, with a
// lookup record filled by hand as a caller of libuci does.
void BM_LookupEveryOption(benchmark::State &state) {
    const ScalingPackage &p = bench::scaling_package(static_cast<int>(state.range(0)));
    std::vector<bench::NamePair> names = bench::scaling_package_names(p.sections);
    uci_context *ctx = bench::scaling_workspace().new_context();
    if (!load(state, ctx, p)) {
        uci_free_context(ctx);
        return;
    }
    if (bench::lookup_every_option(ctx, p, names) != names.size())
        state.SkipWithError("an option of the package was not found");
    for (auto _ : state)
        benchmark::DoNotOptimize(bench::lookup_every_option(ctx, p, names));
    report_size(state, p);
    state.counters["lookups"] = static_cast<double>(names.size());
    uci_free_context(ctx);
}

// The same lookups made through librova, value copied out and freed.
void BM_RovaGetEveryOption(benchmark::State &state) {
    const ScalingPackage &p = bench::scaling_package(static_cast<int>(state.range(0)));
    std::vector<bench::NamePair> names = bench::scaling_package_names(p.sections);
    uci_context *ctx = bench::scaling_workspace().new_context();
    if (!load(state, ctx, p)) {
        uci_free_context(ctx);
        return;
    }
    for (auto _ : state) {
        for (const bench::NamePair &n : names) {
            char *v = rova_get_option(ctx, p.name.c_str(), n.section.c_str(), n.option);
            benchmark::DoNotOptimize(v);
            free(v);
        }
    }
    report_size(state, p);
    state.counters["lookups"] = static_cast<double>(names.size());
    uci_free_context(ctx);
}

// Extended path lookups (string form, extended syntax on).  range(1) picks
// the section reference; all resolve an option of an existing section.
enum ExtendedForm { kFirst, kMiddle, kLast, kAnyLast };

std::string extended_path(const ScalingPackage &p, int form) {
    int of_type = (p.sections + 1) / 2; // sections of type "interface"
    switch (form) {
    case kFirst:
        return p.name + ".@interface[0].ifname";
    case kMiddle:
        return p.name + ".@interface[" + std::to_string(of_type / 2) + "].ifname";
    case kLast:
        return p.name + ".@interface[-1].ifname";
    default:
        return p.name + ".@[-1].ifname";
    }
}

void BM_LookupExtended(benchmark::State &state) {
    const ScalingPackage &p = bench::scaling_package(static_cast<int>(state.range(0)));
    std::string path = extended_path(p, static_cast<int>(state.range(1)));
    uci_context *ctx = bench::scaling_workspace().new_context();
    if (!load(state, ctx, p)) {
        uci_free_context(ctx);
        return;
    }
    std::vector<char> buf(path.size() + 1);
    for (auto _ : state) {
        // The lookup splits its text in place: give it a fresh copy.
        memcpy(buf.data(), path.c_str(), buf.size());
        uci_ptr ptr{};
        int rc = uci_lookup_ptr(ctx, &ptr, buf.data(), true);
        if (rc != 0 || !(ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE)) {
            state.SkipWithError(("extended lookup failed: " + path).c_str());
            break;
        }
        benchmark::DoNotOptimize(ptr.o);
    }
    report_size(state, p);
    state.SetLabel(path.substr(p.name.size() + 1));
    uci_free_context(ctx);
}

void BM_CountSections(benchmark::State &state) {
    const ScalingPackage &p = bench::scaling_package(static_cast<int>(state.range(0)));
    uci_context *ctx = bench::scaling_workspace().new_context();
    uci_package *pkg = load(state, ctx, p);
    for (auto _ : state)
        benchmark::DoNotOptimize(pkg ? rova_count_sections(pkg, "interface") : 0);
    report_size(state, p);
    uci_free_context(ctx);
}

uci_package *reload(benchmark::State &state, uci_context *ctx, uci_package *pkg,
                    const ScalingPackage &p) {
    uci_unload(ctx, pkg);
    return load(state, ctx, p);
}

// One set of an existing option per iteration, over the whole package.
void BM_Set(benchmark::State &state) {
    const ScalingPackage &p = bench::scaling_package(static_cast<int>(state.range(0)));
    std::vector<std::string> sections;
    for (int i = 0; i < p.sections; ++i)
        sections.push_back(bench::section_name(i));
    uci_context *ctx = bench::scaling_workspace().new_context();
    uci_package *pkg = load(state, ctx, p);
    int i = 0, round = 0, since_reload = 0;
    for (auto _ : state) {
        if (!pkg)
            break;
        const char *value = (round & 1) ? "changed-a" : "changed-bb";
        if (raw::set_option(ctx, p.name.c_str(), sections[static_cast<std::size_t>(i)].c_str(),
                            "descr", value) != 0) {
            state.SkipWithError("uci_set failed");
            break;
        }
        if (++i == p.sections) {
            i = 0;
            ++round;
        }
        if (++since_reload == kSetsPerReload) {
            since_reload = 0;
            state.PauseTiming();
            pkg = reload(state, ctx, pkg, p);
            state.ResumeTiming();
        }
    }
    report_size(state, p);
    uci_free_context(ctx);
}

// COUNT sets of VALUE spread over the package (every names.size()/COUNT-th
// option); non-zero when one failed.
int set_spread(uci_context *ctx, const ScalingPackage &p, const std::vector<bench::NamePair> &names,
               int count, const char *value) {
    std::size_t stride = names.size() > static_cast<std::size_t>(count) ? names.size() / count : 1;
    int failed = 0;
    for (int k = 0; k < count; ++k) {
        const bench::NamePair &n = names[(static_cast<std::size_t>(k) * stride) % names.size()];
        failed |= raw::set_option(ctx, p.name.c_str(), n.section.c_str(), n.option, value);
    }
    return failed;
}

// 1,000 sets per iteration on distinct options where the package has that
// many; reloads between iterations are not measured.
void BM_Set1000(benchmark::State &state) {
    const ScalingPackage &p = bench::scaling_package(static_cast<int>(state.range(0)));
    std::vector<bench::NamePair> names = bench::scaling_package_names(p.sections);
    uci_context *ctx = bench::scaling_workspace().new_context();
    uci_package *pkg = load(state, ctx, p);
    constexpr int kSets = 1000;
    int round = 0;
    for (auto _ : state) {
        if (!pkg)
            break;
        const char *value = (round++ & 1) ? "changed-a" : "changed-bb";
        auto start = Clock::now();
        int failed = set_spread(ctx, p, names, kSets, value);
        state.SetIterationTime(seconds_since(start));
        if (failed) {
            state.SkipWithError("uci_set failed");
            break;
        }
        if (round % 64 == 0)
            pkg = reload(state, ctx, pkg, p);
    }
    report_size(state, p);
    state.counters["sets"] = kSets;
    uci_free_context(ctx);
}

// uci_commit (overwrite off) with one pending change; making the change is
// not measured.
void BM_Commit(benchmark::State &state) {
    const ScalingPackage &p = bench::scaling_package(static_cast<int>(state.range(0)));
    uci_context *ctx = bench::scaling_workspace().new_context();
    uci_package *pkg = load(state, ctx, p);
    int round = 0;
    for (auto _ : state) {
        if (!pkg)
            break;
        if (raw::set_option(ctx, p.name.c_str(), "s0", "descr",
                            (round++ & 1) ? "changed-a" : "changed-bb") != 0) {
            state.SkipWithError("uci_set failed");
            break;
        }
        auto start = Clock::now();
        int rc = uci_commit(ctx, &pkg, false);
        state.SetIterationTime(seconds_since(start));
        if (rc != 0 || !pkg) {
            state.SkipWithError("uci_commit failed");
            break;
        }
    }
    report_size(state, p);
    uci_free_context(ctx);
}

// uci_commit (overwrite off) after 1,000 sets spread over the package, as
// in BM_Set1000; only the commit is measured.
void BM_CommitAfter1000Sets(benchmark::State &state) {
    const ScalingPackage &p = bench::scaling_package(static_cast<int>(state.range(0)));
    std::vector<bench::NamePair> names = bench::scaling_package_names(p.sections);
    uci_context *ctx = bench::scaling_workspace().new_context();
    uci_package *pkg = load(state, ctx, p);
    constexpr int kSets = 1000;
    int round = 0;
    for (auto _ : state) {
        if (!pkg)
            break;
        const char *value = (round++ & 1) ? "changed-a" : "changed-bb";
        int failed = set_spread(ctx, p, names, kSets, value);
        if (failed) {
            state.SkipWithError("uci_set failed");
            break;
        }
        auto start = Clock::now();
        int rc = uci_commit(ctx, &pkg, false);
        state.SetIterationTime(seconds_since(start));
        if (rc != 0 || !pkg) {
            state.SkipWithError("uci_commit failed");
            break;
        }
    }
    report_size(state, p);
    state.counters["sets"] = kSets;
    uci_free_context(ctx);
}

void sizes(benchmark::internal::Benchmark *b) {
    for (int n : bench::kScalingSizes)
        b->Arg(n);
}

void sizes_and_forms(benchmark::internal::Benchmark *b) {
    for (int form : {kFirst, kMiddle, kLast, kAnyLast})
        for (int n : bench::kScalingSizes)
            b->Args({n, form});
}

BENCHMARK(BM_Load)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupEveryOption)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RovaGetEveryOption)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LookupExtended)->Apply(sizes_and_forms);
BENCHMARK(BM_CountSections)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Set)->Apply(sizes);
BENCHMARK(BM_Set1000)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Commit)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CommitAfter1000Sets)->Apply(sizes)->UseManualTime()->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
