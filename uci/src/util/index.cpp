#include "index.h"

#include <assert.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "hash.h"

namespace engine {

namespace {

constexpr uint32_t min_capacity = 8;

// Slots in use stay below 3/4 of the capacity.
bool needs_growth(uint32_t capacity, uint32_t used) {
    return (uint64_t)used * 4 >= (uint64_t)capacity * 3;
}

// Where a name of HASH starts probing: the hash scaled to the capacity,
// which need not be a power of two.
uint32_t home_of(uint32_t hash, uint32_t capacity) {
    return (uint32_t)(((uint64_t)hash * capacity) >> 32);
}

uint32_t next_slot(uint32_t i, uint32_t capacity) {
    return i + 1 == capacity ? 0 : i + 1;
}

// A table's header takes the place of one slot before the others, so that
// calloc checks the block's size.
static_assert(sizeof(index_table) <= sizeof(index_slot) &&
              alignof(index_table) <= alignof(index_slot));

index_slot *slots_of(index_table *t) {
    return reinterpret_cast<index_slot *>(t) + 1;
}

index_slot *probe(index_table *t, const char *name, uint32_t hash) {
    uint32_t capacity = t->capacity;
    index_slot *slots = slots_of(t);
    for (uint32_t i = home_of(hash, capacity);; i = next_slot(i, capacity)) {
        index_slot *slot = &slots[i];
        if (!slot->first)
            return slot;
        if (slot->hash == hash && strcmp(slot->first->name, name) == 0)
            return slot;
    }
}

void place(index_slot *slots, uint32_t capacity, const index_slot &entry) {
    uint32_t i = home_of(entry.hash, capacity);
    while (slots[i].first)
        i = next_slot(i, capacity);
    slots[i] = entry;
}

// An empty table of CAPACITY slots, or NULL when out of memory.
index_table *new_table(uint32_t capacity) {
    assert(capacity >= min_capacity); // rule 1
    index_table *t = (index_table *)calloc((size_t)capacity + 1, sizeof(index_slot));
    if (t)
        t->capacity = capacity;
    return t;
}

bool rehash(name_index *ix, uint32_t capacity) {
    index_table *t = new_table(capacity);
    if (!t)
        return false;
    index_table *old = ix->table;
    for (uint32_t i = 0; i < old->capacity; i++)
        if (slots_of(old)[i].first)
            place(slots_of(t), capacity, slots_of(old)[i]);
    t->used = old->used;
    free(old);
    ix->table = t;
    return true;
}

// True when A comes before B in LIST (both linked there).
bool precedes(uci_element *a, uci_element *b, uci_list *list) {
    for (uci_list *l = a->list.next; l != list; l = l->next)
        if (l == &b->list)
            return true;
    return false;
}

// Backward-shift deletion keeps probe chains intact without tombstones.
void erase_slot(index_table *t, index_slot *slot) {
    uint32_t capacity = t->capacity;
    index_slot *slots = slots_of(t);
    uint32_t hole = (uint32_t)(slot - slots);
    for (uint32_t i = next_slot(hole, capacity); slots[i].first; i = next_slot(i, capacity)) {
        uint32_t home = home_of(slots[i].hash, capacity);
        // Move slot i into the hole unless its home lies cyclically in (hole, i].
        bool home_between = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
        if (!home_between) {
            slots[hole] = slots[i];
            hole = i;
        }
    }
    slots[hole] = index_slot{};
    t->used--;
}

[[gnu::always_inline]] inline uint32_t hash_name(const char *name) {
    // FNV-1a with a final avalanche so low bits spread over the table.
    uint32_t h = fnv1a_32(name);
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    return h;
}

// Room for NAMES with a third of it to spare: a table built for a list
// that a load made, or grown to at least twice its size.
uint32_t capacity_for(uint32_t names) {
    uint32_t capacity = names + names / 2 + 1;
    assert(!needs_growth(capacity, names));
    return capacity < min_capacity ? min_capacity : capacity;
}

// Adds E to the table (its slot or its name's count).
void table_insert(index_table *t, uci_element *e, uci_list *list) {
    uint32_t hash = hash_name(e->name);
    index_slot *slot = probe(t, e->name, hash);
    if (!slot->first) {
        *slot = index_slot{e, hash, 1};
        t->used++;
        return;
    }
    slot->count++;
    if (precedes(e, slot->first, list))
        slot->first = e;
}

// The table for every name of LIST, built in list order.
bool build_table(name_index *ix, uci_list *list, uint32_t names) {
    assert(!ix->table);
    index_table *t = new_table(capacity_for(names));
    if (!t)
        return false;
    ix->table = t;
    for (uci_list *l = list->next; l != list; l = l->next) {
        uci_element *e = list_to_element(l);
        if (!e->name)
            continue;
        uint32_t hash = hash_name(e->name);
        index_slot *slot = probe(t, e->name, hash);
        if (slot->first) {
            slot->count++; // an earlier element keeps the name
        } else {
            *slot = index_slot{e, hash, 1};
            t->used++;
        }
    }
    return true;
}

} // namespace

uci_element *table_find(const name_index *ix, const char *name) {
    // The walk compares hashes only, so that it makes no call and needs no
    // register saved across one; the name is compared once, at the first
    // slot of the same hash.  Another name there (two names of one hash)
    // is rare enough to take probe's walk from the start.
    uint32_t hash = hash_name(name);
    index_table *t = ix->table;
    uint32_t capacity = t->capacity;
    const index_slot *slots = slots_of(t);
    uint32_t i = home_of(hash, capacity);
    while (slots[i].first && slots[i].hash != hash)
        i = next_slot(i, capacity);
    uci_element *e = slots[i].first;
    if (!e || strcmp(e->name, name) == 0)
        return e;
    return probe(t, name, hash)->first;
}

bool index_reserve(name_index *ix, uci_list *list, uint32_t extra) {
    uint64_t want = (uint64_t)ix->names + extra;
    if (want > 0x40000000u)
        return false;
    if (!ix->table)
        return want < linear_limit || build_table(ix, list, (uint32_t)want);
    want = (uint64_t)ix->table->used + extra;
    uint32_t capacity = ix->table->capacity;
    if (!needs_growth(capacity, (uint32_t)want))
        return true;
    // Doubling keeps a run of additions linear.
    uint64_t grown = (uint64_t)capacity * 2;
    return rehash(ix, grown < capacity_for((uint32_t)want) ? capacity_for((uint32_t)want)
                                                           : (uint32_t)grown);
}

void index_insert(name_index *ix, uci_element *e, uci_list *list) {
    if (!e->name)
        return;
    ix->names++;
    if (!ix->table)
        return;
    table_insert(ix->table, e, list);
    assert(!needs_growth(ix->table->capacity, ix->table->used)); // room was reserved
}

void index_remove(name_index *ix, uci_element *e, uci_list *list) {
    if (!e->name)
        return;
    assert(ix->names > 0);
    ix->names--;
    if (!ix->table)
        return;
    index_slot *slot = probe(ix->table, e->name, hash_name(e->name));
    assert(slot->first && slot->count > 0);
    if (!slot->first)
        return;
    if (--slot->count == 0) {
        erase_slot(ix->table, slot);
        return;
    }
    if (slot->first == e)
        slot->first = first_named(list, e->list.next, e->name);
}

void index_moved(name_index *ix, uci_element *e, uci_list *list) {
    if (!e->name || !ix->table)
        return;
    index_slot *slot = probe(ix->table, e->name, hash_name(e->name));
    if (slot->first && slot->count > 1)
        slot->first = first_named(list, list->next, e->name);
}

void index_replace(name_index *ix, uci_element *old_e, uci_element *new_e) {
    if (!old_e->name || !ix->table)
        return;
    index_slot *slot = probe(ix->table, old_e->name, hash_name(old_e->name));
    if (slot->first == old_e)
        slot->first = new_e;
}

void index_free(name_index *ix) {
    free(ix->table);
    *ix = name_index{};
}

} // namespace engine
