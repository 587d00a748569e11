// The read side of the C interface: each call is its work through the
// internal layers, in the frame of api.h.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "api.h"
#include "context.h"
#include "error.h"
#include "exported.h"
#include "import.h"
#include "lookup.h"
#include "names.h"
#include "parser.h"
#include "store.h"
#include "tree.h"
#include "writer.h"

using namespace engine;

namespace engine {

// Gives change operations a resolved record. A record already marked UCI_LOOKUP_DONE is accepted
// as it stands, so its pointers must still be valid. Otherwise lookup_ptr works from the record's
// name fields, because no text is passed.
int resolve_record(uci_context *ctx, uci_ptr *ptr) {
    if (!ptr)
        return UCI_ERR_INVAL;
    if (ptr->flags & uci_ptr::UCI_LOOKUP_DONE)
        return UCI_OK;
    return lookup_ptr(ctx, ptr, nullptr, false);
}

} // namespace engine

// Indexed by enum uci_command, so the order must follow that enum: UCI_CMD_ADD is '+',
// UCI_CMD_LIST_DEL is '~'. UCI_CMD_CHANGE has no character and holds 0, so the array can't be used
// as a C string.
UCI_EXPORTED const char uci_command_char[] = {'+', '-', 0, '@', '^', '|', '~'};

namespace {

// The "file" backend's hooks, as libuci's backend table names them: each
// the work of the call of that name, with its error set in the context.
char **backend_list_configs(uci_context *ctx) {
    char **list = nullptr;
    // The hook can return only a pointer, so each failure becomes NULL and the code is left in the
    // context.
    int rc = api_call(ctx, [&] { return list_configs(ctx, &list); });
    return rc == UCI_OK ? list : nullptr;
}

uci_package *backend_load(uci_context *ctx, const char *name) {
    uci_package *p = nullptr;
    int rc = api_call(ctx, [&] { return load_package(ctx, name, &p); });
    return rc == UCI_OK ? p : nullptr;
}

void backend_commit(uci_context *ctx, uci_package **p, bool overwrite) {
    // The hook returns void, so the result is dropped here; a caller has to look at ctx->err to
    // notice a failed commit.
    api_call(ctx, [&] { return run_commit(ctx, p, overwrite, false); });
}

// The work of uci_import: a package name never reaches outside the
// configuration directory.
int import_checked(uci_context *ctx, FILE *stream, const char *name, uci_package **package,
                   bool single) {
    // A null name is let through unchecked; only a name that is given must pass
    // check_package_name. Both tests come before the stream is read.
    if (!stream || (name && check_package_name(name) != UCI_OK))
        return UCI_ERR_INVAL;
    return import_stream(ctx, stream, name, package, single);
}

int export_packages(uci_context *ctx, FILE *stream, uci_package *package, bool header) {
    if (!stream)
        return UCI_ERR_INVAL;
    if (package) {
        write_package(ctx, stream, package, header);
        return UCI_OK;
    }
    // With no package given, the loaded ones are written in list order, which is load order. An
    // empty list writes nothing and still succeeds.
    uci_element *e;
    uci_foreach_element(&ctx->root, e) write_package(ctx, stream, uci_to_package(e), header);
    return UCI_OK;
}

// *PACKAGE is set only on success.
int load_by_name(uci_context *ctx, const char *name, uci_package **package) {
    uci_package *p = nullptr;
    // Loads into a local first, so a failure leaves the caller's pointer untouched. The caller may
    // pass a null package to load without getting the pointer back.
    int rc = load_package(ctx, name, &p);
    if (rc == UCI_OK && package)
        *package = p;
    return rc;
}

int unload(uci_package *p) {
    if (!p)
        return UCI_ERR_INVAL;
    // The package's memory goes here, so pointers to its sections and options must not be used
    // afterwards.
    package_free(p);
    return UCI_OK;
}

int list_configs_checked(uci_context *ctx, char ***list) {
    return list ? list_configs(ctx, list) : UCI_ERR_INVAL;
}

// *E is cleared first, whenever it can be.
int lookup_next(uci_context *ctx, uci_element **e, uci_list *list, const char *name) {
    if (!e)
        return UCI_ERR_INVAL;
    *e = nullptr;
    if (!list || !name)
        return UCI_ERR_INVAL;
    *e = find_in_list(ctx, list, name);
    // The inline uci_lookup_* helpers in uci.h turn a nonzero result into NULL, so a miss must
    // never return UCI_OK.
    return *e ? UCI_OK : UCI_ERR_NOTFOUND;
}

int select_backend(uci_context *ctx, const char *name) {
    if (!name)
        return UCI_ERR_INVAL;
    uci_element *e;
    uci_foreach_element(&ctx->backends, e) {
        // The match is exact. When no name matches, ctx->backend keeps its earlier value.
        if (strcmp(e->name, name) == 0) {
            ctx->backend = uci_to_backend(e);
            return UCI_OK;
        }
    }
    return UCI_ERR_NOTFOUND;
}

// The work of uci_parse_argument: the next argument of the line *STR is in,
// or of the next line of STREAM.
int parse_argument(uci_context *ctx, FILE *stream, char **str, char **result) {
    if (!stream || !str || !result)
        return UCI_ERR_INVAL;
    uci_parse_context *pc = parser_attach_lines(ctx, stream);
    if (!pc)
        return UCI_ERR_MEM;
    // *STR doubles as the cursor between calls. The upper bound is inclusive because the cursor
    // may rest at the end of the line after its last argument; that position must still count as
    // inside it, or the next line would be read too early.
    bool in_line = *str && *str >= pc->buf && *str <= pc->buf + pc->len;
    if (!in_line) {
        // A failed read counts as an error only when memory ran out; otherwise control goes on to
        // parser_next_arg.
        if (!parser_next_line(pc) && pc->out_of_memory)
            return UCI_ERR_MEM;
    } else {
        // Resumes where the last call stopped: with *STR at buf + 3, parsing continues at position
        // 3.
        pc->pos = (size_t)(*str - pc->buf);
    }
    size_t offset;
    switch (parser_next_arg(pc, &offset)) {
    case ARG_FOUND:
        *result = arg_text(pc, offset);
        break;
    // No argument left: the result points at the end of the line's text, not NULL.
    case ARG_NONE:
        *result = pc->buf + pc->len;
        break;
    case ARG_ERROR:
        if (pc->out_of_memory)
            return UCI_ERR_MEM;
        // Returns before *STR is advanced, so after a parse error both the cursor and *RESULT keep
        // the caller's values.
        return note_parse_error(ctx, pc->reason, pc->line, (int)pc->pos);
    }
    *str = pc->buf + pc->pos;
    return UCI_OK;
}

} // namespace

UCI_EXPORTED uci_context *uci_alloc_context(void) {
    return context_alloc(backend_hooks{backend_list_configs, backend_load, backend_commit});
}

UCI_EXPORTED void uci_free_context(uci_context *ctx) {
    context_free(ctx);
}

UCI_EXPORTED void uci_perror(uci_context *ctx, const char *str) {
    // A null context has no stored code, so it is reported as UCI_ERR_INVAL.
    print_error(ctx, ctx ? ctx->err : UCI_ERR_INVAL, str);
}

UCI_EXPORTED void uci_get_errorstr(uci_context *ctx, char **dest, const char *str) {
    // Without a place to put the string, the message is printed instead.
    if (!dest) {
        uci_perror(ctx, str);
        return;
    }
    *dest = compose_error(ctx, ctx ? ctx->err : UCI_ERR_INVAL, str);
}

UCI_EXPORTED int uci_import(uci_context *ctx, FILE *stream, const char *name, uci_package **package,
                            bool single) {
    return api_call(ctx, [&] { return import_checked(ctx, stream, name, package, single); });
}

UCI_EXPORTED int uci_export(uci_context *ctx, FILE *stream, uci_package *package, bool header) {
    return api_call(ctx, [&] { return export_packages(ctx, stream, package, header); });
}

UCI_EXPORTED int uci_load(uci_context *ctx, const char *name, uci_package **package) {
    return api_call(ctx, [&] { return load_by_name(ctx, name, package); });
}

UCI_EXPORTED int uci_unload(uci_context *ctx, uci_package *p) {
    return api_call(ctx, [&] { return unload(p); });
}

UCI_EXPORTED int uci_list_configs(uci_context *ctx, char ***list) {
    return api_call(ctx, [&] { return list_configs_checked(ctx, list); });
}

UCI_EXPORTED int uci_lookup_ptr(uci_context *ctx, uci_ptr *ptr, char *str, bool extended) {
    return reported_lookup_ptr(ctx, ptr, str, extended);
}

UCI_EXPORTED int uci_parse_ptr(uci_context *ctx, uci_ptr *ptr, char *str) {
    return api_call(ctx, [&] { return split_ptr(ptr, str); });
}

UCI_EXPORTED int uci_lookup_next(uci_context *ctx, uci_element **e, uci_list *list,
                                 const char *name) {
    return api_call(ctx, [&] { return lookup_next(ctx, e, list, name); });
}

UCI_EXPORTED int uci_set_confdir(uci_context *ctx, const char *dir) {
    return api_call(ctx, [&] { return context_set_confdir(ctx, dir); });
}

UCI_EXPORTED int uci_set_savedir(uci_context *ctx, const char *dir) {
    return api_call(ctx, [&] { return context_set_savedir(ctx, dir); });
}

// libuci's one setter that leaves ctx->err as it was.
UCI_EXPORTED int uci_set_conf2dir(uci_context *ctx, const char *dir) {
    return api_call_keeping_error(ctx, [&] { return context_set_conf2dir(ctx, dir); });
}

UCI_EXPORTED int uci_add_delta_path(uci_context *ctx, const char *dir) {
    return api_call(ctx, [&] { return context_add_delta_path(ctx, dir); });
}

UCI_EXPORTED int uci_set_backend(uci_context *ctx, const char *name) {
    return api_call(ctx, [&] { return select_backend(ctx, name); });
}

UCI_EXPORTED bool uci_validate_text(const char *str) {
    return valid_text(str);
}

UCI_EXPORTED int uci_parse_argument(uci_context *ctx, FILE *stream, char **str, char **result) {
    return api_call(ctx, [&] { return parse_argument(ctx, stream, str, result); });
}

UCI_EXPORTED void uci_parse_section(uci_section *s, const uci_parse_option *opts, int n,
                                    uci_option **tb) {
    if (!tb || n <= 0)
        return;
    // Cleared before the other checks, so a null section or table still leaves n NULL entries
    // rather than stale pointers.
    memset(tb, 0, (size_t)n * sizeof(*tb));
    if (!s || !opts)
        return;
    uci_element *e;
    uci_foreach_element(&s->options, e) {
        uci_option *o = uci_to_option(e);
        for (int i = 0; i < n; i++) {
            // Name and type must both match: an entry asking for a list "dns" stays NULL when the
            // section has "dns" as a string. A filled slot is skipped, so the first matching
            // option keeps it.
            if (tb[i] || !opts[i].name || opts[i].type != o->type ||
                strcmp(opts[i].name, o->e.name) != 0)
                continue;
            tb[i] = o;
            break;
        }
    }
}

namespace {

// MurmurHashNeutral2: byte-order independent, little-endian words.
uint32_t murmur_neutral2(const void *key, size_t len, uint32_t seed) {
    const uint32_t m = 0x5bd1e995;
    const int r = 24;
    uint32_t h = seed ^ (uint32_t)len;
    const unsigned char *data = (const unsigned char *)key;
    while (len >= 4) {
        // Built byte by byte, so alignment and host byte order don't matter: bytes 01 02 03 04
        // give 0x04030201.
        uint32_t k = (uint32_t)data[0] | (uint32_t)data[1] << 8 | (uint32_t)data[2] << 16 |
                     (uint32_t)data[3] << 24;
        k *= m;
        k ^= k >> r;
        k *= m;
        h *= m;
        h ^= k;
        data += 4;
        len -= 4;
    }
    // Mixes in the one to three bytes left over. The cases fall through so that each nonempty tail
    // reaches the multiplication in case 1; with no tail it is skipped.
    switch (len) {
    case 3:
        h ^= (uint32_t)data[2] << 16;
        [[fallthrough]];
    case 2:
        h ^= (uint32_t)data[1] << 8;
        [[fallthrough]];
    case 1:
        h ^= data[0];
        h *= m;
    }
    h ^= h >> 13;
    h *= m;
    h ^= h >> 15;
    return h;
}

} // namespace

UCI_EXPORTED uint32_t uci_hash_options(uci_option **tb, int n) {
    // Each hash seeds the next, so the order of entries and list items affects the result. This
    // start value is returned as is when tb is null or has no set entries.
    uint32_t h = 0xdeadc0de;
    for (int i = 0; tb && i < n; i++) {
        uci_option *o = tb[i];
        // Missing options add nothing, so a gap in the table gives the same hash as a table
        // without that entry.
        if (!o)
            continue;
        // The length includes the terminating NUL, here and for values; dropping it would change
        // the hashes.
        h = murmur_neutral2(o->e.name, strlen(o->e.name) + 1, h);
        h = murmur_neutral2(&o->type, sizeof(o->type), h);
        if (o->type == UCI_TYPE_STRING) {
            h = murmur_neutral2(o->v.string, strlen(o->v.string) + 1, h);
            continue;
        }
        uci_element *e;
        uci_foreach_element(&o->v.list, e) h = murmur_neutral2(e->name, strlen(e->name) + 1, h);
    }
    return h;
}
