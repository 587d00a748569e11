// What the files of the C interface (api*.cpp) share: the frame of each
// exported call (api_call, in error.h, so that a lookup can run in it
// too), so that a call's body is one line that says what it does.
#pragma once

#include <uci.h>

#include "error.h"

namespace engine {

// The lookup record of a call that takes one, resolved unless the caller
// already did: UCI_OK, or the error.
int resolve_record(uci_context *ctx, uci_ptr *ptr);

// uci_commit, or uci_logged_commit when LOGGED: the work of the commit call.
int run_commit(uci_context *ctx, uci_package **package, bool overwrite, bool logged);

} // namespace engine
