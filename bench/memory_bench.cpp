// Heap use, counted by the process itself (alloc_counter.h): what loading a
// package of each size allocates and keeps, per option, and what each
// librova entry point and its raw libuci counterpart allocate per call.
// These figures are exact counts, so each case runs once.
#include "alloc_counter.h"
#include "entry_points.h"
#include "raw_ops.h"
#include "scaling.h"

#include <uci.h>

#include <benchmark/benchmark.h>
#include <vector>

namespace {

using bench::ScalingPackage;
using test_support::AllocStats;

void report(benchmark::State &state, const AllocStats &s, double per) {
    state.counters["allocations"] = static_cast<double>(s.allocations);
    state.counters["reallocations"] = static_cast<double>(s.reallocations);
    state.counters["frees"] = static_cast<double>(s.frees);
    state.counters["requested_bytes"] = static_cast<double>(s.requested_bytes);
    state.counters["live_bytes"] = static_cast<double>(s.live_bytes);
    state.counters["peak_bytes"] = static_cast<double>(s.peak_bytes);
    state.counters["allocations_per"] = static_cast<double>(s.allocations) / per;
    state.counters["live_bytes_per"] = static_cast<double>(s.live_bytes) / per;
}

// P loaded into CTX, or NULL with the benchmark skipped.
uci_package *load(benchmark::State &state, uci_context *ctx, const ScalingPackage &p) {
    uci_package *pkg = nullptr;
    if (uci_load(ctx, p.name.c_str(), &pkg) != 0 || !pkg)
        state.SkipWithError("uci_load failed");
    return pkg;
}

// Loading one package: "_per" counters are per option loaded.  After the
// unload, "unload_leftover_bytes" is what the load+unload pair did not give
// back.
void BM_LoadMemory(benchmark::State &state) {
    const ScalingPackage &p = bench::scaling_package(static_cast<int>(state.range(0)));
    uci_context *ctx = bench::scaling_workspace().new_context();
    for (auto _ : state) {
        uci_package *pkg = nullptr;
        test_support::alloc_counter_start();
        int rc = uci_load(ctx, p.name.c_str(), &pkg);
        AllocStats loaded = test_support::alloc_counter_stop();
        if (rc != 0 || !pkg) {
            state.SkipWithError("uci_load failed");
            break;
        }
        test_support::alloc_counter_start();
        uci_unload(ctx, pkg);
        AllocStats unloaded = test_support::alloc_counter_stop();
        report(state, loaded, p.options());
        state.counters["unload_leftover_bytes"] =
            static_cast<double>(loaded.live_bytes + unloaded.live_bytes);
        state.counters["unload_frees"] = static_cast<double>(unloaded.frees);
    }
    state.counters["options"] = p.options();
    state.counters["sections"] = p.sections;
    state.counters["text_bytes"] = static_cast<double>(p.text_bytes);
    uci_free_context(ctx);
}

// Every option looked up by name once: "_per" counters are per lookup.
void BM_LookupMemory(benchmark::State &state) {
    const ScalingPackage &p = bench::scaling_package(static_cast<int>(state.range(0)));
    std::vector<bench::NamePair> names = bench::scaling_package_names(p.sections);
    uci_context *ctx = bench::scaling_workspace().new_context();
    uci_package *pkg = load(state, ctx, p);
    if (!pkg) {
        uci_free_context(ctx);
        return;
    }
    for (auto _ : state) {
        test_support::alloc_counter_start();
        benchmark::DoNotOptimize(bench::lookup_every_option(ctx, p, names));
        report(state, test_support::alloc_counter_stop(), static_cast<double>(names.size()));
    }
    uci_free_context(ctx);
}

// One commit with one pending change: "_per" counters are per option of the
// package.
void BM_CommitMemory(benchmark::State &state) {
    const ScalingPackage &p = bench::scaling_package(static_cast<int>(state.range(0)));
    uci_context *ctx = bench::scaling_workspace().new_context();
    uci_package *pkg = load(state, ctx, p);
    if (!pkg) {
        uci_free_context(ctx);
        return;
    }
    for (auto _ : state) {
        if (raw::set_option(ctx, p.name.c_str(), "s0", "descr", "changed") != 0) {
            state.SkipWithError("uci_set failed");
            break;
        }
        test_support::alloc_counter_start();
        int rc = uci_commit(ctx, &pkg, false);
        AllocStats s = test_support::alloc_counter_stop();
        if (rc != 0) {
            state.SkipWithError("uci_commit failed");
            break;
        }
        report(state, s, p.options());
    }
    uci_free_context(ctx);
}

// Per call of each librova entry point and of its raw counterpart: the
// "_per" counters are per call.
void run_entry_case(benchmark::State &state, const bench::EntryCase &c, bench::CaseOp op) {
    bench::ComparisonEnv env;
    const int calls = c.kind == bench::CaseKind::commit ? 10 : bench::kComparisonSections;
    if (c.kind == bench::CaseKind::prints)
        bench::prepare_error(env);
    bench::QuietStderr quiet(c.kind == bench::CaseKind::prints);
    for (auto _ : state) {
        AllocStats total;
        for (int i = 0; i < calls; ++i) {
            if (c.kind == bench::CaseKind::commit)
                bench::prepare_commit(env, i);
            test_support::alloc_counter_start();
            op(env, i);
            AllocStats s = test_support::alloc_counter_stop();
            total.allocations += s.allocations;
            total.reallocations += s.reallocations;
            total.frees += s.frees;
            total.requested_bytes += s.requested_bytes;
            total.live_bytes += s.live_bytes;
            if (s.peak_bytes > total.peak_bytes)
                total.peak_bytes = s.peak_bytes;
        }
        report(state, total, calls);
    }
}

void sizes(benchmark::internal::Benchmark *b) {
    for (int n : bench::kScalingSizes)
        b->Arg(n);
    b->Iterations(1);
}

BENCHMARK(BM_LoadMemory)->Apply(sizes);
BENCHMARK(BM_LookupMemory)->Apply(sizes);
BENCHMARK(BM_CommitMemory)->Apply(sizes);

const bool registered = [] {
    for (const bench::EntryCase &c : bench::entry_cases()) {
        std::string base = std::string("entry_allocations/") + c.name;
        benchmark::RegisterBenchmark((base + "/rova").c_str(), [&c](benchmark::State &s) {
            run_entry_case(s, c, c.rova);
        })->Iterations(1);
        benchmark::RegisterBenchmark((base + "/raw").c_str(), [&c](benchmark::State &s) {
            run_entry_case(s, c, c.raw);
        })->Iterations(1);
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
