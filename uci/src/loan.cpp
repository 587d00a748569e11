#include "loan.h"

#include <stdlib.h>
#include <string.h>

#include "origin.h"
#include "tree.h"

namespace engine {
namespace {

bool same_option(uci_option *a, uci_option *b) {
    if (a->type != b->type || strcmp(a->e.name, b->e.name) != 0)
        return false;
    if (a->type == UCI_TYPE_STRING)
        return strcmp(a->v.string, b->v.string) == 0;
    uci_list *x = a->v.list.next, *y = b->v.list.next;
    for (; x != &a->v.list && y != &b->v.list; x = x->next, y = y->next) {
        if (strcmp(list_to_element(x)->name, list_to_element(y)->name) != 0)
            return false;
    }
    return x == &a->v.list && y == &b->v.list;
}

bool same_content(uci_section *a, uci_section *b) {
    if (a->anonymous != b->anonymous || strcmp(a->type, b->type) != 0)
        return false;
    uci_list *x = a->options.next, *y = b->options.next;
    for (; x != &a->options && y != &b->options; x = x->next, y = y->next) {
        if (!same_option(uci_to_option(list_to_element(x)), uci_to_option(list_to_element(y))))
            return false;
    }
    return x == &a->options && y == &b->options;
}

// The pool: the lender's anonymous sections chained by a key of their
// fingerprint (origin.h), each chain in the lender's order, so that equal
// sections are taken in the order they come.  Its slots are probed
// linearly from the key's Fibonacci hash.  A chain's head skips the
// sections lent meanwhile by name; sections whose keys meet share a chain,
// and what a head holds is compared before it is taken.  Every section is
// hashed once, passed once, so a merge stays linear.
constexpr uint32_t no_section = UINT32_MAX;

uint32_t key_of(uint64_t fingerprint) {
    uint32_t key = (uint32_t)(fingerprint >> 32) ^ (uint32_t)fingerprint;
    return key ? key : 1; // 0 marks a free slot
}

uint32_t find_slot(const section_loan::content_pool &pool, uint32_t key) {
    uint32_t mask = pool.slots - 1;
    uint32_t i = (key * 2654435769u) >> pool.shift;
    while (pool.keys[i] && pool.keys[i] != key)
        i = (i + 1) & mask;
    return i;
}

// Makes the pool from the lender's anonymous sections that are still its
// own, chaining them from the last so that chains run first to last.  Out
// of memory the pool stays empty: sections are then borrowed by name only,
// which costs memory, not correctness.
void make_pool(section_loan *l) {
    section_loan::content_pool &pool = l->pool;
    pool.made = true;
    uci_list *head = &l->lender->sections;
    uint32_t anonymous = 0;
    for (uci_list *at = head->next; at != head; at = at->next)
        anonymous += uci_to_section(list_to_element(at))->anonymous;
    if (!anonymous)
        return;
    uint32_t slots = 8;
    int shift = 29;
    while ((uint64_t)slots * 4 < (uint64_t)anonymous * 5) {
        slots *= 2;
        shift--;
    }
    size_t sections = sizeof(uci_section *) * anonymous;
    char *block = (char *)malloc(sections + sizeof(uint32_t) * (2 * (size_t)slots + anonymous));
    if (!block)
        return;
    pool.sections = (uci_section **)block;
    pool.keys = (uint32_t *)(block + sections);
    pool.heads = pool.keys + slots;
    pool.next = pool.heads + slots;
    memset(pool.keys, 0, sizeof(uint32_t) * slots);
    pool.slots = slots;
    pool.shift = shift;
    uint32_t n = 0;
    for (uci_list *at = head->prev; at != head; at = at->prev) {
        uci_section *s = uci_to_section(list_to_element(at));
        if (!s->anonymous)
            continue;
        uint32_t key = key_of(section_fingerprint(s));
        uint32_t i = find_slot(pool, key);
        if (!pool.keys[i]) {
            pool.keys[i] = key;
            pool.heads[i] = no_section;
        }
        pool.sections[n] = s;
        pool.next[n] = pool.heads[i];
        pool.heads[i] = n++;
    }
}

// The first of the lender's anonymous sections still its own that holds
// what S holds, or NULL.
uci_section *find_by_content(section_loan *l, uci_section *s) {
    section_loan::content_pool &pool = l->pool;
    if (!pool.made)
        make_pool(l);
    if (!pool.slots)
        return nullptr;
    uint32_t i = find_slot(pool, key_of(section_fingerprint(s)));
    if (!pool.keys[i])
        return nullptr;
    uint32_t *first = &pool.heads[i];
    while (*first != no_section && section_borrowed(pool.sections[*first]))
        *first = pool.next[*first];
    if (*first == no_section || !same_content(pool.sections[*first], s))
        return nullptr;
    return pool.sections[*first];
}

// Past this many anonymous sections that no section in order held, the
// pool is made: sections moved about, not just added or removed.
constexpr uint32_t misses_before_pool = 16;

// Where the section lent last stood in the lender's list (the list's head
// before any): the lender's sections after it come next in the file when
// another writer only added or removed sections.
uci_list *last_lent(const section_loan *l) {
    return l->count ? l->entries[l->count - 1].after : &l->lender->sections;
}

// The lender's section after AT (a node of its list) when anonymous, or NULL.
uci_section *next_section(section_loan *l, uci_list *at) {
    if (at->next == &l->lender->sections)
        return nullptr;
    uci_section *next = uci_to_section(list_to_element(at->next));
    return next->anonymous ? next : nullptr;
}

// The lender's anonymous section after AT (a node of its section list),
// when it holds what S holds.
uci_section *next_holding(section_loan *l, uci_list *at, uci_section *s) {
    uci_section *next = next_section(l, at);
    return next && same_content(next, s) ? next : nullptr;
}

// A lender's section holding what the anonymous S holds, to be lent under
// S's name; NAMED is the lender's section named like S, or NULL.
uci_section *find_moved(section_loan *l, uci_section *s, uci_section *named) {
    uci_section *own = next_holding(l, last_lent(l), s);
    if (!own && named && !section_borrowed(named))
        own = next_holding(l, &named->e.list, s);
    if (!own && ++l->misses > misses_before_pool)
        own = find_by_content(l, s);
    return own;
}

// Journals OWN, about to take a section's place.
void note(section_loan *l, uci_section *own) {
    l->entries[l->count++] = {own, own->e.list.prev};
}

// Makes room to journal the own names of sections lent under other names.
bool keep_own_names(section_loan *l) {
    if (!l->own_names)
        l->own_names = (char(*)[anon_name_size])calloc(l->capacity, anon_name_size);
    return l->own_names != nullptr;
}

// The own name journaled for entry I, NULL when the section still has it.
const char *own_name(const section_loan *l, size_t i) {
    return l->own_names && l->own_names[i][0] ? l->own_names[i] : nullptr;
}

// Ends the loan, freeing the journal and the pool.
void close_loan(section_loan *l) {
    free(l->entries);
    free(l->own_names);
    free(l->pool.sections); // the pool's one block
    l->entries = nullptr;
    l->own_names = nullptr;
    l->misses = 0;
    l->pool = section_loan::content_pool{};
    l->count = l->capacity = 0;
    l->lender = nullptr;
    l->reading = nullptr;
}

// M's section goes on holding what the section read holds with one more
// option statement: as a load stores it, the same option or list entry,
// or another entry of the list read last.
bool read_on(section_loan::match *m, const char *name, const char *value, bool is_list) {
    uci_list *head = &m->section->options;
    uci_option *last = m->option != head ? uci_to_option(list_to_element(m->option)) : nullptr;
    if (last && last->type == UCI_TYPE_LIST) {
        if (is_list && strcmp(last->e.name, name) == 0) {
            uci_list *next = m->item->next;
            if (next == &last->v.list || strcmp(list_to_element(next)->name, value) != 0)
                return false;
            m->item = next;
            return true;
        }
        if (m->item->next != &last->v.list)
            return false; // entries the file does not hold, so far
    }
    if (m->option->next == head)
        return false;
    uci_option *o = uci_to_option(list_to_element(m->option->next));
    if (strcmp(o->e.name, name) != 0)
        return false;
    if (is_list) {
        if (o->type != UCI_TYPE_LIST || uci_list_empty(&o->v.list) ||
            strcmp(list_to_element(o->v.list.next)->name, value) != 0)
            return false;
        m->item = o->v.list.next;
    } else if (o->type != UCI_TYPE_STRING || strcmp(o->v.string, value) != 0) {
        return false;
    }
    m->option = &o->e.list;
    return true;
}

// Did the section read end where M's section does?
bool read_whole(const section_loan::match &m) {
    uci_list *head = &m.section->options;
    if (m.option->next != head)
        return false;
    if (m.option == head)
        return true;
    uci_option *last = uci_to_option(list_to_element(m.option));
    return last->type != UCI_TYPE_LIST || m.item->next == &last->v.list;
}

// Builds into S, as a load would, what was read of it: M's section's
// options up to M's.  False when out of memory.
bool build_read(uci_section *s, const section_loan::match &m) {
    if (!m.section)
        return true;
    uci_list *head = &m.section->options;
    for (uci_list *at = head->next; at != m.option->next; at = at->next) {
        uci_option *from = uci_to_option(list_to_element(at));
        if (from->type == UCI_TYPE_STRING) {
            if (!option_add_string(s, from->e.name, from->v.string))
                return false;
            continue;
        }
        uci_option *to = option_add_list(s, from->e.name);
        if (!to)
            return false;
        for (uci_list *item = from->v.list.next; item != &from->v.list; item = item->next) {
            if (!list_append(to, list_to_element(item)->name))
                return false;
            if (at == m.option && item == m.item)
                break;
        }
    }
    return true;
}

// OWN, a lender's section holding what S holds, takes S's place, under
// S's name if that is another of the same length; returns the section in
// S's place (S when OWN cannot take its name).
uci_section *lend(section_loan *l, uci_section *s, uci_section *own) {
    if (strcmp(own->e.name, s->e.name) == 0) {
        note(l, own);
        section_borrow(s, own, nullptr, (uint32_t)l->count);
        return own;
    }
    size_t len = strlen(own->e.name);
    if (len != strlen(s->e.name) || len >= anon_name_size || !keep_own_names(l))
        return s;
    char *saved = l->own_names[l->count];
    note(l, own);
    section_borrow(s, own, saved, (uint32_t)l->count);
    return own;
}

} // namespace

section_loan::~section_loan() {
    loan_return(this);
}

bool loan_open(section_loan *l, uci_package *lender) {
    size_t sections = (size_t)list_count(&lender->sections);
    if (sections > 0) {
        l->entries = (section_loan::entry *)malloc(sizeof(section_loan::entry) * sections);
        if (!l->entries)
            return false;
    }
    l->lender = lender;
    l->capacity = sections;
    l->count = 0;
    return true;
}

void loan_start(section_loan *l, uci_section *fresh) {
    l->reading = nullptr;
    if (!l->lender || l->count == l->capacity)
        return;
    uci_section *named = section_find(l->lender, fresh->e.name);
    uci_section *found[3] = {named, nullptr, nullptr};
    if (fresh->anonymous) {
        found[1] = next_section(l, last_lent(l));
        found[2] = named && !section_borrowed(named) ? next_section(l, &named->e.list) : nullptr;
    }
    int n = 0;
    for (int i = 0; i < 3; i++) {
        uci_section *c = found[i];
        bool usable = c && !section_borrowed(c) && c->anonymous == fresh->anonymous &&
                      strcmp(c->type, fresh->type) == 0;
        for (int j = 0; usable && j < n; j++)
            usable = l->matches[j].section != c;
        if (usable)
            l->matches[n++] = {c, &c->options, nullptr};
    }
    for (int i = n; i < 3; i++)
        l->matches[i] = {};
    if (n)
        l->reading = fresh;
}

int loan_option(section_loan *l, uci_section *s, const char *name, const char *value, bool is_list,
                bool *absorbed) {
    *absorbed = false;
    if (l->reading != s)
        return UCI_OK;
    section_loan::match held{}; // one that held all read before
    bool live = false;
    for (section_loan::match &m : l->matches) {
        if (!m.section)
            continue;
        section_loan::match before = m;
        if (read_on(&m, name, value, is_list)) {
            live = true;
            continue;
        }
        if (!held.section)
            held = before;
        m.section = nullptr;
    }
    if (live) {
        *absorbed = true;
        return UCI_OK;
    }
    l->reading = nullptr;
    return build_read(s, held) ? UCI_OK : UCI_ERR_MEM;
}

int loan_build(section_loan *l, uci_section *s) {
    if (l->reading != s)
        return UCI_OK;
    l->reading = nullptr;
    for (const section_loan::match &m : l->matches) {
        if (m.section)
            return build_read(s, m) ? UCI_OK : UCI_ERR_MEM;
    }
    return UCI_OK;
}

int loan_offer(section_loan *l, uci_section *s) {
    if (l->reading == s) {
        // Read against the lender's sections: one it held to the end takes
        // its place, or else what was read is built.
        for (const section_loan::match &m : l->matches) {
            if (m.section && read_whole(m) && lend(l, s, m.section) != s) {
                l->reading = nullptr;
                return UCI_OK;
            }
        }
        if (int rc = loan_build(l, s); rc != UCI_OK)
            return rc;
    }
    if (!l->lender || l->count == l->capacity || section_borrowed(s))
        return UCI_OK;
    // The lender's index still lists the sections lent out under their own
    // names; they are no longer its own to lend.
    uci_section *own = section_find(l->lender, s->e.name);
    if (own && !section_borrowed(own) && same_content(own, s)) {
        lend(l, s, own);
        return UCI_OK;
    }
    // Anonymous sections after one another writer added or removed come
    // under other names, but hold what they held.
    own = s->anonymous ? find_moved(l, s, own) : nullptr;
    if (own)
        lend(l, s, own);
    return UCI_OK;
}

const char *loan_own_name(const section_loan *l, uci_section *s) {
    const char *own = own_name(l, section_loan_entry(s) - 1);
    return own ? own : s->e.name;
}

bool loan_rename(section_loan *l, uci_section *s, const char *name) {
    size_t len = strlen(name);
    if (len != strlen(s->e.name) || len >= anon_name_size || !keep_own_names(l))
        return false;
    char *saved = l->own_names[section_loan_entry(s) - 1];
    if (!saved[0])
        memcpy(saved, s->e.name, len + 1);
    return section_lend_name(s, name);
}

void loan_return(section_loan *l) {
    for (size_t i = l->count; i-- > 0;)
        section_give_back(l->entries[i].section, l->lender, l->entries[i].after, own_name(l, i));
    close_loan(l);
}

void loan_settle(section_loan *l) {
    for (size_t i = 0; i < l->count; i++)
        section_keep(l->entries[i].section);
    close_loan(l);
}

} // namespace engine
