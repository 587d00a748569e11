// Delta files: the save directory and the delta files in it opened only
// when they can be trusted, never a config file taken for one, and the
// lines a commit record shows already applied skipped or dropped.
#include "delta_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commit_record.h"
#include "error.h"
#include "util/fd_io.h"
#include "util/file_lock.h"
#include "util/holders.h"
#include "util/paths.h"

namespace engine {
namespace {

// A save directory or delta file that someone else could have planted or
// could change: not owned by this process's user or root, or writable by
// others.
bool trusted_owner(const struct stat *st) {
    return (st->st_uid == geteuid() || st->st_uid == 0) && !(st->st_mode & S_IWOTH);
}

// Is PATH the directory whose status is DIR?
bool is_directory(const struct stat *dir, const char *path) {
    struct stat st;
    return path && stat(path, &st) == 0 && same_inode(dir, &st);
}

// Is DIR the configuration directory, the secondary one or the directory P
// was loaded from?  DIR is looked at once, and P's directory only when it
// is spelled unlike the other two.
bool in_config_directory(uci_context *ctx, const uci_package *p, const char *dir) {
    struct stat st;
    if (stat(dir, &st) != 0)
        return false;
    if (is_directory(&st, ctx->confdir) || is_directory(&st, ctx->conf2dir))
        return true;
    if (!p->path)
        return false;
    const char *base;
    heap_holder<char> config_dir(directory_of(p->path, &base));
    if (!config_dir.block)
        return false;
    bool listed = (ctx->confdir && strcmp(config_dir.block, ctx->confdir) == 0) ||
                  (ctx->conf2dir && strcmp(config_dir.block, ctx->conf2dir) == 0);
    return !listed && is_directory(&st, config_dir.block);
}

// Is the file whose status is ST P's config file?
bool same_file_as_config(const uci_package *p, const struct stat *st) {
    struct stat config;
    return p->path && stat(p->path, &config) == 0 && same_inode(&config, st);
}

// Moves FD (the delta file at PATH of package NAME) past the lines that
// the commit record beside it shows applied in CONFIG.  False when that
// cannot be done.
bool skip_applied(const char *path, const char *name, const struct stat *config, int fd) {
    if (!config)
        return true;
    size_t dir_len = (size_t)(base_of(path) - path);
    char record_path[PATH_MAX];
    if (dir_len + strlen(name) + 9 > sizeof record_path)
        return true;
    memcpy(record_path, path, dir_len);
    record_name(record_path + dir_len, name);
    fd_holder record(open(record_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (record.fd < 0)
        return true;
    struct stat st;
    if (fstat(record.fd, &st) != 0 || !S_ISREG(st.st_mode) || !trusted_owner(&st))
        return true;
    off_t skip = applied_prefix(record.fd, config, fd);
    return skip == 0 || lseek(fd, skip, SEEK_SET) == skip;
}

} // namespace

// The open comes first: most loads find no delta file, and then the
// directory checks cost nothing.
int open_delta_for_read(uci_context *ctx, const uci_package *p, const char *dir, const char *path,
                        const struct stat *config, char *buffer, size_t size, FILE **out) {
    *out = nullptr;
    fd_holder fd(open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC));
    if (fd.fd < 0)
        return UCI_OK;
    struct stat st, dir_st;
    if (!(fstat(fd.fd, &st) == 0 && S_ISREG(st.st_mode) && trusted_owner(&st) &&
          lstat(dir, &dir_st) == 0 && S_ISDIR(dir_st.st_mode) && trusted_owner(&dir_st) &&
          !in_config_directory(ctx, p, dir) && !same_file_as_config(p, &st) &&
          lock_file(fd.fd, LOCK_SH) && skip_applied(path, p->e.name, config, fd.fd)))
        return UCI_OK;
    *out = read_stream(fd.fd, buffer, size);
    if (!*out)
        return errno_error(UCI_OK);
    fd.release(); // the stream owns it now
    return UCI_OK;
}

bool is_config_file(uci_context *ctx, const uci_package *p, const char *dir) {
    if (in_config_directory(ctx, p, dir))
        return true;
    if (!p->path)
        return false;
    char delta[PATH_MAX];
    int m = snprintf(delta, sizeof delta, "%s/%s", dir, p->e.name);
    // Paths that do not fit cannot be opened either.
    if (m < 0 || (size_t)m >= sizeof delta)
        return false;
    struct stat st;
    return stat(delta, &st) == 0 && same_file_as_config(p, &st);
}

int open_savedir(uci_context *ctx, bool create, int *dir) {
    *dir = -1;
    int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    fd_holder fd(open(ctx->savedir, flags));
    // The configuration directory's mode, but never writable by others.
    struct stat st;
    if (fd.fd < 0 && errno == ENOENT && create &&
        (mkdir(ctx->savedir, stat(ctx->confdir, &st) == 0 ? st.st_mode & 07755 : UCI_DIRMODE) ==
             0 ||
         errno == EEXIST))
        fd.fd = open(ctx->savedir, flags);
    if (fd.fd < 0)
        return errno == ENOENT && !create ? UCI_OK : UCI_ERR_IO;
    if (fstat(fd.fd, &st) != 0 || !trusted_owner(&st))
        return UCI_ERR_IO;
    *dir = fd.release();
    return UCI_OK;
}

int open_delta_for_write(uci_package *p, int dir, int flags, mode_t mode, const struct stat *config,
                         int *fd) {
    *fd = -1;
    struct stat st;
    fd_holder delta(
        open_locked_at(dir, p->e.name, flags | O_RDWR | O_NOFOLLOW, mode, LOCK_EX, &st));
    // No file, or one that is not a regular file, a link included: there
    // is no delta file to write (a load never reads such a one either).
    if (delta.fd < 0)
        return errno == ENOENT || errno == EINVAL || errno == EISDIR || errno == ELOOP ? UCI_OK
                                                                                       : UCI_ERR_IO;
    char record[NAME_MAX + 1];
    if (!trusted_owner(&st) || strlen(p->e.name) + 9 > sizeof record)
        return UCI_ERR_IO;
    record_name(record, p->e.name);
    fd_holder record_fd(openat(dir, record, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    if (record_fd.fd < 0 && errno != ENOENT)
        return UCI_ERR_IO;
    if (record_fd.fd >= 0) {
        // Without the config file, the record cannot be checked.
        if (!config)
            return UCI_ERR_IO;
        off_t skip = applied_prefix(record_fd.fd, config, delta.fd);
        if (skip > 0) {
            int kept = drop_prefix(dir, p->e.name, delta.fd, skip);
            if (kept < 0)
                return UCI_ERR_IO;
            delta.release(); // drop_prefix closed it when it replaced it
            delta.fd = kept;
        }
        // Readers of the descriptor start at the first line left.
        if (lseek(delta.fd, 0, SEEK_SET) != 0)
            return UCI_ERR_IO;
        // A record left behind only makes the next writer look again.
        unlinkat(dir, record, 0);
    }
    *fd = delta.release();
    return UCI_OK;
}

} // namespace engine
