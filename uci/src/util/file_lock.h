// Advisory whole-file locks, compatible with other libuci writers, which
// take BSD flock locks on the configuration and delta files themselves.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

namespace engine {

// Waits for a flock lock (LOCK_SH, LOCK_EX) or drops it (LOCK_UN).  A file
// system without lock support counts as locked.  False with errno set.
bool lock_file(int fd, int operation);

// Opens PATH with FLAGS (and MODE when creating) and takes the lock.  A
// writer that commits replaces the file by a rename while others wait for
// the lock on the old one, so after the lock is granted the descriptor is
// checked against the file now at PATH, and the open is repeated until they
// are the same.  Only regular files are opened: a FIFO would block the open
// or a later read, so anything else gives EINVAL.  Returns the descriptor,
// or -1 with errno set (ENOENT when the file is missing and FLAGS do not
// create it).  PATH is relative to directory DIR (a descriptor, or
// AT_FDCWD).  With O_NOFOLLOW in FLAGS a link at PATH is never followed,
// also when it is checked again after the lock.  HELD, when given,
// receives the status of the file opened.
int open_locked_at(int dir, const char *path, int flags, mode_t mode, int operation,
                   struct stat *held = nullptr);

// The mode for a file the engine creates: that of CONFDIR/<base name of
// PATH> when it exists, otherwise 0600 (the umask applies on top).
mode_t creation_mode(const char *confdir, const char *path);

} // namespace engine
