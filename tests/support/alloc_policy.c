/* The one allocation policy of the allocator replacement (alloc_policy.h). */
#include "alloc_policy.h"

#include <malloc.h>
#include <stdint.h>
#include <string.h>

static bool passes(const struct alloc_filter *filter, const struct alloc_request *request) {
    if (filter->calls && !(filter->calls & (1u << request->call)))
        return false;
    return !filter->caller || filter->caller(request->caller);
}

static int paused;

static bool is_paused(void) {
    return __atomic_load_n(&paused, __ATOMIC_RELAXED) > 0;
}

void alloc_pause(void) {
    __atomic_add_fetch(&paused, 1, __ATOMIC_RELAXED);
}

void alloc_resume(void) {
    __atomic_sub_fetch(&paused, 1, __ATOMIC_RELAXED);
}

/* ---- the failure plan ---- */

static struct alloc_filter plan_filter;
static long fail_at, seen;
static int failure_done;

void alloc_fail_nth(long nth, struct alloc_filter filter) {
    plan_filter = filter;
    seen = 0;
    failure_done = 0;
    fail_at = nth;
}

void alloc_disarm(void) {
    fail_at = 0;
}

long alloc_seen(void) {
    return __atomic_load_n(&seen, __ATOMIC_RELAXED);
}

bool alloc_failed(void) {
    return __atomic_load_n(&failure_done, __ATOMIC_RELAXED);
}

/* Counts the call; true when it is the one to fail. */
static bool planned_failure(const struct alloc_request *request) {
    if (is_paused() || !passes(&plan_filter, request))
        return false;
    long n = __atomic_add_fetch(&seen, 1, __ATOMIC_RELAXED);
    long at = __atomic_load_n(&fail_at, __ATOMIC_RELAXED);
    return at > 0 && n == at && !__atomic_exchange_n(&failure_done, 1, __ATOMIC_RELAXED);
}

/* ---- tracking: an open-addressed set of live blocks ----
 * Rules: (1) a slot holds a tracked block's address, or 0 for empty;
 * (2) every tracked block sits on the probe chain that starts at its home
 * slot, with no empty slot between; (3) live counts the full slots. */

#define LIVE_SLOTS (1u << 18)
static bool tracking;
static struct alloc_filter track_filter;
static struct {
    uintptr_t block;
    size_t size;
} live_set[LIVE_SLOTS];
static long live;

static size_t home_of(uintptr_t a) {
    return (size_t)((a >> 4) * 0x9E3779B97F4A7C15ull >> 46) & (LIVE_SLOTS - 1);
}

static size_t next_slot(size_t i) {
    return (i + 1) & (LIVE_SLOTS - 1);
}

/* The slot of block A, or the empty slot ending its probe chain. */
static size_t slot_of(uintptr_t a) {
    size_t i = home_of(a);
    while (live_set[i].block && live_set[i].block != a)
        i = next_slot(i);
    return i;
}

static void live_add(void *block, size_t size) {
    uintptr_t a = (uintptr_t)block;
    size_t i = slot_of(a);
    if (!live_set[i].block) {
        /* A full set would break rule 2 for the next lookup. */
        if (live == LIVE_SLOTS - 1)
            __builtin_trap();
        live_set[i].block = a;
        live++;
    }
    live_set[i].size = size;
}

/* True when the block was tracked.  Backward-shift deletion keeps rule 2. */
static bool live_remove(const void *block) {
    size_t hole = slot_of((uintptr_t)block);
    if (!live_set[hole].block)
        return false;
    live--;
    for (size_t j = next_slot(hole); live_set[j].block; j = next_slot(j)) {
        size_t home = home_of(live_set[j].block);
        /* j moves into the hole unless its home lies cyclically in (hole, j]. */
        bool stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (!stays) {
            live_set[hole] = live_set[j];
            hole = j;
        }
    }
    live_set[hole].block = 0;
    live_set[hole].size = 0;
    return true;
}

static void forget_all(void) {
    if (!live)
        return;
    memset(live_set, 0, sizeof live_set);
    live = 0;
}

void alloc_track(struct alloc_filter filter) {
    forget_all();
    track_filter = filter;
    tracking = true;
}

void alloc_untrack(void) {
    tracking = false;
    forget_all();
}

long alloc_live_blocks(void) {
    return live;
}

size_t alloc_live_size(const void *block) {
    size_t i = slot_of((uintptr_t)block);
    return live_set[i].block ? live_set[i].size : 0;
}

/* ---- counting ---- */

static bool counting;
static struct alloc_stats stats;
/* Usable size of the block a realloc in progress resizes. */
static long long resized_bytes;

static long long usable(void *block) {
    return (long long)malloc_usable_size(block);
}

void alloc_count_start(void) {
    stats = (struct alloc_stats){0, 0, 0, 0, 0, 0};
    counting = true;
}

struct alloc_stats alloc_count_stop(void) {
    counting = false;
    return stats;
}

static void count(const struct alloc_request *request, void *result) {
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

/* ---- the core's hooks ---- */

bool alloc_policy_before(const struct alloc_request *request) {
    if (counting && request->call == alloc_realloc)
        resized_bytes = usable(request->block);
    return !planned_failure(request);
}

void alloc_policy_after(const struct alloc_request *request, void *result) {
    if (counting)
        count(request, result);
    if (!result || !tracking)
        return;
    if (request->call == alloc_realloc) {
        if (live_remove(request->block))
            live_add(result, request->size);
    } else if (!is_paused() && passes(&track_filter, request)) {
        live_add(result, request->size);
    }
}

void alloc_policy_free(void *block) {
    if (counting) {
        ++stats.frees;
        stats.live_bytes -= usable(block);
    }
    if (tracking)
        live_remove(block);
}
