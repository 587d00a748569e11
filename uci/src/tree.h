// Records of the tree: packages, sections, options, list entries and
// deltas.  Allocation, linking, renaming, moving and freeing, with the name
// indexes kept in step.
//
// Functions returning a pointer return NULL only when out of memory, and
// then leave the tree as it was.  None of them touches ctx->err.
//
// Invariants of the records (asserted where marked [a], in tree.cpp):
//  1. Each record is one block, its structs zeroed when made, its inline
//     text right after the public struct (where uci_dataptr() points): a
//     section's name then type, an option's name then string, a list
//     entry's text, a delta's section, option name then value.  Sections,
//     options and list entries that a load makes (package_begin_load to
//     package_end_load) lie in their package's arena (util/arena.h); every
//     other record is a heap block of its own.  A record lies in the arena
//     exactly when its address is inside one of the arena's chunks, which
//     is how it is told apart: freeing it frees only what it owns
//     separately (a renamed record's name), and the arena goes in one free
//     with the package.  The arena takes no record after the load, so
//     changes, deletions and re-adds never grow it. [a]
//  2. Packages and sections carry a private header just BEFORE the public
//     struct in the same block (their name index, origin, cursors); the
//     block is freed through that header.  A package is always a heap
//     block.
//  3. e.type tells the record apart and never changes: PACKAGE, SECTION,
//     OPTION, ITEM (a list entry) or DELTA. [a]
//  4. An element's name is its inline copy, or, once renamed, a separate
//     malloc'd copy that the record frees with itself.  A package's name
//     is always a separate copy; a delta's option name is always inline
//     (NULL for a delta without an option), and a delta is never renamed.
//     A list entry's name is its text, inline.  An option a load makes
//     shares the name of the option at its place in the section loaded
//     before, when the two are equal: its own inline name is then empty.
//     So that sharing never dangles, freeing an option in the arena
//     leaves its inline name readable, and a name is never written in
//     place.
//  5. A section's type is inline, after its inline name; a section a load
//     makes shares the type of the section before it when the two are
//     equal, its own inline type then empty, and freeing a section in the
//     arena leaves its inline type readable.  The type is rewritten in
//     place only in a heap record, at the same length; its private
//     type_key is type_key of it. [a]  A string option's value is inline
//     after its inline name and rewritten in place only at the same
//     length. [a]
//  6. A record is linked into its parent's list or unlinked; an unlinked
//     record's e.list is an empty list of its own (list_unlink), which is
//     how free functions tell the two apart.
//  7. A linked section has s->package its package; a linked option has
//     o->section its section; a list entry's section is its option's. [a]
//  8. A list option's v.list holds list entries only; a string option has
//     no entries. [a]
//  9. Every named, linked package, section and option is in the name
//     index of its list (util/index.h), and nothing else is: ctx->root in
//     the context's package index, p->sections in the package's, and
//     s->options in the section's.  List entries and deltas have no index.
// 10. p->n_section counts the sections ever added to P (it only grows,
//     apart from a commit renumbering them), never fewer than are linked;
//     a generated name is made from it (generated_name.h).
// 11. An anonymous section loaded at a position (from 1) was read from the
//     file, and a section whose print is kept was loaded at a position. [a]
// 12. Records never move between packages: s->package, and an option's
//     or entry's section's package, is the package whose arena (if any)
//     holds the record, from its making to its free. [a]
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <uci.h>

#include "generated_name.h"
#include "util/holders.h"
#include "util/index.h"
#include "util/list.h"

namespace engine {

// ---- packages ------------------------------------------------------------
//
// The package list of a context (asserted where marked [a]):
//  P1. ctx->root holds the linked packages of CTX, each with p->ctx CTX,
//      and the context's package index (context_state.h) names each. [a]
//  P2. A package made by package_alloc is unlinked until package_link,
//      which links it once; package_free unlinks it first. [a]

// A new, unlinked package with backend ctx->backend.
uci_package *package_alloc(uci_context *ctx, const char *name);
// Appends P to ctx->root and its index.  False when out of memory.
bool package_link(uci_package *p);
// Frees P with everything in it, unlinking it first if it is linked.
void package_free(uci_package *p);
// The sections, options and list entries made for P from here on come
// from its arena, whose first chunk is sized for a load of TEXT_SIZE
// bytes of text (0: unknown), and anonymous sections build no name
// table until the end.  Called once, on a package still empty.
void package_begin_load(uci_package *p, size_t text_size);
// Records made from here on are heap blocks again; P's sections get
// their name table, sized once for the names the load made, unless a
// named section built it before.
void package_end_load(uci_package *p);
// Frees the package it holds when it goes out of scope, unless released.
using package_holder = holder<uci_package, package_free>;
// The loaded package of that name, or NULL.
uci_package *package_find(uci_context *ctx, const char *name);

// What an anonymous section held in the file its package was read from,
// at its position there (from 1), under the name the read gave it: its
// fingerprint and its content as text (origin.h).  One malloc'd block:
// TEXT points just past the record, so keeping one costs one allocation.
struct kept_print {
    kept_print *next;
    uint32_t position;
    uint64_t print;
    char name[anon_name_size];
    char *text;
    uint32_t text_len;
};

// What a package knows of the file it was read from (or last written to).
// A commit compares it with the file on disk, and follows each change to
// an anonymous section by what that section held there (origin.h).
// Invariants:
//  1. known: the package was loaded by name or committed; the rest is
//     meaningful only then.
//  2. content hashes the file's bytes; sections is the number of sections
//     the file held.
//  3. kept holds, once each, the anonymous sections of the file that have
//     changed since (section_print_kept set on them while they exist),
//     by what they held there; every other anonymous section with a
//     section_loaded_at still holds what it held.
//  4. kept lists them in the order they were kept, linked by next;
//     kept_last is its last record, NULL with kept. [a: origin.cpp]
struct package_origin {
    bool known;
    bool clean; // the tree is the file, its delta lines and pending changes only
    dev_t dev;
    ino_t ino;
    off_t size;
    struct timespec mtime;
    uint64_t content_hash; // of the file's bytes (util/content_hash.h)
    uint64_t writer;       // names this load among all writers (origin.cpp)
    uint32_t sections;
    kept_print *kept;
    kept_print *kept_last;
    // The save directory's delta file whose lines all applied at the load
    // (delta_known false when there was none, or a line did not apply).
    bool delta_known;
    dev_t delta_dev;
    ino_t delta_ino;
    off_t delta_size;
    struct timespec delta_mtime;
    int delta_changes; // its lines that changed the tree (removing what is gone does not)
};

// Frees what O keeps of sections, leaving none kept.
void forget_kept(package_origin *o);

// P's origin, zeroed when P is made; package_free frees what it keeps.
package_origin *package_origin_of(uci_package *p);

// A count that changes whenever a section of P is added, removed, moved,
// retyped or renamed: while it stays the same, so does the name a load
// would give each of P's sections by its position.
uint32_t package_layout(uci_package *p);

// Where the "@TYPE[N]" lookups of a few types last stopped (lookup.cpp
// keeps them, two per type slot; the package only stores them).  A section
// removed, moved or retyped clears them all, so that while a cursor holds,
// each section keeps its place among the sections of its type (sections
// are only added after it).
struct section_cursor {
    uci_section *found; // NULL: none
    int index;
    uint64_t key; // the lookup's type, as lookup.cpp keys it
};
constexpr int section_cursor_slots = 4, cursors_per_slot = 2;
constexpr int section_cursor_count = section_cursor_slots * cursors_per_slot;

// P's cursors, section_cursor_count of them, zeroed when P is made.
section_cursor *package_cursors(uci_package *p);

// ---- sections ------------------------------------------------------------

// Appends a new section.  NAME NULL makes it anonymous with a generated
// name (generated_name.h) by its number in the package.  Counts it in
// p->n_section either way.
uci_section *section_add(uci_package *p, const char *type, const char *name);
uci_section *section_find(uci_package *p, const char *name);
// Same length: rewritten in place.  Otherwise a new record takes the old
// one's place, options and anonymity and a copy of its name, and the old
// one (its name with it) is freed.  Returns the section holding the type.
uci_section *section_set_type(uci_section *s, const char *type);
// The type's length (up to 127) and its first seven bytes in one word:
// two types of up to seven bytes are equal exactly when their keys are, and
// a differing key tells most other types apart without reading them.
uint64_t type_key(const char *type, size_t len);
// type_key of S's type, kept with the record.
uint64_t section_type_key(uci_section *s);
// Moves S to 0-based position POS (<= 0 first, past the end last).
// True if its predecessor changed.
bool section_move(uci_section *s, int pos);
// Unlinks and frees S and its options.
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

// ---- where sections were read ----------------------------------------
//
// An anonymous section read from its package's file knows its position
// there (from 1; 0 for every other section), and whether what it held is
// kept in the package's origin.  A retype that replaces the record keeps
// both.

// Sets the position (0 for a named section) of a section read from the
// file, and clears the kept mark.
void section_set_loaded_at(uci_section *s, uint32_t position);
// Was S read from its package's file (rather than made since)?
bool section_read_from_file(uci_section *s);
uint32_t section_loaded_at(uci_section *s);
bool section_print_kept(uci_section *s);
void section_note_print_kept(uci_section *s);

// ---- deltas --------------------------------------------------------------
//
// A package's delta lists (asserted where marked [a]):
//  D1. p->delta holds the changes made through the engine since the load,
//      in the order made, when p->has_delta; p->saved_delta those its
//      delta files held at the load.  Both hold delta records only. [a]
//  D2. A delta's cmd is a uci_command below __UCI_CMD_MAX; its section,
//      option name and value, when set, are inline (rules 1 and 4), so one
//      free releases it. [a]

// Appends a delta (option NULL for section-level changes, value may be
// NULL) to LIST.  False when out of memory.
bool delta_append(uci_list *list, uci_command cmd, const char *section, const char *option,
                  const char *value);
// Appends to p->delta when p->has_delta; true if nothing was to be done.
bool record_delta(uci_package *p, uci_command cmd, const char *section, const char *option,
                  const char *value);
void delta_free(uci_delta *d);
void delta_list_free(uci_list *list);

} // namespace engine
