// Delta files: pending changes kept beside the configuration, one line per
// change, in the save directory and in any extra directories of the
// context's search path.
#pragma once

#include <stdio.h>
#include <sys/stat.h>
#include <uci.h>

#include "origin.h"

namespace engine {

// Applies every delta file on the context's search path to a package that
// was loaded by name, without recording the changes again.  Returns the
// error code.  CONFIG is the
// status of the config file P was read from: lines of the save directory
// that a commit record shows already in that file are skipped.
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

// Is DIR a directory of config files, so that DIR/NAME is (or would be) a
// config file rather than a delta file of package P?  True when DIR is the
// context's configuration directory, its secondary one or the directory P
// was loaded from (a save directory set to one of them), and when DIR/NAME
// is the same file as P's.  Such a file is never read, written, emptied or
// locked as a delta file: locking P's file a second time would wait for
// ourselves, and writing delta lines would damage a configuration.
bool is_config_file(uci_context *ctx, const uci_package *p, const char *dir);

// Opens the save directory without following a link, creating it when
// CREATE (with the configuration directory's mode less the write bits for
// others, or 0700).  UCI_OK with *dir -1 when it is missing and not
// created; UCI_ERR_IO when it is not a directory, or is not owned by this
// user or root, or others may write to it: delta files there could be
// planted by someone else.
int open_savedir(uci_context *ctx, bool create, int *dir);

// Opens P's delta file in the save directory DIR read-write under an
// exclusive lock, never following a link, with FLAGS added (O_CREAT with
// MODE, O_APPEND).  A commit record left beside it is finished first: the
// lines it shows applied in CONFIG (the status of P's config file) are
// dropped.  UCI_OK with *fd -1 when there is no such regular file;
// UCI_ERR_IO when it is a link, is not trusted (see open_savedir) or
// cannot be opened or finished.
int open_delta_for_write(uci_package *p, int dir, int flags, mode_t mode, const struct stat *config,
                         int *fd);

// Appends the package's pending changes to its delta file and drops them
// from memory.  On failure nothing is written or dropped.
int save_pending(uci_context *ctx, uci_package *p);

// Rewrites the save directory's delta file of P without the lines of
// SECTION (and OPTION): every line when SECTION is NULL.  Lines that do not
// parse are dropped as well, since no load would ever apply them.
int filter_delta_file(uci_context *ctx, uci_package *p, const char *section, const char *option);

} // namespace engine
