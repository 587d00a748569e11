// Anonymous sections across loads and commits.  Their names are made from
// their position when a file is read, so after another writer's commit
// the name a caller saw can mean another section.  A package records the
// file it came from and what each anonymous section held there; a commit
// that finds another file follows each change to the section the caller
// saw, or refuses it.  And a new anonymous section whose generated name a
// section of the file already has gets a new name instead of merging.
#pragma once

#include <stdint.h>
#include <sys/stat.h>
#include <uci.h>

#include "tree.h"
#include "util/text_buffer.h"

namespace engine {

struct section_loan;

// Records FILE (the status of the file P was just read from or written to)
// as P's origin; what P's anonymous sections hold is taken later, by
// keep_origin_prints.
void set_origin(uci_package *p, const struct stat *file, bool clean);

// Takes what P's anonymous sections hold, if that is still to be done:
// called before anything changes P's tree, which until then is its origin
// file.  False when out of memory.
bool keep_origin_prints(uci_package *p);

// Is FILE the one P's origin names?
bool is_origin(uci_package *p, const struct stat *file);

// Notes DELTA as the delta file whose lines all applied to P at its load,
// CHANGES of them changing its tree.
void set_origin_delta(uci_package *p, const struct stat *delta, int changes);

// Is DELTA (NULL when there is none) what the delta file was at P's load:
// empty then and now, or the same file unchanged?
bool is_origin_delta(uci_package *p, const struct stat *delta);

// What a section holds, hashed: its type and its options, values and list
// entries in order.  Never 0, which stands for a named section.
uint64_t section_fingerprint(uci_section *s);

// The counter of a name that a load could generate ("cfg", the counter in
// at least two hex digits, four hex digits of hash), or 0.
int generated_counter(const char *name);
// generated_counter of the name of a section marked at its origin (tree.h),
// which passed it when marked and has not changed since: not checked again.
uint32_t marked_counter(const char *name);

// What a replay keeps from one line to the next.
struct replay_notes {
    int failed = 0;       // lines that parse but do not change what they should
    bool refused = false; // a line names an anonymous section that moved away
    // "OLD\0NEW\0" pairs: the section a line's name now stands for.
    text_buffer renamed;
    // Set by follow_origin: the anonymous sections of ORIGIN and of the
    // file now, by position.
    const package_origin *origin = nullptr;
    uint32_t now_count = 0;
    uint64_t *now_fingerprints = nullptr;
    char (*now_names)[anon_name_size] = nullptr;

    ~replay_notes();
};

// Prepares N to follow changes that P (whose origin is another file) made
// to anonymous sections into CURRENT, just read from the file now with
// sections of P lent through LOAN.  False when out of memory.
bool follow_origin(replay_notes *n, uci_package *p, uci_package *current, const section_loan *loan);

// The section a delta line of command CMD (VALUE its value) on SECTION
// means in P: SECTION itself, another name (in *out), or none (N->refused
// set).  False when out of memory.
bool resolve_section(uci_package *p, replay_notes *n, uci_command cmd, const char *section,
                     const char *value, const char **out);

} // namespace engine
