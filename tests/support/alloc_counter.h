// Counts the heap calls made by this process between start() and stop():
// a program linked with the test_support_alloc_counter library has its
// malloc, calloc, realloc and free replaced by counting wrappers around the
// C library's allocator.  Every library loaded into the process (libuci,
// librova) allocates through them, and so do C library functions such as
// strdup.  The wrappers call the C library's allocator directly, so the
// program cannot also run under a sanitizer's allocator; the counters are
// plain, so it must allocate from one thread while counting.
#ifndef ROVA_TEST_SUPPORT_ALLOC_COUNTER_H
#define ROVA_TEST_SUPPORT_ALLOC_COUNTER_H

#include <cstddef>

namespace test_support {

struct AllocStats {
    std::size_t allocations = 0;     // malloc, calloc, and realloc of NULL
    std::size_t reallocations = 0;   // realloc of a block
    std::size_t frees = 0;           // free of a block
    std::size_t requested_bytes = 0; // sum of the sizes asked for
    long long live_bytes = 0;        // usable bytes held now minus at start()
    long long peak_bytes = 0;        // highest live_bytes seen
};

void alloc_counter_start();
AllocStats alloc_counter_stop();

} // namespace test_support

#endif
