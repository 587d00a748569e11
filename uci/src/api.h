// What the files of the C interface (api*.cpp) share: the frame of each
// exported call, so that a call's body is one line that says what it does.
//
// The rules of the frame (as libuci reports errors):
//  1. A NULL context gives UCI_ERR_INVAL and nothing else happens.
//  2. A reporting call (api_call) clears ctx->err on entry and sets it from
//     the work's result on the way out: the result always equals ctx->err.
//  3. A call that keeps the error (uci_set_conf2dir) only gets rule 1:
//     ctx->err is neither cleared nor set.
//  4. The work returns a code and leaves ctx->err alone (error.h).
#pragma once

#include <uci.h>

#include "error.h"

namespace engine {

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

// The lookup record of a call that takes one, resolved unless the caller
// already did: UCI_OK, or the error.
int resolve_record(uci_context *ctx, uci_ptr *ptr);

// uci_commit, or uci_logged_commit when LOGGED: the work of the commit call.
int run_commit(uci_context *ctx, uci_package **package, bool overwrite, bool logged);

} // namespace engine
