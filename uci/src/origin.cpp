#include "origin.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>

#include "loan.h"

namespace engine {
namespace {

void mix(uint64_t *h, const char *text) {
    for (const unsigned char *c = (const unsigned char *)text;; c++) {
        *h = (*h ^ *c) * 1099511628211ull;
        if (!*c)
            break;
    }
}

} // namespace

uint64_t section_fingerprint(uci_section *s) {
    uint64_t h = 14695981039346656037ull;
    mix(&h, s->type);
    uci_element *e;
    uci_foreach_element(&s->options, e) {
        uci_option *o = uci_to_option(e);
        mix(&h, e->name);
        if (o->type == UCI_TYPE_STRING) {
            mix(&h, o->v.string);
            continue;
        }
        uci_element *item;
        uci_foreach_element(&o->v.list, item) mix(&h, item->name);
        mix(&h, "");
    }
    return h ? h : 1;
}

namespace {

// What S, a section LOAN lent to the package being merged, holds, as its
// lender's ORIGIN says: 0 when the origin does not know it (S changed since,
// or is not named by a position there).  Its own name, which gives its
// position, may be journaled by the loan.
uint64_t lent_print(const package_origin *origin, const section_loan *loan, uci_section *s) {
    if (!section_at_origin(s))
        return 0;
    uint32_t counter = marked_counter(loan_own_name(loan, s));
    return counter && counter <= origin->sections ? origin->fingerprints[counter - 1] : 0;
}

// Fingerprints of P's sections by position (0 for named ones) in a
// malloc'd array, NULL when P has no anonymous section (*count is then 0)
// or when out of memory (*count is then set).  With LOAN, P is being
// merged and sections LOAN lent that hold what ORIGIN says are not read
// again.  With MARK, P is its origin: each anonymous section whose name
// gives its position is marked as holding what its fingerprint says.
uint64_t *fingerprints(uci_package *p, uint32_t *count, const package_origin *origin,
                       const section_loan *loan, bool mark) {
    *count = 0;
    bool anonymous = false;
    uci_element *e;
    uci_foreach_element(&p->sections, e) {
        (*count)++;
        anonymous = anonymous || uci_to_section(e)->anonymous;
    }
    if (!anonymous) {
        *count = 0;
        return nullptr;
    }
    uint64_t *out = (uint64_t *)malloc(sizeof(uint64_t) * *count);
    if (!out)
        return nullptr;
    uint32_t i = 0;
    uci_foreach_element(&p->sections, e) {
        uci_section *s = uci_to_section(e);
        uint64_t print = 0;
        if (s->anonymous) {
            print = loan && section_borrowed(s) ? lent_print(origin, loan, s) : 0;
            // What the origin mark stands for (tree.h), checked where
            // assertions are on.
            assert(!print || print == section_fingerprint(s));
            if (!print)
                print = section_fingerprint(s);
        }
        out[i++] = print;
        if (mark)
            section_mark_origin(s, s->anonymous && generated_counter(e->name) == (int)i);
    }
    return out;
}

const char *renamed_to(const text_buffer *b, const char *name) {
    for (size_t at = 0; at < b->size;) {
        const char *old = b->data + at;
        const char *to = old + strlen(old) + 1;
        if (strcmp(old, name) == 0)
            return to;
        at = (size_t)(to - b->data) + strlen(to) + 1;
    }
    return nullptr;
}

// Adds OLD -> TO and returns the copy of TO, or NULL when out of memory.
const char *add_renamed(text_buffer *b, const char *old, const char *to) {
    size_t at = b->size + strlen(old) + 1;
    if (!append_bytes(b, old, strlen(old) + 1) || !append_bytes(b, to, strlen(to) + 1))
        return nullptr;
    return b->data + at;
}

} // namespace

void set_origin(uci_package *p, const struct stat *file, bool clean) {
    package_origin *o = package_origin_of(p);
    free(o->fingerprints);
    *o = package_origin{};
    o->known = true;
    o->clean = clean;
    o->prints_pending = true;
    o->dev = file->st_dev;
    o->ino = file->st_ino;
    o->size = file->st_size;
    o->mtime = file->st_mtim;
}

bool keep_origin_prints(uci_package *p) {
    package_origin *o = package_origin_of(p);
    if (!o->prints_pending)
        return true;
    uint32_t count;
    uint64_t *prints = fingerprints(p, &count, nullptr, nullptr, true);
    if (!prints && count)
        return false;
    o->prints_pending = false;
    o->sections = count;
    o->fingerprints = prints;
    return true;
}

bool is_origin(uci_package *p, const struct stat *file) {
    const package_origin *o = package_origin_of(p);
    return o->known && o->dev == file->st_dev && o->ino == file->st_ino &&
           o->size == file->st_size && o->mtime.tv_sec == file->st_mtim.tv_sec &&
           o->mtime.tv_nsec == file->st_mtim.tv_nsec;
}

void set_origin_delta(uci_package *p, const struct stat *delta, int changes) {
    package_origin *o = package_origin_of(p);
    o->delta_known = true;
    o->delta_changes = changes;
    o->delta_dev = delta->st_dev;
    o->delta_ino = delta->st_ino;
    o->delta_size = delta->st_size;
    o->delta_mtime = delta->st_mtim;
}

bool is_origin_delta(uci_package *p, const struct stat *delta) {
    const package_origin *o = package_origin_of(p);
    bool empty = !delta || delta->st_size == 0;
    if (!o->delta_known || o->delta_size == 0)
        return empty;
    return !empty && o->delta_dev == delta->st_dev && o->delta_ino == delta->st_ino &&
           o->delta_size == delta->st_size && o->delta_mtime.tv_sec == delta->st_mtim.tv_sec &&
           o->delta_mtime.tv_nsec == delta->st_mtim.tv_nsec;
}

int generated_counter(const char *name) {
    if (name[0] != 'c' || name[1] != 'f' || name[2] != 'g')
        return 0;
    // All of the hex digits, counter and hash: 6 to 11 of them.
    uint64_t value = 0;
    size_t digits = 0;
    for (const char *c = name + 3; *c; c++) {
        unsigned v = (unsigned)(unsigned char)*c - '0';
        if (v > 9) {
            v = (unsigned)(unsigned char)*c - 'a' + 10;
            if (v < 10 || v > 15)
                return 0;
        }
        if (++digits > 11)
            return 0;
        value = value << 4 | v;
    }
    if (digits < 6 || (digits > 6 && name[3] == '0'))
        return 0;
    return (int)(value >> 16);
}

uint32_t marked_counter(const char *name) {
    size_t len = strlen(name);
    if (len < 9)
        return 0; // never for a marked name; a guard for the reads below
    // Lower-case hex digits only: '0'-'9' are 0x3N, 'a'-'f' 0x6N.
    size_t digits = len - 7;
    uint32_t counter = 0;
    for (const char *c = name + 3; c < name + 3 + digits; c++)
        counter = counter << 4 | ((*c & 15u) + 9u * ((unsigned char)*c >> 6));
    return counter;
}

replay_notes::~replay_notes() {
    free(now_fingerprints);
    free(now_names);
}

bool follow_origin(replay_notes *n, uci_package *p, uci_package *current,
                   const section_loan *loan) {
    if (!keep_origin_prints(p))
        return false;
    const package_origin *o = package_origin_of(p);
    if (!o->fingerprints)
        return true; // no anonymous section was loaded
    n->origin = o;
    n->now_fingerprints = fingerprints(current, &n->now_count, o, loan, false);
    if (!n->now_fingerprints)
        return n->now_count == 0;
    n->now_names = (char(*)[anon_name_size])malloc(anon_name_size * (size_t)n->now_count);
    if (!n->now_names)
        return false;
    uint32_t i = 0;
    uci_element *e;
    uci_foreach_element(&current->sections, e) {
        size_t len = strnlen(e->name, anon_name_size - 1);
        memcpy(n->now_names[i], e->name, len);
        n->now_names[i++][len] = '\0';
    }
    return true;
}

bool resolve_section(uci_package *p, replay_notes *n, uci_command cmd, const char *section,
                     const char *value, const char **out) {
    *out = section;
    if (!n)
        return true;
    if (const char *to = renamed_to(&n->renamed, section)) {
        *out = to;
        return true;
    }
    if (cmd == UCI_CMD_ADD) {
        // Another writer's anonymous section has the name: a new one.
        uci_section *s = section_find(p, section);
        if (!s || !s->anonymous)
            return true;
        char name[anon_name_size];
        for (int counter = p->n_section + 1;; counter++) {
            anonymous_name(name, counter, value);
            if (!section_find(p, name))
                break;
        }
        *out = add_renamed(&n->renamed, section, name);
        return *out != nullptr;
    }
    const package_origin *o = n->origin;
    int counter = o ? generated_counter(section) : 0;
    if (!counter || (uint32_t)counter > o->sections || !o->fingerprints[counter - 1])
        return true;
    uint64_t want = o->fingerprints[counter - 1];
    uint32_t at = (uint32_t)counter - 1;
    if (at < n->now_count && n->now_fingerprints[at] == want &&
        strcmp(n->now_names[at], section) == 0)
        return true;
    // The section moved: found by what it held, when that is unambiguous.
    int64_t found = -1;
    for (uint32_t i = 0; i < n->now_count; i++) {
        if (n->now_fingerprints[i] != want)
            continue;
        if (found >= 0) {
            n->refused = true;
            return true;
        }
        found = i;
    }
    if (found < 0) {
        // Changed where it stands, unless what stands there now is another
        // of the sections loaded, moved up into its place.
        if (at < n->now_count && n->now_fingerprints[at] &&
            strcmp(n->now_names[at], section) == 0) {
            bool moved = false;
            for (uint32_t i = 0; i < o->sections && !moved; i++)
                moved = o->fingerprints[i] == n->now_fingerprints[at];
            if (!moved)
                return true;
        }
        n->refused = true;
        return true;
    }
    *out = add_renamed(&n->renamed, section, n->now_names[found]);
    return *out != nullptr;
}

} // namespace engine
