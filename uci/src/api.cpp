// The read side of the C interface: each call resets the context's error,
// does its work through the internal layers and reports the outcome in
// ctx->err as well as in its result.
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

// A null context leaves nowhere to store an error, so that case returns the bare code. A record
// marked UCI_LOOKUP_DONE passes even without UCI_LOOKUP_COMPLETE; the change functions decide for
// themselves whether an incomplete match will do.
int begin_record_call(uci_context *ctx, uci_ptr *ptr) {
    if (!ctx)
        return UCI_ERR_INVAL;
    clear_error(ctx);
    if (!ptr)
        return set_error(ctx, UCI_ERR_INVAL);
    if (ptr->flags & uci_ptr::UCI_LOOKUP_DONE)
        return UCI_OK;
    // With no text given, the record's name fields are looked up, and @type[index] sections are
    // not accepted.
    int rc = lookup_ptr(ctx, ptr, nullptr, false);
    return rc == UCI_OK ? UCI_OK : set_error(ctx, rc);
}

} // namespace engine

// Indexed by enum uci_command, so the order must follow it: '^' at index 4 is UCI_CMD_REORDER.
// UCI_CMD_CHANGE has no character, and its zero sits in the middle, so the array cannot be read as
// a string.
UCI_EXPORTED const char uci_command_char[] = {'+', '-', 0, '@', '^', '|', '~'};

namespace {

// The "file" backend's hooks, as libuci's backend table names them: each
// the work of the call of that name, with its error set in the context.
char **backend_list_configs(uci_context *ctx) {
    clear_error(ctx);
    char **list = nullptr;
    int rc = list_configs(ctx, &list);
    if (rc != UCI_OK)
        set_error(ctx, rc);
    return rc == UCI_OK ? list : nullptr;
}

uci_package *backend_load(uci_context *ctx, const char *name) {
    clear_error(ctx);
    uci_package *p = nullptr;
    int rc = load_package(ctx, name, &p);
    if (rc != UCI_OK)
        set_error(ctx, rc);
    return rc == UCI_OK ? p : nullptr;
}

// The hook returns nothing, so its caller learns the outcome from ctx->err, which commit_call
// sets.
void backend_commit(uci_context *ctx, uci_package **p, bool overwrite) {
    commit_call(ctx, p, overwrite, false);
}

} // namespace

UCI_EXPORTED uci_context *uci_alloc_context(void) {
    return context_alloc(backend_hooks{backend_list_configs, backend_load, backend_commit});
}

UCI_EXPORTED void uci_free_context(uci_context *ctx) {
    context_free(ctx);
}

UCI_EXPORTED void uci_perror(uci_context *ctx, const char *str) {
    // The stored error is what gets printed, so this call must not clear it first.
    print_error(ctx, ctx ? ctx->err : UCI_ERR_INVAL, str);
}

UCI_EXPORTED void uci_get_errorstr(uci_context *ctx, char **dest, const char *str) {
    if (!dest) {
        uci_perror(ctx, str);
        return;
    }
    *dest = compose_error(ctx, ctx ? ctx->err : UCI_ERR_INVAL, str);
}

UCI_EXPORTED int uci_import(uci_context *ctx, FILE *stream, const char *name, uci_package **package,
                            bool single) {
    if (!ctx)
        return UCI_ERR_INVAL;
    clear_error(ctx);
    // A package name never reaches outside the configuration directory.
    if (!stream || (name && check_package_name(name) != UCI_OK))
        return set_error(ctx, UCI_ERR_INVAL);
    int rc = import_stream(ctx, stream, name, package, single);
    return rc == UCI_OK ? UCI_OK : set_error(ctx, rc);
}

UCI_EXPORTED int uci_export(uci_context *ctx, FILE *stream, uci_package *package, bool header) {
    if (!ctx)
        return UCI_ERR_INVAL;
    clear_error(ctx);
    if (!stream)
        return set_error(ctx, UCI_ERR_INVAL);
    if (package) {
        write_package(ctx, stream, package, header);
        return UCI_OK;
    }
    uci_element *e;
    uci_foreach_element(&ctx->root, e) write_package(ctx, stream, uci_to_package(e), header);
    return UCI_OK;
}

UCI_EXPORTED int uci_load(uci_context *ctx, const char *name, uci_package **package) {
    if (!ctx)
        return UCI_ERR_INVAL;
    clear_error(ctx);
    // Loading into a local keeps the caller's pointer untouched on failure and lets package be
    // null.
    uci_package *p = nullptr;
    int rc = load_package(ctx, name, &p);
    if (rc != UCI_OK)
        return set_error(ctx, rc);
    if (package)
        *package = p;
    return UCI_OK;
}

UCI_EXPORTED int uci_unload(uci_context *ctx, uci_package *p) {
    if (!ctx)
        return UCI_ERR_INVAL;
    clear_error(ctx);
    if (!p)
        return set_error(ctx, UCI_ERR_INVAL);
    package_free(p);
    return UCI_OK;
}

UCI_EXPORTED int uci_list_configs(uci_context *ctx, char ***list) {
    if (!ctx)
        return UCI_ERR_INVAL;
    clear_error(ctx);
    if (!list)
        return set_error(ctx, UCI_ERR_INVAL);
    int rc = list_configs(ctx, list);
    return rc == UCI_OK ? UCI_OK : set_error(ctx, rc);
}

UCI_EXPORTED int uci_lookup_ptr(uci_context *ctx, uci_ptr *ptr, char *str, bool extended) {
    if (!ctx)
        return UCI_ERR_INVAL;
    clear_error(ctx);
    int rc = lookup_ptr(ctx, ptr, str, extended);
    return rc == UCI_OK ? UCI_OK : set_error(ctx, rc);
}

UCI_EXPORTED int uci_parse_ptr(uci_context *ctx, uci_ptr *ptr, char *str) {
    if (!ctx)
        return UCI_ERR_INVAL;
    clear_error(ctx);
    // split_ptr gets no context, so this fills name fields from the text without consulting the
    // loaded packages.
    int rc = split_ptr(ptr, str);
    return rc == UCI_OK ? UCI_OK : set_error(ctx, rc);
}

UCI_EXPORTED int uci_lookup_next(uci_context *ctx, uci_element **e, uci_list *list,
                                 const char *name) {
    if (!ctx)
        return UCI_ERR_INVAL;
    clear_error(ctx);
    // The search does not resume from *e: its old value is overwritten, so a repeated call gives
    // the same element rather than the next one. It becomes null before the remaining checks, so a
    // failed call leaves null there.
    if (!e)
        return set_error(ctx, UCI_ERR_INVAL);
    *e = nullptr;
    if (!list || !name)
        return set_error(ctx, UCI_ERR_INVAL);
    *e = find_in_list(ctx, list, name);
    return *e ? UCI_OK : set_error(ctx, UCI_ERR_NOTFOUND);
}

UCI_EXPORTED int uci_set_confdir(uci_context *ctx, const char *dir) {
    if (!ctx)
        return UCI_ERR_INVAL;
    clear_error(ctx);
    int rc = context_set_confdir(ctx, dir);
    return rc == UCI_OK ? UCI_OK : set_error(ctx, rc);
}

UCI_EXPORTED int uci_set_savedir(uci_context *ctx, const char *dir) {
    if (!ctx)
        return UCI_ERR_INVAL;
    clear_error(ctx);
    int rc = context_set_savedir(ctx, dir);
    return rc == UCI_OK ? UCI_OK : set_error(ctx, rc);
}

UCI_EXPORTED int uci_set_conf2dir(uci_context *ctx, const char *dir) {
    if (!ctx)
        return UCI_ERR_INVAL;
    return context_set_conf2dir(ctx, dir);
}

UCI_EXPORTED int uci_add_delta_path(uci_context *ctx, const char *dir) {
    if (!ctx)
        return UCI_ERR_INVAL;
    clear_error(ctx);
    int rc = context_add_delta_path(ctx, dir);
    return rc == UCI_OK ? UCI_OK : set_error(ctx, rc);
}

UCI_EXPORTED int uci_set_backend(uci_context *ctx, const char *name) {
    if (!ctx)
        return UCI_ERR_INVAL;
    clear_error(ctx);
    if (!name)
        return set_error(ctx, UCI_ERR_INVAL);
    uci_element *e;
    // An unknown name leaves the current backend selected.
    uci_foreach_element(&ctx->backends, e) {
        if (strcmp(e->name, name) == 0) {
            ctx->backend = uci_to_backend(e);
            return UCI_OK;
        }
    }
    return set_error(ctx, UCI_ERR_NOTFOUND);
}

UCI_EXPORTED bool uci_validate_text(const char *str) {
    return valid_text(str);
}

// Reads one argument per call, with *str as the cursor. A null *str reads a new line; each success
// moves *str past what was read, and passing it back continues in the same line. Once the line is
// used up, *result is the end of its text. The results point into the parser's buffer or at a
// static string, so the caller must not free them.
UCI_EXPORTED int uci_parse_argument(uci_context *ctx, FILE *stream, char **str, char **result) {
    if (!ctx)
        return UCI_ERR_INVAL;
    clear_error(ctx);
    if (!stream || !str || !result)
        return set_error(ctx, UCI_ERR_INVAL);
    uci_parse_context *pc = parser_attach(ctx, stream);
    if (!pc)
        return set_error(ctx, UCI_ERR_MEM);
    // The end of the text, buf + len, still counts as inside the line: a cursor there yields no
    // further argument instead of pulling in the next line.
    bool in_line = *str && pc->buf && *str >= pc->buf && *str <= pc->buf + pc->len;
    if (!in_line) {
        if (!parser_next_line(pc) && pc->out_of_memory)
            return set_error(ctx, UCI_ERR_MEM);
        // No buffer means no line was ever read. The static empty string lies outside the parser's
        // buffer, so passing it back as *str tries to read again.
        if (!pc->buf) {
            static char empty[] = "";
            *str = *result = empty;
            return UCI_OK;
        }
    } else {
        pc->pos = (size_t)(*str - pc->buf);
    }
    // An offset stays right even if the buffer moves while the argument is read; a pointer would
    // not.
    size_t offset;
    switch (parser_next_arg(pc, &offset)) {
    case ARG_FOUND:
        *result = arg_text(pc, offset);
        break;
    case ARG_NONE:
        *result = pc->buf + pc->len;
        break;
    case ARG_ERROR:
        if (pc->out_of_memory)
            return set_error(ctx, UCI_ERR_MEM);
        return set_error(ctx, note_parse_error(ctx, pc->reason, pc->line, (int)pc->pos));
    }
    *str = pc->buf + pc->pos;
    return UCI_OK;
}

// Fills tb so that tb[i] answers opts[i]. Name and type must both match, so an option asked for as
// a list but stored as a string leaves its slot null. An option takes at most one slot, the first
// free match.
UCI_EXPORTED void uci_parse_section(uci_section *s, const uci_parse_option *opts, int n,
                                    uci_option **tb) {
    if (!tb || n <= 0)
        return;
    // Clearing comes before the check of s and opts, so a null section still gives the caller n
    // null slots.
    memset(tb, 0, (size_t)n * sizeof(*tb));
    if (!s || !opts)
        return;
    uci_element *e;
    uci_foreach_element(&s->options, e) {
        uci_option *o = uci_to_option(e);
        for (int i = 0; i < n; i++) {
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
    // Assembling words from single bytes also means that key needs no alignment.
    while (len >= 4) {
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
    // The 1 to 3 bytes left over fall through to case 1, so h is multiplied once. For a 6-byte key
    // the loop takes 4 and case 2 the other 2; a length divisible by 4 skips this step.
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

// Each hash seeds the next, so the order of tb counts. Null slots leave no trace, so tables that
// differ in gaps alone give the same value; with no options at all the result is the start value.
UCI_EXPORTED uint32_t uci_hash_options(uci_option **tb, int n) {
    uint32_t h = 0xdeadc0de;
    for (int i = 0; tb && i < n; i++) {
        uci_option *o = tb[i];
        if (!o)
            continue;
        h = murmur_neutral2(o->e.name, strlen(o->e.name) + 1, h);
        // The type is mixed in so that a string and a one-entry list of the same text feed
        // different data.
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
