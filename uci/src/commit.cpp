// Commit: the package's changes merged into its file under the file's lock
// and written by an atomic replacement.
//
// Without overwrite, a package loaded by name is merged: its file is read
// again under the lock, the saved changes of the save directory and the
// pending changes in memory are applied to it, and the result is written.
// With overwrite, or for a package without delta tracking, the package is
// written as it is.  In both cases a file is never written that would load
// as something else (a named section meeting a generated name), and the
// package handed back is what a fresh load of the new file gives,
// generated names included.
//
// The config path is resolved once, when the commit starts: a path that is
// a link stays a link, and the file it named then is locked, replaced
// beside it through its directory, and only while its entry still is the
// locked file.
#include "commit.h"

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
#include "context.h"
#include "delta_base.h"
#include "delta_file.h"
#include "delta_replay.h"
#include "error.h"
#include "generated_name.h"
#include "import.h"
#include "origin.h"
#include "tree.h"
#include "util/atomic_file.h"
#include "util/file_lock.h"
#include "util/holders.h"
#include "util/paths.h"
#include "util/resolved_file.h"
#include "writer.h"

namespace engine {
namespace {

// The files a commit holds.  Locks are taken in one order (the config file,
// then the delta file) and all held until the new file is in place and the
// delta file emptied: a second committer that reads the new file must not
// see the changes it already holds still pending.
struct commit_files {
    resolved_file target; // the config file, resolved once
    int config_fd = -1;
    struct stat config {};   // the locked config file
    file_identity current{}; // and what it holds
    bool as_loaded = false;  // it is the file the package was read from
    int record_dir = -1;     // the directory of the config path
    int savedir = -1;
    int delta_fd = -1;
    struct stat delta {};   // the delta file, when open
    off_t delta_size = 0;   // bytes of the delta file merged into the new file
    struct stat written {}; // the new file
    file_identity written_id{};
    staged_file staged;
    uint32_t parsed_layout = 0; // package_layout of the merged package as read

    ~commit_files() {
        release_staged(&staged);
        if (delta_fd >= 0)
            close(delta_fd);
        if (savedir >= 0)
            close(savedir);
        if (record_dir >= 0)
            close(record_dir);
        if (config_fd >= 0)
            close(config_fd);
    }
};

// Resolves P's path once and locks the file it names.  A missing file is
// created, but never through a link: a link swapped by someone else would
// choose where it appears.
int lock_config(uci_context *ctx, uci_package *p, commit_files *files) {
    if (!resolve_file(p->path, &files->target)) {
        if (errno == ENOMEM)
            return UCI_ERR_MEM;
        note_error_reason(ctx, "config file %s: %s", p->path, strerror(errno));
        return UCI_ERR_IO;
    }
    int flags = O_RDWR | O_NOFOLLOW | (files->target.via_link ? 0 : O_CREAT);
    files->config_fd =
        open_locked_at(files->target.dir, files->target.name, flags,
                       creation_mode(ctx->confdir, p->path), LOCK_EX, &files->config);
    if (files->config_fd < 0) {
        note_error_reason(ctx, "config file %s: %s", p->path,
                          errno == ENOENT   ? "a link to a missing file"
                          : errno == ELOOP  ? "changed to a link while opened"
                          : errno == EINVAL ? "not a regular file"
                                            : strerror(errno));
        return UCI_ERR_IO;
    }
    files->record_dir = open_config_directory(p);
    if (files->record_dir < 0)
        return UCI_ERR_IO;
    if (!identify_file(files->config_fd, &files->current))
        return UCI_ERR_IO;
    const package_origin *o = package_origin_of(p);
    files->as_loaded = is_origin(p, &files->config) && o->content_hash == files->current.hash;
    return UCI_OK;
}

int lock_files(uci_context *ctx, uci_package *p, commit_files *files) {
    int rc = lock_config(ctx, p, files);
    if (rc != UCI_OK)
        return rc;
    // A save directory that holds the config file itself has no delta file
    // for this package: the file is already locked here, and is replaced,
    // never emptied.
    if (!p->has_delta || is_config_file(ctx, p, ctx->savedir))
        return UCI_OK;
    rc = open_savedir(ctx, false, &files->savedir);
    if (rc != UCI_OK)
        return rc;
    // Pending changes leave an (emptied) delta file behind, as they would
    // when saved before the commit; creating it is not required to commit.
    bool create = !uci_list_empty(&p->delta);
    if (files->savedir < 0 && create && open_savedir(ctx, true, &files->savedir) != UCI_OK)
        return UCI_OK;
    if (files->savedir < 0)
        return UCI_OK;
    rc = open_delta_for_write(ctx, p, files->savedir, create ? O_CREAT : 0,
                              creation_mode(ctx->confdir, p->e.name), &files->current,
                              &files->delta_fd);
    if (rc == UCI_OK && files->delta_fd < 0 && create)
        rc = open_delta_for_write(ctx, p, files->savedir, 0, 0, &files->current, &files->delta_fd);
    if (rc == UCI_OK && files->delta_fd >= 0) {
        if (fstat(files->delta_fd, &files->delta) != 0)
            return UCI_ERR_IO;
        files->delta_size = files->delta.st_size;
    }
    return rc;
}

// A stream over a locked descriptor, read from its start; the lock stays
// with the descriptor.
FILE *stream_from_start(int fd) {
    if (lseek(fd, 0, SEEK_SET) != 0)
        return nullptr;
    fd_holder copy(dup(fd));
    FILE *f = copy.fd >= 0 ? fdopen(copy.fd, "r") : nullptr;
    if (f)
        copy.release();
    return f;
}

// Was all of F read (SIZE bytes), without a read error?  A read that fails
// or ends early must not pass for a shorter file.
bool read_whole(FILE *f, off_t size) {
    return !ferror(f) && ftello(f) == size;
}

// The file as it is now, with the saved and the pending changes applied,
// built fresh in *MERGED through F.  A saved or pending change that cannot
// be placed (its section gone or not to be told, see origin.h) fails the
// commit with UCI_ERR_NOTFOUND, naming the change: emptying the delta file
// would lose it.
int merge_changes(uci_context *ctx, uci_package *p, commit_files *files, package_holder *merged,
                  follower *f, int *applied) {
    int rc;
    {
        file_holder in(stream_from_start(files->config_fd));
        if (!in.file)
            return errno_error(UCI_ERR_IO);
        rc = parse_package(ctx, in.file, p->e.name, &merged->held);
        if (rc == UCI_OK && !read_whole(in.file, files->config.st_size))
            rc = UCI_ERR_IO;
    }
    if (rc != UCI_OK)
        return rc;
    set_origin(merged->held, &files->config, files->current.hash, true);
    // As read, each section has the name a load gives its position.
    files->parsed_layout = package_layout(merged->held);
    f->target = merged->held;
    *applied = 0;
    int n = 0;
    if (files->delta_size > 0) {
        heap_holder<char> data(read_range(files->delta_fd, 0, files->delta_size));
        if (!data.held)
            return errno_error(UCI_ERR_IO);
        rc = replay_delta_data(ctx, files->savedir, p, data.held, 0, files->delta_size, f, &n);
        if (rc != UCI_OK)
            return rc;
        *applied += n;
    }
    line_base base;
    if (!package_base(p, &p->delta, false, &base))
        return UCI_ERR_MEM;
    rc = apply_deltas(&p->delta, &base, f, &n);
    if (rc != UCI_OK)
        return rc;
    *applied += n;
    if (f->refused) {
        note_error_reason(ctx,
                          "the change %s no longer finds its section; revert the package to "
                          "discard it",
                          f->first_refused.data);
        return UCI_ERR_NOTFOUND;
    }
    return UCI_OK;
}

// Would the file written for P load with a named section meeting the
// anonymous section that a load names like it?  A load names the
// anonymous section at position N (from 1) by counter N and its type.
bool generated_name_clash(uci_package *p) {
    int position = 0;
    heap_holder<uci_section *> by_position;
    uci_element *e;
    uci_foreach_element(&p->sections, e) {
        uci_section *s = uci_to_section(e);
        int counter = s->anonymous ? 0 : generated_counter(e->name);
        if (!counter)
            continue;
        if (!by_position.held) {
            // Rare: built only when a named section looks generated.
            uci_element *x;
            uci_foreach_element(&p->sections, x) position++;
            by_position.held = (uci_section **)malloc(sizeof(uci_section *) * (size_t)position);
            if (!by_position.held)
                return true;
            int i = 0;
            uci_foreach_element(&p->sections, x) by_position.held[i++] = uci_to_section(x);
        }
        if (counter > position || !by_position.held[counter - 1]->anonymous)
            continue;
        char name[anon_name_size];
        anonymous_name(name, counter, by_position.held[counter - 1]->type);
        if (strcmp(name, e->name) == 0)
            return true;
    }
    return false;
}

// Options the file format cannot hold (an empty string, a list without
// entries) are simply absent after a load.
bool representable(uci_option *o) {
    return o->type == UCI_TYPE_LIST ? !uci_list_empty(&o->v.list) : o->v.string[0] != '\0';
}

// Makes P what a load of the file written for it gives: no options the
// file cannot hold, and the generated names of its anonymous sections (see
// adopt_load_anonymity for the rest).  NAMED_BY_POSITION: every section
// already has the name its position gives.
int adopt_load_names(uci_context *ctx, uci_package *p, bool named_by_position) {
    // Under UCI_FLAG_EXPORT_NAME every section keeps the name it has.
    bool keep_names = (ctx->flags & UCI_FLAG_EXPORT_NAME) != 0 || named_by_position;
    int counter = 0;
    uci_element *e;
    uci_foreach_element(&p->sections, e) {
        uci_section *s = uci_to_section(e);
        counter++;
        uci_element *oe, *tmp;
        uci_foreach_element_safe(&s->options, tmp, oe) {
            if (!representable(uci_to_option(oe)))
                option_free(uci_to_option(oe));
        }
        if (!s->anonymous || keep_names)
            continue;
        char name[anon_name_size];
        anonymous_name(name, counter, s->type);
        if (strcmp(name, e->name) != 0 && !element_rename(&s->e, name))
            return UCI_ERR_MEM;
    }
    p->n_section = counter;
    return UCI_OK;
}

// Under UCI_FLAG_EXPORT_NAME the file names every section, so a load of it
// gives no anonymous one.  Made once the file is in place (the written
// text is the same either way).
void adopt_load_anonymity(uci_context *ctx, uci_package *p) {
    if (!(ctx->flags & UCI_FLAG_EXPORT_NAME))
        return;
    uci_element *e;
    uci_foreach_element(&p->sections, e) uci_to_section(e)->anonymous = false;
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

// Writes CONTENT to a staged file and renames it over P's file, if that
// still is the file locked.  Before the rename, the commit record names
// the new file and the delta lines it holds, so that a kill before the
// delta file is emptied leaves them recognised as applied.
// A merged CONTENT takes the names a load of the new file gives before it
// is written; P itself (whose pending changes name the sections as they
// are) takes them once the file is in place (commit_package).
int write_file(uci_context *ctx, uci_package *p, uci_package *content, commit_files *files) {
    if (!(ctx->flags & UCI_FLAG_EXPORT_NAME) && generated_name_clash(content))
        return UCI_ERR_DUPLICATE;
    int rc = content == p
                 ? UCI_OK
                 : adopt_load_names(ctx, content, package_layout(content) == files->parsed_layout);
    if (rc != UCI_OK)
        return rc;
    if (!stage_file(&files->staged, files->target.dir, files->target.name))
        return errno_error(UCI_ERR_IO);
    if (!write_package_fd(ctx, files->staged.fd, content) ||
        fstat(files->staged.fd, &files->written) != 0 ||
        !identify_file(files->staged.fd, &files->written_id))
        return UCI_ERR_IO;
    commit_record record{files->record_dir, p->e.name};
    char why[64];
    rc = record_before_commit(&record, &files->current, &files->written_id, files->delta_fd,
                              files->delta_size, why, sizeof why);
    if (rc != UCI_OK) {
        if (why[0])
            note_error_reason(ctx, "commit record .%s.uci-commit beside %s: %s", p->e.name, p->path,
                              why);
        return rc;
    }
    bool recorded = files->delta_size > 0;
    if (!install_staged(&files->staged, files->target.name, &files->config)) {
        if (errno == ESTALE || errno == ENOENT)
            note_error_reason(ctx, "config file %s: replaced while locked", p->path);
        if (recorded)
            (void)record_forget(&record, &files->delta);
        return UCI_ERR_IO;
    }
    // The new file is in place: the commit has happened, and what follows
    // is cleanup, which the next writer finishes when it fails here.  The
    // delta file is emptied through a new file (commit_record.h, rule 5).
    if (recorded) {
        int emptied =
            drop_prefix(&record, files->savedir, p->e.name, files->delta_fd, files->delta_size);
        if (emptied >= 0) {
            files->delta_fd = emptied;
            remove_base_record(p, files->savedir);
            (void)record_forget(&record, &files->delta);
        }
    }
    sync_installed(&files->staged);
    return UCI_OK;
}

} // namespace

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
    // The file and the delta file are the ones loaded, and nothing was
    // saved since: the package in memory is what a merge would give,
    // without reading the file again.
    bool unchanged = merge && package_origin_of(p)->clean && files.as_loaded &&
                     is_origin_delta(p, files.delta_fd >= 0 ? &files.delta : nullptr);

    package_holder merged;
    follower f;
    int applied = 0;
    if (merge && !unchanged)
        rc = merge_changes(ctx, p, &files, &merged, &f, &applied);
    else
        applied = list_count(&p->delta) + (unchanged ? package_origin_of(p)->delta_changes : 0);
    uci_package *content = merged.held ? merged.held : p;
    // A merge that applies nothing (saved lines removing what is gone
    // included) writes nothing, and the delta file keeps its lines.
    bool write = rc == UCI_OK && (!merge || applied > 0);
    if (write)
        rc = write_file(ctx, p, content, &files);
    if (rc != UCI_OK)
        return rc;
    if (write && content == p)
        (void)adopt_load_names(ctx, p, false); // out of memory: the file is in place all the same
    if (write)
        adopt_load_anonymity(ctx, content);
    *changes = applied;
    // What the package now stands for.
    set_origin(content, write ? &files.written : &files.config,
               write ? files.written_id.hash : files.current.hash, true);
    delta_list_free(&p->delta);
    // Extra delta directories stay uncommitted overlays, as on a load; the
    // file is in place whatever happens to them in memory.
    if (merge)
        (void)replay_overlays(ctx, content);
    if (merged.held) {
        *package = merged.release();
        replace_package(ctx, p, *package);
    }
    return UCI_OK;
}

} // namespace engine
