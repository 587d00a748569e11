// Each librova entry point against the same work done by hand through the
// raw libuci interface, in one binary: "rova_vs_raw/<case>/rova" and
// "rova_vs_raw/<case>/raw".  scripts/plot_bench.py turns each pair into a
// ratio.
#include "entry_points.h"

#include <benchmark/benchmark.h>

namespace {

using bench::CaseKind;
using bench::ComparisonEnv;

void run_case(benchmark::State &state, const bench::EntryCase &c, bench::CaseOp op) {
    ComparisonEnv env;
    int i = 0;
    switch (c.kind) {
    case CaseKind::read:
    case CaseKind::context:
        for (auto _ : state)
            op(env, 0);
        break;
    case CaseKind::write:
        for (auto _ : state) {
            op(env, i);
            // Each write gets the next index. When they run out, the environment is reloaded with
            // the clock stopped and counting restarts, so op never gets an index of
            // kComparisonSections or more.
            if (++i == bench::kComparisonSections) {
                state.PauseTiming();
                env.reload();
                i = 0;
                state.ResumeTiming();
            }
        }
        break;
    case CaseKind::prints: {
        bench::prepare_error(env);
        // Lives until the closing brace of this case, so the whole loop runs while it is in place.
        bench::QuietStderr quiet;
        for (auto _ : state)
            op(env, 0);
        break;
    }
    case CaseKind::commit:
        for (auto _ : state) {
            // Each commit needs its own preparation, which is kept off the clock so that only op
            // is timed.
            state.PauseTiming();
            bench::prepare_commit(env, i++);
            state.ResumeTiming();
            op(env, 0);
        }
        break;
    }
}

// The initialiser runs before main, so the cases are registered by the time BENCHMARK_MAIN looks
// for them.
const bool registered = [] {
    // The lambdas hold c by reference until the benchmarks run, so the elements must outlive this
    // loop.
    for (const bench::EntryCase &c : bench::entry_cases()) {
        std::string base = std::string("rova_vs_raw/") + c.name;
        benchmark::RegisterBenchmark((base + "/rova").c_str(),
                                     [&c](benchmark::State &s) { run_case(s, c, c.rova); });
        benchmark::RegisterBenchmark((base + "/raw").c_str(),
                                     [&c](benchmark::State &s) { run_case(s, c, c.raw); });
    }
    return true;
}();

} // namespace

BENCHMARK_MAIN();
