/*
 * Takes flock locks on the file a path names once the lock is granted. open_locked_at opens, waits
 * in lock_file, then compares inodes and starts over if the path has moved on; creation_mode picks
 * the permission bits for new files.
 */
#include "file_lock.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <uci.h>

#include "holders.h"
#include "paths.h"

namespace engine {

bool lock_file(int fd, int operation) {
    while (flock(fd, operation) != 0) {
        if (errno == ENOSYS || errno == EOPNOTSUPP)
            return true;
        if (errno != EINTR)
            return false;
    }
    return true;
}

int open_locked_at(int dir, const char *path, int flags, mode_t mode, int operation,
                   struct stat *held_out) {
    // If the recheck followed links, a link put at PATH meanwhile and pointing to the held inode
    // would pass it.
    int stat_flags = flags & O_NOFOLLOW ? AT_SYMLINK_NOFOLLOW : 0;
    for (;;) {
        fd_holder fd(openat(dir, path, flags | O_CLOEXEC | O_NONBLOCK, mode));
        if (fd.fd < 0)
            return -1;
        struct stat held, current;
        if (fstat(fd.fd, &held) != 0)
            return -1;
        if (!S_ISREG(held.st_mode)) {
            errno = EINVAL;
            return -1;
        }
        // O_NONBLOCK was for the open alone; the caller gets a blocking descriptor.
        int fl = fcntl(fd.fd, F_GETFL);
        if (fl == -1 || fcntl(fd.fd, F_SETFL, fl & ~O_NONBLOCK) != 0 ||
            !lock_file(fd.fd, operation))
            return -1;
        // A failed fstatat also means another round: the holder closes the stale descriptor, which
        // drops its lock, and the next open creates the file or ends in ENOENT.
        if (fstatat(dir, path, &current, stat_flags) == 0 && same_inode(&current, &held)) {
            if (held_out)
                *held_out = held;
            return fd.release();
        }
        // Replaced or removed while we waited: the lock guards a dead file.
    }
}

mode_t creation_mode(const char *confdir, const char *path) {
    const char *base = base_of(path);
    char model[PATH_MAX];
    struct stat st;
    int n = snprintf(model, sizeof model, "%s/%s", confdir ? confdir : "", base);
    if (confdir && n > 0 && (size_t)n < sizeof model && stat(model, &st) == 0)
        return st.st_mode & 0777;
    return UCI_FILEMODE;
}

} // namespace engine
