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
static long live;
static int paused;

static int in_arena(const void *p)
{
	return (const char *)p >= bootstrap_arena &&
	       (const char *)p < bootstrap_arena + sizeof bootstrap_arena;
}

static void *arena_alloc(size_t n)
{
	size_t start = (bootstrap_used + 15) & ~(size_t)15;
	if (start + n > sizeof bootstrap_arena)
		return NULL;
	bootstrap_used = start + n;
	return bootstrap_arena + start;
}

static void resolve(void)
{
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
static int should_fail(void)
{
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

static void *track(void *p)
{
	if (p)
		__atomic_add_fetch(&live, 1, __ATOMIC_RELAXED);
	return p;
}

void alloc_shim_arm(long nth)
{
	counted = 0;
	failure_done = 0;
	armed_at = nth;
}
long alloc_shim_seen(void) { return counted; }
bool alloc_shim_injected(void) { return failure_done; }
long alloc_shim_live_blocks(void) { return live; }
void alloc_shim_pause(void) { __atomic_add_fetch(&paused, 1, __ATOMIC_RELAXED); }
void alloc_shim_resume(void) { __atomic_sub_fetch(&paused, 1, __ATOMIC_RELAXED); }

void *malloc(size_t n)
{
	resolve();
	if (!real_malloc)
		return arena_alloc(n);
	if (should_fail())
		return NULL;
	return track(real_malloc(n));
}

void *calloc(size_t n, size_t size)
{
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

void free(void *p)
{
	if (!p || in_arena(p))
		return;
	resolve();
	__atomic_sub_fetch(&live, 1, __ATOMIC_RELAXED);
	real_free(p);
}

void *realloc(void *p, size_t n)
{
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
	return real_realloc(p, n);
}

void *reallocarray(void *p, size_t n, size_t size)
{
	if (size && n > SIZE_MAX / size) {
		errno = ENOMEM;
		return NULL;
	}
	return realloc(p, n * size);
}

int posix_memalign(void **out, size_t align, size_t n)
{
	resolve();
	if (should_fail())
		return ENOMEM;
	int rc = real_posix_memalign(out, align, n);
	if (rc == 0)
		track(*out);
	return rc;
}

void *aligned_alloc(size_t align, size_t n)
{
	resolve();
	if (should_fail())
		return NULL;
	return track(real_aligned_alloc(align, n));
}

void *memalign(size_t align, size_t n)
{
	return aligned_alloc(align, n);
}

char *strdup(const char *s)
{
	size_t n = strlen(s) + 1;
	char *d = malloc(n);
	if (d)
		memcpy(d, s, n);
	return d;
}

char *strndup(const char *s, size_t max)
{
	size_t n = strnlen(s, max);
	char *d = malloc(n + 1);
	if (d) {
		memcpy(d, s, n);
		d[n] = '\0';
	}
	return d;
}
