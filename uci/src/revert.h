// Revert: see revert.cpp.
#pragma once

#include <uci.h>

namespace engine {

// Takes back the saved and pending changes to what the resolved record PTR
// names (its package, section or option) and loads the package again into
// PTR.  Returns the error code.
int revert_record(uci_context *ctx, uci_ptr *ptr);

} // namespace engine
