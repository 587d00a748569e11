// Helpers shared by librova's entry points: the lookup request, the name
// rules, and reading the value that a lookup resolved.
#ifndef ROVA_INTERNAL_H
#define ROVA_INTERNAL_H

#include <stddef.h>
#include <uci.h>

// The entry points are the only symbols with default visibility.  Being
// interposable, calls from one entry point to another go through the
// exported name, as a caller's would.
#pragma GCC visibility push(default)
#include "rova.h"
#pragma GCC visibility pop

namespace rova {

// The message prefix, the library's only text of its own that is printed.
inline constexpr const char message_prefix[] = "rova";

// What a lookup request names; section, option and value may be NULL.
struct request {
    const char *package;
    const char *section;
    const char *option;
    const char *value;
};

enum class lookup_outcome {
    refused,    // package is not a plain name: libuci was not called
    failed,     // uci_lookup_ptr returned an error, kept in the context
    incomplete, // the named section or option does not exist
    complete,
};

// Clears ptr, stores the request's texts and resolves it with
// uci_lookup_ptr.  With path, the path text is resolved instead, with
// extended section references allowed.
lookup_outcome lookup(struct uci_context *ctx, struct uci_ptr &ptr, const request &req,
                      char *path = nullptr);

// lookup for a request whose package name is known to be plain.
lookup_outcome lookup_checked(struct uci_context *ctx, struct uci_ptr &ptr, const request &req,
                              char *path = nullptr);

// Package names that are plain names, never paths: [A-Za-z0-9_-]+.
bool is_plain_package_name(const char *name);

// other: changes that store no new name or value (list removal, deletion).
enum class change_kind { other, set, list_add };

// Whether libuci would keep what a set or list addition stores: section
// and option names must be valid names, a section type a valid type and
// a value valid text.  NULL texts are left for libuci to refuse.  Changes
// of kind other are always passed on.
bool is_storable(const request &req, change_kind kind);

enum class value_kind { none, text, list };

struct resolved_value {
    value_kind kind;
    const char *text;      // kind text: a section type or string value
    struct uci_list *list; // kind list: the option's entries
};

// Classifies what a complete lookup resolved: a section's type, a string
// option's text, a list option's entries, or nothing.
resolved_value read_value(struct uci_ptr &ptr);

// Bytes needed for the list's named entries joined by single spaces,
// terminator included (1 for a list without a named entry).
size_t joined_size(struct uci_list *list);

// Writes the joined named entries into buf, which holds joined_size bytes.
void join_entries(struct uci_list *list, char *buf);

// Joins the named entries into buf of size bytes in one pass; false (buf
// unspecified) when they do not fit with the terminator.
bool join_entries_within(struct uci_list *list, char *buf, size_t size);

// The joined named entries in a calloc'd block of exactly joined_size
// bytes, or NULL when it cannot be allocated.
char *join_entries_exact(struct uci_list *list);

// Calls f(name) for each entry of the list whose name is not NULL, in
// list order.
template <typename F> void for_each_named_entry(struct uci_list *list, F &&f) {
    struct uci_element *e;
    uci_foreach_element(list, e) {
        if (e->name)
            f(e->name);
    }
}

} // namespace rova

#endif
