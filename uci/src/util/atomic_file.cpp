#include "atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "paths.h"

namespace engine {
namespace {

constexpr char temp_suffix[] = ".uci-new";

// The file PATH names once its links are followed (a link relative to the
// directory that holds it), in a malloc'd string.  NULL with errno set.
char *follow_links(const char *path) {
    char *cur = strdup(path);
    for (int hops = 0; cur && hops < 40; hops++) {
        char link[PATH_MAX];
        ssize_t n = readlink(cur, link, sizeof link - 1);
        if (n < 0) {
            if (errno == EINVAL) // not a link
                return cur;
            break;
        }
        link[n] = '\0';
        const char *base;
        char *dir = link[0] == '/' ? nullptr : directory_of(cur, &base);
        char *next = nullptr;
        if (link[0] == '/')
            next = strdup(link);
        else if (dir && asprintf(&next, "%s/%s", dir, link) < 0)
            next = nullptr;
        free(dir);
        free(cur);
        cur = next;
        if (!cur)
            errno = ENOMEM;
    }
    if (cur)
        errno = ELOOP;
    free(cur);
    return nullptr;
}

} // namespace

bool stage_file(staged_file *f, const char *path, const struct stat *target) {
    *f = staged_file{};
    char *resolved = follow_links(path);
    if (!resolved)
        return false;
    // ".BASE.uci-new" beside the target.
    int dir_len = (int)(base_of(resolved) - resolved);
    char *temp = nullptr;
    if (asprintf(&temp, "%.*s.%s%s", dir_len, resolved, resolved + dir_len, temp_suffix) < 0) {
        free(resolved);
        errno = ENOMEM;
        return false;
    }
    (void)unlink(temp);
    int fd = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) {
        int saved = errno;
        free(temp);
        free(resolved);
        errno = saved;
        return false;
    }
    f->fd = fd;
    f->temp_path = temp;
    f->target = resolved;
    // The owner first: changing it clears set-id bits that the mode sets.
    if (fchown(fd, target->st_uid, target->st_gid) != 0 && errno != EPERM) {
        int saved = errno;
        release_staged(f);
        errno = saved;
        return false;
    }
    return true;
}

bool finish_staged(staged_file *f, const struct stat *target) {
    return fsync(f->fd) == 0 && fchmod(f->fd, target->st_mode & 07777) == 0;
}

bool install_staged(staged_file *f) {
    if (rename(f->temp_path, f->target) != 0)
        return false;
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
    if (f->temp_path)
        unlink(f->temp_path);
    if (f->fd >= 0)
        close(f->fd);
    free(f->temp_path);
    free(f->target);
    *f = staged_file{};
}

} // namespace engine
