// What a context holds beyond its public struct: the built-in backend, the
// index of its loaded packages and its error state (error.h).
#pragma once

#include <uci.h>

#include "util/index.h"

namespace engine {

// Where a parse error was found.  Only meaningful while ctx->err is
// UCI_ERR_PARSE and reason is non-NULL.
struct error_detail {
    const char *reason; // a static string, or NULL
    int line;
    int byte;
};

// Why a call failed, for errors other than parse errors: a short text
// (such as "save directory /x: writable by others") shown after the error
// text as " (WHY)".  Kept in the context until the next call starts.
struct error_note {
    char text[192];
};

struct context_state {
    uci_context pub;          // first: callers see only this part
    uci_backend file_backend; // the built-in "file" backend, with the hooks of backend_hooks
    name_index packages;
    uci_package *last_found; // the package a lookup found last; NULL once freed
    error_detail detail;
    error_note note;
    bool savedir_added; // the last delta_path entry was also added explicitly
};

inline context_state *state(uci_context *ctx) {
    return reinterpret_cast<context_state *>(ctx);
}

} // namespace engine
