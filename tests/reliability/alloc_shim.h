/*
 * Allocation failure injection for one test program, through the
 * allocation policy (alloc_policy.h) of the allocator replacement, which
 * serves every allocation of the process, the C library's own (fopen,
 * open_memstream, ...) included.
 *
 * Once armed with n, the n-th allocation from then on returns NULL (once);
 * every allocation is counted and the blocks it hands out are tracked, so
 * that a test can tell how many allocation points a workload has and
 * whether a run leaked.  Pausing (nested) hides the test's own allocations
 * from both.  Meant for single-threaded programs.
 */
#ifndef ROVA_RELIABILITY_ALLOC_SHIM_H
#define ROVA_RELIABILITY_ALLOC_SHIM_H

#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Arming restarts the count and clears the injected flag (n = 0: count
 * only).  Disarming stops injection and keeps the flag, so that a run can
 * be asked afterwards whether its failure happened. */
void alloc_shim_arm(long nth);
void alloc_shim_disarm(void);
long alloc_shim_seen(void); /* allocations counted since the last arm */
bool alloc_shim_injected(void);
long alloc_shim_live_blocks(void);
void alloc_shim_pause(void);
void alloc_shim_resume(void);

#ifdef __cplusplus
}

// Holds the shim paused for a scope.
struct AllocShimPaused {
    AllocShimPaused() { alloc_shim_pause(); }
    ~AllocShimPaused() { alloc_shim_resume(); }
    AllocShimPaused(const AllocShimPaused &) = delete;
    AllocShimPaused &operator=(const AllocShimPaused &) = delete;
};
#endif

#endif
