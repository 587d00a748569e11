// Delta files: pending changes kept beside the configuration, one line per
// change, in the save directory and in any extra directories of the
// context's search path.  Opening them safely.
#pragma once

#include <stddef.h>
#include <stdio.h>
#include <sys/stat.h>
#include <uci.h>

#include "commit_record.h"

namespace engine {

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
// user or root, or group or others may write to it: delta files there
// could be planted by someone else (the reason is noted in CTX).
int open_savedir(uci_context *ctx, bool create, int *dir);

// The directory of P's config path (where its commit record lives), open,
// or -1 with errno set (no path: ENOENT).  Allocates nothing.
int open_config_directory(const uci_package *p);

// Opens P's delta file in the save directory DIR read-write under an
// exclusive lock, never following a link, with FLAGS added (O_CREAT with
// MODE, O_APPEND).  Lines the commit record shows applied in CONFIG (P's
// config file now; NULL: read from P's path when needed) are dropped
// first.  UCI_OK with *fd -1 when there is no such regular file;
// UCI_ERR_IO when it is a link, is not trusted (the reason noted in CTX;
// see open_savedir) or cannot be opened or finished.
int open_delta_for_write(uci_context *ctx, uci_package *p, int dir, int flags, mode_t mode,
                         const file_identity *config, int *fd);

// Opens DIR/NAME (at PATH), a delta file of P, for reading under a shared
// lock, through BUFFER (SIZE bytes, which must outlive the stream).  *out
// stays NULL when there is no regular file to read, when it is a config
// file (see is_config_file), which is never locked as a delta file, or
// when it or DIR is a link or not trusted (see open_savedir).  In the save
// directory, lines that a commit record shows to be in CONFIG (the file
// the package was read from) already are skipped; CONFIG is NULL
// elsewhere.  A stream that cannot be made for want of memory is
// UCI_ERR_MEM, not a missing file, or the load would drop its pending
// changes silently.
int open_delta_for_read(uci_context *ctx, const uci_package *p, const char *dir, const char *path,
                        const struct stat *config, char *buffer, size_t size, FILE **out);

} // namespace engine
