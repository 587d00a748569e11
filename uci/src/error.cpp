/*
 * Keeps a context's last error code, with the place and reason of a parse error, and turns them
 * into a message. note_parse_error stores the detail but leaves ctx->err alone; set_error records
 * the code afterwards.
 */
#include "error.h"

#include <stdio.h>
#include <stdlib.h>

#include "context.h"

namespace engine {

namespace {

// Indexed by error code, so the order must follow the code values.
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

void clear_error(uci_context *ctx) {
    ctx->err = UCI_OK;
    state(ctx)->detail = error_detail{};
}

int set_error(uci_context *ctx, int code) {
    ctx->err = code;
    // A parse error keeps the detail noted before it; other codes clear it, so no stale position
    // remains.
    if (code != UCI_ERR_PARSE)
        state(ctx)->detail = error_detail{};
    return code;
}

int note_parse_error(uci_context *ctx, const char *reason, int line, int byte) {
    state(ctx)->detail = reason ? error_detail{reason, line, byte} : error_detail{};
    return UCI_ERR_PARSE;
}

char *compose_error(uci_context *ctx, int code, const char *prefix) {
    const char *func = ctx ? ctx->func : nullptr;
    char detail[96] = "";
    if (ctx && code == UCI_ERR_PARSE && state(ctx)->detail.reason) {
        const error_detail &d = state(ctx)->detail;
        snprintf(detail, sizeof(detail), " (%s) at line %d, byte %d", d.reason, d.line, d.byte);
    }
    char *out = nullptr;
    if (asprintf(&out, "%s%s%s%s%s%s", prefix ? prefix : "", prefix ? ": " : "", func ? func : "",
                 func ? ": " : "", error_text(code), detail) < 0)
        return nullptr;
    return out;
}

void print_error(uci_context *ctx, int code, const char *prefix) {
    char *message = compose_error(ctx, code, prefix);
    // Without memory for the message, a fixed text is printed instead.
    fprintf(stderr, "%s\n", message ? message : error_text(UCI_ERR_MEM));
    free(message);
}

} // namespace engine
