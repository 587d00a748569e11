/*
 * Reads, changes and commits configuration values directly through libuci. An operation on a named
 * value starts from a zeroed uci_ptr, lets uci_lookup_ptr resolve it, then takes the value from
 * the record or passes the record to the libuci call that makes the change. Reads insist on a
 * complete lookup; changes only need the lookup itself to succeed. Text and lists come back as
 * heap copies that the caller frees, while the numeric readers parse either such a copy or the
 * engine's own string.
 */
#include "raw_ops.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace raw {

namespace {

// Resolves the names; true when the lookup succeeded and found everything.
bool lookup_complete(uci_context *ctx, uci_ptr &ptr, const char *package, const char *section,
                     const char *option) {
    ptr.package = package;
    ptr.section = section;
    ptr.option = option;
    // The return code is not enough: libuci also reports success when a section or option is
    // missing, and only leaves UCI_LOOKUP_COMPLETE clear. With extended lookup off, the section
    // must be a plain name, not @type[k].
    return uci_lookup_ptr(ctx, &ptr, nullptr, false) == 0 &&
           (ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE);
}

// Leaves UCI_LOOKUP_COMPLETE untested, because a set may name an option that does not exist yet.
// The record borrows the strings, so they must outlive the change call that follows.
bool lookup(uci_context *ctx, uci_ptr &ptr, const char *package, const char *section,
            const char *option, const char *value) {
    ptr.package = package;
    ptr.section = section;
    ptr.option = option;
    ptr.value = value;
    return uci_lookup_ptr(ctx, &ptr, nullptr, false) == 0;
}

// A section's type or a string option's text; NULL for anything else.
const char *plain_text(const uci_ptr &ptr) {
    // The last field is the deepest element reached, so a lookup without an option ends here and
    // yields the type. The pointer belongs to the engine; callers copy it before handing it out.
    if (ptr.last->type == UCI_TYPE_SECTION)
        return uci_to_section(ptr.last)->type;
    if (ptr.last->type == UCI_TYPE_OPTION && ptr.o->type == UCI_TYPE_STRING)
        return ptr.o->v.string;
    return nullptr;
}

bool is_list(const uci_ptr &ptr) {
    return ptr.last->type == UCI_TYPE_OPTION && ptr.o->type == UCI_TYPE_LIST;
}

// Named entries joined by single spaces into a fresh block of exact size.
char *join_exact(uci_list *list) {
    // Each name counts one extra byte, which pays for the separators and the terminator: "a" and
    // "bc" need 2 + 3 = 5 bytes, exactly "a bc" plus its NUL. With no names, one byte is still
    // allocated for the empty string.
    size_t total = 0;
    uci_element *e;
    uci_foreach_element(list, e) if (e->name) total += strlen(e->name) + 1;
    char *out = static_cast<char *>(malloc(total ? total : 1));
    if (!out)
        return nullptr;
    size_t at = 0;
    uci_foreach_element(list, e) {
        if (!e->name)
            continue;
        if (at)
            out[at++] = ' ';
        size_t len = strlen(e->name);
        memcpy(out + at, e->name, len);
        at += len;
    }
    out[at] = '\0';
    return out;
}

// Accepts only text that is a decimal number to its very end, and leaves *out untouched on
// failure, so callers preset it to their default.
bool parse_long(const char *text, long *out) {
    char *end = nullptr;
    errno = 0;
    long v = strtol(text, &end, 10);
    // The *text test catches the empty string, where *end is also NUL and would pass as 0. "12x"
    // fails on *end, and a value beyond long fails on errno, which is why errno is cleared first.
    if (errno || !*text || *end)
        return false;
    *out = v;
    return true;
}

} // namespace

uci_context *init() {
    return uci_alloc_context();
}

void cleanup(uci_context *ctx) {
    uci_free_context(ctx);
}

char *get_option(uci_context *ctx, const char *package, const char *section, const char *option) {
    uci_ptr ptr{};
    if (!lookup_complete(ctx, ptr, package, section, option))
        return nullptr;
    if (is_list(ptr)) {
        // Joined into a frame buffer of 256 bytes, then copied, as librova does.
        char buf[256];
        size_t at = 0;
        uci_element *e;
        uci_foreach_element(&ptr.o->v.list, e) {
            if (!e->name)
                continue;
            size_t len = strlen(e->name);
            // The extra byte is for the space that follows the name and later becomes the
            // terminator. A first name of 255 characters just fits (255 + 1 = 256); at the first
            // one that does not fit, the joining stops.
            if (at + len + 1 > sizeof buf)
                break;
            memcpy(buf + at, e->name, len);
            at += len;
            buf[at++] = ' ';
        }
        // Turns the last trailing space into the terminator, or makes an empty string when nothing
        // was copied.
        buf[at ? at - 1 : 0] = '\0';
        return strdup(buf);
    }
    const char *text = plain_text(ptr);
    return text ? strdup(text) : nullptr;
}

char *get_option_cfg(uci_context *ctx, const char *package, const char *section,
                     const char *option) {
    // Must be a writable array: uci_lookup_ptr splits the path in place and the record then points
    // into it. Extended lookup is on, so the section may be written as @type[k].
    char path[100];
    snprintf(path, sizeof path, "%s.%s.%s", package, section, option);
    uci_ptr ptr{};
    if (uci_lookup_ptr(ctx, &ptr, path, true) != 0 || !(ptr.flags & uci_ptr::UCI_LOOKUP_COMPLETE))
        return nullptr;
    // There is no list branch here, so a list option gives NULL, unlike in get_option.
    const char *text = plain_text(ptr);
    return text ? strdup(text) : nullptr;
}

long get_option_long(uci_context *ctx, const char *package, const char *section, const char *option,
                     long def) {
    char *text = get_option(ctx, package, section, option);
    if (!text)
        return def;
    // Stays at the default when the text is not a whole number.
    long v = def;
    parse_long(text, &v);
    free(text);
    return v;
}

int get_option_int(uci_context *ctx, const char *package, const char *section, const char *option,
                   int def) {
    return static_cast<int>(get_option_long(ctx, package, section, option, def));
}

long get_option_long_in_place(uci_context *ctx, const char *package, const char *section,
                              const char *option, long def) {
    uci_ptr ptr{};
    if (!lookup_complete(ctx, ptr, package, section, option))
        return def;
    const char *text = plain_text(ptr);
    long v = def;
    if (text)
        parse_long(text, &v);
    return v;
}

int get_option_int_in_place(uci_context *ctx, const char *package, const char *section,
                            const char *option, int def) {
    long v = get_option_long_in_place(ctx, package, section, option, def);
    // Converting to int and comparing back detects values outside int. Where long has 64 bits,
    // 4294967297 becomes 1, differs from v, and the default is returned.
    return static_cast<int>(v) == v ? static_cast<int>(v) : def;
}

char *get_list_option(uci_context *ctx, const char *package, const char *section,
                      const char *option) {
    uci_ptr ptr{};
    if (!lookup_complete(ctx, ptr, package, section, option))
        return nullptr;
    if (is_list(ptr))
        return join_exact(&ptr.o->v.list);
    const char *text = plain_text(ptr);
    return text ? strdup(text) : nullptr;
}

// A NULL result is explained by *count: 0 for a value that was not found or a list without names,
// -1 for a value that is not a list or a failed copy of an entry. On success the caller frees each
// string and then the array.
char **get_list(uci_context *ctx, const char *package, const char *section, const char *option,
                int *count) {
    uci_ptr ptr{};
    *count = 0;
    if (!lookup_complete(ctx, ptr, package, section, option))
        return nullptr;
    *count = -1;
    if (!is_list(ptr))
        return nullptr;
    int n = 0;
    uci_element *e;
    uci_foreach_element(&ptr.o->v.list, e) if (e->name)++ n;
    *count = 0;
    if (!n)
        return nullptr;
    char **out = static_cast<char **>(calloc(static_cast<size_t>(n), sizeof *out));
    if (!out)
        return nullptr;
    int i = 0;
    uci_foreach_element(&ptr.o->v.list, e) {
        if (!e->name)
            continue;
        // The index advances even when strdup fails, so the cleanup loop also reaches that NULL
        // slot, which free ignores.
        if (!(out[i++] = strdup(e->name))) {
            for (int j = 0; j < i; ++j)
                free(out[j]);
            free(out);
            *count = -1;
            return nullptr;
        }
    }
    *count = n;
    return out;
}

int count_sections(uci_package *pkg, const char *type) {
    int n = 0;
    uci_element *e;
    uci_foreach_element(&pkg->sections, e) if (strcmp(uci_to_section(e)->type, type) == 0)++ n;
    return n;
}

int set_option(uci_context *ctx, const char *package, const char *section, const char *option,
               const char *value) {
    uci_ptr ptr{};
    if (!lookup(ctx, ptr, package, section, option, value))
        return 1;
    return uci_set(ctx, &ptr);
}

int set_option_int(uci_context *ctx, const char *package, const char *section, const char *option,
                   int value) {
    // The longest int, -2147483648, takes 11 characters and a terminator.
    char buf[16];
    snprintf(buf, sizeof buf, "%d", value);
    return set_option(ctx, package, section, option, buf);
}

int set_option_llong(uci_context *ctx, const char *package, const char *section, const char *option,
                     long long value) {
    // A 64-bit minimum takes 20 characters and a terminator, so 21 bytes are enough.
    char buf[32];
    snprintf(buf, sizeof buf, "%lld", value);
    return set_option(ctx, package, section, option, buf);
}

int add_list(uci_context *ctx, const char *package, const char *section, const char *option,
             const char *value) {
    uci_ptr ptr{};
    if (!lookup(ctx, ptr, package, section, option, value))
        return 1;
    return uci_add_list(ctx, &ptr);
}

int del_list(uci_context *ctx, const char *package, const char *section, const char *option,
             const char *value) {
    uci_ptr ptr{};
    if (!lookup(ctx, ptr, package, section, option, value))
        return 1;
    return uci_del_list(ctx, &ptr);
}

// A NULL option makes the section itself the target of the delete.
int remove(uci_context *ctx, const char *package, const char *section, const char *option) {
    uci_ptr ptr{};
    if (!lookup(ctx, ptr, package, section, option, nullptr))
        return 1;
    return uci_delete(ctx, &ptr);
}

int commit(uci_context *ctx, const char *package) {
    uci_ptr ptr{};
    if (!lookup(ctx, ptr, package, nullptr, nullptr, nullptr))
        return 1;
    // Passed by address because uci_commit may reload the package and store a new pointer.
    return uci_commit(ctx, &ptr.p, false);
}

int logged_commit(uci_context *ctx, const char *package) {
    uci_ptr ptr{};
    if (!lookup(ctx, ptr, package, nullptr, nullptr, nullptr))
        return 1;
    return uci_logged_commit(ctx, &ptr.p, false);
}

} // namespace raw
