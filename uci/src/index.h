// Name -> element maps kept in step with the element lists.
//
// One map per level: packages of a context, sections of a package, options
// of a section.  Open addressing with linear probing; a slot holds the first
// element of that name in list order and how many elements share the name,
// so lookups cost O(1) on average and duplicates (possible through
// generated section names) still resolve to the first one in the list.
#pragma once

#include <stdint.h>
#include <uci.h>

namespace engine {

struct index_slot {
    uci_element *first; // NULL: empty slot
    uint32_t hash;
    uint32_t count; // elements in the list with this name
};

struct name_index {
    index_slot *slots;
    uint32_t capacity; // 0 or a power of two
    uint32_t used;     // occupied slots
};

uint32_t hash_name(const char *name);

// The first element named NAME, or NULL.  A NULL name finds nothing.
uci_element *index_find(const name_index *ix, const char *name);

// Makes room for EXTRA more names, so the next EXTRA inserts cannot fail.
// False when out of memory (the index is unchanged).
bool index_reserve(name_index *ix, uint32_t extra);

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
