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
#include "tree.h"
#include "util/fd_io.h"
#include "util/file_lock.h"
#include "util/holders.h"
#include "util/paths.h"

namespace engine {
namespace {

// A save directory or delta file that someone else could have planted or
// could change: not owned by this process's user or root, or writable by
// group or others.
bool trusted_owner(const struct stat *st) {
    char why[64];
    return !untrusted_reason(st, why, sizeof why);
}

// Refuses WHAT at PATH (in the save directory when IN_SAVEDIR) when ST is
// not trusted: false, with the reason noted in the context.
bool check_trust(uci_context *ctx, const struct stat *st, const char *what, const char *path,
                 bool in_savedir) {
    char why[64];
    if (!untrusted_reason(st, why, sizeof why))
        return true;
    note_error_reason(ctx, "%s %s%s%s: %s", what, in_savedir ? ctx->savedir : "",
                      in_savedir ? "/" : "", path, why);
    errno = 0; // no system call failed: the message is the whole reason
    return false;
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
    if (!config_dir.held)
        return false;
    bool listed = (ctx->confdir && strcmp(config_dir.held, ctx->confdir) == 0) ||
                  (ctx->conf2dir && strcmp(config_dir.held, ctx->conf2dir) == 0);
    return !listed && is_directory(&st, config_dir.held);
}

// Is the file whose status is ST P's config file?
bool same_file_as_config(const uci_package *p, const struct stat *st) {
    struct stat config;
    return p->path && stat(p->path, &config) == 0 && same_inode(&config, st);
}

// Moves FD (P's delta file) past the lines that the commit record shows
// applied in CONFIG, the file P was read from.  False when that cannot be
// done.
bool skip_applied(const uci_package *p, const struct stat *config, int fd) {
    if (!config)
        return true;
    fd_holder dir(open_config_directory(p));
    if (dir.fd < 0)
        return true;
    commit_record record{dir.fd, p->e.name};
    file_identity now{config->st_dev, config->st_ino, config->st_size,
                      package_origin_of(const_cast<uci_package *>(p))->content_hash};
    off_t skip = applied_prefix(&record, fd, &now, nullptr, nullptr);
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
          lock_file(fd.fd, LOCK_SH) && skip_applied(p, config, fd.fd)))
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
    if (fstat(fd.fd, &st) != 0 || !check_trust(ctx, &st, "save directory", ctx->savedir, false))
        return UCI_ERR_IO;
    *dir = fd.release();
    return UCI_OK;
}

int open_config_directory(const uci_package *p) {
    if (!p->path) {
        errno = ENOENT;
        return -1;
    }
    // The path up to its last '/' ("/" itself for a file at the root), or
    // "." without one; on the stack, so that no allocation can fail here.
    char dir[PATH_MAX];
    const char *base = base_of(p->path);
    size_t len = base == p->path ? 0 : (size_t)(base - p->path - 1);
    if (len >= sizeof dir) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(dir, p->path, len);
    dir[len] = '\0';
    const char *name = base == p->path ? "." : len == 0 ? "/" : dir;
    return open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

int open_delta_for_write(uci_context *ctx, uci_package *p, int dir, int flags, mode_t mode,
                         const file_identity *config, int *fd) {
    *fd = -1;
    struct stat st;
    // A delta file created here is never writable by group or others,
    // whatever the config file's mode: it would not be trusted.
    fd_holder delta(open_locked_at(dir, p->e.name, flags | O_RDWR | O_NOFOLLOW,
                                   mode & ~(S_IWGRP | S_IWOTH), LOCK_EX, &st));
    // No file, or one that is not a regular file, a link included: there
    // is no delta file to write (a load never reads such a one either).
    if (delta.fd < 0)
        return errno == ENOENT || errno == EINVAL || errno == EISDIR || errno == ELOOP ? UCI_OK
                                                                                       : UCI_ERR_IO;
    if (!check_trust(ctx, &st, "delta file", p->e.name, true))
        return UCI_ERR_IO;
    // The record's entries of this file are settled before anything is
    // written to it (commit_record.h, rule 4).
    fd_holder config_dir(open_config_directory(p));
    if (config_dir.fd >= 0) {
        commit_record record{config_dir.fd, p->e.name};
        bool named;
        off_t skip = applied_prefix(&record, delta.fd, config, p->path, &named);
        if (skip > 0) {
            int kept = drop_prefix(&record, dir, p->e.name, delta.fd, skip);
            if (kept < 0)
                return UCI_ERR_IO;
            delta.release(); // drop_prefix closed it when it replaced it
            delta.fd = kept;
        }
        // An entry that a kill here leaves behind matches nothing: it names
        // the file that drop_prefix replaced, or lines no longer there.
        if (named && !record_forget(&record, &st))
            return UCI_ERR_IO;
    }
    // Readers of the descriptor start at the first line left.
    if (lseek(delta.fd, 0, SEEK_SET) != 0)
        return UCI_ERR_IO;
    *fd = delta.release();
    return UCI_OK;
}

} // namespace engine
