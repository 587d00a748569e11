// Anonymous sections across loads and commits.  Their names are made from
// their position when a file is read, so after another writer's commit the
// name a change was made under can mean another section.  Each change is
// therefore made against a version of the file (a "base"): the file's
// content hash, what every anonymous section held there, and for each
// name the change uses, the section it meant.  A replay follows the change
// to that section in the file as it is now, or refuses it.
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <uci.h>

#include "tree.h"
#include "util/hash.h"
#include "util/text_buffer.h"

namespace engine {

// ---- content and fingerprints ---------------------------------------------

// What a section holds, hashed: its content as text (below).  Never 0,
// which stands for no anonymous section.  False when out of memory.
bool section_fingerprint(uci_section *s, uint64_t *out);
uint64_t text_fingerprint(const char *text, size_t len);

// The same as text (type, then each option's kind, name and values),
// appended to OUT; and whether a section holds what such a text says.
// Comparing a section with a text stops at the first difference, which
// is cheaper than hashing it.
bool append_content(text_buffer *out, uci_section *s);
bool holds(uci_section *s, const char *text, size_t len);

// ---- a package's origin ---------------------------------------------------

// Records FILE (the status of the file P was just read from or written to,
// CONTENT the hash of its bytes, util/content_hash.h) as P's origin: its anonymous sections are
// numbered by position, and nothing they held is kept yet.
void set_origin(uci_package *p, const struct stat *file, uint64_t content, bool clean);

// Keeps what S held in its package's file, if it was read from there and
// that is not kept yet: called before anything changes S.  False when out
// of memory.
bool keep_loaded_print(uci_section *s);

// Is FILE the one P's origin names (by inode, size and time)?
bool is_origin(uci_package *p, const struct stat *file);

// Notes DELTA as the delta file whose lines all applied to P at its load,
// CHANGES of them changing its tree.
void set_origin_delta(uci_package *p, const struct stat *delta, int changes);

// Is DELTA (NULL when there is none) what the delta file was at P's load:
// empty then and now, or the same file unchanged?
bool is_origin_delta(uci_package *p, const struct stat *delta);

// ---- bases ----------------------------------------------------------------

// A name a run of changes uses for an anonymous section of its base.
struct base_ref {
    char name[anon_name_size];
    // A named section of the base, retyped: a retype of it once it is gone
    // must not create it anew.  Nothing below is set then.
    bool named;
    uint32_t position; // in the base, from 1
    uint64_t print;    // what it held there
    // The same as text in the base's texts (text_len 0: only the print is
    // known, as for a base read from a record).
    uint32_t text_at, text_len;
    bool retired; // an ADD of this name was replayed: it means that one now
};

// What a run of changes was made against.  Invariants:
//  1. known false: nothing is known (lines no engine wrote); names are
//     taken as the file now gives them.
//  2. prints lists, sorted, what every anonymous section of the base held
//     (repeats included), once prints_made; refs the names used, each
//     once, whose print is among prints.
//  3. package, when set, is the package whose origin the base is: what its
//     file held is read from it (prints made when first needed).
struct line_base {
    bool known = false;
    uint64_t content = 0;
    uint64_t writer = 0; // the load that made the changes (package_origin)
    bool prints_made = false;
    uint64_t *prints = nullptr;
    uint32_t print_count = 0;
    base_ref *refs = nullptr;
    uint32_t ref_count = 0;
    uci_package *package = nullptr;
    text_buffer texts;

    line_base() = default;
    line_base(const line_base &) = delete;
    line_base &operator=(const line_base &) = delete;
    ~line_base();
};

// The base of the changes DELTAS (a list of uci_delta) that P made: P's
// origin, with a ref for each name they use that is an anonymous section
// of P's file, and for each named section of the file they retype.
// WITH_PRINTS makes the prints now (to be written down); otherwise the
// base reads P when it needs them.  False when out of memory.
bool package_base(uci_package *p, uci_list *deltas, bool with_prints, line_base *out);

// ---- following ------------------------------------------------------------

// What a replay keeps from one line to the next, and what it found.
struct follower {
    uci_package *target = nullptr; // the package changes are replayed onto
    // The anonymous sections of TARGET's file by position (print 0 for
    // the others), taken when first needed; sorted, when that is needed.
    bool now_made = false;
    uint64_t *now = nullptr;
    uint32_t now_count = 0;
    uint64_t *now_sorted = nullptr;
    uint32_t now_sorted_count = 0;
    // Sections added under a name taken, renamed, per writer (origin.cpp).
    text_buffer renamed;
    int refused = 0;           // changes that cannot be placed
    text_buffer first_refused; // the first of them, as a delta line

    follower() = default;
    follower(const follower &) = delete;
    follower &operator=(const follower &) = delete;
    ~follower();
};

// gone_named: a retype of a named section that is gone (dropped when
// pending, refused when saved, as other changes to a named section gone).
enum class placement { apply, drop, refuse, gone_named };

// Where a change (command CMD on SECTION and OPTION, VALUE its value, made
// against BASE, which may be NULL for "unknown") goes in F's target: *OUT
// is the name to apply it under.  A removal of a section that is gone is
// dropped; any other change whose section cannot be told is refused.
// False when out of memory.
bool place_change(follower *f, line_base *base, uci_command cmd, const char *section,
                  const char *option, const char *value, const char **out, placement *where);

} // namespace engine
