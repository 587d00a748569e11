// Error state of a context: the code in ctx->err and, for parse errors, the
// reason with its line and byte.  Messages are composed from this state on
// each call; nothing is kept between calls or shared between contexts.
#pragma once

#include <uci.h>

namespace engine {

// Where a parse error was found.  Only meaningful while ctx->err is
// UCI_ERR_PARSE and reason is non-NULL.
struct error_detail {
    const char *reason; // a static string, or NULL
    int line;
    int byte;
};

// Starts an API call: ctx->err = 0 and no detail.
void clear_error(uci_context *ctx);

// ctx->err = CODE and no detail; returns CODE.
int set_error(uci_context *ctx, int code);

// ctx->err = UCI_ERR_PARSE with REASON at LINE, BYTE; returns UCI_ERR_PARSE.
int set_parse_error(uci_context *ctx, const char *reason, int line, int byte);

// "PREFIX: FUNC: TEXT DETAIL" for the current error, in a malloc'd string
// (NULL when out of memory).  A NULL ctx reads as UCI_ERR_INVAL.
char *compose_error(uci_context *ctx, const char *prefix);

// The fixed text of an error code ("Unknown error" outside the range).
const char *error_text(int code);

} // namespace engine
