// A region that hands out blocks from a few large chunks and frees them
// all at once: what a load makes for a package lives there, so the load
// pays neither an allocator header per record nor a free per record.
//
// Under AddressSanitizer, what the arena has not handed out and what was
// given back with arena_release are poisoned, so that a stray access to
// them is still reported.
#pragma once

#include <stddef.h>

namespace engine {

struct arena_chunk;

// Invariants (asserted where marked [a], in arena.cpp):
//  1. chunks lists every chunk, newest first; each is one malloc'd block
//     that only arena_free frees. [a]
//  2. next and end bound the unused tail of the newest chunk (both NULL
//     while there is none); next only moves up, so a block handed out
//     stays where it is until arena_free. [a]
//  3. used counts the bytes of the chunks handed out or left behind as
//     slack when a new chunk was taken; with end - next it is what the
//     chunks hold.
//  4. expected is what the first chunk is sized for (0: a small one); the
//     chunks after it grow with what the arena holds by then.
struct arena {
    arena_chunk *chunks;
    char *next;
    char *end;
    size_t used;
    size_t expected;
};

// An empty arena whose first chunk will hold EXPECTED bytes (0: unknown).
// No chunk is taken before the first block.
void arena_init(arena *a, size_t expected);

// SIZE bytes aligned to ALIGN (a power of two, at most alignof(max_align_t)),
// or NULL when out of memory.  The bytes are not cleared.
void *arena_alloc(arena *a, size_t size, size_t align);

// Does BLOCK lie inside one of A's chunks?
bool arena_owns(const arena *a, const void *block);

// BLOCK (SIZE bytes, handed out by A) is no longer used.  Its bytes stay
// in the arena until arena_free; only the sanitizer learns of it.
void arena_release(arena *a, void *block, size_t size);

// Frees every chunk; A is empty again, its expected size forgotten.
void arena_free(arena *a);

} // namespace engine
