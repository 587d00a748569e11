// The name rules: which package names, section and option names, section
// types and values librova passes on.  Inline, since every call runs one
// of them and their cost must stay small next to the lookup itself.
#ifndef ROVA_NAMES_H
#define ROVA_NAMES_H

#include "name_rules.h"

namespace rova {

// Which character classes each byte belongs to: one table lookup per
// character checked.  Evaluating the byte rules instead puts eleven more
// entry-point cases over 1.10x the raw libuci calls in instructions (bench
// icount).
enum char_class : unsigned char {
    in_name = 1,          // section and option names: [A-Za-z0-9_]
    in_package = 2,       // package names: printable ASCII other than space and '/'
    in_type = 4,          // section types: printable ASCII other than space and
                          // the bytes that a bare word cannot hold: # ; ' " '\'
    in_text = 8,          // values: anything but a control byte other than \t \n \r
    in_path_package = 16, // package names in a path text: no '.' or '=' either
    in_path_name = 32,    // section and option names in a path text: no '.' or '='
    in_kept_package = 64, // package names whose changes libuci keeps: no '.' '=' ' " # ; '\'
};

struct class_table {
    unsigned char of[256];
};

constexpr class_table make_class_table() {
    class_table t{};
    for (int c = 0; c < 256; ++c) {
        unsigned char bits = 0;
        if (ROVA_NAME_BYTE(c))
            bits |= in_name;
        if (ROVA_PACKAGE_BYTE(c))
            bits |= in_package;
        if (ROVA_PACKAGE_BYTE(c) && ROVA_PATH_BYTE(c))
            bits |= in_path_package;
        if (ROVA_PATH_BYTE(c))
            bits |= in_path_name;
        if (ROVA_KEPT_PACKAGE_BYTE(c))
            bits |= in_kept_package;
        if (ROVA_TYPE_BYTE(c))
            bits |= in_type;
        if (ROVA_TEXT_BYTE(c))
            bits |= in_text;
        t.of[c] = bits;
    }
    return t;
}

inline constexpr class_table classes = make_class_table();
static_assert(classes.of[0] == 0, "no class holds the terminator");

// The first byte of s outside the class (the terminator at the latest).
inline const char *skip_class(const char *s, unsigned char cls) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(s);
    // Two bytes a step: no class holds the terminator, so after a byte in
    // the class the next one can be read.  One a step puts add_option,
    // get_option and get_option_int over 1.10x raw libuci on x86-64.
    while (classes.of[p[0]] & cls) {
        if (!(classes.of[p[1]] & cls))
            return reinterpret_cast<const char *>(p + 1);
        p += 2;
    }
    return reinterpret_cast<const char *>(p);
}

inline bool is_nonempty_of(const char *s, unsigned char cls) {
    return s && *s && *skip_class(s, cls) == '\0';
}

// Section and option names that libuci keeps.
inline bool is_valid_name(const char *s) {
    return is_nonempty_of(s, in_name);
}

// Section types that libuci accepts and that the file format reads back
// as the same type.
inline bool is_storable_type(const char *s) {
    return is_nonempty_of(s, in_type);
}

// Values that libuci keeps; s must not be NULL.
inline bool is_valid_text(const char *s) {
    return *skip_class(s, in_text) == '\0';
}

// Whether libuci accepts the package name and it names a file in the
// configuration directory itself: non-empty printable ASCII without space,
// no '/' anywhere and no leading '.' (so no path, no "." or "..", no
// hidden file).
inline bool is_package_name(const char *name) {
    return name && *name != '.' && is_nonempty_of(name, in_package);
}

// Whether libuci keeps the changes to a package of this name across a
// commit, for a name that is_package_name accepts.  A name holding '.',
// '=', a quote, '#', ';' or a backslash, or starting with a byte that
// marks a kind of saved change, loads and reads, but its saved changes do
// not read back.
inline bool keeps_changes(const char *package) {
    return !ROVA_CHANGE_MARK_BYTE(static_cast<unsigned char>(*package)) &&
           *skip_class(package, in_kept_package) == '\0';
}

// In a path text "package.section.option", a '.' or '=' in a name would
// make the text split into other names or end in a value.

// A package name that holds neither '.' nor '='.
inline bool is_path_package_name(const char *name) {
    return is_nonempty_of(name, in_path_package);
}

// A section or option name that holds neither '.' nor '='; s must not be
// NULL.
inline bool is_path_name(const char *s) {
    return *skip_class(s, in_path_name) == '\0';
}

} // namespace rova

#endif
