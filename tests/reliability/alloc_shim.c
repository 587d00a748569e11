#define _GNU_SOURCE
#include "alloc_shim.h"

#include <dlfcn.h>
#include <errno.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

typedef void *(*malloc_fn)(size_t);
typedef void *(*calloc_fn)(size_t, size_t);
typedef void *(*realloc_fn)(void *, size_t);
typedef void (*free_fn)(void *);
typedef int (*memalign_fn)(void **, size_t, size_t);
typedef void *(*aligned_alloc_fn)(size_t, size_t);

static malloc_fn real_malloc;
static calloc_fn real_calloc;
static realloc_fn real_realloc;
static free_fn real_free;
static memalign_fn real_posix_memalign;
static aligned_alloc_fn real_aligned_alloc;

/* Serves the allocations that dlsym itself makes while the real functions
 * are being looked up; never freed. */
static char bootstrap_arena[16384] __attribute__((aligned(16)));
static size_t bootstrap_used;
static int resolving;

static long armed_at;
static long counted;
static int failure_done;
static int paused;

static int in_arena(const void *p) {
    return (const char *)p >= bootstrap_arena &&
           (const char *)p < bootstrap_arena + sizeof bootstrap_arena;
}

static void *arena_alloc(size_t n) {
    size_t start = (bootstrap_used + 15) & ~(size_t)15;
    if (start + n > sizeof bootstrap_arena)
        return NULL;
    bootstrap_used = start + n;
    return bootstrap_arena + start;
}

static void resolve(void) {
    if (real_free || resolving)
        return;
    resolving = 1;
    real_malloc = (malloc_fn)dlsym(RTLD_NEXT, "malloc");
    real_calloc = (calloc_fn)dlsym(RTLD_NEXT, "calloc");
    real_realloc = (realloc_fn)dlsym(RTLD_NEXT, "realloc");
    real_posix_memalign = (memalign_fn)dlsym(RTLD_NEXT, "posix_memalign");
    real_aligned_alloc = (aligned_alloc_fn)dlsym(RTLD_NEXT, "aligned_alloc");
    real_free = (free_fn)dlsym(RTLD_NEXT, "free");
    resolving = 0;
}

/* Counts one allocation; non-zero when this one is to fail. */
static int should_fail(void) {
    if (__atomic_load_n(&paused, __ATOMIC_RELAXED) > 0)
        return 0;
    long n = __atomic_add_fetch(&counted, 1, __ATOMIC_RELAXED);
    long at = __atomic_load_n(&armed_at, __ATOMIC_RELAXED);
    if (at > 0 && n == at && !__atomic_exchange_n(&failure_done, 1, __ATOMIC_RELAXED)) {
        errno = ENOMEM;
        return 1;
    }
    return 0;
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

static void *track(void *p) {
    if (p && __atomic_load_n(&paused, __ATOMIC_RELAXED) == 0)
        live_add(p);
    return p;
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

void *malloc(size_t n) {
    resolve();
    if (!real_malloc)
        return arena_alloc(n);
    if (should_fail())
        return NULL;
    return track(real_malloc(n));
}

void *calloc(size_t n, size_t size) {
    resolve();
    if (!real_calloc) {
        if (size && n > SIZE_MAX / size)
            return NULL;
        return arena_alloc(n * size); /* static storage is zeroed */
    }
    if (should_fail())
        return NULL;
    return track(real_calloc(n, size));
}

void free(void *p) {
    if (!p || in_arena(p))
        return;
    resolve();
    live_remove(p);
    real_free(p);
}

void *realloc(void *p, size_t n) {
    resolve();
    if (p && in_arena(p)) {
        void *q = malloc(n);
        if (q) {
            size_t avail = (size_t)(bootstrap_arena + sizeof bootstrap_arena - (char *)p);
            memcpy(q, p, n < avail ? n : avail);
        }
        return q;
    }
    if (!p)
        return malloc(n);
    if (n == 0) {
        free(p);
        return NULL;
    }
    if (should_fail())
        return NULL;
    void *q = real_realloc(p, n);
    if (q && live_remove(p))
        live_add(q);
    return q;
}

void *reallocarray(void *p, size_t n, size_t size) {
    if (size && n > SIZE_MAX / size) {
        errno = ENOMEM;
        return NULL;
    }
    return realloc(p, n * size);
}

int posix_memalign(void **out, size_t align, size_t n) {
    resolve();
    if (should_fail())
        return ENOMEM;
    int rc = real_posix_memalign(out, align, n);
    if (rc == 0)
        track(*out);
    return rc;
}

void *aligned_alloc(size_t align, size_t n) {
    resolve();
    if (should_fail())
        return NULL;
    return track(real_aligned_alloc(align, n));
}

void *memalign(size_t align, size_t n) {
    return aligned_alloc(align, n);
}

char *strdup(const char *s) {
    size_t n = strlen(s) + 1;
    char *d = malloc(n);
    if (d)
        memcpy(d, s, n);
    return d;
}

char *strndup(const char *s, size_t max) {
    size_t n = strnlen(s, max);
    char *d = malloc(n + 1);
    if (d) {
        memcpy(d, s, n);
        d[n] = '\0';
    }
    return d;
}
