// The commit record: a small file beside a package's delta file, written
// just before a commit renames its new config file into place.  It names
// that file (device, inode, size and modification time, which the rename
// keeps) and the delta lines the file already holds (the first SIZE bytes
// of the delta file, with their hash).  A commit killed after its rename
// but before emptying the delta file thus leaves lines that every reader
// recognises as applied: a load skips them, and the next save, revert or
// commit drops them and removes the record.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace engine {

// ".NAME.commit" in a buffer of at least NAME's length + 9 bytes.
void record_name(char *out, const char *package);

// Reads the record RECORD_FD and returns how many bytes at
// the start of the delta file DELTA_FD are already applied in the config
// file CONFIG: 0 when the record names another file or other lines.
off_t applied_prefix(int record_fd, const struct stat *config, int delta_fd);

// Writes the record named NAME in directory DIR: the first DELTA_SIZE
// bytes of DELTA_FD are applied in NEW_CONFIG.  Synced before it returns.
// False with errno set (nothing left behind).
bool write_record(int dir, const char *name, const struct stat *new_config, int delta_fd,
                  off_t delta_size);

// Removes the first N bytes of the delta file NAME in directory DIR, open
// and locked exclusively as FD.  When lines follow, they go to a new file
// renamed over the delta file, whose descriptor (locked) replaces FD.
// Returns the descriptor now holding the delta file, or -1 with errno set
// (FD then still open and the file unchanged).
int drop_prefix(int dir, const char *name, int fd, off_t n);

} // namespace engine
