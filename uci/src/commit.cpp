// Commit: the package's changes merged into its file under the file's lock
// and written by an atomic replacement.
//
// Without overwrite, a package loaded by name is merged: its file is read
// again under the lock, the saved changes of the save directory and the
// pending changes in memory are applied to it, and the result is written.
// With overwrite, or for a package without delta tracking, the package is
// written as it is.  In both cases the text is parsed back before it is
// written, so a file is never written that would load as something else
// (sections merged through a clash of names), and the package handed back
// is what a fresh load of the new file gives, generated names included.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include "atomic_file.h"
#include "context.h"
#include "delta.h"
#include "error.h"
#include "exported.h"
#include "file_lock.h"
#include "parser.h"
#include "system_log.h"
#include "text_buffer.h"
#include "tree.h"
#include "writer.h"

namespace engine {
namespace {

// The files a commit holds.  Locks are taken in one order (the config file,
// then the delta file) and all held until the new file is in place and the
// delta file emptied: a second committer that reads the new file must not
// see the changes it already holds still pending.
struct commit_files {
    int config_fd = -1;
    int delta_fd = -1;
    staged_file staged;

    ~commit_files() {
        release_staged(&staged);
        if (delta_fd >= 0)
            close(delta_fd);
        if (config_fd >= 0)
            close(config_fd);
    }
};

char *join_path(const char *dir, const char *name) {
    text_buffer b;
    if (!append_text(&b, dir) || !append_char(&b, '/') || !append_text(&b, name) ||
        !append_char(&b, '\0')) {
        free_text_buffer(&b);
        return nullptr;
    }
    return b.data;
}

int lock_files(uci_context *ctx, uci_package *p, commit_files *files) {
    files->config_fd =
        open_locked(p->path, O_RDWR | O_CREAT, creation_mode(ctx->confdir, p->path), LOCK_EX);
    if (files->config_fd < 0)
        return UCI_ERR_IO;
    remove_stale_temporaries(p->path);
    // A save directory that holds the config file itself has no delta file
    // for this package: the file is already locked here, and is replaced,
    // never emptied.
    if (!p->has_delta || is_config_file(ctx, p, ctx->savedir))
        return UCI_OK;
    char *delta_path = delta_file_path(ctx, p->e.name);
    if (!delta_path)
        return UCI_ERR_MEM;
    // Pending changes leave an (emptied) delta file behind, as they would
    // when saved before the commit; creating it is not required to commit.
    int flags = O_RDWR;
    if (!uci_list_empty(&p->delta) && ensure_savedir(ctx) == UCI_OK)
        flags |= O_CREAT;
    files->delta_fd =
        open_locked(delta_path, flags, creation_mode(ctx->confdir, delta_path), LOCK_EX);
    if (files->delta_fd < 0 && (flags & O_CREAT))
        files->delta_fd = open_locked(delta_path, O_RDWR, 0, LOCK_EX);
    free(delta_path);
    // No delta file is fine, and so is one that is not a regular file (a
    // load never reads it either); one that cannot be emptied is not.
    if (files->delta_fd < 0 && errno != ENOENT && errno != ENOTDIR && errno != EISDIR &&
        errno != EINVAL)
        return UCI_ERR_IO;
    return UCI_OK;
}

// A stream over a locked descriptor, read from its start; the lock stays
// with the descriptor.
FILE *stream_from_start(int fd) {
    if (lseek(fd, 0, SEEK_SET) != 0)
        return nullptr;
    int copy = dup(fd);
    FILE *f = copy >= 0 ? fdopen(copy, "r") : nullptr;
    if (!f && copy >= 0)
        close(copy);
    return f;
}

// The file as it is now, with the saved and the pending changes applied.
int merge_changes(uci_context *ctx, uci_package *p, commit_files *files, uci_package **merged,
                  int *applied) {
    FILE *f = stream_from_start(files->config_fd);
    if (!f)
        return errno == ENOMEM ? UCI_ERR_MEM : UCI_ERR_IO;
    int rc = parse_package(ctx, f, p->e.name, merged);
    fclose(f);
    if (rc != UCI_OK)
        return rc;
    *applied = 0;
    if (files->delta_fd >= 0) {
        f = stream_from_start(files->delta_fd);
        if (!f)
            return errno == ENOMEM ? UCI_ERR_MEM : UCI_ERR_IO;
        int n = replay_delta_stream(ctx, *merged, f);
        fclose(f);
        if (n < 0)
            return -n;
        *applied += n;
    }
    int n = apply_deltas(*merged, &p->delta);
    if (n < 0)
        return -n;
    *applied += n;
    return UCI_OK;
}

int export_text(uci_context *ctx, uci_package *p, char **data, size_t *size) {
    *data = nullptr;
    *size = 0;
    FILE *f = open_memstream(data, size);
    if (!f)
        return UCI_ERR_MEM;
    bool written = write_package(ctx, f, p, false);
    // The stream's last step shrinks the buffer; when that fails, fclose
    // still succeeds but leaves *data NULL.
    if (fclose(f) != 0 || !written || !*data) {
        free(*data);
        *data = nullptr;
        return UCI_ERR_MEM;
    }
    return UCI_OK;
}

// Options the file format cannot hold (an empty string, a list without
// entries) are simply absent after a load.
bool representable(uci_option *o) {
    return o->type == UCI_TYPE_LIST ? !uci_list_empty(&o->v.list) : o->v.string[0] != '\0';
}

uci_option *next_representable(uci_list *head, uci_list *l) {
    for (; l != head; l = l->next) {
        uci_option *o = uci_to_option(list_to_element(l));
        if (representable(o))
            return o;
    }
    return nullptr;
}

bool same_option(uci_option *a, uci_option *b) {
    if (strcmp(a->e.name, b->e.name) != 0 || a->type != b->type)
        return false;
    if (a->type == UCI_TYPE_STRING)
        return strcmp(a->v.string, b->v.string) == 0;
    uci_list *la = a->v.list.next, *lb = b->v.list.next;
    for (; la != &a->v.list && lb != &b->v.list; la = la->next, lb = lb->next) {
        if (strcmp(list_to_element(la)->name, list_to_element(lb)->name) != 0)
            return false;
    }
    return la == &a->v.list && lb == &b->v.list;
}

bool same_section(uci_section *a, uci_section *b, bool export_names) {
    bool anonymous = a->anonymous && !export_names;
    if (anonymous != b->anonymous || strcmp(a->type, b->type) != 0 ||
        (!anonymous && strcmp(a->e.name, b->e.name) != 0))
        return false;
    uci_option *oa = next_representable(&a->options, a->options.next);
    uci_option *ob = next_representable(&b->options, b->options.next);
    for (; oa && ob; oa = next_representable(&a->options, oa->e.list.next),
                     ob = next_representable(&b->options, ob->e.list.next)) {
        if (!same_option(oa, ob))
            return false;
    }
    return !oa && !ob;
}

// Does LOADED (parsed from the text written for WRITTEN) hold the same
// sections, types, names and values?
bool same_content(uci_context *ctx, uci_package *written, uci_package *loaded) {
    bool export_names = (ctx->flags & UCI_FLAG_EXPORT_NAME) != 0;
    uci_list *la = written->sections.next, *lb = loaded->sections.next;
    for (; la != &written->sections && lb != &loaded->sections; la = la->next, lb = lb->next) {
        if (!same_section(uci_to_section(list_to_element(la)), uci_to_section(list_to_element(lb)),
                          export_names))
            return false;
    }
    return la == &written->sections && lb == &loaded->sections;
}

// Does every section of P have a name of its own?  A named section called
// like a generated name can share it with the anonymous section that is
// given that name when the file is loaded.
bool names_unique(uci_package *p) {
    uci_element *e;
    uci_foreach_element(&p->sections, e) {
        if (&section_find(p, e->name)->e != e)
            return false;
    }
    return true;
}

// Parses the text about to be written.  UCI_ERR_DUPLICATE when it would not
// load back as CONTENT, or would load with two sections of one name: a
// section named like a generated name meets the anonymous section that
// gets that name (merged into it, or hidden behind it).
int load_back(uci_context *ctx, uci_package *content, char *data, size_t size,
              uci_package **loaded) {
    FILE *f = fmemopen(data, size, "r");
    if (!f)
        return UCI_ERR_MEM;
    int rc = parse_package(ctx, f, content->e.name, loaded);
    fclose(f);
    if (rc == UCI_ERR_MEM)
        return rc;
    if (rc == UCI_OK && same_content(ctx, content, *loaded) && names_unique(*loaded))
        return UCI_OK;
    if (rc != UCI_OK)
        parser_release(ctx);
    package_free(*loaded);
    *loaded = nullptr;
    return UCI_ERR_DUPLICATE;
}

// Puts N where P is in the context's packages, and frees P.
void replace_package(uci_context *ctx, uci_package *p, uci_package *n) {
    list_insert_before(&p->e.list, &n->e.list);
    list_unlink(&p->e.list);
    index_replace(&state(ctx)->packages, &p->e, &n->e);
    n->has_delta = p->has_delta;
    n->uses_conf2 = p->uses_conf2;
    n->path = p->path;
    p->path = nullptr;
    package_free(p);
}

// After writing P itself: its anonymous sections take the names a load of
// the file gives them.
int adopt_names(uci_package *p, uci_package *loaded) {
    uci_list *la = p->sections.next, *lb = loaded->sections.next;
    for (; la != &p->sections; la = la->next, lb = lb->next) {
        uci_section *a = uci_to_section(list_to_element(la));
        uci_section *b = uci_to_section(list_to_element(lb));
        if (strcmp(a->e.name, b->e.name) != 0 && !element_rename(&a->e, b->e.name))
            return UCI_ERR_MEM;
        a->anonymous = b->anonymous;
    }
    p->n_section = loaded->n_section;
    return UCI_OK;
}

int count_deltas(uci_list *deltas) {
    int n = 0;
    uci_element *e;
    uci_foreach_element(deltas, e) n++;
    return n;
}

int commit_package(uci_context *ctx, uci_package **package, bool overwrite, int *changes) {
    uci_package *p = *package;
    if (!p->path) {
        if (!overwrite)
            return UCI_ERR_INVAL;
        const char *dir = p->uses_conf2 && ctx->conf2dir ? ctx->conf2dir : ctx->confdir;
        p->path = join_path(dir, p->e.name);
        if (!p->path)
            return UCI_ERR_MEM;
    }
    bool merge = p->has_delta && !overwrite;
    commit_files files;
    int rc = lock_files(ctx, p, &files);
    if (rc != UCI_OK)
        return rc;

    uci_package *merged = nullptr, *loaded = nullptr;
    int applied = 0;
    if (merge)
        rc = merge_changes(ctx, p, &files, &merged, &applied);
    else
        applied = count_deltas(&p->delta);
    uci_package *content = merge ? merged : p;
    bool write = rc == UCI_OK && (!merge || applied > 0);
    char *data = nullptr;
    size_t size = 0;
    if (write) {
        rc = export_text(ctx, content, &data, &size);
        if (rc == UCI_OK)
            rc = load_back(ctx, content, data, size, &loaded);
        if (rc == UCI_OK && !stage_file(&files.staged, p->path, data, size))
            rc = errno == ENOMEM ? UCI_ERR_MEM : UCI_ERR_IO;
        if (rc == UCI_OK && !install_staged(&files.staged))
            rc = UCI_ERR_IO;
        free(data);
    }
    if (rc != UCI_OK) {
        package_free(merged);
        package_free(loaded);
        return rc;
    }

    // The new file is in place: from here on the commit has happened.  The
    // delta file is emptied at once, before the slow directory sync: a
    // writer killed in between leaves saved changes that the next load
    // applies a second time (list entries twice).
    if (files.delta_fd >= 0 && write && ftruncate(files.delta_fd, 0) != 0)
        rc = UCI_ERR_IO;
    if (write)
        sync_installed(&files.staged);
    *changes = applied;
    if (merge) {
        uci_package *result = write ? loaded : merged;
        package_free(write ? merged : nullptr);
        // Extra delta directories stay uncommitted overlays, as on a load.
        int n = replay_overlays(ctx, result);
        if (n < 0 && rc == UCI_OK)
            rc = -n;
        replace_package(ctx, p, result);
        *package = result;
    } else {
        int renamed = adopt_names(p, loaded);
        if (rc == UCI_OK)
            rc = renamed;
        delta_list_free(&p->delta);
        package_free(loaded);
    }
    return rc;
}

int run_commit(uci_context *ctx, uci_package **package, bool overwrite, bool logged) {
    if (!ctx)
        return UCI_ERR_INVAL;
    clear_error(ctx);
    if (!package || !*package || !(*package)->backend)
        return set_error(ctx, UCI_ERR_INVAL);
    int changes = 0;
    int rc = commit_package(ctx, package, overwrite, &changes);
    if (rc != UCI_OK) {
        // A parse error of the file keeps its detail for the message.
        return ctx->err == rc ? rc : set_error(ctx, rc);
    }
    clear_error(ctx);
    if (logged)
        log_commit((*package)->e.name, (*package)->path, changes);
    return UCI_OK;
}

} // namespace
} // namespace engine

UCI_EXPORTED int uci_commit(uci_context *ctx, uci_package **package, bool overwrite) {
    return engine::run_commit(ctx, package, overwrite, false);
}

UCI_EXPORTED int uci_logged_commit(uci_context *ctx, uci_package **package, bool overwrite) {
    return engine::run_commit(ctx, package, overwrite, true);
}
