// The allocation policy's failure plan and tracking: which calls a filter
// lets a plan count and fail, what pausing hides, and which blocks stay
// tracked through realloc and free.  Only calloc is filtered in, so that
// GoogleTest's own allocations (operator new, through malloc) stay out.
#include "alloc_policy.h"

#include <errno.h>
#include <stdlib.h>

#include <gtest/gtest.h>

namespace {

// Blocks pass through here, so that the compiler cannot drop a pair of
// calls whose block is never used.
void *volatile sink;

constexpr alloc_filter kCallocs{1u << alloc_calloc, nullptr};

bool no_caller(const void *) {
    return false;
}

struct PlanCase {
    const char *what;
    alloc_filter filter;
    bool paused;
    long seen;       // after two mallocs and three callocs, the nth being 2
    int null_calloc; // which calloc (from 1) returned NULL, 0 for none
};

TEST(AllocPolicy, PlanCountsAndFailsWhatItsFilterPasses) {
    const PlanCase cases[] = {
        {"callocs only", kCallocs, false, 3, 2},
        {"no caller passes", {1u << alloc_calloc, no_caller}, false, 0, 0},
        {"paused", kCallocs, true, 0, 0},
    };
    for (const PlanCase &c : cases) {
        SCOPED_TRACE(c.what);
        int null_calloc = 0, failed_errno = 0;
        alloc_fail_nth(2, c.filter);
        if (c.paused)
            alloc_pause();
        for (int i = 1; i <= 3; i++) {
            sink = malloc(8);
            free(sink);
            errno = 0;
            void *block = calloc(1, 8);
            if (!block && !null_calloc) {
                null_calloc = i;
                failed_errno = errno;
            }
            free(block);
        }
        if (c.paused)
            alloc_resume();
        long seen = alloc_seen();
        bool failed = alloc_failed();
        alloc_fail_nth(0, ALLOC_EVERY_CALL);
        EXPECT_EQ(seen, c.seen);
        EXPECT_EQ(null_calloc, c.null_calloc);
        EXPECT_EQ(failed, c.null_calloc != 0);
        if (c.null_calloc) {
            EXPECT_EQ(failed_errno, ENOMEM);
        }
    }
}

TEST(AllocPolicy, DisarmingKeepsTheFlagAndStopsTheFailure) {
    alloc_fail_nth(1, kCallocs);
    sink = calloc(1, 8);
    alloc_disarm();
    void *after = calloc(1, 8);
    bool failed = alloc_failed();
    alloc_fail_nth(0, ALLOC_EVERY_CALL);
    EXPECT_EQ(sink, nullptr);
    EXPECT_NE(after, nullptr);
    EXPECT_TRUE(failed);
    free(after);
}

TEST(AllocPolicy, TrackingFollowsABlockThroughReallocAndFree) {
    void *before = calloc(1, 8); // allocated before tracking: never counted
    alloc_track(kCallocs);
    void *block = calloc(4, 10);
    sink = malloc(8); // not a calloc
    free(sink);
    alloc_pause();
    void *hidden = calloc(1, 8);
    alloc_resume();
    long after_calloc = alloc_live_blocks();
    size_t asked = alloc_live_size(block);
    void *moved = realloc(block, 4000);
    long after_realloc = alloc_live_blocks();
    size_t moved_size = alloc_live_size(moved);
    free(before);
    free(hidden);
    long after_untracked_frees = alloc_live_blocks();
    free(moved);
    long after_free = alloc_live_blocks();
    alloc_untrack();
    EXPECT_EQ(after_calloc, 1);
    EXPECT_EQ(asked, 40u);
    EXPECT_EQ(after_realloc, 1);
    EXPECT_EQ(moved_size, 4000u);
    EXPECT_EQ(after_untracked_frees, 1);
    EXPECT_EQ(after_free, 0);
}

} // namespace
