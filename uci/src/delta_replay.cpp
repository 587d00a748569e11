// Replay: the lines of delta files, or a package's recorded changes,
// applied to a package without being recorded again.
#include "delta_replay.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "change.h"
#include "delta_file.h"
#include "delta_line.h"
#include "origin.h"
#include "parser.h"
#include "tree.h"
#include "util/fd_io.h"
#include "util/paths.h"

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
        int rc = open_delta_for_read(ctx, p, e->name, path, in_savedir ? config : nullptr, buffer,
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
            set_origin_delta(p, &st, n);
        else if (!in_savedir && (n != 0 || rc != UCI_OK))
            package_origin_of(p)->clean = false;
        fclose(f);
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

} // namespace engine
