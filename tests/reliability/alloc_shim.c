/* The fail-nth use of the allocation policy (alloc_policy.h): every call
 * of every caller counts, and every block is tracked from the start. */
#include "alloc_shim.h"

#include "alloc_policy.h"

__attribute__((constructor(101))) static void track_every_block(void) {
    alloc_track(ALLOC_EVERY_CALL);
}

void alloc_shim_arm(long nth) {
    alloc_fail_nth(nth, ALLOC_EVERY_CALL);
}
void alloc_shim_disarm(void) {
    alloc_disarm();
}
long alloc_shim_seen(void) {
    return alloc_seen();
}
bool alloc_shim_injected(void) {
    return alloc_failed();
}
long alloc_shim_live_blocks(void) {
    return alloc_live_blocks();
}
void alloc_shim_pause(void) {
    alloc_pause();
}
void alloc_shim_resume(void) {
    alloc_resume();
}
