// Context lifecycle, error printing, and the helpers of more than one
// entry point that are not inlined: the storability check of changes and
// the join of list entries.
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

// NULL is no context: not every libuci's uci_free_context accepts it.
void uci_cleanup(struct uci_context *ctx) {
    if (ctx)
        uci_free_context(ctx);
}

void cli_perror(struct uci_context *ctx, const char *prefix) {
    uci_perror(ctx, prefix);
}

} // extern "C"

namespace rova {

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
    } else if (req.section && req.value && *req.value && !is_storable_type(req.value)) {
        // A set at section level gives the section this type; the empty
        // value deletes the section instead.
        return false;
    }
    return !req.value || is_valid_text(req.value);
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
