#include "alloc_counter.h"

#include <malloc.h>

// The C library's own allocator, under the names it exports for replacement
// allocators to call.
extern "C" {
void *__libc_malloc(size_t size);
void *__libc_calloc(size_t n, size_t size);
void *__libc_realloc(void *ptr, size_t size);
void __libc_free(void *ptr);
}

namespace {

// The counting program allocates from one thread; plain counters suffice.
bool counting = false;
test_support::AllocStats stats;

void add_live(void *p) {
    if (!p)
        return;
    stats.live_bytes += static_cast<long long>(malloc_usable_size(p));
    if (stats.live_bytes > stats.peak_bytes)
        stats.peak_bytes = stats.live_bytes;
}

} // namespace

namespace test_support {

void alloc_counter_start() {
    stats = AllocStats{};
    counting = true;
}

AllocStats alloc_counter_stop() {
    counting = false;
    return stats;
}

} // namespace test_support

extern "C" {

void *malloc(size_t size) {
    void *p = __libc_malloc(size);
    if (counting) {
        ++stats.allocations;
        stats.requested_bytes += size;
        add_live(p);
    }
    return p;
}

void *calloc(size_t n, size_t size) {
    void *p = __libc_calloc(n, size);
    if (counting) {
        ++stats.allocations;
        stats.requested_bytes += n * size;
        add_live(p);
    }
    return p;
}

void *realloc(void *ptr, size_t size) {
    if (!counting)
        return __libc_realloc(ptr, size);
    long long before = ptr ? static_cast<long long>(malloc_usable_size(ptr)) : 0;
    void *p = __libc_realloc(ptr, size);
    if (ptr)
        ++stats.reallocations;
    else
        ++stats.allocations;
    stats.requested_bytes += size;
    if (p || size == 0) {
        stats.live_bytes -= before;
        add_live(p);
    }
    return p;
}

void free(void *ptr) {
    if (counting && ptr) {
        ++stats.frees;
        stats.live_bytes -= static_cast<long long>(malloc_usable_size(ptr));
    }
    __libc_free(ptr);
}

} // extern "C"
