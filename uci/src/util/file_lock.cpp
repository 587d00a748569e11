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

int open_locked(const char *path, int flags, mode_t mode, int operation) {
    return open_locked_at(AT_FDCWD, path, flags, mode, operation);
}

int open_locked_at(int dir, const char *path, int flags, mode_t mode, int operation,
                   struct stat *held_out) {
    int stat_flags = flags & O_NOFOLLOW ? AT_SYMLINK_NOFOLLOW : 0;
    for (;;) {
        int fd = openat(dir, path, flags | O_CLOEXEC | O_NONBLOCK, mode);
        if (fd < 0)
            return -1;
        struct stat held, current;
        bool ok = fstat(fd, &held) == 0;
        if (ok && !S_ISREG(held.st_mode)) {
            errno = EINVAL;
            ok = false;
        }
        int fl = ok ? fcntl(fd, F_GETFL) : -1;
        ok =
            ok && fl != -1 && fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) == 0 && lock_file(fd, operation);
        if (!ok) {
            int saved = errno;
            close(fd);
            errno = saved;
            return -1;
        }
        if (fstatat(dir, path, &current, stat_flags) == 0 && same_inode(&current, &held)) {
            if (held_out)
                *held_out = held;
            return fd;
        }
        // Replaced or removed while we waited: the lock guards a dead file.
        close(fd);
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
