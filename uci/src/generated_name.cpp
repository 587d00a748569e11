#include "generated_name.h"

#include <stdint.h>
#include <string.h>

namespace engine {

namespace {

uint32_t type_hash(const char *type) {
    // djb2 over signed chars, as the generated names have always used.
    uint32_t h = 5381;
    for (const char *c = type; *c; c++)
        h = h * 33 + (uint32_t)(int32_t)(signed char)*c;
    return h & 0x7fffffffu;
}

// Lower-case hex of V, at least DIGITS digits; returns the end.
char *put_hex(char *out, uint32_t v, int digits) {
    int n = digits;
    while (n < 8 && (v >> (4 * n)))
        n++;
    for (int i = n - 1; i >= 0; i--, v >>= 4)
        out[i] = "0123456789abcdef"[v & 15];
    return out + n;
}

} // namespace

void anonymous_name(char *out, int counter, const char *type) {
    memcpy(out, "cfg", 3);
    char *end = put_hex(out + 3, (uint32_t)counter, 2);
    end = put_hex(end, type_hash(type) % 0x10000u, 4);
    *end = 0;
}

int generated_counter(const char *name) {
    if (name[0] != 'c' || name[1] != 'f' || name[2] != 'g')
        return 0;
    // All of the hex digits, counter and hash: 6 to 11 of them.
    uint64_t value = 0;
    size_t digits = 0;
    for (const char *c = name + 3; *c; c++) {
        unsigned v = (unsigned)(unsigned char)*c - '0';
        if (v > 9) {
            v = (unsigned)(unsigned char)*c - 'a' + 10;
            if (v < 10 || v > 15)
                return 0;
        }
        if (++digits > 11)
            return 0;
        value = value << 4 | v;
    }
    if (digits < 6 || (digits > 6 && name[3] == '0'))
        return 0;
    return (int)(value >> 16);
}

} // namespace engine
