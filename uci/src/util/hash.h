// The hash functions of the engine, none meant to resist a forger: FNV-1a
// for names, a word-at-a-time mix for longer byte runs, and Fibonacci
// hashing to pick one of a few slots by a key.
#pragma once

#include <stddef.h>
#include <stdint.h>

namespace engine {

constexpr uint32_t fnv32_offset = 2166136261u;
constexpr uint32_t fnv32_prime = 16777619u;
constexpr uint64_t fnv64_offset = 14695981039346656037ull;
constexpr uint64_t fnv64_prime = 1099511628211ull;

// 32-bit FNV-1a of the NUL-terminated NAME; always inlined, into the
// name index's one loop over a name.
[[gnu::always_inline]] inline uint32_t fnv1a_32(const char *name) {
    uint32_t h = fnv32_offset;
    const unsigned char *c = (const unsigned char *)name;
    // Tested at the bottom: one jump a byte fewer than a for loop at -Os.
    if (unsigned b = *c) {
        do {
            h = (h ^ b) * fnv32_prime;
            b = *++c;
        } while (b);
    }
    return h;
}

// One eight-byte WORD folded into H.
inline uint64_t mix_word(uint64_t h, uint64_t word) {
    h = (h ^ word) * 0x9e3779b97f4a7c15ull;
    return h ^ (h >> 29);
}

// The top BITS bits (1..31) of KEY times 2^32 over the golden ratio: KEY
// spread over 2^BITS slots, in 32 bits, which a 32-bit target multiplies
// at once.
inline unsigned fibonacci_slot(uint32_t key, int bits) {
    return (key * 0x9e3779b9u) >> (32 - bits);
}

// A hash of LEN bytes, chained from SEED (start with fnv64_offset): eight
// bytes at a time by mix_word, the tail by FNV-1a, the length last.
uint64_t hash_bytes(uint64_t seed, const char *data, size_t len);

} // namespace engine
