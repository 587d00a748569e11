// The counting allocator replacement: each kind of heap call counted once
// with the size it asked for, the C library's own calls counted too, and
// the live bytes back at zero once every block is given back.
#include "alloc_counter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>

#include <gtest/gtest.h>

namespace {

using test_support::AllocStats;

// Blocks pass through here, so that the compiler cannot drop a pair of
// calls whose block is never used.
void *volatile sink;

struct CountCase {
    const char *what;
    std::function<void()> calls;
    std::size_t allocations;
    std::size_t reallocations;
    std::size_t frees;
    std::size_t requested_bytes;
    long long peak_at_least;
};

TEST(AllocCounter, CountsEachKindOfCall) {
    const CountCase cases[] = {
        {"malloc and free",
         [] {
             sink = malloc(100);
             free(sink);
         },
         1, 0, 1, 100, 100},
        {"calloc",
         [] {
             sink = calloc(10, 30);
             free(sink);
         },
         1, 0, 1, 300, 300},
        {"realloc of NULL, of a block, and to zero",
         [] {
             sink = realloc(nullptr, 10);
             sink = realloc(sink, 5000);
             sink = realloc(sink, 0);
         },
         1, 1, 1, 5010, 5000},
        {"strdup and strndup",
         [] {
             sink = strdup("twelve chars");
             free(sink);
             sink = strndup("twelve chars", 3);
             free(sink);
         },
         2, 0, 2, 13 + 4, 13},
        {"posix_memalign and aligned_alloc",
         [] {
             void *block = nullptr;
             if (posix_memalign(&block, 64, 100) == 0)
                 sink = block;
             free(block);
             sink = aligned_alloc(32, 64);
             free(sink);
         },
         2, 0, 2, 164, 100},
    };
    for (const CountCase &c : cases) {
        SCOPED_TRACE(c.what);
        test_support::alloc_counter_start();
        c.calls();
        AllocStats s = test_support::alloc_counter_stop();
        EXPECT_EQ(s.allocations, c.allocations);
        EXPECT_EQ(s.reallocations, c.reallocations);
        EXPECT_EQ(s.frees, c.frees);
        EXPECT_EQ(s.requested_bytes, c.requested_bytes);
        EXPECT_EQ(s.live_bytes, 0);
        EXPECT_GE(s.peak_bytes, c.peak_at_least);
    }
}

TEST(AllocCounter, CountsTheCLibrarysOwnAllocations) {
    test_support::alloc_counter_start();
    FILE *f = fopen("/dev/null", "r");
    if (f)
        fclose(f);
    AllocStats s = test_support::alloc_counter_stop();
    ASSERT_NE(f, nullptr);
    EXPECT_GE(s.allocations, 1u);
    EXPECT_EQ(s.frees, s.allocations);
    EXPECT_EQ(s.live_bytes, 0);
}

} // namespace
