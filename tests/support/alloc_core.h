/*
 * Allocator replacement for one test or benchmark program.  A program that
 * links alloc_core.c defines malloc, calloc, realloc, reallocarray,
 * posix_memalign, aligned_alloc, memalign, strdup, strndup and free itself;
 * being first in the lookup order, these serve every allocation of the
 * process: the program's, librova's, libuci's and the C library's own
 * (fopen, open_memstream, ...).  Each passes the call on to the next
 * definition (the C library's, or the sanitizer runtime's or valgrind's in
 * those builds), looked up once with dlsym(RTLD_NEXT), and calls the
 * program's policy around it: the three functions below, which the program
 * defines once (counting, failing the nth call, failing only some callers'
 * calls).
 *
 * The policy is not called for the few blocks dlsym allocates while the
 * next definitions are being looked up.  It must not allocate itself, and it
 * runs before a sanitizer runtime is ready: build it, like the core, with
 * -fno-sanitize=all.
 */
#ifndef ROVA_TEST_SUPPORT_ALLOC_CORE_H
#define ROVA_TEST_SUPPORT_ALLOC_CORE_H

#include <stdbool.h>
#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

enum alloc_call {
    alloc_malloc,  /* malloc, and realloc of NULL */
    alloc_calloc,  /* calloc */
    alloc_realloc, /* realloc of a block to a non-zero size (to zero it is a free) */
    alloc_aligned, /* posix_memalign, aligned_alloc, memalign */
    alloc_strdup,  /* strdup, strndup */
};

struct alloc_request {
    enum alloc_call call;
    size_t size;        /* bytes asked for: count times size for calloc, the copy's for strdup */
    void *block;        /* the block realloc resizes; NULL for the other calls */
    const void *caller; /* return address of the call, in the function that made it */
};

/* Before the call is passed on: false makes it fail (NULL, errno ENOMEM)
 * without reaching the C library. */
bool alloc_policy_before(const struct alloc_request *request);
/* After it, with what it returned (NULL when it failed). */
void alloc_policy_after(const struct alloc_request *request, void *result);
/* Before a block (never NULL) is given back, by free or by realloc to zero. */
void alloc_policy_free(void *block);

#ifdef __cplusplus
}
#endif

#endif
