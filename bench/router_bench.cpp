// The router workload of router.h in time: load of the four packages, the
// twelve reads, the @host[250] read, and one set plus commit of dhcp_rb.
#include "router.h"

#include <uci.h>

#include <benchmark/benchmark.h>
#include <chrono>

namespace {

using Clock = std::chrono::steady_clock;

// Load alone; the unloads between loads are not measured.
void BM_RouterLoad(benchmark::State &state) {
    uci_context *ctx = bench::router_context();
    for (auto _ : state) {
        auto start = Clock::now();
        bench::router_load(ctx);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        bench::router_unload(ctx);
    }
    state.counters["text_bytes"] = static_cast<double>(bench::router_text_bytes());
    uci_free_context(ctx);
}

template <void (*Op)(uci_context *)> void BM_RouterRead(benchmark::State &state) {
    uci_context *ctx = bench::router_context();
    bench::router_load(ctx);
    for (auto _ : state)
        Op(ctx);
    uci_free_context(ctx);
}

void BM_RouterSetCommit(benchmark::State &state) {
    uci_context *ctx = bench::router_context();
    bench::router_load(ctx);
    int round = 0;
    for (auto _ : state)
        bench::router_set_commit(ctx, round++);
    uci_free_context(ctx);
}

BENCHMARK(BM_RouterLoad)->UseManualTime()->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RouterRead<bench::router_reads>)->Name("BM_RouterReads");
BENCHMARK(BM_RouterRead<bench::router_read_host250>)->Name("BM_RouterHost250");
BENCHMARK(BM_RouterSetCommit)->Unit(benchmark::kMicrosecond);

} // namespace

BENCHMARK_MAIN();
