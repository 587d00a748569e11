// The counting policy of the allocator replacement (alloc_core.h).
#include "alloc_counter.h"

#include "alloc_core.h"

#include <malloc.h>

namespace {

// The counting program allocates from one thread; plain counters suffice.
bool counting = false;
test_support::AllocStats stats;
// Usable size of the block a realloc in progress resizes.
long long resized_bytes = 0;

long long usable(void *block) {
    return static_cast<long long>(malloc_usable_size(block));
}

} // namespace

namespace test_support {

void alloc_counter_start() {
    stats = AllocStats{};
    counting = true;
}

AllocStats alloc_counter_stop() {
    counting = false;
    return stats;
}

} // namespace test_support

extern "C" {

bool alloc_policy_before(const alloc_request *request) {
    if (counting && request->call == alloc_realloc)
        resized_bytes = usable(request->block);
    return true;
}

void alloc_policy_after(const alloc_request *request, void *result) {
    if (!counting)
        return;
    if (request->call == alloc_realloc)
        ++stats.reallocations;
    else
        ++stats.allocations;
    stats.requested_bytes += request->size;
    if (!result)
        return;
    if (request->call == alloc_realloc)
        stats.live_bytes -= resized_bytes;
    stats.live_bytes += usable(result);
    if (stats.live_bytes > stats.peak_bytes)
        stats.peak_bytes = stats.live_bytes;
}

void alloc_policy_free(void *block) {
    if (!counting)
        return;
    ++stats.frees;
    stats.live_bytes -= usable(block);
}

} // extern "C"
