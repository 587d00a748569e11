/* The fail-nth policy of the allocator replacement (alloc_core.h). */
#include "alloc_shim.h"

#include "alloc_core.h"

#include <stddef.h>
#include <stdint.h>

static long armed_at;
static long counted;
static int failure_done;
static int paused;

/* Counts one allocation; non-zero when this one is to fail. */
static int should_fail(void) {
    if (__atomic_load_n(&paused, __ATOMIC_RELAXED) > 0)
        return 0;
    long n = __atomic_add_fetch(&counted, 1, __ATOMIC_RELAXED);
    long at = __atomic_load_n(&armed_at, __ATOMIC_RELAXED);
    return at > 0 && n == at && !__atomic_exchange_n(&failure_done, 1, __ATOMIC_RELAXED);
}

/* Blocks the workload holds: an open-addressed set of addresses, filled
 * only while not paused, so that the test's own blocks never count. */
#define LIVE_SLOTS (1u << 18)
static uintptr_t live_set[LIVE_SLOTS];
static long live;

static size_t slot_of(uintptr_t a) {
    return (size_t)((a >> 4) * 0x9E3779B97F4A7C15ull >> 46) & (LIVE_SLOTS - 1);
}

static void live_add(void *p) {
    uintptr_t a = (uintptr_t)p;
    size_t i = slot_of(a);
    while (live_set[i] && live_set[i] != a)
        i = (i + 1) & (LIVE_SLOTS - 1);
    if (!live_set[i]) {
        live_set[i] = a;
        live++;
    }
}

/* Non-zero when p was in the set. Backward-shift deletion keeps every
 * probe chain unbroken. */
static int live_remove(void *p) {
    uintptr_t a = (uintptr_t)p;
    size_t i = slot_of(a);
    while (live_set[i] != a) {
        if (!live_set[i])
            return 0;
        i = (i + 1) & (LIVE_SLOTS - 1);
    }
    live--;
    size_t hole = i;
    for (size_t j = (i + 1) & (LIVE_SLOTS - 1); live_set[j]; j = (j + 1) & (LIVE_SLOTS - 1)) {
        size_t home = slot_of(live_set[j]);
        /* Move j into the hole unless its home lies cyclically in (hole, j]. */
        int stays = hole <= j ? (home > hole && home <= j) : (home > hole || home <= j);
        if (!stays) {
            live_set[hole] = live_set[j];
            hole = j;
        }
    }
    live_set[hole] = 0;
    return 1;
}

void alloc_shim_arm(long nth) {
    counted = 0;
    failure_done = 0;
    armed_at = nth;
}
void alloc_shim_disarm(void) {
    armed_at = 0;
}
long alloc_shim_seen(void) {
    return counted;
}
bool alloc_shim_injected(void) {
    return failure_done;
}
long alloc_shim_live_blocks(void) {
    return live;
}
void alloc_shim_pause(void) {
    __atomic_add_fetch(&paused, 1, __ATOMIC_RELAXED);
}
void alloc_shim_resume(void) {
    __atomic_sub_fetch(&paused, 1, __ATOMIC_RELAXED);
}

bool alloc_policy_before(const struct alloc_request *request) {
    (void)request;
    return !should_fail();
}

void alloc_policy_after(const struct alloc_request *request, void *result) {
    if (!result)
        return;
    if (request->call == alloc_realloc) {
        if (live_remove(request->block))
            live_add(result);
    } else if (__atomic_load_n(&paused, __ATOMIC_RELAXED) == 0) {
        live_add(result);
    }
}

void alloc_policy_free(void *block) {
    live_remove(block);
}
