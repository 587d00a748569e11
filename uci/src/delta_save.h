// Saving pending changes to the save directory's delta file, and taking
// lines back out of it.
#pragma once

#include <uci.h>

namespace engine {

// Appends the package's pending changes to its delta file and drops them
// from memory.  On failure nothing is written or dropped.
int save_pending(uci_context *ctx, uci_package *p);

// Rewrites the save directory's delta file of P without the lines of
// SECTION (and OPTION): every line when SECTION is NULL.  Lines that do not
// parse are dropped as well, since no load would ever apply them.
int filter_delta_file(uci_context *ctx, uci_package *p, const char *section, const char *option);

} // namespace engine
