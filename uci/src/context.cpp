/*
 * Creates, configures and frees a uci context, which lives inside a larger private state block
 * that also holds its file backend. The delta search path is a list whose last entry is the
 * current save directory; the setters and the add call both keep that order. A flag in the state
 * records whether that last entry was also asked for explicitly, which decides if it survives a
 * change of save directory.
 */
#include "context.h"

#include <stdlib.h>
#include <string.h>

#include "parser.h"
#include "tree.h"
#include "util/holders.h"

namespace engine {

namespace {

uci_element *path_alloc(const char *dir) {
    uci_element *e = (uci_element *)calloc(1, sizeof(uci_element));
    if (!e)
        return nullptr;
    e->name = strdup(dir);
    if (!e->name) {
        free(e);
        return nullptr;
    }
    e->type = UCI_TYPE_PATH;
    // Self-linked, so that path_free can unlink an entry that never joined a list.
    list_init(&e->list);
    return e;
}

void path_free(uci_element *e) {
    list_unlink(&e->list);
    free(e->name);
    free(e);
}

uci_element *path_find(uci_context *ctx, const char *dir) {
    uci_element *e;
    uci_foreach_element(&ctx->delta_path, e) if (strcmp(e->name, dir) == 0) return e;
    return nullptr;
}

// Copies before freeing: on UCI_ERR_MEM the old string stays, and VALUE may be the very string in
// *SLOT.
int replace_string(char **slot, const char *value) {
    char *copy = strdup(value);
    if (!copy)
        return UCI_ERR_MEM;
    free(*slot);
    *slot = copy;
    return UCI_OK;
}

} // namespace

uci_context *context_alloc(const backend_hooks &hooks) {
    context_state *st = (context_state *)calloc(1, sizeof(context_state));
    if (!st)
        return nullptr;
    uci_context *ctx = &st->pub;
    list_init(&ctx->root);
    list_init(&ctx->backends);
    list_init(&ctx->delta_path);
    ctx->flags = (uci_flags)(UCI_FLAG_STRICT | UCI_FLAG_SAVED_DELTA);

    uci_backend *b = &st->file_backend;
    b->e.type = UCI_TYPE_BACKEND;
    // A literal, so it must never be freed; the backend itself goes with the state block.
    b->e.name = const_cast<char *>("file");
    b->list_configs = hooks.list_configs;
    b->load = hooks.load;
    b->commit = hooks.commit;
    list_append_node(&ctx->backends, &b->e.list);
    ctx->backend = b;

    uci_element *savedir = path_alloc(UCI_SAVEDIR);
    ctx->confdir = strdup(UCI_CONFDIR);
    ctx->savedir = strdup(UCI_SAVEDIR);
    ctx->conf2dir = strdup(UCI_CONF2DIR);
    // Linked before the check below, so that context_free releases it when one of the strings
    // failed.
    if (savedir)
        list_append_node(&ctx->delta_path, &savedir->list);
    if (!savedir || !ctx->confdir || !ctx->savedir || !ctx->conf2dir) {
        context_free(ctx);
        return nullptr;
    }
    return ctx;
}

void context_free(uci_context *ctx) {
    if (!ctx)
        return;
    uci_element *e, *tmp;
    uci_foreach_element_safe(&ctx->root, tmp, e) package_free(uci_to_package(e));
    uci_foreach_element_safe(&ctx->delta_path, tmp, e) path_free(e);
    parser_release(ctx);
    index_free(&state(ctx)->packages);
    free(ctx->confdir);
    free(ctx->savedir);
    free(ctx->conf2dir);
    // Last, since CTX points into this block.
    free(state(ctx));
}

int context_set_confdir(uci_context *ctx, const char *dir) {
    if (!dir)
        return UCI_ERR_INVAL;
    return replace_string(&ctx->confdir, dir);
}

int context_set_savedir(uci_context *ctx, const char *dir) {
    if (!dir)
        return UCI_ERR_INVAL;
    // Both allocations come before any change, so a failure leaves path and save directory as they
    // were.
    heap_holder<char> copy(strdup(dir));
    uci_element *entry = copy.held ? path_alloc(dir) : nullptr;
    if (!entry)
        return UCI_ERR_MEM;
    // The last entry is the current save directory: it leaves the path
    // unless it was added explicitly.  An entry equal to DIR moves last.
    context_state *st = state(ctx);
    uci_element *last =
        uci_list_empty(&ctx->delta_path) ? nullptr : list_to_element(ctx->delta_path.prev);
    uci_element *same = path_find(ctx, dir);
    // With the path /a, /s and /s not added, setting /a gives the path /a with the flag set;
    // setting /b next keeps /a and gives /a, /b with the flag clear.
    bool added = same && (same != last || st->savedir_added);
    if (last && !st->savedir_added) {
        // Freed just below as the last entry; clearing it avoids a second free.
        if (same == last)
            same = nullptr;
        path_free(last);
    }
    if (same)
        path_free(same);
    list_append_node(&ctx->delta_path, &entry->list);
    st->savedir_added = added;
    free(ctx->savedir);
    ctx->savedir = copy.release();
    return UCI_OK;
}

int context_set_conf2dir(uci_context *ctx, const char *dir) {
    // Unlike the other directories, this one can be unset: NULL or an empty string leaves it NULL.
    if (!dir || !*dir) {
        free(ctx->conf2dir);
        ctx->conf2dir = nullptr;
        return UCI_OK;
    }
    return replace_string(&ctx->conf2dir, dir);
}

int context_add_delta_path(uci_context *ctx, const char *dir) {
    if (!dir)
        return UCI_ERR_INVAL;
    if (uci_element *listed = path_find(ctx, dir)) {
        // The save directory asked for stays on the path when it changes.
        if (listed == list_to_element(ctx->delta_path.prev))
            state(ctx)->savedir_added = true;
        return UCI_ERR_DUPLICATE;
    }
    uci_element *entry = path_alloc(dir);
    if (!entry)
        return UCI_ERR_MEM;
    // Goes in just ahead of the last entry, which must remain the save directory.
    list_insert_before(ctx->delta_path.prev, &entry->list);
    return UCI_OK;
}

} // namespace engine
