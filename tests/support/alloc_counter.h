// Counts the heap calls made by this process between start() and stop():
// a program linked with test_support_alloc_policy has every allocation
// pass through the allocator replacement (alloc_core.h) and its policy
// (alloc_policy.h), its own and those of every library loaded into it
// (libuci, librova, the C library's).  The counters are plain, so the
// program must allocate from one thread while counting.
#ifndef ROVA_TEST_SUPPORT_ALLOC_COUNTER_H
#define ROVA_TEST_SUPPORT_ALLOC_COUNTER_H

#include <cstddef>

namespace test_support {

struct AllocStats {
    std::size_t allocations = 0;     // malloc, calloc, strdup, aligned, realloc of NULL
    std::size_t reallocations = 0;   // realloc of a block to a non-zero size
    std::size_t frees = 0;           // free of a block, realloc of one to zero
    std::size_t requested_bytes = 0; // sum of the sizes asked for
    long long live_bytes = 0;        // usable bytes held now minus at start()
    long long peak_bytes = 0;        // highest live_bytes seen
};

void alloc_counter_start();
AllocStats alloc_counter_stop();

} // namespace test_support

#endif
