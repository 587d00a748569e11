#include "delta.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "change.h"
#include "commit_record.h"
#include "delta_line.h"
#include "origin.h"
#include "parser.h"
#include "tree.h"
#include "util/fd_io.h"
#include "util/file_lock.h"
#include "util/paths.h"
#include "util/text_buffer.h"

namespace engine {
namespace {

int apply_delta_line(uci_package *p, const delta_line *d) {
    uci_ptr ptr{};
    ptr.p = p;
    ptr.package = p->e.name;
    ptr.section = d->section;
    ptr.option = d->option;
    ptr.value = d->value;
    resolve_by_names(&ptr);
    switch (d->cmd) {
    case UCI_CMD_ADD: {
        // Only a section this line creates is anonymous; an existing named
        // section keeps its name.
        bool existed = ptr.s != nullptr;
        int rc = change_set(&ptr, false);
        if (rc == UCI_OK && !existed && ptr.s)
            ptr.s->anonymous = true;
        return rc;
    }
    case UCI_CMD_REMOVE:
        return change_delete(&ptr, false);
    case UCI_CMD_RENAME:
        return change_rename(&ptr, false);
    case UCI_CMD_REORDER:
        if (!ptr.s)
            return UCI_ERR_NOTFOUND;
        if (!keep_origin_prints(p))
            return UCI_ERR_MEM;
        // Read as the established format does: "-1" wraps around to first.
        section_move(ptr.s, (int)strtoul(d->value, nullptr, 10));
        return UCI_OK;
    case UCI_CMD_LIST_ADD:
        return change_add_list(&ptr, false);
    case UCI_CMD_LIST_DEL:
        return change_del_list(&ptr, false);
    default:
        return change_set(&ptr, false);
    }
}

// Counts a line that did not apply in NOTES (when given), unless it
// removes something: what it removes is gone already.
void count_failure(const delta_line *d, replay_notes *notes) {
    if (notes && d->cmd != UCI_CMD_REMOVE && d->cmd != UCI_CMD_LIST_DEL)
        notes->failed++;
}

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
    char *config_dir = directory_of(p->path, &base);
    if (!config_dir)
        return false;
    bool listed = (ctx->confdir && strcmp(config_dir, ctx->confdir) == 0) ||
                  (ctx->conf2dir && strcmp(config_dir, ctx->conf2dir) == 0);
    bool same = !listed && is_directory(&st, config_dir);
    free(config_dir);
    return same;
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
    int record_fd = open(record_path, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (record_fd < 0)
        return true;
    struct stat st;
    if (fstat(record_fd, &st) != 0 || !S_ISREG(st.st_mode) || !trusted_owner(&st)) {
        close(record_fd);
        return true;
    }
    off_t skip = applied_prefix(record_fd, config, fd);
    return skip == 0 || lseek(fd, skip, SEEK_SET) == skip;
}

// Opens DIR/NAME (at PATH) for reading under a shared lock.  *out stays
// NULL when there is no regular file to read, when it is a config file
// (see is_config_file), which is never locked as a delta file, or when it
// or DIR is a link or not trusted (see trusted_owner).  The open comes
// first: most loads find no delta file, and then the directory checks cost
// nothing.  In the save directory, lines that a commit record shows to be
// in CONFIG (the file the package was read from) already are skipped.  A
// stream that cannot be made for want of memory is UCI_ERR_MEM, not a
// missing file, or the load would drop its pending changes silently.
int open_delta_file(uci_context *ctx, const uci_package *p, const char *dir, const char *path,
                    const struct stat *config, char *buffer, size_t size, FILE **out) {
    *out = nullptr;
    int fd = open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return UCI_OK;
    struct stat st, dir_st;
    int rc = UCI_OK;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && trusted_owner(&st) &&
        lstat(dir, &dir_st) == 0 && S_ISDIR(dir_st.st_mode) && trusted_owner(&dir_st) &&
        !in_config_directory(ctx, p, dir) && !same_file_as_config(p, &st) &&
        lock_file(fd, LOCK_SH) && skip_applied(path, p->e.name, config, fd)) {
        *out = read_stream(fd, buffer, size);
        if (!*out && errno == ENOMEM)
            rc = UCI_ERR_MEM;
    }
    if (!*out)
        close(fd);
    return rc;
}

bool same_directory(const char *a, const char *b) {
    struct stat sa, sb;
    return a && b && stat(a, &sa) == 0 && stat(b, &sb) == 0 && same_inode(&sa, &sb);
}

// Is E's directory listed earlier on the search path under another name?
bool listed_before(uci_context *ctx, uci_element *e) {
    for (uci_list *l = ctx->delta_path.next; l != &e->list; l = l->next) {
        if (same_directory(list_to_element(l)->name, e->name))
            return true;
    }
    return false;
}

// Each directory on the path is read once, however it is spelled, and
// without the save directory (which a commit holds locked) when WITH_SAVEDIR
// is false.  CONFIG is the status of the file P was read from.
int replay_path(uci_context *ctx, uci_package *p, bool with_savedir, const struct stat *config) {
    replay_notes notes;
    uci_element *e;
    uci_foreach_element(&ctx->delta_path, e) {
        if (!with_savedir && ctx->savedir &&
            (strcmp(e->name, ctx->savedir) == 0 || same_directory(e->name, ctx->savedir)))
            continue;
        if (listed_before(ctx, e))
            continue;
        char *path = join_path(e->name, p->e.name);
        if (!path)
            return UCI_ERR_MEM;
        char buffer[read_buffer_size];
        FILE *f;
        bool in_savedir = e->list.next == &ctx->delta_path;
        int rc = open_delta_file(ctx, p, e->name, path, in_savedir ? config : nullptr, buffer,
                                 sizeof buffer, &f);
        free(path);
        if (rc != UCI_OK)
            return rc;
        if (!f)
            continue;
        int failed = notes.failed;
        int n = 0;
        rc = replay_delta_stream(ctx, p, f, &notes, &n);
        // What a commit compares with to know whether the tree in memory
        // is what merging the file with its delta lines gives.
        struct stat st;
        if (in_savedir && config && notes.failed == failed && fstat(fileno(f), &st) == 0)
            set_origin_delta(p, &st);
        else if (!in_savedir && (n != 0 || rc != UCI_OK))
            package_origin_of(p)->clean = false;
        fclose(f);
        if (rc != UCI_OK)
            return rc;
    }
    return UCI_OK;
}

} // namespace

int open_savedir(uci_context *ctx, bool create, int *dir) {
    *dir = -1;
    int flags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;
    int fd = open(ctx->savedir, flags);
    // The configuration directory's mode, but never writable by others.
    struct stat st;
    if (fd < 0 && errno == ENOENT && create &&
        (mkdir(ctx->savedir, stat(ctx->confdir, &st) == 0 ? st.st_mode & 07755 : UCI_DIRMODE) ==
             0 ||
         errno == EEXIST))
        fd = open(ctx->savedir, flags);
    if (fd < 0)
        return errno == ENOENT && !create ? UCI_OK : UCI_ERR_IO;
    if (fstat(fd, &st) != 0 || !trusted_owner(&st)) {
        close(fd);
        return UCI_ERR_IO;
    }
    *dir = fd;
    return UCI_OK;
}

int open_delta_for_write(uci_package *p, int dir, int flags, mode_t mode, const struct stat *config,
                         int *fd) {
    struct stat st;
    *fd = open_locked_at(dir, p->e.name, flags | O_RDWR | O_NOFOLLOW, mode, LOCK_EX, &st);
    // No file, or one that is not a regular file, a link included: there
    // is no delta file to write (a load never reads such a one either).
    if (*fd < 0)
        return errno == ENOENT || errno == EINVAL || errno == EISDIR || errno == ELOOP ? UCI_OK
                                                                                       : UCI_ERR_IO;
    int rc = trusted_owner(&st) ? UCI_OK : UCI_ERR_IO;
    char record[NAME_MAX + 1];
    if (rc == UCI_OK && strlen(p->e.name) + 9 > sizeof record)
        rc = UCI_ERR_IO;
    if (rc == UCI_OK) {
        record_name(record, p->e.name);
        int record_fd = openat(dir, record, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (record_fd < 0 && errno != ENOENT)
            rc = UCI_ERR_IO;
        if (record_fd >= 0) {
            off_t skip = config ? applied_prefix(record_fd, config, *fd) : 0;
            if (!config)
                close(record_fd);
            int kept = skip > 0 ? drop_prefix(dir, p->e.name, *fd, skip) : *fd;
            // Readers of the descriptor start at the first line left.
            if (kept < 0 || lseek(kept, 0, SEEK_SET) != 0)
                rc = UCI_ERR_IO;
            if (kept >= 0)
                *fd = kept;
            // A record left behind only makes the next writer look again.
            if (rc == UCI_OK && config)
                unlinkat(dir, record, 0);
            else if (!config)
                rc = UCI_ERR_IO;
        }
    }
    if (rc != UCI_OK) {
        close(*fd);
        *fd = -1;
    }
    return rc;
}

namespace {

bool matches(const delta_line *d, const char *section, const char *option) {
    if (!section)
        return true;
    if (strcmp(d->section, section) != 0)
        return false;
    return !option || (d->option && strcmp(d->option, option) == 0);
}

} // namespace

int filter_delta_file(uci_context *ctx, uci_package *p, const char *section, const char *option) {
    const char *package = p->e.name;
    struct stat config;
    const struct stat *known = p->path && stat(p->path, &config) == 0 ? &config : nullptr;
    int dir, fd = -1;
    int rc = open_savedir(ctx, false, &dir);
    if (rc == UCI_OK && dir >= 0)
        rc = open_delta_for_write(p, dir, 0, 0, known, &fd);
    if (dir >= 0)
        close(dir);
    if (fd < 0)
        return rc;
    text_buffer kept;
    int read_fd = dup(fd);
    FILE *f = read_fd >= 0 ? fdopen(read_fd, "r") : nullptr;
    if (!f) {
        rc = read_fd >= 0 && errno == ENOMEM ? UCI_ERR_MEM : UCI_ERR_IO;
        if (read_fd >= 0)
            close(read_fd);
    }
    uci_parse_context *pc = f ? parser_attach(ctx, f) : nullptr;
    if (f && !pc)
        rc = UCI_ERR_MEM;
    while (pc) {
        delta_line d;
        line_status st = read_delta_line(pc, package, &d);
        if (st == line_status::end)
            break;
        if (st == line_status::out_of_memory) {
            rc = UCI_ERR_MEM;
            break;
        }
        if (st == line_status::parsed && !matches(&d, section, option) &&
            !append_delta_line(&kept, package, d.cmd, d.section, d.option, d.value)) {
            rc = UCI_ERR_MEM;
            break;
        }
    }
    if (pc)
        parser_release(ctx);
    if (f)
        fclose(f);
    if (rc == UCI_OK && (ftruncate(fd, 0) != 0 || lseek(fd, 0, SEEK_SET) != 0 ||
                         !write_fully(fd, kept.data, kept.size)))
        rc = UCI_ERR_IO;
    if (close(fd) != 0 && rc == UCI_OK)
        rc = UCI_ERR_IO;
    free_text_buffer(&kept);
    return rc;
}

int replay_deltas(uci_context *ctx, uci_package *p, const struct stat *config) {
    return replay_path(ctx, p, true, config);
}

int apply_deltas(uci_package *p, uci_list *deltas, replay_notes *notes, int *applied) {
    *applied = 0;
    uci_element *e;
    uci_foreach_element(deltas, e) {
        uci_delta *d = uci_to_delta(e);
        delta_line line{d->cmd, d->section, d->e.name, d->value};
        if (!resolve_section(p, notes, line.cmd, line.section, line.value, &line.section))
            return UCI_ERR_MEM;
        int rc = apply_delta_line(p, &line);
        if (rc == UCI_ERR_MEM)
            return UCI_ERR_MEM;
        if (rc == UCI_OK)
            ++*applied;
        else
            count_failure(&line, notes);
    }
    return UCI_OK;
}

int replay_overlays(uci_context *ctx, uci_package *p) {
    return replay_path(ctx, p, false, nullptr);
}

int replay_delta_stream(uci_context *ctx, uci_package *p, FILE *f, replay_notes *notes,
                        int *applied) {
    *applied = 0;
    uci_parse_context *pc = parser_attach(ctx, f);
    if (!pc)
        return UCI_ERR_MEM;
    int result = UCI_OK;
    for (;;) {
        delta_line d;
        line_status st = read_delta_line(pc, p->e.name, &d);
        if (st == line_status::end)
            break;
        if (st == line_status::invalid)
            continue;
        if (st == line_status::out_of_memory ||
            ((ctx->flags & UCI_FLAG_SAVED_DELTA) &&
             !delta_append(&p->saved_delta, d.cmd, d.section, d.option, d.value))) {
            result = UCI_ERR_MEM;
            break;
        }
        if (!resolve_section(p, notes, d.cmd, d.section, d.value, &d.section)) {
            result = UCI_ERR_MEM;
            break;
        }
        int rc = apply_delta_line(p, &d);
        if (rc == UCI_ERR_MEM) {
            result = UCI_ERR_MEM;
            break;
        }
        if (rc == UCI_OK)
            ++*applied;
        else
            count_failure(&d, notes);
    }
    parser_release(ctx);
    return result;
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

namespace {

// Makes the delta file held by FD, of SIZE bytes, end at a line boundary
// before a save appends to it, and sets SIZE to the new length.  A save
// killed in the middle of its write leaves a last line cut inside a
// quoted value; appended lines would become part of that value and be
// lost, so the cut line, which never applied, is dropped.  A whole last
// line without its newline gets one, so as not to merge with the next.
bool end_at_line_boundary(int fd, off_t *size) {
    enum { plain, escaped, single_quoted, double_quoted, double_escaped, comment } state = plain;
    off_t boundary = 0, at = 0;
    char buf[4096];
    ssize_t n;
    while ((n = pread(fd, buf, sizeof buf, at)) > 0) {
        for (ssize_t i = 0; i < n; i++, at++) {
            char c = buf[i];
            switch (state) {
            case plain:
                if (c == '\\')
                    state = escaped;
                else if (c == '\'')
                    state = single_quoted;
                else if (c == '"')
                    state = double_quoted;
                else if (c == '#')
                    state = comment;
                else if (c == '\n')
                    boundary = at + 1;
                break;
            case escaped:
                state = plain;
                break;
            case single_quoted:
                if (c == '\'')
                    state = plain;
                break;
            case double_quoted:
                if (c == '\\')
                    state = double_escaped;
                else if (c == '"')
                    state = plain;
                break;
            case double_escaped:
                state = double_quoted;
                break;
            case comment:
                if (c == '\n') {
                    boundary = at + 1;
                    state = plain;
                }
                break;
            }
        }
    }
    if (n < 0)
        return false;
    if (boundary == at) {
        *size = at;
        return true;
    }
    if (state == plain || state == comment) {
        if (!write_fully(fd, "\n", 1))
            return false;
        *size = at + 1;
        return true;
    }
    *size = boundary;
    return ftruncate(fd, boundary) == 0;
}

} // namespace

int save_pending(uci_context *ctx, uci_package *p) {
    if (uci_list_empty(&p->delta))
        return UCI_OK;
    text_buffer lines;
    uci_element *e;
    uci_foreach_element(&p->delta, e) {
        uci_delta *d = uci_to_delta(e);
        if (!append_delta_line(&lines, p->e.name, d->cmd, d->section, d->e.name, d->value)) {
            free_text_buffer(&lines);
            return UCI_ERR_MEM;
        }
    }
    int rc = is_config_file(ctx, p, ctx->savedir) ? UCI_ERR_IO : UCI_OK;
    int dir = -1, fd = -1;
    if (rc == UCI_OK)
        rc = open_savedir(ctx, true, &dir);
    struct stat config;
    const struct stat *known = p->path && stat(p->path, &config) == 0 ? &config : nullptr;
    char *path = rc == UCI_OK ? join_path(ctx->savedir, p->e.name) : nullptr;
    if (rc == UCI_OK && !path)
        rc = UCI_ERR_MEM;
    if (rc == UCI_OK)
        rc = open_delta_for_write(p, dir, O_APPEND | O_CREAT, creation_mode(ctx->confdir, path),
                                  known, &fd);
    if (rc == UCI_OK) {
        off_t size = 0;
        if (fd < 0 || !end_at_line_boundary(fd, &size))
            rc = UCI_ERR_IO;
        else if (!write_fully(fd, lines.data, lines.size)) {
            // Leave the file as it was: a partial line would hide the next
            // save's first line.
            (void)ftruncate(fd, size);
            rc = UCI_ERR_IO;
        }
        // The lines are written: a close that fails cannot take them back,
        // so it must not report them unsaved.
        if (fd >= 0)
            close(fd);
    }
    if (dir >= 0)
        close(dir);
    free(path);
    free_text_buffer(&lines);
    if (rc == UCI_OK) {
        delta_list_free(&p->delta);
        // The tree now holds changes only the delta file keeps, which a
        // revert elsewhere can take back: a commit must read them again.
        package_origin_of(p)->clean = false;
    }
    return rc;
}

} // namespace engine
