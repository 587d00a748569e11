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

#include "context_state.h"

namespace engine {

// Starts an API call: ctx->err = 0 and no detail.  Always inlined: every
// call runs it, and a call of its own costs more than its three stores.
[[gnu::always_inline]] inline void clear_error(uci_context *ctx) {
    ctx->err = UCI_OK;
    state(ctx)->detail = error_detail{};
    state(ctx)->note.text[0] = '\0';
}

// ctx->err = CODE; returns CODE.  A parse error keeps the detail noted
// during the call, any other failure the reason noted; success drops both.
int set_error(uci_context *ctx, int code);

// Notes REASON at LINE, BYTE as the detail of a parse error (a NULL REASON
// drops the detail); returns UCI_ERR_PARSE.
int note_parse_error(uci_context *ctx, const char *reason, int line, int byte);

// Notes why the current call fails (printf-style), for a code other than
// UCI_ERR_PARSE; a longer text is cut short.  The first note of a call is
// kept: it names the cause, later ones its consequences.
void note_error_reason(uci_context *ctx, const char *format, ...)
    __attribute__((format(printf, 2, 3)));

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

// The frame of each C interface call (as libuci reports errors):
//  1. A NULL context gives UCI_ERR_INVAL and nothing else happens.
//  2. A reporting call (api_call) clears ctx->err on entry and sets it from
//     the work's result on the way out: the result always equals ctx->err.
//  3. A call that keeps the error (uci_set_conf2dir) only gets rule 1:
//     ctx->err is neither cleared nor set.
//  4. The work returns a code and leaves ctx->err alone.

// Rules 1 and 3: WORK's result, or UCI_ERR_INVAL without a context.
template <typename Work> int api_call_keeping_error(uci_context *ctx, Work work) {
    return ctx ? work() : UCI_ERR_INVAL;
}

// Rules 1 and 2.
template <typename Work> int api_call(uci_context *ctx, Work work) {
    return api_call_keeping_error(ctx, [&] {
        clear_error(ctx);
        int rc = work();
        // A success leaves the cleared error as it is: no call for it.
        return rc == UCI_OK ? UCI_OK : set_error(ctx, rc);
    });
}

} // namespace engine
