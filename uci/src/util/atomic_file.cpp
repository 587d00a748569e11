#include "atomic_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "holders.h"
#include "paths.h"

namespace engine {
namespace {

constexpr char temp_suffix[] = ".uci-new";

// The file PATH names once its links are followed (a link relative to the
// directory that holds it), in a malloc'd string.  NULL with errno set.
char *follow_links(const char *path) {
    heap_holder<char> cur(strdup(path));
    for (int hops = 0; cur.block && hops < 40; hops++) {
        char link[PATH_MAX];
        ssize_t n = readlink(cur.block, link, sizeof link - 1);
        if (n < 0)
            return errno == EINVAL ? cur.release() : nullptr; // EINVAL: not a link
        link[n] = '\0';
        char *next = nullptr;
        if (link[0] == '/') {
            next = strdup(link);
        } else {
            const char *base;
            heap_holder<char> dir(directory_of(cur.block, &base));
            if (dir.block && asprintf(&next, "%s/%s", dir.block, link) < 0)
                next = nullptr;
        }
        free(cur.release());
        cur.block = next;
    }
    errno = cur.block ? ELOOP : ENOMEM;
    return nullptr;
}

} // namespace

bool stage_file(staged_file *f, const char *path, const struct stat *target) {
    *f = staged_file{};
    f->target = follow_links(path);
    if (!f->target)
        return false;
    // ".BASE.uci-new" beside the target.
    int dir_len = (int)(base_of(f->target) - f->target);
    if (asprintf(&f->temp_path, "%.*s.%s%s", dir_len, f->target, f->target + dir_len, temp_suffix) <
        0) {
        f->temp_path = nullptr;
        release_staged(f);
        errno = ENOMEM;
        return false;
    }
    (void)unlink(f->temp_path);
    f->fd = open(f->temp_path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (f->fd < 0) {
        // Not ours: nothing to remove.
        free(f->temp_path);
        f->temp_path = nullptr;
    }
    // The owner first: changing it clears set-id bits that the mode sets.
    if (f->fd < 0 || (fchown(f->fd, target->st_uid, target->st_gid) != 0 && errno != EPERM)) {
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
    heap_holder<char> dir(directory_of(f->target, &base));
    if (!dir.block)
        return;
    fd_holder dfd(open(dir.block, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dfd.fd >= 0)
        (void)fsync(dfd.fd);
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
