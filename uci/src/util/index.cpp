#include "index.h"

#include <assert.h>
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

index_slot *probe(const name_index *ix, const char *name, uint32_t hash) {
    uint32_t mask = ix->capacity - 1;
    for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
        index_slot *slot = &ix->slots[i];
        if (!slot->first)
            return slot;
        if (slot->hash == hash && strcmp(slot->first->name, name) == 0)
            return slot;
    }
}

void place(index_slot *slots, uint32_t capacity, const index_slot &entry) {
    uint32_t mask = capacity - 1;
    uint32_t i = entry.hash & mask;
    while (slots[i].first)
        i = (i + 1) & mask;
    slots[i] = entry;
}

bool rehash(name_index *ix, uint32_t capacity) {
    assert(capacity >= min_capacity && (capacity & (capacity - 1)) == 0);
    index_slot *slots = (index_slot *)calloc(capacity, sizeof(index_slot));
    if (!slots)
        return false;
    for (uint32_t i = 0; i < ix->capacity; i++)
        if (ix->slots[i].first)
            place(slots, capacity, ix->slots[i]);
    free(ix->slots);
    ix->slots = slots;
    ix->capacity = capacity;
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
void erase_slot(name_index *ix, index_slot *slot) {
    uint32_t mask = ix->capacity - 1;
    uint32_t hole = (uint32_t)(slot - ix->slots);
    for (uint32_t i = (hole + 1) & mask; ix->slots[i].first; i = (i + 1) & mask) {
        uint32_t home = ix->slots[i].hash & mask;
        // Move slot i into the hole unless its home lies cyclically in (hole, i].
        bool home_between = hole <= i ? (home > hole && home <= i) : (home > hole || home <= i);
        if (!home_between) {
            ix->slots[hole] = ix->slots[i];
            hole = i;
        }
    }
    ix->slots[hole] = index_slot{};
    ix->used--;
}

[[gnu::always_inline]] inline uint32_t hash_name(const char *name) {
    // FNV-1a with a final avalanche so low bits spread over the table.
    uint32_t h = fnv1a_32(name);
    h ^= h >> 16;
    h *= 0x85ebca6bu;
    h ^= h >> 13;
    return h;
}

uint32_t capacity_for(uint32_t names) {
    uint32_t capacity = min_capacity;
    while (needs_growth(capacity, names))
        capacity *= 2;
    return capacity;
}

// Adds E to the table (its slot or its name's count).
void table_insert(name_index *ix, uci_element *e, uci_list *list) {
    uint32_t hash = hash_name(e->name);
    index_slot *slot = probe(ix, e->name, hash);
    if (!slot->first) {
        *slot = index_slot{e, hash, 1};
        ix->used++;
        return;
    }
    slot->count++;
    if (precedes(e, slot->first, list))
        slot->first = e;
}

// The table for every name of LIST, built in list order.
bool build_table(name_index *ix, uci_list *list, uint32_t names) {
    uint32_t capacity = capacity_for(names);
    assert(!ix->slots && (capacity & (capacity - 1)) == 0);
    index_slot *slots = (index_slot *)calloc(capacity, sizeof(index_slot));
    if (!slots)
        return false;
    ix->slots = slots;
    ix->capacity = capacity;
    ix->used = 0;
    for (uci_list *l = list->next; l != list; l = l->next) {
        uci_element *e = list_to_element(l);
        if (!e->name)
            continue;
        uint32_t hash = hash_name(e->name);
        index_slot *slot = probe(ix, e->name, hash);
        if (slot->first) {
            slot->count++; // an earlier element keeps the name
        } else {
            *slot = index_slot{e, hash, 1};
            ix->used++;
        }
    }
    return true;
}

} // namespace

uci_element *table_find(const name_index *ix, const char *name) {
    // probe's walk, without its slot: what a lookup needs is the element.
    uint32_t hash = hash_name(name);
    uint32_t mask = ix->capacity - 1;
    for (uint32_t i = hash & mask;; i = (i + 1) & mask) {
        const index_slot &slot = ix->slots[i];
        if (!slot.first || (slot.hash == hash && strcmp(slot.first->name, name) == 0))
            return slot.first;
    }
}

bool index_reserve(name_index *ix, uci_list *list, uint32_t extra) {
    uint64_t want = (uint64_t)ix->names + extra;
    if (want > 0x40000000u)
        return false;
    if (!ix->slots)
        return want < linear_limit || build_table(ix, list, (uint32_t)want);
    want = (uint64_t)ix->used + extra;
    if (!needs_growth(ix->capacity, (uint32_t)want))
        return true;
    return rehash(ix, capacity_for((uint32_t)want));
}

void index_insert(name_index *ix, uci_element *e, uci_list *list) {
    if (!e->name)
        return;
    ix->names++;
    if (!ix->slots)
        return;
    table_insert(ix, e, list);
    assert(!needs_growth(ix->capacity, ix->used)); // room was reserved
}

void index_remove(name_index *ix, uci_element *e, uci_list *list) {
    if (!e->name)
        return;
    assert(ix->names > 0);
    ix->names--;
    if (!ix->slots)
        return;
    index_slot *slot = probe(ix, e->name, hash_name(e->name));
    assert(slot->first && slot->count > 0);
    if (!slot->first)
        return;
    if (--slot->count == 0) {
        erase_slot(ix, slot);
        return;
    }
    if (slot->first == e)
        slot->first = first_named(list, e->list.next, e->name);
}

void index_moved(name_index *ix, uci_element *e, uci_list *list) {
    if (!e->name || !ix->slots)
        return;
    index_slot *slot = probe(ix, e->name, hash_name(e->name));
    if (slot->first && slot->count > 1)
        slot->first = first_named(list, list->next, e->name);
}

void index_replace(name_index *ix, uci_element *old_e, uci_element *new_e) {
    if (!old_e->name || !ix->slots)
        return;
    index_slot *slot = probe(ix, old_e->name, hash_name(old_e->name));
    if (slot->first == old_e)
        slot->first = new_e;
}

void index_free(name_index *ix) {
    free(ix->slots);
    *ix = name_index{};
}

} // namespace engine
