/*
 * Ties a prefix of a delta file to the config file that already contains it, so that an
 * interrupted commit is not replayed twice. write_record stores the new file's stat fields with
 * the length and hash of the merged delta bytes. applied_prefix later checks such a record against
 * the files as they are and gives the number of bytes to skip, which drop_prefix can cut off. The
 * record has to be on disk before the new config file is renamed into place.
 */
#include "commit_record.h"

#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/file.h>
#include <unistd.h>

#include "util/fd_io.h"
#include "util/file_lock.h"
#include "util/holders.h"

namespace engine {
namespace {

struct record {
    uint64_t dev, ino, size, mtime_sec, mtime_nsec; // the config file
    uint64_t delta_size, delta_hash;                // the applied delta lines
};

// FNV-1a of the first LEN bytes of FD; false when they cannot all be read.
bool hash_prefix(int fd, off_t len, uint64_t *hash) {
    // Reads with pread, so the descriptor's file offset does not move.
    uint64_t h = 14695981039346656037ull;
    char buf[4096];
    for (off_t at = 0; at < len;) {
        size_t want = len - at < (off_t)sizeof buf ? (size_t)(len - at) : sizeof buf;
        ssize_t n = pread(fd, buf, want, at);
        if (n < 0 && errno == EINTR)
            continue;
        // End of file before LEN bytes counts as failure: a shorter file cannot hold the recorded
        // prefix.
        if (n <= 0)
            return false;
        for (ssize_t i = 0; i < n; i++)
            h = (h ^ (unsigned char)buf[i]) * 1099511628211ull;
        at += n;
    }
    *hash = h;
    return true;
}

// A rename keeps all of these fields, so values taken from the staged file still match once it is
// the config file. The change time is left out, as a rename may alter it.
void describe(record *r, const struct stat *config) {
    r->dev = (uint64_t)config->st_dev;
    r->ino = (uint64_t)config->st_ino;
    r->size = (uint64_t)config->st_size;
    r->mtime_sec = (uint64_t)config->st_mtim.tv_sec;
    r->mtime_nsec = (uint64_t)config->st_mtim.tv_nsec;
}

constexpr char record_format[] =
    "%" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNu64 " %" SCNx64 "\n";

} // namespace

// OUT needs strlen(package) + 9 bytes: the dot, the name, and ".commit" with its terminator.
// "network" gives ".network.commit", 16 bytes.
void record_name(char *out, const char *package) {
    out[0] = '.';
    size_t len = strlen(package);
    memcpy(out + 1, package, len);
    memcpy(out + 1 + len, ".commit", sizeof ".commit");
}

// Returns 0, meaning nothing is known to be applied, for an unreadable, incomplete or mismatched
// record.
off_t applied_prefix(int record_fd, const struct stat *config, int delta_fd) {
    char text[256];
    ssize_t n = pread(record_fd, text, sizeof text - 1, 0);
    if (n <= 0)
        return 0;
    text[n] = '\0';
    record r, now;
    // A record cut short by a kill was written before any rename: it
    // describes nothing that happened.
    if (sscanf(text, record_format, &r.dev, &r.ino, &r.size, &r.mtime_sec, &r.mtime_nsec,
               &r.delta_size, &r.delta_hash) != 7 ||
        text[n - 1] != '\n')
        return 0;
    describe(&now, config);
    struct stat delta;
    uint64_t hash;
    // The delta file may have grown since: with 120 bytes recorded and 200 present, a matching
    // hash of the first 120 returns 120 and the last 80 stay pending.
    if (r.dev != now.dev || r.ino != now.ino || r.size != now.size ||
        r.mtime_sec != now.mtime_sec || r.mtime_nsec != now.mtime_nsec ||
        fstat(delta_fd, &delta) != 0 || (uint64_t)delta.st_size < r.delta_size ||
        !hash_prefix(delta_fd, (off_t)r.delta_size, &hash) || hash != r.delta_hash)
        return 0;
    return (off_t)r.delta_size;
}

bool write_record(int dir, const char *name, const struct stat *new_config, int delta_fd,
                  off_t delta_size) {
    record r;
    describe(&r, new_config);
    r.delta_size = (uint64_t)delta_size;
    if (!hash_prefix(delta_fd, delta_size, &r.delta_hash))
        return false;
    char text[256];
    int len = snprintf(text, sizeof text, record_format, r.dev, r.ino, r.size, r.mtime_sec,
                       r.mtime_nsec, r.delta_size, r.delta_hash);
    fd_holder fd(openat(dir, name, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.fd < 0)
        return false;
    // The descriptor is released into close so that a close error counts and the holder does not
    // close it again.
    bool ok =
        write_fully(fd.fd, text, (size_t)len) && fsync(fd.fd) == 0 && close(fd.release()) == 0;
    if (!ok) {
        // unlinkat may overwrite errno, which the caller inspects to tell ENOMEM from an I/O
        // error.
        int saved = errno;
        unlinkat(dir, name, 0);
        errno = saved;
    }
    return ok;
}

// Returns the descriptor to use from now on, either FD or a new one that replaces it. On -1, FD is
// still open and remains the caller's.
int drop_prefix(int dir, const char *name, int fd, off_t n) {
    struct stat st;
    if (fstat(fd, &st) != 0)
        return -1;
    if (n >= st.st_size)
        return ftruncate(fd, 0) == 0 ? fd : -1;
    // Lines follow that are not applied: the rest goes to a new file that
    // replaces the delta file, so that a kill leaves the one or the other.
    size_t len = strlen(name);
    heap_holder<char> temp((char *)malloc(len + sizeof ".new" + 1));
    if (!temp.block)
        return -1;
    temp.block[0] = '.';
    memcpy(temp.block + 1, name, len);
    memcpy(temp.block + 1 + len, ".new", sizeof ".new");
    // Clears a leftover of a killed run, which would make O_EXCL fail.
    unlinkat(dir, temp.block, 0);
    fd_holder out(openat(dir, temp.block,
                         O_RDWR | O_APPEND | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    // Locked before the rename, so whoever opens the new file by its name finds it locked already.
    bool ok = out.fd >= 0 && lock_file(out.fd, LOCK_EX);
    char buf[4096];
    for (off_t at = n; ok && at < st.st_size;) {
        ssize_t got = pread(fd, buf, sizeof buf, at);
        if (got < 0 && errno == EINTR)
            continue;
        ok = got > 0 && write_fully(out.fd, buf, (size_t)got);
        at += got;
    }
    // A process without the privilege to change ownership gets EPERM and carries on with its own.
    // The mode is set afterwards because fchown may clear mode bits.
    if (ok && fchown(out.fd, st.st_uid, st.st_gid) != 0 && errno != EPERM)
        ok = false;
    ok = ok && fchmod(out.fd, st.st_mode & 07777) == 0 && fsync(out.fd) == 0 &&
         renameat(dir, temp.block, dir, name) == 0;
    if (!ok) {
        int saved = errno;
        if (out.fd >= 0)
            unlinkat(dir, temp.block, 0);
        errno = saved;
        return -1;
    }
    // Closed last, so the old file stays open until its replacement is in place.
    close(fd);
    return out.release();
}

} // namespace engine
