// Name -> element maps kept in step with the element lists.
//
// One map per level: packages of a context, sections of a package, options
// of a section.  A short list has no table: a lookup walks the list, which
// below linear_limit names costs less than hashing the name, and saves the
// table's block.  From linear_limit names on, a table is built: open
// addressing with linear probing; a slot holds the first element of that
// name in list order and how many elements share the name, so lookups cost
// O(1) on average and duplicates (possible through generated section names)
// still resolve to the first one in the list.
#pragma once

#include <assert.h>
#include <stdint.h>
#include <string.h>
#include <uci.h>

namespace engine {

struct index_slot {
    uci_element *first; // NULL: empty slot
    uint32_t hash;
    uint32_t count; // elements in the list with this name
};

// A table: one heap block, this header in the room of a slot, then its
// capacity's slots.
struct index_table {
    uint32_t capacity; // at least 8
    uint32_t used;     // occupied slots
};

// Invariants (asserted where marked [a], in index.cpp):
//  1. table is NULL or a table of at least 8 slots, built with half as
//     many again as its names and grown to at least twice its size; a
//     name's probe starts at its hash scaled to the capacity. [a]
//  2. names counts the named elements of the list, duplicates included,
//     each counted from index_insert to index_remove. [a]
//  3. The table's used counts the occupied slots, one per distinct name,
//     and stays below 3/4 of its capacity, so every probe meets an empty
//     slot. [a]
//  4. An occupied slot holds the first element of its name in list order,
//     the number of elements of that name, and the hash of the name; an
//     element linked under a name the table lacks is a fault. [a]
//  5. The table is built once a reserve reaches linear_limit names and
//     stays (with fewer names again) until index_free.  A load reserves
//     nothing for its anonymous sections until its end (tree.h), so that
//     the table of a package of them is built once at its full size; until
//     then that list may hold more names without one.
// Two words, kept in every section: a short list's index costs no more.
struct name_index {
    index_table *table; // NULL while the list is short
    uint32_t names;     // named elements of the list, duplicates included
};

// Lists with fewer names than this have no table.
constexpr uint32_t linear_limit = 12;

// The first element named NAME in LIST from FROM on (LIST's head ends it),
// or NULL.  Every element of a list walked here has a name: the lists
// indexed are those of packages, sections and options, which always have
// one (tree.h, rule 4).
[[gnu::always_inline]] inline uci_element *first_named(const uci_list *list, const uci_list *from,
                                                       const char *name) {
    for (const uci_list *l = from; l != list; l = l->next) {
        uci_element *e = list_to_element(l);
        assert(e->name);
        // The first byte settles most mismatches without a call.
        if (e->name[0] == name[0] && strcmp(e->name, name) == 0)
            return e;
    }
    return nullptr;
}

// The table's element named NAME, or NULL; IX has a table.
uci_element *table_find(const name_index *ix, const char *name);

// The first element of LIST named NAME, or NULL.  A NULL name finds nothing.
// Inline, so that a lookup in a short list costs no call of its own.
[[gnu::always_inline]] inline uci_element *index_find(const name_index *ix, const uci_list *list,
                                                      const char *name) {
    if (!name)
        return nullptr;
    if (ix->table)
        return table_find(ix, name);
    return first_named(list, list->next, name);
}

// Makes room for EXTRA more names of LIST, so the next EXTRA inserts cannot
// fail; builds the table when the list reaches linear_limit names.  False
// when out of memory (the index is unchanged).
bool index_reserve(name_index *ix, uci_list *list, uint32_t extra);

// Adds E (already linked into LIST) under e->name; needs reserved room.
// Elements without a name are not indexed.
void index_insert(name_index *ix, uci_element *e, uci_list *list);

// Removes E (still linked into LIST, still carrying the indexed name).
void index_remove(name_index *ix, uci_element *e, uci_list *list);

// E moved inside LIST: re-resolve which element of its name comes first.
void index_moved(name_index *ix, uci_element *e, uci_list *list);

// E (same name, same position) was replaced by a new record.
void index_replace(name_index *ix, uci_element *old_e, uci_element *new_e);

void index_free(name_index *ix);

} // namespace engine
