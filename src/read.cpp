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
constexpr size_t path_buffer_size = 100;
// Joined lists up to this size (terminator included) are built in the
// frame; longer ones get a block of their exact size.
constexpr size_t join_buffer_size = 256;

// What a complete lookup of the request resolved: kind none when the
// lookup call failed or the named element does not exist.
rova::resolved_value lookup_value(struct uci_context *ctx, const request &req,
                                  char *path = nullptr) {
    struct uci_ptr ptr;
    if (rova::lookup(ctx, ptr, req, path) != lookup_outcome::complete)
        return rova::resolved_value{value_kind::none, nullptr, nullptr};
    return rova::read_value(ptr);
}

} // namespace

extern "C" {

char *rova_get_option(struct uci_context *ctx, const char *package, const char *section,
                      const char *option) {
    rova::resolved_value value = lookup_value(ctx, request{package, section, option, nullptr});
    if (value.kind == value_kind::text)
        return strdup(value.text);
    if (value.kind != value_kind::list)
        return nullptr;
    // Most lists fit the frame buffer: joined there in one pass.
    char joined[join_buffer_size];
    if (rova::join_entries_within(value.list, joined, sizeof joined))
        return strdup(joined);
    return rova::join_entries_exact(value.list);
}

char *rova_get_option_cfg(struct uci_context *ctx, const char *package, const char *section,
                          const char *option) {
    if (!package || !section || !option)
        return nullptr;
    // The text after '=' is a value to libuci, so such a name would
    // resolve to another element than the one asked for.
    if (strchr(section, '=') || strchr(option, '='))
        return nullptr;

    char path[path_buffer_size] = {};
    int length = snprintf(path, sizeof path, "%s.%s.%s", package, section, option);
    // A cut path could name another option: resolve whole paths only.
    if (length < 0 || static_cast<size_t>(length) >= sizeof path)
        return nullptr;

    rova::resolved_value value =
        lookup_value(ctx, request{package, section, option, nullptr}, path);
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
    rova::resolved_value value = lookup_value(ctx, request{package, section, option, nullptr});
    if (value.kind == value_kind::text)
        return strdup(value.text);
    if (value.kind == value_kind::list)
        return rova::join_entries_exact(value.list);
    return nullptr;
}

char **rova_get_list(struct uci_context *ctx, const char *package, const char *section,
                     const char *option, int *count) {
    if (!count)
        return nullptr;
    if (!ctx || !package || !section || !option) {
        *count = -1;
        return nullptr;
    }

    struct uci_ptr ptr;
    lookup_outcome outcome = rova::lookup(ctx, ptr, request{package, section, option, nullptr});
    if (outcome != lookup_outcome::complete) {
        *count = 0;
        return nullptr;
    }
    rova::resolved_value value = rova::read_value(ptr);
    if (value.kind != value_kind::list) {
        *count = -1;
        return nullptr;
    }

    int n = 0;
    rova::for_each_named_entry(value.list, [&](const char *) { ++n; });
    if (n == 0) {
        *count = 0;
        return nullptr;
    }
    char **entries = static_cast<char **>(calloc(static_cast<size_t>(n), sizeof(char *)));
    if (!entries) {
        *count = -1;
        return nullptr;
    }
    int filled = 0;
    bool copied_all = true;
    rova::for_each_named_entry(value.list, [&](const char *name) {
        if (!copied_all || filled == n)
            return;
        entries[filled] = strdup(name);
        if (entries[filled])
            ++filled;
        else
            copied_all = false;
    });
    if (!copied_all) {
        for (int i = 0; i < n; ++i)
            free(entries[i]);
        free(entries);
        *count = -1;
        return nullptr;
    }
    *count = n;
    return entries;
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
