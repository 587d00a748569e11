// The counting face of the allocation policy (alloc_policy.h).
#include "alloc_counter.h"

#include "alloc_policy.h"

namespace test_support {

// Counters restart from zero here, so each start begins a new measurement.
void alloc_counter_start() {
    alloc_count_start();
}

// Counting ends before the result is copied. live_bytes is signed because freeing blocks older
// than the start takes it below zero.
AllocStats alloc_counter_stop() {
    alloc_stats seen = alloc_count_stop();
    AllocStats out;
    out.allocations = seen.allocations;
    out.reallocations = seen.reallocations;
    out.frees = seen.frees;
    out.requested_bytes = seen.requested_bytes;
    out.live_bytes = seen.live_bytes;
    out.peak_bytes = seen.peak_bytes;
    return out;
}

} // namespace test_support
