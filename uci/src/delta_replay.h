// Replaying delta files and recorded changes onto a package.
#pragma once

#include <stdio.h>
#include <sys/stat.h>
#include <uci.h>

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

// Applies the delta lines read from F (positioned at its start).  Lines
// that do not parse, name another package or do not apply are skipped.
// NOTES carries the names lines now stand for (see origin.h) from line to
// line, and counts the lines that parse but change nothing they should (a
// removal of what is already gone counts as done).
// *APPLIED is the number of lines applied.
int replay_delta_stream(uci_context *ctx, uci_package *p, FILE *f, replay_notes *notes,
                        int *applied);

// Applies recorded changes (a package's pending list) to another package,
// without recording them.  Returns the error code, *APPLIED the number
// applied; NOTES (may be NULL) as for replay_delta_stream.
int apply_deltas(uci_package *p, uci_list *deltas, replay_notes *notes, int *applied);

} // namespace engine
