#include "names.h"

#include <stdint.h>

namespace engine {

namespace {

// What each byte may be part of, one bit per rule.
enum : uint8_t {
    in_name = 1,    // A-Z a-z 0-9 _
    in_package = 2, // A-Z a-z 0-9 _ -
    in_type = 4,    // 33..126
    in_text = 8,    // anything but a control byte other than tab, LF, CR
};

struct class_table {
    uint8_t of[256];
    constexpr class_table() : of() {
        for (int c = 0; c < 256; c++) {
            bool alnum = (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
            uint8_t bits = 0;
            if (alnum || c == '_')
                bits |= in_name | in_package;
            if (c == '-')
                bits |= in_package;
            if (c >= 33 && c <= 126)
                bits |= in_type;
            if (c >= 32 || c == '\t' || c == '\n' || c == '\r')
                bits |= in_text;
            of[c] = bits;
        }
    }
};

constexpr class_table classes;

// The first byte of S outside BIT's class (the terminating NUL is in none).
const unsigned char *skip(const char *s, uint8_t bit) {
    const unsigned char *c = (const unsigned char *)s;
    while (classes.of[*c] & bit)
        c++;
    return c;
}

// S is set, non-empty unless it may be, and wholly in BIT's class.
bool all_of(const char *s, uint8_t bit, bool may_be_empty) {
    return s && (may_be_empty || *s) && *skip(s, bit) == 0;
}

} // namespace

bool valid_name(const char *s) {
    return all_of(s, in_name, false);
}

bool valid_package_keyword(const char *s) {
    return all_of(s, in_package, false);
}

bool valid_type(const char *s) {
    return all_of(s, in_type, false);
}

bool valid_text(const char *s) {
    return all_of(s, in_text, true);
}

} // namespace engine
