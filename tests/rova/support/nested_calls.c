/*
 * Preloaded between the test program and libuci, this library makes
 * libuci call its own exported functions the way a libuci may: a lookup
 * loads its package with uci_load (after uci_parse_ptr for a path); a
 * change first resolves its record again with uci_lookup_ptr and then,
 * like a commit before it writes, replays the package's pending changes
 * onto the file's content with uci_set, uci_add_list, uci_del_list,
 * uci_delete, uci_rename and uci_reorder_section.  Those nested calls reach
 * the test program's interposer from outside librova, so librova's suite
 * run with this library preloaded shows that the interposer counts
 * librova's calls only.
 *
 * The nested calls leave the caller's context as the call itself then
 * leaves it: the lookups only read (or load what the call would load
 * anyway), and the replay works on a copy in a context of its own, which
 * writes nothing.  Each function then passes the call on to libuci's.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <uci.h>

static void *engine_definition(const char *name) {
    void *function = dlsym(RTLD_NEXT, name);
    if (!function) {
        fprintf(stderr, "nested_calls: no definition of %s after this library\n", name);
        abort();
    }
    return function;
}

/* Loads package NAME into CTX unless it is there, through uci_load. */
static void load_through_export(struct uci_context *ctx, const char *name) {
    if (!name || uci_lookup_package(ctx, name))
        return;
    struct uci_package *p = NULL;
    uci_load(ctx, name, &p);
}

int uci_lookup_ptr(struct uci_context *ctx, struct uci_ptr *ptr, char *str, bool extended) {
    static int (*engine)(struct uci_context *, struct uci_ptr *, char *, bool);
    if (!engine)
        engine = (int (*)(struct uci_context *, struct uci_ptr *, char *, bool))engine_definition(
            "uci_lookup_ptr");
    if (ctx && str) {
        char *copy = strdup(str);
        struct uci_ptr parsed;
        memset(&parsed, 0, sizeof parsed);
        if (copy && uci_parse_ptr(ctx, &parsed, copy) == UCI_OK)
            load_through_export(ctx, parsed.package);
        free(copy);
    } else if (ctx && ptr) {
        load_through_export(ctx, ptr->package);
    }
    return engine(ctx, ptr, str, extended);
}

/* Resolves a copy of the change's record again, through uci_lookup_ptr. */
static void resolve_again(struct uci_context *ctx, const struct uci_ptr *ptr) {
    if (!ctx || !ptr || !ptr->package)
        return;
    struct uci_ptr again;
    memset(&again, 0, sizeof again);
    again.package = ptr->package;
    again.section = ptr->section;
    again.option = ptr->option;
    uci_lookup_ptr(ctx, &again, NULL, false);
}

/* Applies one pending change to the copy in SCRATCH through the exported
 * change functions. */
static void replay(struct uci_context *scratch, const char *package, struct uci_delta *d) {
    struct uci_ptr ptr;
    memset(&ptr, 0, sizeof ptr);
    ptr.package = package;
    ptr.section = d->section;
    ptr.option = d->e.name;
    ptr.value = d->value;
    if (uci_lookup_ptr(scratch, &ptr, NULL, false) != UCI_OK)
        return;
    switch (d->cmd) {
    case UCI_CMD_ADD:
    case UCI_CMD_CHANGE:
        uci_set(scratch, &ptr);
        break;
    case UCI_CMD_REMOVE:
        uci_delete(scratch, &ptr);
        break;
    case UCI_CMD_RENAME:
        uci_rename(scratch, &ptr);
        break;
    case UCI_CMD_REORDER:
        if (ptr.s && d->value)
            uci_reorder_section(scratch, ptr.s, atoi(d->value));
        break;
    case UCI_CMD_LIST_ADD:
        uci_add_list(scratch, &ptr);
        break;
    case UCI_CMD_LIST_DEL:
        uci_del_list(scratch, &ptr);
        break;
    default:
        break;
    }
}

/* Set while a replay runs: the calls it makes nest no further. */
static _Thread_local bool replaying;

/* Replays P's pending changes onto its file's content, loaded into a
 * context of its own that is freed unsaved. */
static void replay_pending(struct uci_context *ctx, struct uci_package *p) {
    if (replaying || !ctx || !p || !p->e.name)
        return;
    struct uci_context *scratch = uci_alloc_context();
    if (!scratch)
        return;
    replaying = true;
    struct uci_package *copy = NULL;
    if ((!ctx->confdir || uci_set_confdir(scratch, ctx->confdir) == UCI_OK) &&
        (!ctx->savedir || uci_set_savedir(scratch, ctx->savedir) == UCI_OK) &&
        uci_load(scratch, p->e.name, &copy) == UCI_OK) {
        struct uci_element *e;
        uci_foreach_element(&p->delta, e) {
            replay(scratch, p->e.name, uci_to_delta(e));
        }
    }
    uci_free_context(scratch);
    replaying = false;
}

typedef int (*change_function)(struct uci_context *, struct uci_ptr *);

static int change(const char *name, change_function *engine, struct uci_context *ctx,
                  struct uci_ptr *ptr) {
    if (!*engine)
        *engine = (change_function)engine_definition(name);
    resolve_again(ctx, ptr);
    int rc = (*engine)(ctx, ptr);
    replay_pending(ctx, ptr ? ptr->p : NULL);
    return rc;
}

int uci_set(struct uci_context *ctx, struct uci_ptr *ptr) {
    static change_function engine;
    return change("uci_set", &engine, ctx, ptr);
}

int uci_add_list(struct uci_context *ctx, struct uci_ptr *ptr) {
    static change_function engine;
    return change("uci_add_list", &engine, ctx, ptr);
}

int uci_del_list(struct uci_context *ctx, struct uci_ptr *ptr) {
    static change_function engine;
    return change("uci_del_list", &engine, ctx, ptr);
}

int uci_delete(struct uci_context *ctx, struct uci_ptr *ptr) {
    static change_function engine;
    return change("uci_delete", &engine, ctx, ptr);
}

int uci_rename(struct uci_context *ctx, struct uci_ptr *ptr) {
    static change_function engine;
    return change("uci_rename", &engine, ctx, ptr);
}

typedef int (*commit_function)(struct uci_context *, struct uci_package **, bool);

int uci_commit(struct uci_context *ctx, struct uci_package **p, bool overwrite) {
    static commit_function engine;
    if (!engine)
        engine = (commit_function)engine_definition("uci_commit");
    replay_pending(ctx, p ? *p : NULL);
    return engine(ctx, p, overwrite);
}

/* A libuci without a logged commit of its own commits plainly. */
int uci_logged_commit(struct uci_context *ctx, struct uci_package **p, bool overwrite) {
    static commit_function engine;
    static bool looked;
    if (!looked) {
        engine = (commit_function)dlsym(RTLD_NEXT, "uci_logged_commit");
        looked = true;
    }
    if (!engine)
        return uci_commit(ctx, p, overwrite);
    replay_pending(ctx, p ? *p : NULL);
    return engine(ctx, p, overwrite);
}
