#include "commit_record.h"

#include <assert.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <limits.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include <uci.h>

#include "util/content_hash.h"
#include "util/fd_io.h"
#include "util/file_lock.h"
#include "util/holders.h"
#include "util/paths.h"

namespace engine {
namespace {

// One line of the record.
struct entry {
    uint64_t delta_dev, delta_ino, delta_size, delta_hash; // the applied lines
    uint64_t dev, ino, size, hash;                         // the config file they went into
    unsigned confirmed; // 1 once a later commit saw that file in place
};

constexpr char entry_format[] = "%" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNx64 " %" SCNu64
                                " %" SCNu64 " %" SCNu64 " %" SCNx64 " %u\n";
constexpr char write_format[] = "%" PRIu64 " %" PRIu64 " %" PRIu64 " %" PRIx64 " %" PRIu64
                                " %" PRIu64 " %" PRIu64 " %" PRIx64 " %u\n";
// Entries remain only after kills: a handful at most.  Beyond this the
// oldest go.
constexpr int max_entries = 32;
// The longest line: eight 64-bit numbers (20 digits at most) and a flag
// (one digit), with their separators and the newline.
constexpr size_t entry_text_max = 8 * 21 + 2 + 1;

struct entries {
    entry at[max_entries];
    int count = 0;
};

// The record's name in its directory, in OUT (NAME_MAX + 1 bytes); false
// when the package name is too long for one.
bool record_file_name(const commit_record *r, char *out, size_t size) {
    int n = snprintf(out, size, ".%s.uci-commit", r->package);
    return n > 0 && (size_t)n < size;
}

// Parses the record open as FD into *OUT.  Lines cut short or unreadable
// describe nothing.
void read_entries(int fd, entries *out) {
    char text[max_entries * entry_text_max];
    ssize_t n = pread(fd, text, sizeof text - 1, 0);
    out->count = 0;
    if (n <= 0)
        return;
    text[n] = '\0';
    for (char *line = text; *line && out->count < max_entries;) {
        char *end = strchr(line, '\n');
        if (!end)
            break;
        entry e;
        if (sscanf(line, entry_format, &e.delta_dev, &e.delta_ino, &e.delta_size, &e.delta_hash,
                   &e.dev, &e.ino, &e.size, &e.hash, &e.confirmed) == 9) {
            e.confirmed = e.confirmed != 0;
            out->at[out->count++] = e;
        }
        line = end + 1;
    }
}

bool names(const entry &e, const file_identity *f) {
    return e.dev == (uint64_t)f->dev && e.ino == (uint64_t)f->ino && e.size == (uint64_t)f->size &&
           e.hash == f->hash;
}

bool of_delta(const entry &e, const struct stat *delta) {
    return e.delta_dev == (uint64_t)delta->st_dev && e.delta_ino == (uint64_t)delta->st_ino;
}

// How many entries of E name the delta file DELTA (rule 4: one at most).
int entries_of(const entries &e, const struct stat *delta) {
    int n = 0;
    for (int i = 0; i < e.count; i++)
        n += of_delta(e.at[i], delta);
    return n;
}

// Opens the record for reading (no lock).  -1 when there is none or it is
// not trusted.
int open_for_reading(const commit_record *r) {
    char name[NAME_MAX + 1];
    if (!record_file_name(r, name, sizeof name))
        return -1;
    fd_holder fd(openat(r->dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    char why[64];
    if (fd.fd < 0 || fstat(fd.fd, &st) != 0 || untrusted_reason(&st, why, sizeof why))
        return -1;
    return fd.release();
}

// Writes E as the whole record through a temporary file renamed over it
// (or removes it when E is empty); the caller holds the record's lock, or
// knows there is none.
bool replace_record(const commit_record *r, const entries &e) {
    char name[NAME_MAX + 1], temp[NAME_MAX + 1];
    if (!record_file_name(r, name, sizeof name) ||
        snprintf(temp, sizeof temp, "%s-new", name) >= (int)sizeof temp) {
        errno = ENAMETOOLONG;
        return false;
    }
    if (e.count == 0)
        return unlinkat(r->dir, name, 0) == 0 || errno == ENOENT;
    char text[max_entries * entry_text_max];
    size_t len = 0;
    for (int i = 0; i < e.count; i++) {
        const entry &x = e.at[i];
        int n = snprintf(text + len, sizeof text - len, write_format, x.delta_dev, x.delta_ino,
                         x.delta_size, x.delta_hash, x.dev, x.ino, x.size, x.hash, x.confirmed);
        assert(n > 0 && (size_t)n < sizeof text - len); // entry_text_max bounds a line
        len += (size_t)n;
    }
    (void)unlinkat(r->dir, temp, 0);
    fd_holder fd(openat(r->dir, temp, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    bool ok = fd.fd >= 0 && write_fully(fd.fd, text, len) && fsync(fd.fd) == 0 &&
              close(fd.release()) == 0 && renameat(r->dir, temp, r->dir, name) == 0;
    if (!ok) {
        int saved = errno;
        (void)unlinkat(r->dir, temp, 0);
        errno = saved;
    }
    return ok;
}

// Opens and locks the record for a rewrite: *fd -1 when there is none.
// UCI_ERR_IO with WHY set when it is not trusted.
int open_for_rewrite(const commit_record *r, int *fd, char *why, size_t why_size) {
    *fd = -1;
    why[0] = '\0';
    char name[NAME_MAX + 1];
    if (!record_file_name(r, name, sizeof name))
        return UCI_OK; // no record can exist
    struct stat st;
    int held = open_locked_at(r->dir, name, O_RDWR | O_NOFOLLOW, 0, LOCK_EX, &st);
    if (held < 0)
        return errno == ENOENT ? UCI_OK : UCI_ERR_IO;
    if (untrusted_reason(&st, why, why_size)) {
        close(held);
        return UCI_ERR_IO;
    }
    *fd = held;
    return UCI_OK;
}

} // namespace

bool identify_file(int fd, file_identity *out) {
    struct stat st;
    if (fstat(fd, &st) != 0 || !content_hash_fd(fd, st.st_size, &out->hash))
        return false;
    out->dev = st.st_dev;
    out->ino = st.st_ino;
    out->size = st.st_size;
    return true;
}

const char *untrusted_reason(const struct stat *st, char *why, size_t why_size) {
    if (st->st_uid != geteuid() && st->st_uid != 0) {
        snprintf(why, why_size, "owned by uid %u", (unsigned)st->st_uid);
        return why;
    }
    if (st->st_mode & (S_IWGRP | S_IWOTH)) {
        snprintf(why, why_size, "writable by others");
        return why;
    }
    return nullptr;
}

off_t applied_prefix(const commit_record *record, int delta_fd, const file_identity *config,
                     const char *config_path, bool *named) {
    bool found = false;
    if (!named)
        named = &found;
    *named = false;
    fd_holder fd(open_for_reading(record));
    struct stat delta;
    if (fd.fd < 0 || fstat(delta_fd, &delta) != 0)
        return 0;
    entries e;
    read_entries(fd.fd, &e);
    file_identity now;
    for (int i = e.count - 1; i >= 0; i--) {
        const entry &x = e.at[i];
        if (!of_delta(x, &delta))
            continue;
        if (!x.confirmed && !config) {
            fd_holder file(open(config_path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
            if (file.fd < 0 || !identify_file(file.fd, &now)) {
                *named = false; // not weighed: left for a writer that can
                return 0;
            }
            config = &now;
        }
        *named = true;
        uint64_t hash;
        if ((x.confirmed || names(x, config)) && (uint64_t)delta.st_size >= x.delta_size &&
            content_hash_fd(delta_fd, (off_t)x.delta_size, &hash) && hash == x.delta_hash)
            return (off_t)x.delta_size;
    }
    return 0;
}

int record_before_commit(const commit_record *record, const file_identity *current,
                         const file_identity *new_file, int delta_fd, off_t delta_size, char *why,
                         size_t why_size) {
    fd_holder lock;
    int rc = open_for_rewrite(record, &lock.fd, why, why_size);
    if (rc != UCI_OK)
        return rc;
    struct stat delta {};
    if (delta_fd >= 0 && fstat(delta_fd, &delta) != 0)
        return UCI_ERR_IO;
    entries kept;
    if (lock.fd >= 0) {
        entries old;
        read_entries(lock.fd, &old);
        for (int i = 0; i < old.count; i++) {
            entry x = old.at[i];
            if (delta_fd >= 0 && of_delta(x, &delta))
                continue;
            if (!x.confirmed && !names(x, current))
                continue; // its commit never got its file in place
            x.confirmed = 1;
            kept.at[kept.count++] = x;
        }
    } else if (delta_size == 0) {
        return UCI_OK; // nothing to record
    }
    if (delta_size > 0) {
        entry x{};
        x.delta_dev = (uint64_t)delta.st_dev;
        x.delta_ino = (uint64_t)delta.st_ino;
        x.delta_size = (uint64_t)delta_size;
        if (!content_hash_fd(delta_fd, delta_size, &x.delta_hash))
            return UCI_ERR_IO;
        x.dev = (uint64_t)new_file->dev;
        x.ino = (uint64_t)new_file->ino;
        x.size = (uint64_t)new_file->size;
        x.hash = new_file->hash;
        if (kept.count == max_entries) {
            memmove(kept.at, kept.at + 1, sizeof(entry) * (max_entries - 1));
            kept.count--;
        }
        kept.at[kept.count++] = x;
    }
    assert(delta_fd < 0 || entries_of(kept, &delta) == (delta_size > 0));
    return replace_record(record, kept) ? UCI_OK : UCI_ERR_IO;
}

bool record_forget(const commit_record *record, const struct stat *delta) {
    // The entries are looked at first: a writer that may not write the
    // record, or one not trusted (which counts for nothing), can still
    // replace its delta file when no entry names the file.
    char name[NAME_MAX + 1], why[64];
    if (!record_file_name(record, name, sizeof name))
        return true; // no record can exist
    {
        fd_holder fd(openat(record->dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (fd.fd < 0)
            return errno == ENOENT;
        struct stat st;
        if (fstat(fd.fd, &st) != 0)
            return false;
        if (untrusted_reason(&st, why, sizeof why))
            return true;
        entries e;
        read_entries(fd.fd, &e);
        if (!entries_of(e, delta))
            return true;
    }
    fd_holder lock;
    if (open_for_rewrite(record, &lock.fd, why, sizeof why) != UCI_OK || lock.fd < 0)
        return lock.fd < 0 && !why[0];
    entries e;
    read_entries(lock.fd, &e);
    int kept = 0;
    for (int i = 0; i < e.count; i++) {
        if (!of_delta(e.at[i], delta))
            e.at[kept++] = e.at[i];
    }
    if (kept == e.count)
        return true;
    e.count = kept;
    return replace_record(record, e);
}

int replace_delta_file(const commit_record *record, int dir, const char *name, int fd,
                       bool (*fill)(int fd, int out, const void *arg), const void *arg) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    // A kill leaves the one file or the other.  On the stack: a commit
    // empties its delta file this way, once the new config file is in
    // place, where nothing may fail for want of memory.
    char temp[NAME_MAX + 1];
    if (snprintf(temp, sizeof temp, ".%s.new", name) >= (int)sizeof temp) {
        errno = ENAMETOOLONG;
        return -1;
    }
    // Left by a writer killed here: under the delta file's lock, nobody
    // else is writing it now.
    unlinkat(dir, temp, 0);
    fd_holder out(
        openat(dir, temp, O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    bool ok = out.fd >= 0 && lock_file(out.fd, LOCK_EX) && fill(fd, out.fd, arg);
    if (ok && fchown(out.fd, st.st_uid, st.st_gid) != 0 && errno != EPERM)
        ok = false;
    struct stat made;
    ok = ok && fchmod(out.fd, st.st_mode & 07777) == 0 && fsync(out.fd) == 0 &&
         fstat(out.fd, &made) == 0;
    assert(!ok || !same_inode(&made, &st)); // the old file is still open
    // Rule 5: entries left naming a dead file with the new one's number.
    ok = ok && (!record || record_forget(record, &made)) && renameat(dir, temp, dir, name) == 0;
    if (!ok) {
        int saved = errno;
        if (out.fd >= 0)
            unlinkat(dir, temp, 0);
        errno = saved;
        return -1;
    }
    close(fd);
    return out.release();
}

namespace {

// What drop_prefix keeps: the bytes of the delta file from FROM to SIZE.
struct file_rest {
    off_t from, size;
};

bool copy_rest(int fd, int out, const void *arg) {
    const file_rest *rest = (const file_rest *)arg;
    char buf[4096];
    for (off_t at = rest->from; at < rest->size;) {
        ssize_t got = pread(fd, buf, sizeof buf, at);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0 || !write_fully(out, buf, (size_t)got))
            return false;
        at += got;
    }
    return true;
}

} // namespace

int drop_prefix(const commit_record *record, int dir, const char *name, int fd, off_t n) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    file_rest rest{n, st.st_size};
    return replace_delta_file(record, dir, name, fd, copy_rest, &rest);
}

} // namespace engine
