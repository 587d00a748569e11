/*
 * Folds bytes into a seed: 19 bytes make two words, then three single steps.
 */
#include "hash.h"

#include <string.h>

namespace engine {

uint64_t hash_bytes(uint64_t seed, const char *data, size_t len) {
    uint64_t h = seed;
    size_t i = 0;
    for (; i + 8 <= len; i += 8) {
        uint64_t word;
        // Copied, since data need not be aligned.
        memcpy(&word, data + i, 8);
        h = mix_word(h, word);
    }
    for (; i < len; i++)
        h = (h ^ (unsigned char)data[i]) * fnv64_prime;
    return h ^ len;
}

} // namespace engine
