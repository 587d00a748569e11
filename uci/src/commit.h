// Commit: a package's changes written to its file (see commit.cpp).
#pragma once

#include <uci.h>

namespace engine {

// Commits *PACKAGE, merged into its file unless OVERWRITE; *PACKAGE may be
// replaced by the package a fresh load of the new file gives.  *CHANGES is
// the number of changes written.  Returns the error code; a parse error of
// the file is also set in the context with its detail.
int commit_package(uci_context *ctx, uci_package **package, bool overwrite, int *changes);

} // namespace engine
