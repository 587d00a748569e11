#include "error.h"

#include <stdio.h>
#include <stdlib.h>

#include "context.h"

namespace engine {

namespace {

const char *const texts[] = {
    "Success",   "Out of memory", "Invalid argument", "Entry not found",
    "I/O error", "Parse error",   "Duplicate entry",  "Unknown error",
};

// The fixed text of an error code ("Unknown error" outside the range).
const char *error_text(int code) {
    if (code < 0 || code >= UCI_ERR_LAST)
        return texts[UCI_ERR_UNKNOWN];
    return texts[code];
}

} // namespace

namespace {

void drop_detail(error_detail *d) {
    d->reason = nullptr;
    d->change[0] = '\0';
}

} // namespace

void clear_error(uci_context *ctx) {
    ctx->err = UCI_OK;
    drop_detail(&state(ctx)->detail);
}

int set_error(uci_context *ctx, int code) {
    ctx->err = code;
    error_detail *d = &state(ctx)->detail;
    if (code != UCI_ERR_PARSE)
        d->reason = nullptr;
    if (code != UCI_ERR_NOTFOUND)
        d->change[0] = '\0';
    return code;
}

int note_parse_error(uci_context *ctx, const char *reason, int line, int byte) {
    error_detail *d = &state(ctx)->detail;
    drop_detail(d);
    if (reason) {
        d->reason = reason;
        d->line = line;
        d->byte = byte;
    }
    return UCI_ERR_PARSE;
}

int note_refused_change(uci_context *ctx, const char *line) {
    error_detail *d = &state(ctx)->detail;
    drop_detail(d);
    snprintf(d->change, sizeof d->change, "%s", line);
    return UCI_ERR_NOTFOUND;
}

char *compose_error(uci_context *ctx, int code, const char *prefix) {
    const char *func = ctx ? ctx->func : nullptr;
    char detail[256] = "";
    if (ctx && code == UCI_ERR_PARSE && state(ctx)->detail.reason) {
        const error_detail &d = state(ctx)->detail;
        snprintf(detail, sizeof(detail), " (%s) at line %d, byte %d", d.reason, d.line, d.byte);
    } else if (ctx && code == UCI_ERR_NOTFOUND && state(ctx)->detail.change[0]) {
        snprintf(detail, sizeof(detail),
                 " (the change %s no longer finds its section; revert the package to discard it)",
                 state(ctx)->detail.change);
    }
    char *out = nullptr;
    if (asprintf(&out, "%s%s%s%s%s%s", prefix ? prefix : "", prefix ? ": " : "", func ? func : "",
                 func ? ": " : "", error_text(code), detail) < 0)
        return nullptr;
    return out;
}

void print_error(uci_context *ctx, int code, const char *prefix) {
    char *message = compose_error(ctx, code, prefix);
    fprintf(stderr, "%s\n", message ? message : error_text(UCI_ERR_MEM));
    free(message);
}

} // namespace engine
