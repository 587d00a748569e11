// What the files of the C interface (api*.cpp) share.
#pragma once

#include <uci.h>

namespace engine {

// The start of every call that takes a lookup record: clears the context's
// error and resolves the record unless the caller already did.  UCI_OK, or
// the error, set in the context.
int begin_record_call(uci_context *ctx, uci_ptr *ptr);

// uci_commit, or uci_logged_commit when LOGGED: the commit call as a whole.
int commit_call(uci_context *ctx, uci_package **package, bool overwrite, bool logged);

} // namespace engine
