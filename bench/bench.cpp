// The benchmark: named cases, each an operation repeated a given number of
// times after its setup.  scripts/bench.py runs every case twice under an
// instruction counter (callgrind, or qemu-user with qemu_insn_count.c),
// with N repetitions and with none, and divides the difference by the
// operations done, so setup cancels out; the same binary runs against the
// engine or against another libuci put on the loader path.
//
//   bench list                 every case: NAME OPS_PER_REPETITION REPETITIONS KIND
//   bench CASE REPETITIONS     runs the case
//   bench --time CASE REPS     also prints the nanoseconds per operation
//   bench --heap CASE          prints the heap bytes in use that the case's
//                              operation (run once) leaves behind
//   bench --peak CASE REPS     prints how far the operations raised the
//                              peak resident size over the size before
//
// KIND is "count" (instructions are counted), "time" (too long for a
// counter: timed only) or "heap" (measured with --heap).
#include "entry_points.h"
#include "files.h"
#include "fixture.h"
#include "keep.h"
#include "naive_parse.h"
#include "raw_ops.h"
#include "router.h"

#include <rova.h>
#include <uci.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <malloc.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using bench::fail;

// Where a case's operations start and end: the timer and the heap count
// look at nothing outside.
// A "Vm...: N kB" field of /proc/self/status, in bytes; 0 if absent.
long status_bytes(const char *field) {
    FILE *f = std::fopen("/proc/self/status", "r");
    char line[256];
    long kb = 0;
    std::size_t n = std::strlen(field);
    while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':')
            kb = std::strtol(line + n + 1, nullptr, 10);
    if (f)
        std::fclose(f);
    return kb * 1024;
}

struct Measure {
    bool time = false, heap = false, peak = false;
    timespec started{}, stopped{};
    size_t heap_started = 0, heap_stopped = 0;
    long resident_started = 0, peak_stopped = 0;

    static size_t heap_in_use() {
#ifdef __GLIBC__
        // Large blocks are mapped apart from the heap: they count too.
        struct mallinfo2 info = mallinfo2();
        return info.uordblks + info.hblkhd;
#else
        return 0;
#endif
    }
    void start() {
        if (heap)
            heap_started = heap_in_use();
        if (peak) {
            // Restarts the peak resident size from the present one.
            if (FILE *f = std::fopen("/proc/self/clear_refs", "w")) {
                std::fputs("5", f);
                std::fclose(f);
            }
            resident_started = status_bytes("VmRSS");
        }
        clock_gettime(CLOCK_MONOTONIC, &started);
    }
    void stop() {
        clock_gettime(CLOCK_MONOTONIC, &stopped);
        if (heap)
            heap_stopped = heap_in_use();
        if (peak)
            peak_stopped = status_bytes("VmHWM");
    }
    double nanoseconds() const {
        return double(stopped.tv_sec - started.tv_sec) * 1e9 +
               double(stopped.tv_nsec - started.tv_nsec);
    }
};

struct Case {
    std::string name;
    long ops;         // operations per repetition
    long reps;        // repetitions a count runs
    const char *kind; // "count", "time" or "heap"
    std::function<void(long reps, Measure &m)> run;
};

const bench::Workspace &workspace() {
    static const bench::Workspace ws;
    return ws;
}

// Writes package NAME once per process; returns its name.  The text is
// made in a child process, so that the heap and the resident size of this
// one never held it.
const char *package(const std::string &name, const std::function<std::string()> &text) {
    static std::vector<std::string> written;
    for (const std::string &w : written)
        if (w == name)
            return w.c_str();
    const bench::Workspace &ws = workspace();
    pid_t child = fork();
    if (child == 0) {
        ws.write_package(name, text());
        _exit(0);
    }
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        fail("cannot write package " + name);
    written.push_back(name);
    return written.back().c_str();
}

uci_package *load(uci_context *ctx, const char *name) {
    uci_package *p = nullptr;
    if (uci_load(ctx, name, &p) != 0 || !p)
        fail(std::string("cannot load ") + name);
    return p;
}

// Sections of the scaling packages, and their package of that many.
constexpr int kSizes[] = {10, 100, 1000, 10000, 50000};
const char *scaling_package(int sections) {
    return package(bench::scaling_package_name(sections),
                   [=] { return bench::scaling_package_text(sections); });
}

// The router workload (router.h): a context with the four packages loaded,
// then OP repeated.
Case router_case(const char *name, long ops, long reps, void (*op)(uci_context *)) {
    return {std::string("router/") + name, ops, reps, "count", [op](long n, Measure &m) {
                uci_context *ctx = bench::router_context();
                bench::router_load(ctx);
                m.start();
                for (long r = 0; r < n; ++r)
                    op(ctx);
                m.stop();
                uci_free_context(ctx);
            }};
}

void add_router_cases(std::vector<Case> &cases) {
    cases.push_back({"router/load", 1, 10, "count", [](long n, Measure &m) {
                         uci_context *ctx = bench::router_context();
                         m.start();
                         for (long r = 0; r < n; ++r) {
                             bench::router_load(ctx);
                             bench::router_unload(ctx);
                         }
                         m.stop();
                         uci_free_context(ctx);
                     }});
    cases.push_back(router_case("reads", bench::kRouterReads, 100, bench::router_reads));
    cases.push_back(
        router_case("named_reads", bench::kRouterNamedReads, 100, bench::router_named_reads));
    cases.push_back(router_case("named_cfg_reads", 2, 200, bench::router_named_cfg_reads));
    cases.push_back(router_case("host250", 1, 200, bench::router_read_host250));
    cases.push_back(router_case("daemon_reads", 2, 200, bench::router_daemon_reads));
    cases.push_back({"router/set_commit", 1, 10, "count", [](long n, Measure &m) {
                         uci_context *ctx = bench::router_context();
                         bench::router_load(ctx);
                         m.start();
                         for (long r = 0; r < n; ++r)
                             bench::router_set_commit(ctx, static_cast<int>(r));
                         m.stop();
                         uci_free_context(ctx);
                     }});
    // The first change after a load: ten contexts (or N) with the packages
    // loaded whatever the repetitions, and none unloaded in between (a
    // freed package trims the heap, at a cost that differs from run to
    // run), so that only the change in each of the first N counts.
    cases.push_back({"router/first_change", 1, 10, "count", [](long n, Measure &m) {
                         std::vector<uci_context *> contexts(std::max(n, 10L));
                         for (uci_context *&ctx : contexts) {
                             ctx = bench::router_context();
                             bench::router_load(ctx);
                         }
                         m.start();
                         for (std::size_t r = 0; r < contexts.size(); ++r)
                             bench::router_first_change(contexts[r], (long)r < n);
                         m.stop();
                         for (uci_context *ctx : contexts)
                             uci_free_context(ctx);
                     }});
    cases.push_back({"router/heap", 1, 1, "heap", [](long, Measure &m) {
                         uci_context *ctx = bench::router_context();
                         m.start();
                         bench::router_load(ctx);
                         m.stop();
                         uci_free_context(ctx);
                     }});
}

// Every librova entry point next to the same work through the raw
// interface (entry_points.h).
void add_entry_cases(std::vector<Case> &cases) {
    for (const bench::EntryCase &c : bench::entry_cases())
        for (const char *side : {"rova", "raw"}) {
            bench::CaseOp op = side[1] == 'o' ? c.rova : c.raw;
            bool commit = c.kind == bench::CaseKind::commit;
            cases.push_back({std::string("entry/") + side + ":" + c.name, 1, commit ? 5 : 200,
                             "count", [c, op, commit](long n, Measure &m) {
                                 bench::ComparisonEnv env;
                                 if (c.kind == bench::CaseKind::prints)
                                     bench::prepare_error(env);
                                 bench::QuietStderr quiet(c.kind == bench::CaseKind::prints);
                                 m.start();
                                 for (long r = 0; r < n; ++r) {
                                     int i = static_cast<int>(r % bench::kComparisonSections);
                                     if (c.kind == bench::CaseKind::write && r && i == 0)
                                         env.reload();
                                     if (commit)
                                         bench::prepare_commit(env, i);
                                     op(env, i);
                                 }
                                 m.stop();
                             }});
        }
}

// Each option of the package once, by names, through a lookup record filled
// in by hand.
void lookup_every_option(uci_context *ctx, const char *name, int sections) {
    for (int i = 0; i < sections; ++i) {
        std::string section = bench::section_name(i);
        for (const char *option : bench::kOptionNames) {
            uci_ptr ptr{};
            ptr.package = name;
            ptr.section = section.c_str();
            ptr.option = option;
            if (uci_lookup_ptr(ctx, &ptr, nullptr, false) != 0 || !ptr.o)
                fail("lookup failed");
        }
    }
}

// R loads and unloads of package P in a new context, measured.
void repeated_loads(const char *p, long r, Measure &m) {
    uci_context *ctx = workspace().new_context();
    m.start();
    while (r-- > 0)
        uci_unload(ctx, load(ctx, p));
    m.stop();
    uci_free_context(ctx);
}

// The engine against package size: each should cost the same per option
// from 10 to 50,000 sections.
void add_scaling_cases(std::vector<Case> &cases) {
    for (int size : kSizes) {
        std::string n = std::to_string(size);
        long reps = size >= 10000 ? 1 : 10000 / size;
        long options = long(size) * bench::kOptionsPerSection;
        cases.push_back({"scale/load/" + n, options, reps, "count", [size](long r, Measure &m) {
                             repeated_loads(scaling_package(size), r, m);
                         }});
        cases.push_back({"scale/lookup/" + n, options, reps, "count", [size](long r, Measure &m) {
                             const char *p = scaling_package(size);
                             uci_context *ctx = workspace().new_context();
                             load(ctx, p);
                             m.start();
                             while (r-- > 0)
                                 lookup_every_option(ctx, p, size);
                             m.stop();
                             uci_free_context(ctx);
                         }});
        cases.push_back({"scale/commit/" + n, options, reps, "count", [size](long r, Measure &m) {
                             const char *p = scaling_package(size);
                             uci_context *ctx = workspace().new_context();
                             uci_package *pkg = load(ctx, p);
                             m.start();
                             for (long k = 0; k < r; ++k) {
                                 if (raw::set_option(ctx, p, "s0", "descr", k & 1 ? "a" : "bb") ||
                                     uci_commit(ctx, &pkg, false))
                                     fail("commit failed");
                             }
                             m.stop();
                             uci_free_context(ctx);
                         }});
        cases.push_back(
            {"scale/merge/" + n, options, reps, "count", [size](long r, Measure &m) {
                 // Two contexts commit in turn: each finds the
                 // file rewritten by the other since it read it,
                 // so every commit reads it again and merges.
                 const char *p = scaling_package(size);
                 uci_context *ctx[2] = {workspace().new_context(), workspace().new_context()};
                 uci_package *pkg[2] = {load(ctx[0], p), load(ctx[1], p)};
                 auto commit = [&](long k) {
                     int i = static_cast<int>(k & 1);
                     const char *value = k & 2 ? "changed-a" : "changed-bb";
                     if (raw::set_option(ctx[i], p, i ? "s1" : "s0", "descr", value) ||
                         uci_commit(ctx[i], &pkg[i], false))
                         fail("merging commit failed");
                 };
                 commit(1);
                 m.start();
                 for (long k = 0; k < r; ++k)
                     commit(k);
                 m.stop();
                 uci_free_context(ctx[0]);
                 uci_free_context(ctx[1]);
             }});
    }
}

// A package of one section holding a list of ENTRIES values, and a saved
// change file deleting each of them in turn.
const char *list_package(int entries) {
    std::string name = "rovabenchlist" + std::to_string(entries);
    const char *p = package(name, [=] {
        std::string t = "config list 'l'\n";
        for (int i = 0; i < entries; ++i)
            t += "\tlist v 'value" + std::to_string(i) + "'\n";
        return t;
    });
    std::string delta;
    for (int i = 0; i < entries; ++i)
        delta += "~" + name + ".l.v='value" + std::to_string(i) + "'\n";
    if (!test_support::write_file(workspace().savedir() + "/" + name, delta))
        fail("cannot write the saved changes of " + name);
    return p;
}

// Big inputs: the 8 MB load against a naive parse, a million small
// sections, and the replay of many list deletions.
void add_big_cases(std::vector<Case> &cases) {
    constexpr int k8MB = 8 * 1048576 / 240;
    cases.push_back({"big/load_8mb", 1, 1, "time",
                     [](long r, Measure &m) { repeated_loads(scaling_package(k8MB), r, m); }});
    cases.push_back({"big/naive_8mb", 1, 1, "time", [](long r, Measure &m) {
                         std::string path = workspace().conf_path(scaling_package(k8MB));
                         m.start();
                         while (r-- > 0)
                             bench::free_tree(bench::naive_parse(path.c_str()));
                         m.stop();
                     }});
    cases.push_back({"big/sections_1m", 1, 1, "heap", [](long, Measure &m) {
                         const char *p = package("rovabench1m", [] {
                             std::string t;
                             for (int i = 0; i < 1000000; ++i)
                                 t += "config t\n";
                             return t;
                         });
                         uci_context *ctx = workspace().new_context();
                         m.start();
                         load(ctx, p);
                         m.stop();
                         uci_free_context(ctx);
                     }});
    for (int entries : {10000, 100000})
        cases.push_back(
            {"big/list_deletions_" + std::to_string(entries / 1000) + "k", entries, 1, "time",
             [entries](long r, Measure &m) { repeated_loads(list_package(entries), r, m); }});
}

const std::vector<Case> &cases() {
    static const std::vector<Case> all = [] {
        std::vector<Case> c;
        add_router_cases(c);
        add_entry_cases(c);
        add_scaling_cases(c);
        add_big_cases(c);
        return c;
    }();
    return all;
}

int usage() {
    std::fprintf(
        stderr, "usage: bench list | bench [--time|--peak] CASE REPETITIONS | bench --heap CASE\n");
    return 2;
}

} // namespace

int main(int argc, char **argv) {
    if (argc == 2 && std::strcmp(argv[1], "list") == 0) {
        for (const Case &c : cases())
            std::printf("%s %ld %ld %s\n", c.name.c_str(), c.ops, c.reps, c.kind);
        return 0;
    }
    Measure m;
    if (argc > 1 && std::strcmp(argv[1], "--time") == 0) {
        m.time = true;
        --argc, ++argv;
    } else if (argc == 3 && std::strcmp(argv[1], "--heap") == 0) {
        m.heap = true;
        --argc, ++argv;
    } else if (argc > 1 && std::strcmp(argv[1], "--peak") == 0) {
        m.peak = true;
        --argc, ++argv;
    }
    if (argc != (m.heap ? 2 : 3))
        return usage();
    long reps = m.heap ? 1 : std::strtol(argv[2], nullptr, 10);
    if (reps < 0)
        return usage();
    for (const Case &c : cases()) {
        if (c.name != argv[1])
            continue;
        c.run(reps, m);
        if (m.time && reps)
            std::printf("%.1f\n", m.nanoseconds() / double(reps * c.ops));
        if (m.heap)
            std::printf("%zu\n", m.heap_stopped - m.heap_started);
        if (m.peak)
            std::printf("%ld\n", m.peak_stopped - m.resident_started);
        return 0;
    }
    return usage();
}
