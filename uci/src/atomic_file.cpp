/*
 * Replaces a file in steps the caller runs in order: stage_file writes and syncs a locked
 * temporary file beside the target, install_staged renames it over the target, and release_staged
 * cleans up after either outcome. The staged_file carries the descriptor and both paths between
 * them. sync_installed belongs between install and release, since it needs the target path.
 * remove_stale_temporaries stands apart: it finds leftovers by the name pattern stage_file uses
 * and takes a free lock as the sign that the writer is gone.
 */
#include "atomic_file.h"

#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "fd_io.h"
#include "file_lock.h"

namespace engine {
namespace {

constexpr char temp_infix[] = ".uci-";
constexpr size_t temp_suffix_len = 6; // the XXXXXX of mkstemp

// Splits PATH into a heap copy of its directory and a pointer to its base.
char *directory_of(const char *path, const char **base) {
    const char *slash = strrchr(path, '/');
    *base = slash ? slash + 1 : path;
    if (!slash)
        return strdup(".");
    // "/hosts" keeps its slash and yields "/", while "/etc/config/network" yields the 11
    // characters "/etc/config".
    size_t len = slash == path ? 1 : (size_t)(slash - path);
    char *dir = (char *)malloc(len + 1);
    if (dir) {
        memcpy(dir, path, len);
        dir[len] = '\0';
    }
    return dir;
}

// Is NAME "." BASE ".uci-XXXXXX"?
bool is_temporary_of(const char *name, const char *base) {
    size_t base_len = strlen(base);
    if (name[0] != '.' || strncmp(name + 1, base, base_len) != 0)
        return false;
    const char *rest = name + 1 + base_len;
    size_t infix_len = sizeof temp_infix - 1;
    return strncmp(rest, temp_infix, infix_len) == 0 && strlen(rest + infix_len) == temp_suffix_len;
}

} // namespace

bool stage_file(staged_file *f, const char *path, const char *data, size_t size) {
    *f = staged_file{};
    // A symlink is resolved first, so the rename replaces the file it points to and leaves the
    // link in place.
    char *target = realpath(path, nullptr);
    if (!target)
        return false;
    struct stat st;
    if (stat(target, &st) != 0) {
        free(target);
        return false;
    }
    const char *base;
    char *dir = directory_of(target, &base);
    size_t temp_len =
        dir ? strlen(dir) + strlen(base) + sizeof temp_infix + temp_suffix_len + 3 : 0;
    char *temp = dir ? (char *)malloc(temp_len) : nullptr;
    if (!temp) {
        free(dir);
        free(target);
        errno = ENOMEM;
        return false;
    }
    snprintf(temp, temp_len, "%s/.%s%sXXXXXX", dir, base, temp_infix);
    free(dir);
    int fd = mkostemp(temp, O_CLOEXEC);
    if (fd < 0) {
        int saved = errno;
        free(temp);
        free(target);
        errno = saved;
        return false;
    }
    f->fd = fd;
    f->temp_path = temp;
    f->target = target;
    // mkostemp creates the file with mode 0600, so other users cannot read the content until
    // fchmod, the last step, gives it the target's mode.
    if (!lock_file(fd, LOCK_EX) || !write_fully(fd, data, size) || fsync(fd) != 0 ||
        fchmod(fd, st.st_mode & 07777) != 0) {
        int saved = errno;
        release_staged(f);
        errno = saved;
        return false;
    }
    return true;
}

bool install_staged(staged_file *f) {
    if (rename(f->temp_path, f->target) != 0)
        return false;
    // Clearing temp_path keeps release_staged from unlinking a name this writer no longer owns.
    free(f->temp_path);
    f->temp_path = nullptr;
    return true;
}

void sync_installed(const staged_file *f) {
    // The new file is already in place and visible, so a failure here is
    // not reported as a failed commit.
    const char *base;
    char *dir = directory_of(f->target, &base);
    if (dir) {
        int dfd = open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (dfd >= 0) {
            (void)fsync(dfd);
            close(dfd);
        }
        free(dir);
    }
}

void release_staged(staged_file *f) {
    // The name goes before the descriptor closes, so the file is still locked for as long as it
    // can be found.
    if (f->temp_path)
        unlink(f->temp_path);
    if (f->fd >= 0)
        close(f->fd);
    free(f->temp_path);
    free(f->target);
    *f = staged_file{};
}

void remove_stale_temporaries(const char *path) {
    char *target = realpath(path, nullptr);
    if (!target)
        return;
    const char *base;
    char *dir = directory_of(target, &base);
    DIR *d = dir ? opendir(dir) : nullptr;
    if (d) {
        int dir_fd = dirfd(d);
        while (struct dirent *entry = readdir(d)) {
            if (!is_temporary_of(entry->d_name, base))
                continue;
            // A symlink of that name fails to open, and O_NONBLOCK keeps a FIFO from stalling the
            // loop.
            int fd = openat(dir_fd, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
            if (fd < 0)
                continue;
            struct stat held, current;
            // The name may have been reused since openat; equal device and inode show that it
            // still leads to the file locked here.
            if (flock(fd, LOCK_EX | LOCK_NB) == 0 && fstat(fd, &held) == 0 &&
                S_ISREG(held.st_mode) &&
                fstatat(dir_fd, entry->d_name, &current, AT_SYMLINK_NOFOLLOW) == 0 &&
                current.st_dev == held.st_dev && current.st_ino == held.st_ino)
                unlinkat(dir_fd, entry->d_name, 0);
            close(fd);
        }
        closedir(d);
    }
    free(dir);
    free(target);
}

} // namespace engine
