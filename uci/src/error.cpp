/*
 * Records why a call on a context failed and turns it into a one-line message. Parse errors carry
 * a reason with a position, other failures a formatted note, and both stay in the context's state
 * until a later call clears them. Composing only reads that state, so a message must be built
 * before then.
 */
#include "error.h"

#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>

#include "context_state.h"

namespace engine {

namespace {

// Indexed by error code, so the order must follow the UCI_ERR_ values.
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

int set_error(uci_context *ctx, int code) {
    ctx->err = code;
    if (code != UCI_ERR_PARSE)
        state(ctx)->detail = error_detail{};
    if (code == UCI_OK || code == UCI_ERR_PARSE)
        state(ctx)->note.text[0] = '\0';
    return code;
}

int note_parse_error(uci_context *ctx, const char *reason, int line, int byte) {
    // Only the pointer is stored, so REASON must outlive the detail, as a string literal does.
    state(ctx)->detail = reason ? error_detail{reason, line, byte} : error_detail{};
    return UCI_ERR_PARSE;
}

void note_error_reason(uci_context *ctx, const char *format, ...) {
    error_note &note = state(ctx)->note;
    if (note.text[0])
        return;
    va_list args;
    va_start(args, format);
    vsnprintf(note.text, sizeof note.text, format, args);
    va_end(args);
}

char *compose_error(uci_context *ctx, int code, const char *prefix) {
    const char *func = ctx ? ctx->func : nullptr;
    char detail[96] = "";
    if (ctx && code == UCI_ERR_PARSE && state(ctx)->detail.reason) {
        const error_detail &d = state(ctx)->detail;
        snprintf(detail, sizeof(detail), " (%s) at line %d, byte %d", d.reason, d.line, d.byte);
    }
    const char *note = ctx && code != UCI_OK && code != UCI_ERR_PARSE && state(ctx)->note.text[0]
                           ? state(ctx)->note.text
                           : nullptr;
    char *out = nullptr;
    // With prefix "uci", no function, UCI_ERR_NOTFOUND and note "x" this gives "uci: Entry not
    // found (x)".
    if (asprintf(&out, "%s%s%s%s%s%s%s%s%s", prefix ? prefix : "", prefix ? ": " : "",
                 func ? func : "", func ? ": " : "", error_text(code), detail, note ? " (" : "",
                 note ? note : "", note ? ")" : "") < 0)
        return nullptr;
    return out;
}

void print_error(uci_context *ctx, int code, const char *prefix) {
    char *message = compose_error(ctx, code, prefix);
    // When composing fails, the fixed text still prints because it needs no allocation.
    fprintf(stderr, "%s\n", message ? message : error_text(UCI_ERR_MEM));
    free(message);
}

} // namespace engine
