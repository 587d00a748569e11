// Error state of a context: the code in ctx->err and, for parse errors, the
// reason with its line and byte.  Messages are composed from this state on
// each call; nothing is kept between calls or shared between contexts.
//
// Inner functions return an error code and leave ctx->err alone; a parse
// error notes its detail with note_parse_error.  The frame of each C
// interface call (api.h) starts it with clear_error and ends it with
// set_error, the one place where ctx->err is written.
#pragma once

#include <errno.h>
#include <uci.h>

namespace engine {

// Where a parse error was found.  Only meaningful while ctx->err is
// UCI_ERR_PARSE and reason is non-NULL.
struct error_detail {
    const char *reason; // a static string, or NULL
    int line;
    int byte;
    // For UCI_ERR_NOTFOUND from a commit: the change that could not be
    // placed, as its delta line (cut short when long), or empty.
    char change[128];
};

// Starts an API call: ctx->err = 0 and no detail.
void clear_error(uci_context *ctx);

// ctx->err = CODE; returns CODE.  A parse error keeps the detail noted
// during the call, any other code drops it.
int set_error(uci_context *ctx, int code);

// Notes REASON at LINE, BYTE as the detail of a parse error (a NULL REASON
// drops the detail); returns UCI_ERR_PARSE.
int note_parse_error(uci_context *ctx, const char *reason, int line, int byte);

// Notes LINE, a change a commit refuses, as the detail of the NOTFOUND it
// returns; returns UCI_ERR_NOTFOUND.
int note_refused_change(uci_context *ctx, const char *line);

// The code of a system call that failed with errno: UCI_ERR_MEM when it ran
// out of memory, else OTHERWISE (what that call's failure means here).
inline int errno_error(int otherwise) {
    return errno == ENOMEM ? UCI_ERR_MEM : otherwise;
}

// "PREFIX: FUNC: TEXT DETAIL" for error CODE, in a malloc'd string (NULL
// when out of memory).  A NULL ctx has no function name and no detail.
char *compose_error(uci_context *ctx, int code, const char *prefix);

// The same message on stderr.
void print_error(uci_context *ctx, int code, const char *prefix);

} // namespace engine
