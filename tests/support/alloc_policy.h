/*
 * The allocation policy of every test and benchmark program that replaces
 * the allocator (alloc_core.h): one definition of the core's three hooks,
 * which the program steers through the calls below.  It
 *  - counts what the program allocates while counting is on (the
 *    counting face for C++ callers is alloc_counter.h);
 *  - fails the nth call of a failure plan (NULL, errno ENOMEM), once;
 *  - tracks the blocks handed out while tracking is on, with the size each
 *    asked for, until they are freed (a realloc moves a tracked block).
 * A filter picks the calls that a plan counts and that the tracking keeps:
 * by kind of call and by caller.  Pausing hides the program's own
 * allocations from the plan and the tracking (not from the counting).
 *
 * Like the core it runs before a sanitizer runtime is ready and must not
 * allocate: it is built with -fno-sanitize=all, and a filter's caller test
 * must not allocate either.  Counters are atomic, the rest is meant for
 * one thread at a time.
 */
#ifndef ROVA_TEST_SUPPORT_ALLOC_POLICY_H
#define ROVA_TEST_SUPPORT_ALLOC_POLICY_H

#include <stdbool.h>
#include <stddef.h>

#include "alloc_core.h"

#ifdef __cplusplus
extern "C" {
#endif

struct alloc_filter {
    unsigned calls;                   /* bit 1u << alloc_call per kind seen; 0: every kind */
    bool (*caller)(const void *from); /* whether a caller is seen; NULL: every caller */
};

/* Every call of every caller. */
#define ALLOC_EVERY_CALL ((struct alloc_filter){0, NULL})

/* Arms a plan: from now on the calls FILTER passes are counted and the
 * NTH of them fails (NTH 0: count only); the failed flag is cleared.
 * Disarming stops the failure and keeps the count and the flag. */
void alloc_fail_nth(long nth, struct alloc_filter filter);
void alloc_disarm(void);
long alloc_seen(void);   /* calls counted since the plan was armed */
bool alloc_failed(void); /* whether the plan's failure happened */

/* Starts tracking the blocks of the calls FILTER passes, forgetting any
 * tracked before; alloc_untrack stops and forgets them all. */
void alloc_track(struct alloc_filter filter);
void alloc_untrack(void);
long alloc_live_blocks(void);
/* The size asked for a tracked block; 0 for a block not tracked. */
size_t alloc_live_size(const void *block);

/* Nested pauses of the plan and the tracking. */
void alloc_pause(void);
void alloc_resume(void);

/* Counting: every call from alloc_count_start on, until alloc_count_stop
 * returns what it saw. */
struct alloc_stats {
    size_t allocations;     /* malloc, calloc, strdup, aligned, realloc of NULL */
    size_t reallocations;   /* realloc of a block to a non-zero size */
    size_t frees;           /* free of a block, realloc of one to zero */
    size_t requested_bytes; /* sum of the sizes asked for */
    long long live_bytes;   /* usable bytes held now minus at the start */
    long long peak_bytes;   /* highest live_bytes seen */
};
void alloc_count_start(void);
struct alloc_stats alloc_count_stop(void);

#ifdef __cplusplus
}
#endif

#endif
