/*
 * Replaces the process's allocation functions: each packs its size, block and caller into a
 * request for allocate, which asks the policy, passes the call on and reports the result. release
 * and resize cover giving back and resizing. The first call to reach ready looks up the next
 * definitions. dlsym may allocate during that lookup and so re-enter these functions, which is why
 * a static arena serves the nested calls and why later frees and resizes test for arena blocks.
 */
#define _GNU_SOURCE
#include "alloc_core.h"

#include <dlfcn.h>
#include <errno.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

/* The next definitions in the lookup order. */
static struct {
    void *(*malloc)(size_t);
    void *(*calloc)(size_t, size_t);
    void *(*realloc)(void *, size_t);
    int (*posix_memalign)(void **, size_t, size_t);
    void (*free)(void *);
} next;

enum { unresolved, resolving, resolved };
static int state = unresolved;

/* Serves the allocations dlsym makes while the next definitions are being
 * looked up; never given back.  Static storage starts zeroed, which calloc
 * relies on. */
static _Alignas(16) unsigned char arena[16384];
static size_t arena_used;

enum { default_alignment = 16 };

static bool in_arena(const void *block) {
    const unsigned char *p = block;
    return p >= arena && p < arena + sizeof arena;
}

static void *arena_alloc(size_t size, size_t align) {
    if (align & (align - 1))
        return NULL;
    /* Rounding is done on the address, not the offset, so the result is aligned whatever the
       arena's own alignment. With base a multiple of 16, arena_used 20 and align 16, start is 32.
       Testing start first keeps the subtraction below from wrapping. */
    uintptr_t base = (uintptr_t)arena;
    size_t start = ((base + arena_used + align - 1) & ~(uintptr_t)(align - 1)) - base;
    if (start > sizeof arena || size > sizeof arena - start)
        return NULL;
    arena_used = start + size;
    return arena + start;
}

static void *next_definition(const char *name) {
    void *function = dlsym(RTLD_NEXT, name);
    if (!function) {
        static const char message[] = "alloc_core: no next definition of an allocation function\n";
        (void)!write(STDERR_FILENO, message, sizeof message - 1);
        abort();
    }
    return function;
}

/* True once the next definitions are known; false while dlsym is looking
 * them up, when the arena serves its allocations. */
static bool ready(void) {
    /* Acquire pairs with the release store below: a thread that sees resolved also sees the filled
       pointers. */
    int now = __atomic_load_n(&state, __ATOMIC_ACQUIRE);
    if (now != unresolved)
        return now == resolved;
    /* Set before the first dlsym, so that an allocation made inside it gets false here and goes to
       the arena instead of starting the lookup again. */
    __atomic_store_n(&state, resolving, __ATOMIC_RELAXED);
    next.malloc = (void *(*)(size_t))next_definition("malloc");
    next.calloc = (void *(*)(size_t, size_t))next_definition("calloc");
    next.realloc = (void *(*)(void *, size_t))next_definition("realloc");
    next.posix_memalign = (int (*)(void **, size_t, size_t))next_definition("posix_memalign");
    next.free = (void (*)(void *))next_definition("free");
    __atomic_store_n(&state, resolved, __ATOMIC_RELEASE);
    return true;
}

static void *pass_on(const struct alloc_request *request, size_t align) {
    void *block = NULL;
    int rc;
    switch (request->call) {
    case alloc_malloc:
    case alloc_strdup:
        return next.malloc(request->size);
    case alloc_calloc:
        return next.calloc(request->size, 1);
    case alloc_realloc:
        return next.realloc(request->block, request->size);
    case alloc_aligned:
        /* posix_memalign returns its error code; storing it in errno makes the failure look like
           malloc's to allocate's callers. */
        rc = next.posix_memalign(&block, align, request->size);
        if (rc)
            errno = rc;
        return rc ? NULL : block;
    }
    return NULL;
}

static void *allocate(struct alloc_request request, size_t align) {
    if (!ready())
        return arena_alloc(request.size, align);
    if (!alloc_policy_before(&request)) {
        errno = ENOMEM;
        return NULL;
    }
    void *result = pass_on(&request, align);
    alloc_policy_after(&request, result);
    return result;
}

static void release(void *block) {
    if (!block || in_arena(block))
        return;
    /* While the lookup runs, every block handed out came from the arena. */
    if (!ready())
        return;
    /* The policy comes first, while the block is still valid and can be measured. */
    alloc_policy_free(block);
    next.free(block);
}

static void *resize(void *block, size_t size, const void *caller) {
    if (!block)
        return allocate((struct alloc_request){alloc_malloc, size, NULL, caller},
                        default_alignment);
    if (size == 0) {
        release(block);
        return NULL;
    }
    if (!in_arena(block))
        return allocate((struct alloc_request){alloc_realloc, size, block, caller},
                        default_alignment);
    /* An arena block's own size is not kept: copy up to the new size, at
     * most what the arena holds from the block on. */
    void *moved =
        allocate((struct alloc_request){alloc_malloc, size, NULL, caller}, default_alignment);
    /* For a block at offset 16000 held is 384: growing it to 1000 copies 384 bytes, shrinking it
       to 100 copies 100. */
    size_t held = (size_t)(arena + sizeof arena - (unsigned char *)block);
    if (moved)
        memcpy(moved, block, size < held ? size : held);
    return moved;
}

/* aligned_alloc and memalign take alignments below a pointer's size,
 * which posix_memalign refuses. */
static void *aligned(size_t align, size_t size, const void *caller) {
    if (align < sizeof(void *))
        align = sizeof(void *);
    return allocate((struct alloc_request){alloc_aligned, size, NULL, caller}, align);
}

static char *copy_string(const char *s, size_t length, const void *caller) {
    char *copy =
        allocate((struct alloc_request){alloc_strdup, length + 1, NULL, caller}, default_alignment);
    if (copy) {
        memcpy(copy, s, length);
        copy[length] = '\0';
    }
    return copy;
}

/* The return address is taken here, in the exported function; inside a helper it would not
   reliably name the outside caller. */
void *malloc(size_t size) {
    return allocate((struct alloc_request){alloc_malloc, size, NULL, __builtin_return_address(0)},
                    default_alignment);
}

void *calloc(size_t count, size_t size) {
    /* Dividing finds an overflow without causing one: with a 64-bit size_t and size 16, a count of
       2^60 is refused. Testing size first avoids dividing by zero. */
    if (size && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return NULL;
    }
    return allocate(
        (struct alloc_request){alloc_calloc, count * size, NULL, __builtin_return_address(0)},
        default_alignment);
}

void *realloc(void *block, size_t size) {
    return resize(block, size, __builtin_return_address(0));
}

void *reallocarray(void *block, size_t count, size_t size) {
    if (size && count > SIZE_MAX / size) {
        errno = ENOMEM;
        return NULL;
    }
    return resize(block, count * size, __builtin_return_address(0));
}

int posix_memalign(void **out, size_t align, size_t size) {
    /* Callers get the error as the return value, so errno is put back as it was, and *out is left
       alone on failure. */
    int saved = errno;
    void *block = allocate(
        (struct alloc_request){alloc_aligned, size, NULL, __builtin_return_address(0)}, align);
    int rc = block ? 0 : errno;
    errno = saved;
    if (block)
        *out = block;
    return rc;
}

void *aligned_alloc(size_t align, size_t size) {
    return aligned(align, size, __builtin_return_address(0));
}

void *memalign(size_t align, size_t size) {
    return aligned(align, size, __builtin_return_address(0));
}

char *strdup(const char *s) {
    return copy_string(s, strlen(s), __builtin_return_address(0));
}

char *strndup(const char *s, size_t max) {
    /* strnlen stops at max, so s needs no terminator within its first max bytes: "twelve chars"
       with max 3 asks for 4 bytes. */
    return copy_string(s, strnlen(s, max), __builtin_return_address(0));
}

void free(void *block) {
    release(block);
}
