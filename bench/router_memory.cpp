// Heap and resident memory of the router workload (router.h), printed as
// one JSON object: the heap blocks and bytes that loading the four packages
// allocates and keeps (counted by alloc_counter.cpp, usable block sizes),
// the same for one set and commit of dhcp_rb, and the process's peak
// resident size after each step, over its size before the load.  Under
// qemu-user the resident sizes are the emulator's and mean nothing.
#include "alloc_counter.h"
#include "router.h"

#include <uci.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

// A "Vm...:  N kB" field of /proc/self/status, in bytes; -1 if absent.
long status_bytes(const char *field) {
    FILE *f = std::fopen("/proc/self/status", "r");
    char line[256];
    long kb = -1;
    std::size_t n = std::strlen(field);
    while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, n) == 0 && line[n] == ':')
            kb = std::strtol(line + n + 1, nullptr, 10);
    if (f)
        std::fclose(f);
    return kb < 0 ? -1 : kb * 1024;
}

void reset_peak() {
    int fd = open("/proc/self/clear_refs", O_WRONLY);
    if (fd >= 0) {
        (void)!write(fd, "5", 1);
        close(fd);
    }
}

} // namespace

int main() {
    uci_context *ctx = bench::router_context();
    reset_peak();
    long base = status_bytes("VmRSS");
    bench::alloc_counter_start();
    bench::router_load(ctx);
    bench::AllocStats load = bench::alloc_counter_stop();
    long load_peak = status_bytes("VmHWM") - base;
    bench::alloc_counter_start();
    bench::router_set_commit(ctx, 1);
    bench::AllocStats commit = bench::alloc_counter_stop();
    long commit_peak = status_bytes("VmHWM") - base;
    std::printf("{\"text_bytes\": %zu, \"load_allocations\": %zu, \"load_live_bytes\": %lld, "
                "\"load_peak_heap_bytes\": %lld, \"commit_allocations\": %zu, "
                "\"commit_peak_heap_bytes\": %lld, \"load_peak_rss_bytes\": %ld, "
                "\"commit_peak_rss_bytes\": %ld}\n",
                bench::router_text_bytes(), load.allocations, load.live_bytes, load.peak_bytes,
                commit.allocations, commit.peak_bytes, load_peak, commit_peak);
    uci_free_context(ctx);
    return 0;
}
