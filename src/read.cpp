// Reads: values as text, as numbers with a default, lists joined or as
// arrays, and section counts.
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "internal.h"

using rova::lookup_outcome;
using rova::request;
using rova::value_kind;

namespace {

// The path text of rova_get_option_cfg must fit this buffer whole.
constexpr size_t path_buffer_size = ROVA_PATH_TEXT_MAX + 1;
// Joined lists that fit this buffer, terminator included, are built in
// the frame and copied out by strdup, which allocates faster than a
// zeroing calloc; longer ones are joined again into a calloc'd block of
// their exact size.
constexpr size_t join_buffer_size = 256;

// What a complete lookup of the request resolved: kind none when the
// request was refused, the lookup call failed or the named element does
// not exist.
rova::resolved_value lookup_value(struct uci_context *ctx, const request &req) {
    struct uci_ptr ptr;
    if (rova::lookup(ctx, ptr, req) != lookup_outcome::complete)
        return rova::resolved_value{value_kind::none, nullptr, nullptr};
    return rova::read_value(ptr);
}

// The list's named entries joined by single spaces, as a heap string of
// exactly their size; NULL when memory runs out.
char *join_to_heap(struct uci_list *list) {
    char frame[join_buffer_size];
    size_t size = rova::join_entries(list, frame, sizeof frame);
    if (size <= sizeof frame)
        return strdup(frame);
    char *joined = static_cast<char *>(calloc(1, size));
    if (joined)
        rova::join_entries(list, joined, size);
    return joined;
}

// A heap copy of the value as text: a section type, a string, or a list's
// named entries joined; NULL for anything else.
char *read_as_text(struct uci_context *ctx, const request &req) {
    rova::resolved_value value = lookup_value(ctx, req);
    if (value.kind == value_kind::text)
        return strdup(value.text);
    if (value.kind == value_kind::list)
        return join_to_heap(value.list);
    return nullptr;
}

// Writes package.section.option into path.  False when a name is NULL,
// the package is not a package name, a name holds '.' or '=' (the text
// would then split into other names or end in a value, and name another
// element), or the text does not fit whole: a cut path could name another
// option.
bool write_path(char (&path)[path_buffer_size], const char *package, const char *section,
                const char *option) {
    if (!rova::is_path_package_name(package) || !section || !option)
        return false;
    if (!rova::is_path_name(section) || !rova::is_path_name(option))
        return false;
    int length = snprintf(path, sizeof path, "%s.%s.%s", package, section, option);
    return length >= 0 && static_cast<size_t>(length) < sizeof path;
}

// The named entries as an array of heap copies, and their number in count;
// NULL with count 0 for a list without a named entry, NULL with count -1,
// nothing left allocated, when memory runs out.
char **copy_entries(struct uci_list *list, int &count) {
    count = 0;
    for ([[maybe_unused]] const char *name : rova::named_entries(list))
        ++count;
    if (count == 0)
        return nullptr;
    char **entries = static_cast<char **>(calloc(static_cast<size_t>(count), sizeof(char *)));
    int copied = 0;
    if (entries) {
        for (const char *name : rova::named_entries(list)) {
            entries[copied] = strdup(name);
            if (!entries[copied])
                break;
            ++copied;
        }
        if (copied == count)
            return entries;
        for (int i = 0; i < copied; ++i)
            free(entries[i]);
        free(entries);
    }
    count = -1;
    return nullptr;
}

} // namespace

extern "C" {

char *rova_get_option(struct uci_context *ctx, const char *package, const char *section,
                      const char *option) {
    return read_as_text(ctx, request{package, section, option, nullptr});
}

char *rova_get_option_cfg(struct uci_context *ctx, const char *package, const char *section,
                          const char *option) {
    char path[path_buffer_size];
    if (!write_path(path, package, section, option)) {
        rova::refuse(ctx);
        return nullptr;
    }
    struct uci_ptr ptr;
    if (rova::resolve(ctx, ptr, request{package, section, option, nullptr}, path) !=
        lookup_outcome::complete)
        return nullptr;
    rova::resolved_value value = rova::read_value(ptr);
    return value.kind == value_kind::text ? strdup(value.text) : nullptr;
}

long rova_get_option_long(struct uci_context *ctx, const char *package, const char *section,
                          const char *option, long def) {
    char *text = rova_get_option(ctx, package, section, option);
    if (!text)
        return def;

    errno = 0;
    char *end = nullptr;
    long parsed = strtol(text, &end, 10);
    long result = (errno == 0 && *text != '\0' && *end == '\0') ? parsed : def;
    free(text);
    return result;
}

int rova_get_option_int(struct uci_context *ctx, const char *package, const char *section,
                        const char *option, int def) {
    long value = rova_get_option_long(ctx, package, section, option, def);
    // Where long is wider than int, a value outside int's range is no
    // int: fall back instead of narrowing.
    int narrowed = static_cast<int>(value);
    return narrowed == value ? narrowed : def;
}

char *rova_get_list_option(struct uci_context *ctx, const char *package, const char *section,
                           const char *option) {
    return read_as_text(ctx, request{package, section, option, nullptr});
}

char **rova_get_list(struct uci_context *ctx, const char *package, const char *section,
                     const char *option, int *count) {
    // Without count nothing can be returned: not even an error is kept.
    if (!count)
        return nullptr;
    if (!ctx || !package || !section || !option) {
        rova::refuse(ctx);
        *count = -1;
        return nullptr;
    }
    struct uci_ptr ptr;
    if (rova::lookup(ctx, ptr, request{package, section, option, nullptr}) !=
        lookup_outcome::complete) {
        *count = 0;
        return nullptr;
    }
    rova::resolved_value value = rova::read_value(ptr);
    if (value.kind != value_kind::list) {
        *count = -1;
        return nullptr;
    }
    return copy_entries(value.list, *count);
}

int rova_count_sections(struct uci_package *pkg, const char *type) {
    if (!pkg || !type)
        return 0;
    int count = 0;
    struct uci_element *e;
    uci_foreach_element(&pkg->sections, e) {
        const char *section_type = uci_to_section(e)->type;
        // A section without a type is of no type that can be asked for.
        if (section_type && strcmp(section_type, type) == 0)
            ++count;
    }
    return count;
}

} // extern "C"
