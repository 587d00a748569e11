// Records of the tree: packages, sections, options, list entries and
// deltas.  Allocation, linking, renaming, moving and freeing, with the name
// indexes kept in step.
//
// Layout: each record is one heap block, its structs zeroed, with its
// inline text right after the public struct, where uci_dataptr() points: a section's name and
// type, an option's name and string, a list entry's text, a delta's section
// and value.  A renamed section or option gets a separate copy of its new
// name; package names and delta option names are separate copies too.
// Packages and sections carry their name index in a private header placed
// just BEFORE the public struct in the same block.
//
// Functions returning a pointer return NULL only when out of memory, and
// then leave the tree as it was.  None of them touches ctx->err.
#pragma once

#include <stdint.h>
#include <sys/stat.h>
#include <uci.h>

#include "index.h"

namespace engine {

// ---- packages ------------------------------------------------------------

// A new, unlinked package with backend ctx->backend.
uci_package *package_alloc(uci_context *ctx, const char *name);
// Appends P to ctx->root and its index.  False when out of memory.
bool package_link(uci_package *p);
// Frees P with everything in it, unlinking it first if it is linked.
void package_free(uci_package *p);
// Frees the package it holds when it goes out of scope, unless released.
struct package_holder {
    uci_package *package = nullptr;

    package_holder() = default;
    package_holder(const package_holder &) = delete;
    package_holder &operator=(const package_holder &) = delete;
    ~package_holder() { package_free(package); }
    uci_package *release() {
        uci_package *held = package;
        package = nullptr;
        return held;
    }
};
// The loaded package of that name, or NULL.
uci_package *package_find(uci_context *ctx, const char *name);

// What a package knows of the file it was read from (or last written to):
// a commit compares it with the file on disk to tell whether the names of
// anonymous sections still mean the sections they meant.
struct package_origin {
    bool known; // loaded by name, or committed
    bool clean; // the tree is the file, its delta lines and pending changes only
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;
    uint64_t content_hash; // of the file's bytes (util/content_hash.h)
    // Taken from the tree just before it first changes (keep_origin_prints),
    // while it still is the file: most packages are only read.
    bool prints_pending;
    uint32_t sections;      // sections in the file
    uint64_t *fingerprints; // per position, of anonymous sections (0 for named ones)
    // The save directory's delta file whose lines all applied at the load
    // (delta_known false when there was none, or a line did not apply).
    bool delta_known;
    dev_t delta_dev;
    ino_t delta_ino;
    off_t delta_size;
    struct timespec delta_mtime;
    int delta_changes; // its lines that changed the tree (removing what is gone does not)
};

// P's origin, zeroed when P is made; package_free frees its fingerprints.
package_origin *package_origin_of(uci_package *p);

// A count that changes whenever a section of P is added, removed, moved,
// retyped or renamed: while it stays the same, so does the name a load
// would give each of P's sections by its position.
uint32_t package_layout(uci_package *p);

// ---- sections ------------------------------------------------------------

// Appends a new section.  NAME NULL makes it anonymous with a generated
// name: "cfg", the section's number in the package as two or more hex
// digits, and four hex digits of a hash of its type.  Counts it in
// p->n_section either way.
uci_section *section_add(uci_package *p, const char *type, const char *name);
// The name section_add gives the COUNTER-th section when it is anonymous
// and of TYPE.  OUT holds at least anon_name_size bytes.
constexpr int anon_name_size = 16;
void anonymous_name(char *out, int counter, const char *type);
uci_section *section_find(uci_package *p, const char *name);
// Same length: rewritten in place.  Otherwise a new record takes the old
// one's place, options and anonymity and a copy of its name, and the old
// one (its name with it) is freed.  Returns the section holding the type.
uci_section *section_set_type(uci_section *s, const char *type);
// The INDEX-th section (from 0; from the end, -1 last, when negative) whose
// type is the LEN bytes at TYPE, or of any type when LEN is 0; NULL when
// there is none.
uci_section *section_of_type(uci_package *p, const char *type, size_t len, int index);
// Moves S to 0-based position POS (<= 0 first, past the end last).
// True if its predecessor changed.
bool section_move(uci_section *s, int pos);
// Unlinks and frees S and its options; a borrowed S is only unlinked.
void section_free(uci_section *s);

// ---- options -------------------------------------------------------------

uci_option *option_find(uci_section *s, const char *name);
// Appends a string option.
uci_option *option_add_string(uci_section *s, const char *name, const char *value);
// Appends an empty list option.
uci_option *option_add_list(uci_section *s, const char *name);
// A string of the same length is rewritten in place; otherwise (or for a
// list) a new string record takes the option's place and the old one is
// freed.  Returns the option now in the tree.
uci_option *option_set_string(uci_option *o, const char *value);
// A string option becomes a list holding its old text; a list is returned
// as it is.
uci_option *option_to_list(uci_option *o);
// Appends an entry (UCI_TYPE_ITEM) to a list option.  False when out of
// memory.
bool list_append(uci_option *o, const char *value);
// Unlinks and frees one list entry.
void item_free(uci_element *item);
// Unlinks and frees O (and its entries).
void option_free(uci_option *o);

// ---- sections and options ------------------------------------------------

// Gives a section or option a new name (copied), keeping the index in step.
// False when out of memory (nothing changed).
bool element_rename(uci_element *e, const char *name);

// ---- borrowed sections ---------------------------------------------------
//
// A package being built from a file may borrow another package's section
// that holds what the file holds, instead of keeping its own copy.  The
// borrowed section sits in the borrower's list and index, its package
// pointer naming the borrower, but it is not the borrower's to change:
// until the loan ends, changes go to a copy (section_unshare) and
// section_free only unlinks it.  An anonymous section may be borrowed under
// the name the file gives it, of the same length, which it carries while
// lent; the lender gets its own name back with it.

bool section_borrowed(uci_section *s);
// S, a section of another package, takes the place of FRESH (linked into
// the borrowing package, and freed here), borrowed as the loan's journal
// entry ENTRY (from 1; see section_loan_entry).  S's lender is left with S
// unlinked from its list and its index untouched.  With SAVED_NAME
// (anon_name_size bytes) S takes FRESH's name, which has the length of its
// own, written over it; its own name is saved there for the loan's end.
void section_borrow(uci_section *fresh, uci_section *s, char *saved_name, uint32_t entry);
// The journal entry S was borrowed as, 0 when S is not borrowed.
uint32_t section_loan_entry(uci_section *s);
// A borrowed S takes NAME, of the length of the name it has, written over
// it, in its borrower's index too.  False when out of memory (nothing
// changed).
bool section_lend_name(uci_section *s, const char *name);
// A borrowed S stays as it is for its lender: a copy takes its place in its
// package (list and index), and *O (O may be NULL), an option of S, becomes
// the copy's.  Any other S is returned as it is, with its origin mark
// cleared: callers unshare a section just before they change it.  NULL when
// out of memory (nothing changed).
uci_section *section_unshare(uci_section *s, uci_option **o);
// Ends S's loan by handing it back: S leaves the borrower (if still there)
// and is linked into LENDER's list after AFTER, with its origin mark as it
// was.  SAVED_NAME, its own name when the loan journaled it (S was lent or
// renamed under another), is written back.  Allocates nothing.
void section_give_back(uci_section *s, uci_package *lender, uci_list *after,
                       const char *saved_name);
// Ends S's loan by keeping it: S stays its borrower's own, under the name it
// has there and without origin mark, or is freed when no longer linked
// there.
void section_keep(uci_section *s);

// ---- origin marks ----------------------------------------------------------
//
// The mark of a section that holds what its package's origin (origin.h)
// says the section at its position held, named by that position: set when
// the origin's fingerprints are taken, cleared by section_unshare, so by
// every change.  A commit then knows what such a section holds without
// reading it.

// A borrowed section keeps the mark it was lent with, unchanged.
void section_mark_origin(uci_section *s, bool at_origin);
bool section_at_origin(uci_section *s);

// ---- deltas --------------------------------------------------------------

// Appends a delta (option NULL for section-level changes, value may be
// NULL) to LIST.  False when out of memory.
bool delta_append(uci_list *list, uci_command cmd, const char *section, const char *option,
                  const char *value);
// Appends to p->delta when p->has_delta; true if nothing was to be done.
bool record_delta(uci_package *p, uci_command cmd, const char *section, const char *option,
                  const char *value);
void delta_free(uci_delta *d);
void delta_list_free(uci_list *list);

// ---- list helpers --------------------------------------------------------

inline void list_init(uci_list *l) {
    l->next = l->prev = l;
}

inline void list_insert_before(uci_list *pos, uci_list *l) {
    l->next = pos;
    l->prev = pos->prev;
    pos->prev->next = l;
    pos->prev = l;
}

inline void list_append_node(uci_list *head, uci_list *l) {
    list_insert_before(head, l);
}

inline int list_count(const uci_list *head) {
    int n = 0;
    for (const uci_list *l = head->next; l != head; l = l->next)
        n++;
    return n;
}

inline void list_unlink(uci_list *l) {
    l->prev->next = l->next;
    l->next->prev = l->prev;
    list_init(l);
}

} // namespace engine
