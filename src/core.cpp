// Context lifecycle, error printing, and the helpers that every entry
// point shares: the lookup request, the name rules, refusals and value
// reading.
#include <stdlib.h>
#include <string.h>

#include "internal.h"

extern "C" {

struct uci_context *uci_init(void) {
    struct uci_context *ctx = uci_alloc_context();
    if (!ctx)
        exit(1);
    return ctx;
}

void uci_cleanup(struct uci_context *ctx) {
    uci_free_context(ctx);
}

void cli_perror(struct uci_context *ctx, const char *prefix) {
    uci_perror(ctx, prefix);
}

} // extern "C"

namespace rova {
namespace {

// Which character classes each byte belongs to, looked up once per
// character: the checks run on every call and must cost little next to
// the lookup itself.
enum char_class : unsigned char {
    in_name = 1,          // section and option names: [A-Za-z0-9_]
    in_package = 2,       // package names: printable ASCII other than space and '/'
    in_type = 4,          // section types: printable ASCII other than space and
                          // the bytes that a bare word cannot hold: # ; ' " '\'
    in_text = 8,          // values: anything but a control byte other than \t \n \r
    in_path_package = 16, // package names in a path text: no '.' or '=' either
};

struct class_table {
    unsigned char of[256];
};

constexpr bool is_special_in_bare_word(int c) {
    // A comment, the end of a statement, a quote or an escape: the file
    // format would read any of them back as something else.
    return c == '#' || c == ';' || c == '\'' || c == '"' || c == '\\';
}

constexpr class_table make_class_table() {
    class_table t{};
    for (int c = 0; c < 256; ++c) {
        bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        bool printable = c > ' ' && c < 127;
        unsigned char bits = 0;
        if (alnum || c == '_')
            bits |= in_name;
        if (printable && c != '/')
            bits |= in_package;
        if (printable && c != '/' && c != '.' && c != '=')
            bits |= in_path_package;
        if (printable && !is_special_in_bare_word(c))
            bits |= in_type;
        if (c >= ' ' || c == '\t' || c == '\n' || c == '\r')
            bits |= in_text;
        t.of[c] = bits;
    }
    return t;
}

constexpr class_table classes = make_class_table();

// The first byte of s outside the class (the terminator at the latest).
const char *skip_class(const char *s, unsigned char cls) {
    while (classes.of[static_cast<unsigned char>(*s)] & cls)
        ++s;
    return s;
}

bool is_nonempty_of(const char *s, unsigned char cls) {
    return s && *s && *skip_class(s, cls) == '\0';
}

bool is_valid_name(const char *s) {
    return is_nonempty_of(s, in_name);
}

bool is_stored_as_typed(const char *s) {
    return is_nonempty_of(s, in_type);
}

bool is_valid_text(const char *s) {
    return *skip_class(s, in_text) == '\0';
}

// The number held in an enum field of a libuci record, read as the int it
// is in C.  A record may hold any number there; loaded as the C++ enum, a
// number outside the enumeration's range would be undefined.
template <typename Enum> int stored_number(const Enum &field) {
    static_assert(sizeof(Enum) == sizeof(int), "libuci's enums are ints");
    int number;
    memcpy(&number, &field, sizeof number);
    return number;
}

} // namespace

void refuse(struct uci_context *ctx) {
    if (ctx)
        ctx->err = UCI_ERR_INVAL;
}

bool is_package_name(const char *name) {
    return name && *name != '.' && is_nonempty_of(name, in_package);
}

bool is_path_package_name(const char *name) {
    return is_nonempty_of(name, in_path_package);
}

bool is_storable(const request &req, change_kind kind) {
    if (kind == change_kind::removal)
        return true;
    if (req.section && !is_valid_name(req.section))
        return false;
    if (req.option) {
        if (!is_valid_name(req.option))
            return false;
    } else if (kind == change_kind::list_add) {
        // A list needs an option name; libuci may otherwise create an
        // option without a name.
        return false;
    } else if (req.section && req.value && *req.value && !is_stored_as_typed(req.value)) {
        // A set at section level gives the section this type; the empty
        // value deletes the section instead.
        return false;
    }
    return !req.value || is_valid_text(req.value);
}

lookup_outcome resolve(struct uci_context *ctx, struct uci_ptr &ptr, const request &req,
                       char *path) {
    ptr = uci_ptr{};
    ptr.package = req.package;
    ptr.section = req.section;
    ptr.option = req.option;
    ptr.value = req.value;
    if (uci_lookup_ptr(ctx, &ptr, path, path != nullptr) != UCI_OK)
        return lookup_outcome::failed;
    return (ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE) ? lookup_outcome::complete
                                                      : lookup_outcome::incomplete;
}

lookup_outcome lookup(struct uci_context *ctx, struct uci_ptr &ptr, const request &req) {
    if (!is_package_name(req.package)) {
        refuse(ctx);
        return lookup_outcome::refused;
    }
    return resolve(ctx, ptr, req);
}

resolved_value read_value(struct uci_ptr &ptr) {
    constexpr resolved_value nothing{value_kind::none, nullptr, nullptr};

    if (!ptr.last)
        return nothing;
    int element_type = stored_number(ptr.last->type);
    if (element_type == UCI_TYPE_SECTION) {
        const char *type = uci_to_section(ptr.last)->type;
        return type ? resolved_value{value_kind::text, type, nullptr} : nothing;
    }
    if (element_type != UCI_TYPE_OPTION || !ptr.o)
        return nothing;
    int option_type = stored_number(ptr.o->type);
    if (option_type == UCI_TYPE_STRING) {
        const char *text = ptr.o->v.string;
        return text ? resolved_value{value_kind::text, text, nullptr} : nothing;
    }
    if (option_type == UCI_TYPE_LIST)
        return resolved_value{value_kind::list, nullptr, &ptr.o->v.list};
    return nothing;
}

size_t join_entries(struct uci_list *list, char *buf, size_t size) {
    // Each name is written with the byte after it, a separator, or for the
    // last name the terminator.
    size_t needed = 0;
    for (const char *name : named_entries(list)) {
        size_t length = strlen(name);
        if (needed + length < size) {
            memcpy(buf + needed, name, length);
            buf[needed + length] = ' ';
        }
        needed += length + 1;
    }
    if (needed == 0)
        needed = 1; // the terminator alone
    if (needed <= size)
        buf[needed - 1] = '\0';
    return needed;
}

} // namespace rova
