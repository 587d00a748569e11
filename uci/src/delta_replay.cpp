// Replay: the lines of delta files, or a package's recorded changes,
// applied to a package without being recorded again.
#include "delta_replay.h"

#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "change.h"
#include "delta_base.h"
#include "delta_file.h"
#include "delta_line.h"
#include "error.h"
#include "list_deletions.h"
#include "origin.h"
#include "parser.h"
#include "tree.h"
#include "util/fd_io.h"
#include "util/paths.h"

namespace engine {
namespace {

// Applies D to P; a list deletion joins RUN, and any other change first
// flushes RUN.
int apply_delta_line(uci_package *p, const delta_line *d, list_deletions *run) {
    if (d->cmd != UCI_CMD_LIST_DEL)
        list_deletions_flush(run);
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
        if (!keep_loaded_print(ptr.s))
            return UCI_ERR_MEM;
        // Read as the established format does: "-1" wraps around to first.
        section_move(ptr.s, (int)strtoul(d->value, nullptr, 10));
        return UCI_OK;
    case UCI_CMD_LIST_ADD:
        return change_add_list(&ptr, false);
    case UCI_CMD_LIST_DEL:
        return change_del_list_in_run(&ptr, run);
    default:
        return change_set(&ptr, false);
    }
}

bool is_removal(uci_command cmd) {
    return cmd == UCI_CMD_REMOVE || cmd == UCI_CMD_LIST_DEL;
}

// Notes in F a change that cannot be placed, the first one as its line.
bool note_refused(follower *f, const char *package, const delta_line *d) {
    if (f->refused++)
        return true;
    if (!append_delta_line(&f->first_refused, package, d->cmd, d->section, d->option, d->value))
        return false;
    // Without its line end, to be quoted in a message.
    f->first_refused.data[f->first_refused.size - 1] = '\0';
    return true;
}

// Places the change D, made against BASE, and applies it to F's target.
// UCI_ERR_MEM when out of memory; every other outcome is counted.  A change
// that is placed but does not apply (to a named section that is gone) is
// refused when SAVED: emptying the delta file would lose it; a pending one
// is dropped, as the established commit drops it.  RUN gathers list
// deletions (the placing reads what sections held before their first
// change, so a run not yet flushed does not move it).
int replay_change(follower *f, line_base *base, const delta_line *d, bool saved,
                  list_deletions *run, int *applied) {
    delta_line placed = *d;
    placement where;
    if (!place_change(f, base, d->cmd, d->section, d->option, d->value, &placed.section, &where))
        return UCI_ERR_MEM;
    if (where == placement::gone_named)
        where = saved ? placement::refuse : placement::drop;
    if (where == placement::drop)
        return UCI_OK;
    int rc =
        where == placement::refuse ? UCI_ERR_NOTFOUND : apply_delta_line(f->target, &placed, run);
    if (rc == UCI_ERR_MEM)
        return rc;
    if (rc == UCI_OK)
        ++*applied;
    else if (where == placement::refuse || (saved && !is_removal(d->cmd)))
        return note_refused(f, f->target->e.name, d) ? UCI_OK : UCI_ERR_MEM;
    return UCI_OK;
}

// Applies the delta lines of the stream IN, made against BASE (NULL:
// unknown), to F's target.
int replay_stream(uci_context *ctx, FILE *in, line_base *base, follower *f, int *applied) {
    uci_package *p = f->target;
    uci_parse_context *pc = parser_attach(ctx, in);
    if (!pc)
        return UCI_ERR_MEM;
    int result = UCI_OK;
    list_deletions run;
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
        result = replay_change(f, base, &d, true, &run, applied);
        if (result != UCI_OK)
            break;
    }
    parser_release(ctx);
    return result;
}

// The same for LEN bytes at DATA.
int replay_chunk(uci_context *ctx, const char *data, off_t len, line_base *base, follower *f,
                 int *applied) {
    if (len <= 0)
        return UCI_OK;
    FILE *in = fmemopen(const_cast<char *>(data), (size_t)len, "r");
    if (!in)
        return UCI_ERR_MEM;
    int rc = replay_stream(ctx, in, base, f, applied);
    fclose(in);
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
    follower f;
    f.target = p;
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
        FILE *in;
        bool in_savedir = e->list.next == &ctx->delta_path;
        int rc = open_delta_for_read(ctx, p, e->name, path, in_savedir ? config : nullptr, buffer,
                                     sizeof buffer, &in);
        free(path);
        if (rc != UCI_OK)
            return rc;
        if (!in)
            continue;
        int refused = f.refused;
        int n = 0;
        struct stat st;
        off_t from = lseek(fileno(in), 0, SEEK_CUR);
        if (from < 0 || fstat(fileno(in), &st) != 0) {
            fclose(in);
            return UCI_ERR_IO;
        }
        char *data = read_range(fileno(in), from, st.st_size - from);
        if (!data) {
            fclose(in);
            return errno_error(UCI_ERR_IO);
        }
        // Only the save directory's lines have a base record.
        int dir = in_savedir ? open(e->name, O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
        rc = replay_delta_data(ctx, dir, p, data, from, st.st_size - from, &f, &n);
        if (dir >= 0)
            close(dir);
        free(data);
        // What a commit compares with to know whether the tree in memory
        // is what merging the file with its delta lines gives.
        if (in_savedir && config && f.refused == refused)
            set_origin_delta(p, &st, n);
        else if (!in_savedir && (n != 0 || rc != UCI_OK))
            package_origin_of(p)->clean = false;
        fclose(in);
        if (rc != UCI_OK)
            return rc;
    }
    return UCI_OK;
}

} // namespace

int replay_deltas(uci_context *ctx, uci_package *p, const struct stat *config) {
    return replay_path(ctx, p, true, config);
}

int replay_overlays(uci_context *ctx, uci_package *p) {
    return replay_path(ctx, p, false, nullptr);
}

int replay_delta_data(uci_context *ctx, int dir, uci_package *p, const char *data, off_t from,
                      off_t size, follower *f, int *applied) {
    *applied = 0;
    base_record record;
    if (dir >= 0 && !read_base_record(p, dir, data, from, size, &record))
        return UCI_ERR_MEM;
    off_t at = from;
    for (size_t i = 0; i < record.count; i++) {
        base_segment &s = record.segments[i];
        int rc = replay_chunk(ctx, data + (at - from), s.start - at, nullptr, f, applied);
        if (rc == UCI_OK)
            rc = replay_chunk(ctx, data + (s.start - from), s.length, &s.base, f, applied);
        if (rc != UCI_OK)
            return rc;
        at = s.start + s.length;
    }
    return replay_chunk(ctx, data + (at - from), from + size - at, nullptr, f, applied);
}

int apply_deltas(uci_list *deltas, line_base *base, follower *f, int *applied) {
    *applied = 0;
    list_deletions run;
    uci_element *e;
    uci_foreach_element(deltas, e) {
        uci_delta *d = uci_to_delta(e);
        delta_line line{d->cmd, d->section, d->e.name, d->value};
        int rc = replay_change(f, base, &line, false, &run, applied);
        if (rc != UCI_OK)
            return rc;
    }
    return UCI_OK;
}

} // namespace engine
