// The context: directories, flags, loaded packages and per-context state.
//
// Every context owns its own backend record, package index and error
// state; nothing mutable is shared between contexts, so threads may each
// use their own context.
//
// Delta search path (ctx->delta_path, PATH elements named by directory):
//   - a new context has [UCI_SAVEDIR];
//   - uci_add_delta_path(dir) inserts dir just before the last entry, which
//     is always the save directory (UCI_ERR_DUPLICATE if already listed;
//     the save directory itself is then remembered as added);
//   - uci_set_savedir(dir) puts dir last (an equal entry elsewhere is moved
//     there) and drops the previous save directory's entry unless it was
//     added with uci_add_delta_path, so an earlier save directory is no
//     longer read.  Extra directories are only those added explicitly.
// ctx->savedir always equals the name of the last delta_path entry.
#pragma once

#include <uci.h>

#include "context_state.h"

namespace engine {

// What the built-in "file" backend does: the C interface's own calls.
struct backend_hooks {
    char **(*list_configs)(uci_context *ctx);
    uci_package *(*load)(uci_context *ctx, const char *name);
    void (*commit)(uci_context *ctx, uci_package **p, bool overwrite);
};

// A new context whose "file" backend runs HOOKS.  NULL when out of memory.
uci_context *context_alloc(const backend_hooks &hooks);
void context_free(uci_context *ctx);

// Each returns UCI_OK, UCI_ERR_INVAL (NULL dir) or UCI_ERR_MEM; none
// touches ctx->err.
int context_set_confdir(uci_context *ctx, const char *dir);
int context_set_savedir(uci_context *ctx, const char *dir);
int context_set_conf2dir(uci_context *ctx, const char *dir); // NULL or "" turns it off
int context_add_delta_path(uci_context *ctx, const char *dir);

} // namespace engine
