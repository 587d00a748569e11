// The base record: a small file beside a package's config file, one per
// save directory (see delta_base.cpp for its name),
// naming for each run of lines a save appended (a segment: its place in the
// delta file and the hash of its bytes) the base those lines were made
// against (origin.h).  It is read and written only under the delta file's
// lock.  A segment whose bytes are no longer there as recorded is ignored:
// its lines, like lines no engine wrote, are taken by the names the file
// now gives.
#pragma once

#include <stddef.h>
#include <sys/types.h>

#include <uci.h>

#include "origin.h"

namespace engine {

struct base_segment {
    off_t start = 0;
    off_t length = 0;
    uint64_t bytes = 0; // hash of the segment's bytes
    line_base base;
};

// The segments of a delta file.  Invariants:
//  1. segments holds count segments, in file order, none overlapping the
//     next, none starting before the file. [a: add_base_segment]
//  2. each one's bytes were checked against the delta file read (or were
//     just written there).
//  3. each segment owns its base's prints and refs (moved in from the
//     base it was made with), freed with the record.
struct base_record {
    base_segment *segments = nullptr;
    size_t count = 0;

    base_record() = default;
    base_record(const base_record &) = delete;
    base_record &operator=(const base_record &) = delete;
    ~base_record();
};

// Reads the record of P's lines in the save directory SAVEDIR and keeps the segments that
// match DATA, the delta file's bytes from offset FROM (SIZE of them).  A
// missing, untrusted or unreadable record gives no segment.  False when out
// of memory.
bool read_base_record(const uci_package *p, int savedir, const char *data, off_t from, off_t size,
                      base_record *out);

// Adds a segment of LENGTH bytes at START, hashing to BYTES, made against
// BASE (whose contents move into the record).  False when out of memory.
bool add_base_segment(base_record *r, off_t start, off_t length, uint64_t bytes, line_base *base);

// Replaces that record by R (none left when R is empty).  False with errno
// set.
bool write_base_record(const uci_package *p, int savedir, const base_record *r);

// Removes that record, if any.
void remove_base_record(const uci_package *p, int savedir);

// Reads the whole of FD (SIZE bytes from FROM) into a malloc'd buffer.
// NULL when out of memory or on a short read (errno set).
char *read_range(int fd, off_t from, off_t size);

} // namespace engine
