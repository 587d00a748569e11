#include "arena.h"

#include <assert.h>
#include <stdint.h>
#include <stdlib.h>

#if defined(__SANITIZE_ADDRESS__)
#define ARENA_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ARENA_ASAN 1
#endif
#endif

#ifdef ARENA_ASAN
#include <sanitizer/asan_interface.h>
#define ARENA_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define ARENA_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define ARENA_POISON(block, size) ((void)(block), (void)(size))
#define ARENA_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

namespace engine {

// A chunk's header; its SIZE bytes follow it.
struct alignas(alignof(max_align_t)) arena_chunk {
    arena_chunk *next;
    size_t size;
};

namespace {

constexpr size_t min_chunk = 1024;

char *data_of(arena_chunk *c) {
    return reinterpret_cast<char *>(c + 1);
}

// How large the next chunk is, for a block of NEED bytes.  With an
// expected size, the first chunk takes that and later ones an eighth of
// what the arena holds, which keeps the last chunk's slack small; without
// one, chunks double.
size_t next_chunk_size(const arena *a, size_t need) {
    size_t size = min_chunk;
    if (!a->chunks && a->expected > size)
        size = a->expected;
    else if (a->chunks)
        size = a->expected ? a->used / 8 : a->used;
    if (size < min_chunk)
        size = min_chunk;
    return size < need ? need : size;
}

bool take_chunk(arena *a, size_t need) {
    size_t size = next_chunk_size(a, need);
    if (size > SIZE_MAX - sizeof(arena_chunk))
        return false;
    arena_chunk *c = (arena_chunk *)malloc(sizeof(arena_chunk) + size);
    if (!c)
        return false;
    c->next = a->chunks;
    c->size = size;
    a->chunks = c;
    if (a->next)
        a->used += (size_t)(a->end - a->next); // the old chunk's tail stays unused
    a->next = data_of(c);
    a->end = a->next + size;
    ARENA_POISON(a->next, size);
    return true;
}

} // namespace

void arena_init(arena *a, size_t expected) {
    *a = arena{};
    a->expected = expected;
}

void *arena_alloc(arena *a, size_t size, size_t align) {
    assert(align && (align & (align - 1)) == 0 && align <= alignof(max_align_t));
    size_t pad = a->next ? (size_t)(-(uintptr_t)a->next & (align - 1)) : 0;
    if (!a->next || size + pad > (size_t)(a->end - a->next) || size + pad < size) {
        // A fresh chunk's data is aligned for any block.
        if (size > SIZE_MAX - align || !take_chunk(a, size))
            return nullptr;
        pad = 0;
    }
    assert(a->chunks && data_of(a->chunks) <= a->next && a->next <= a->end &&
           a->end == data_of(a->chunks) + a->chunks->size); // rules 1, 2
    char *block = a->next + pad;
    a->next = block + size;
    a->used += pad + size;
    ARENA_UNPOISON(block, size);
    return block;
}

bool arena_owns(const arena *a, const void *block) {
    uintptr_t at = (uintptr_t)block;
    for (arena_chunk *c = a->chunks; c; c = c->next)
        if (at - (uintptr_t)data_of(c) < c->size)
            return true;
    return false;
}

void arena_release(arena *a, void *block, size_t size) {
    assert(arena_owns(a, block) && (size == 0 || arena_owns(a, (char *)block + size - 1)));
    (void)a;
    ARENA_POISON(block, size);
}

void arena_free(arena *a) {
    arena_chunk *c = a->chunks;
    while (c) {
        arena_chunk *next = c->next;
        ARENA_UNPOISON(data_of(c), c->size);
        free(c);
        c = next;
    }
    *a = arena{};
}

} // namespace engine
