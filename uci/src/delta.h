// Delta files: pending changes kept beside the configuration.
#pragma once

#include <uci.h>

namespace engine {

// Applies every delta file on the context's search path to a package that
// was loaded by name, without recording the changes again.  Returns the
// number of lines applied, or a negative UCI error code.
int replay_deltas(uci_context *ctx, uci_package *p);

} // namespace engine
