// Saving: a package's pending changes appended to its delta file, and the
// delta file rewritten without the lines of a section or option.
#include "delta_save.h"

#include <fcntl.h>
#include <stdio.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commit_record.h"
#include "delta_base.h"
#include "delta_file.h"
#include "delta_line.h"
#include "error.h"
#include "generated_name.h"
#include "origin.h"
#include "parser.h"
#include "tree.h"
#include "util/fd_io.h"
#include "util/file_lock.h"
#include "util/holders.h"
#include "util/paths.h"
#include "util/text_buffer.h"

namespace engine {
namespace {

bool matches(const delta_line *d, const char *section, const char *option) {
    if (!section)
        return true;
    if (strcmp(d->section, section) != 0)
        return false;
    return !option || (d->option && strcmp(d->option, option) == 0);
}

// Appends to KEPT the lines read through PC that do not match SECTION and
// OPTION (see filter_delta_file).
int keep_other_lines(uci_parse_context *pc, const char *package, const char *section,
                     const char *option, text_buffer *kept) {
    for (;;) {
        delta_line d;
        line_status st = read_delta_line(pc, package, &d);
        if (st == line_status::end)
            return UCI_OK;
        if (st == line_status::out_of_memory)
            return UCI_ERR_MEM;
        if (st == line_status::parsed && !matches(&d, section, option) &&
            !append_delta_line(kept, package, d.cmd, d.section, d.option, d.value))
            return UCI_ERR_MEM;
    }
}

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

// Writes the lines kept (a text_buffer at ARG) to the new delta file OUT.
bool write_kept(int, int out, const void *arg) {
    const text_buffer *kept = (const text_buffer *)arg;
    return write_fully(out, kept->data, kept->size);
}

} // namespace

// Appends to KEPT the lines of the LEN bytes at DATA that do not match
// SECTION and OPTION.
int filter_chunk(uci_context *ctx, uci_package *p, const char *data, off_t len, const char *section,
                 const char *option, text_buffer *kept) {
    if (len <= 0)
        return UCI_OK;
    file_holder in(fmemopen(const_cast<char *>(data), (size_t)len, "r"));
    if (!in.file)
        return UCI_ERR_MEM;
    uci_parse_context *pc = parser_attach(ctx, in.file);
    if (!pc)
        return UCI_ERR_MEM;
    int rc = keep_other_lines(pc, p->e.name, section, option, kept);
    parser_release(ctx);
    return rc;
}

int filter_delta_file(uci_context *ctx, uci_package *p, const char *section, const char *option) {
    fd_holder fd, dir;
    {
        int rc = open_savedir(ctx, false, &dir.fd);
        if (rc == UCI_OK && dir.fd >= 0)
            rc = open_delta_for_write(ctx, p, dir.fd, 0, 0, nullptr, &fd.fd);
        if (fd.fd < 0)
            return rc;
    }
    struct stat st;
    if (fstat(fd.fd, &st) != 0)
        return UCI_ERR_IO;
    heap_holder<char> data(read_range(fd.fd, 0, st.st_size));
    if (!data.held)
        return errno_error(UCI_ERR_IO);
    // Each run of lines keeps the base it was made against.
    base_record record, kept_record;
    if (!read_base_record(p, dir.fd, data.held, 0, st.st_size, &record))
        return UCI_ERR_MEM;
    text_buffer kept;
    off_t at = 0;
    int rc = UCI_OK;
    for (size_t i = 0; i < record.count && rc == UCI_OK; i++) {
        base_segment &s = record.segments[i];
        rc = filter_chunk(ctx, p, data.held + at, s.start - at, section, option, &kept);
        size_t start = kept.size;
        if (rc == UCI_OK)
            rc = filter_chunk(ctx, p, data.held + s.start, s.length, section, option, &kept);
        if (rc == UCI_OK && kept.size > start &&
            !add_base_segment(&kept_record, (off_t)start, (off_t)(kept.size - start),
                              hash_bytes(fnv64_offset, kept.data + start, kept.size - start),
                              &s.base))
            rc = UCI_ERR_MEM;
        at = s.start + s.length;
    }
    if (rc == UCI_OK)
        rc = filter_chunk(ctx, p, data.held + at, st.st_size - at, section, option, &kept);
    if (rc != UCI_OK)
        return rc;
    // The lines kept replace the file's at once: emptied by one call, or
    // written to a new file renamed over it.  The base record follows: a
    // kill between the two leaves the old record, whose segments still
    // count where their bytes are found in the new file.
    if (!kept.size) {
        if (ftruncate(fd.fd, 0) != 0)
            return UCI_ERR_IO;
    } else {
        fd_holder config_dir(open_config_directory(p));
        commit_record commits{config_dir.fd, p->e.name};
        int replaced = replace_delta_file(config_dir.fd >= 0 ? &commits : nullptr, dir.fd,
                                          p->e.name, fd.fd, write_kept, &kept);
        if (replaced < 0)
            return UCI_ERR_IO;
        fd.release(); // replace_delta_file closed it when it replaced it
        fd.fd = replaced;
    }
    if (!write_base_record(p, dir.fd, &kept_record))
        rc = errno_error(UCI_ERR_IO);
    if (close(fd.release()) != 0 && rc == UCI_OK)
        rc = UCI_ERR_IO;
    return rc;
}

// Does a change of DELTAS name a section by a generated name?
bool names_generated(uci_list *deltas) {
    uci_element *e;
    uci_foreach_element(deltas, e) {
        const char *section = uci_to_delta(e)->section;
        if (section && generated_counter(section))
            return true;
    }
    return false;
}

// Notes in the base record that the LINES about to be appended at SIZE to
// the delta file FD were made against P's origin.  The record comes first:
// a segment whose lines never made it is ignored.
int note_base(int dir, int fd, off_t size, uci_package *p, const text_buffer *lines) {
    line_base base;
    if (!package_base(p, &p->delta, true, &base))
        return UCI_ERR_MEM;
    // Lines that name no anonymous section (of the file, or added), and
    // retype none of the file's named ones, mean the same in any version
    // of it and whoever made them.
    if (!base.ref_count && !names_generated(&p->delta))
        return UCI_OK;
    heap_holder<char> data(read_range(fd, 0, size));
    if (!data.held)
        return errno_error(UCI_ERR_IO);
    base_record record;
    if (!read_base_record(p, dir, data.held, 0, size, &record) ||
        !add_base_segment(&record, size, (off_t)lines->size,
                          hash_bytes(fnv64_offset, lines->data, lines->size), &base))
        return UCI_ERR_MEM;
    if (!write_base_record(p, dir, &record))
        return errno_error(UCI_ERR_IO);
    return UCI_OK;
}

int save_pending(uci_context *ctx, uci_package *p) {
    if (uci_list_empty(&p->delta))
        return UCI_OK;
    text_buffer lines;
    uci_element *e;
    uci_foreach_element(&p->delta, e) {
        uci_delta *d = uci_to_delta(e);
        if (!append_delta_line(&lines, p->e.name, d->cmd, d->section, d->e.name, d->value))
            return UCI_ERR_MEM;
    }
    if (is_config_file(ctx, p, ctx->savedir))
        return UCI_ERR_IO;
    fd_holder dir;
    int rc = open_savedir(ctx, true, &dir.fd);
    if (rc != UCI_OK)
        return rc;
    heap_holder<char> path(join_path(ctx->savedir, p->e.name));
    if (!path.held)
        return UCI_ERR_MEM;
    // Once the lines are written, a close that fails (in the holder) cannot
    // take them back, so it must not report them unsaved.
    fd_holder fd;
    rc = open_delta_for_write(ctx, p, dir.fd, O_APPEND | O_CREAT,
                              creation_mode(ctx->confdir, path.held), nullptr, &fd.fd);
    if (rc != UCI_OK)
        return rc;
    off_t size = 0;
    if (fd.fd < 0 || !end_at_line_boundary(fd.fd, &size))
        return UCI_ERR_IO;
    // Without a record (its directory not writable here), the lines are
    // taken as made against the file as it is when they are read.
    if (package_origin_of(p)->known) {
        rc = note_base(dir.fd, fd.fd, size, p, &lines);
        if (rc == UCI_ERR_MEM)
            return rc;
    }
    if (!write_fully(fd.fd, lines.data, lines.size)) {
        // Leave the file as it was: a partial line would hide the next
        // save's first line.
        (void)ftruncate(fd.fd, size);
        return UCI_ERR_IO;
    }
    delta_list_free(&p->delta);
    // The tree now holds changes only the delta file keeps, which a revert
    // elsewhere can take back: a commit must read them again.
    package_origin_of(p)->clean = false;
    return UCI_OK;
}

} // namespace engine
