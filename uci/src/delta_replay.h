// Replaying delta files and recorded changes onto a package.
#pragma once

#include <stdio.h>
#include <sys/stat.h>
#include <uci.h>

#include "delta_base.h"
#include "origin.h"

namespace engine {

// Applies every delta file on the context's search path to a package that
// was loaded by name, without recording the changes again.  Returns the
// error code.  CONFIG is the status of the config file P was read from:
// lines of the save directory that a commit record shows already in that
// file are skipped.
int replay_deltas(uci_context *ctx, uci_package *p, const struct stat *config);

// The same for the search path without the save directory: the extra
// directories, whose changes a commit keeps out of the file.
int replay_overlays(uci_context *ctx, uci_package *p);

// Applies the delta lines of DATA (SIZE bytes from offset FROM of the delta
// file of P in the save directory DIR, -1 for another directory) to F's
// target, each run by the base its
// record names (delta_base.h).  Lines that do not parse or name another
// package are skipped; F counts those that cannot be placed or change
// nothing they should (a removal of what is gone counts as done).
// *APPLIED is the number of lines applied.
int replay_delta_data(uci_context *ctx, int dir, uci_package *p, const char *data, off_t from,
                      off_t size, follower *f, int *applied);

// Applies recorded changes (a package's pending list), made against BASE,
// to F's target, without recording them.  Returns the error code,
// *APPLIED the number applied.
int apply_deltas(uci_list *deltas, line_base *base, follower *f, int *applied);

} // namespace engine
