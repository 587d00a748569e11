#include "atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "paths.h"

namespace engine {

bool stage_file(staged_file *f, int dir, const char *name) {
    *f = staged_file{};
    f->dir = dir;
    if (asprintf(&f->temp, ".%s.uci-new", name) < 0) {
        f->temp = nullptr;
        errno = ENOMEM;
        return false;
    }
    // What a killed writer left, or anything planted under the name, goes;
    // something planted again meanwhile makes the create fail.
    (void)unlinkat(dir, f->temp, 0);
    f->fd = openat(dir, f->temp, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f->fd < 0) {
        int saved = errno;
        free(f->temp); // not ours: nothing to remove
        f->temp = nullptr;
        errno = saved;
        return false;
    }
    return true;
}

bool install_staged(staged_file *f, const char *name, const struct stat *target) {
    if (fsync(f->fd) != 0)
        return false;
    struct stat now;
    if (fstatat(f->dir, name, &now, AT_SYMLINK_NOFOLLOW) != 0)
        return false;
    if (!same_inode(&now, target)) {
        errno = ESTALE;
        return false;
    }
    // The owner first: changing it clears set-id bits that the mode sets.
    // Without the right to give it away the file stays ours.
    if ((fchown(f->fd, target->st_uid, target->st_gid) != 0 && errno != EPERM) ||
        fchmod(f->fd, target->st_mode & 07777) != 0)
        return false;
    if (renameat(f->dir, f->temp, f->dir, name) != 0)
        return false;
    free(f->temp);
    f->temp = nullptr;
    return true;
}

void sync_installed(const staged_file *f) {
    // The new file is already in place and visible, so a failure here is
    // not reported as a failed commit.
    (void)fsync(f->fd);
    (void)fsync(f->dir);
}

void release_staged(staged_file *f) {
    if (f->temp)
        (void)unlinkat(f->dir, f->temp, 0);
    if (f->fd >= 0)
        close(f->fd);
    free(f->temp);
    *f = staged_file{};
}

} // namespace engine
