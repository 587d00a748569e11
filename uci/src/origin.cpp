#include "origin.h"

#include <assert.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#include "generated_name.h"

namespace engine {
namespace {

// Sorts the N values at V, using TMP (room for N) on the way: a radix sort,
// eight passes of a byte.
void sort_prints(uint64_t *v, uint64_t *tmp, uint32_t n) {
    uint64_t *from = v, *to = tmp;
    for (int shift = 0; shift < 64; shift += 8) {
        uint32_t counts[256] = {};
        for (uint32_t i = 0; i < n; i++)
            counts[(from[i] >> shift) & 0xff]++;
        uint32_t sum = 0;
        for (uint32_t &c : counts) {
            uint32_t here = c;
            c = sum;
            sum += here;
        }
        for (uint32_t i = 0; i < n; i++)
            to[counts[(from[i] >> shift) & 0xff]++] = from[i];
        uint64_t *swap = from;
        from = to;
        to = swap;
    }
}

// How often PRINT is among the COUNT sorted PRINTS.
uint32_t count_of(const uint64_t *prints, uint32_t count, uint64_t print) {
    uint32_t lo = 0, hi = count;
    while (lo < hi) {
        uint32_t mid = lo + (hi - lo) / 2;
        if (prints[mid] < print)
            lo = mid + 1;
        else
            hi = mid;
    }
    uint32_t n = 0;
    while (lo + n < count && prints[lo + n] == print)
        n++;
    return n;
}

uint64_t kept_fingerprint(kept_print *k) {
    if (!k->print)
        k->print = text_fingerprint(k->text, k->text_len);
    return k->print;
}

// What the anonymous sections of P's file held, by position: a malloc'd
// array of origin->sections + 1 entries (0 unused; print 0 for a named
// section).  Sections
// that changed since are kept; the others are hashed now.  NULL when out of
// memory, or (with *count 0) when the file held no section.
uint64_t *loaded_prints(uci_package *p, uint32_t *count) {
    package_origin *o = package_origin_of(p);
    *count = o->sections;
    if (!o->sections)
        return nullptr;
    uint64_t *prints = (uint64_t *)calloc((size_t)o->sections + 1, sizeof(uint64_t));
    if (!prints)
        return nullptr; // *count not 0: out of memory
    for (kept_print *k = o->kept; k; k = k->next)
        prints[k->position] = kept_fingerprint(k);
    uci_element *e;
    uci_foreach_element(&p->sections, e) {
        uci_section *s = uci_to_section(e);
        uint32_t at = section_loaded_at(s);
        if (!at || section_print_kept(s))
            continue;
        assert(at <= o->sections && !prints[at]);
        if (!section_fingerprint(s, &prints[at])) {
            free(prints);
            return nullptr; // *count not 0: out of memory
        }
    }
    return prints;
}

// The nonzero entries of PRINTS (positions 1..COUNT), sorted, in a
// malloc'd array of *OUT_COUNT entries.  NULL when out of memory (or none).
uint64_t *sorted_prints(const uint64_t *prints, uint32_t count, uint32_t *out_count) {
    *out_count = 0;
    for (uint32_t i = 1; i <= count; i++)
        *out_count += prints[i] != 0;
    if (!*out_count)
        return nullptr;
    uint64_t *sorted = (uint64_t *)malloc(sizeof(uint64_t) * 2 * (size_t)*out_count);
    if (!sorted)
        return nullptr;
    uint32_t n = 0;
    for (uint32_t i = 1; i <= count; i++) {
        if (prints[i])
            sorted[n++] = prints[i];
    }
    sort_prints(sorted, sorted + n, n);
    return sorted;
}

base_ref *find_ref(line_base *b, const char *name) {
    for (uint32_t i = 0; i < b->ref_count; i++) {
        if (strcmp(b->refs[i].name, name) == 0)
            return &b->refs[i];
    }
    return nullptr;
}

// The position in P's file of the anonymous section named NAME there, or
// 0.  A name that a section not from the file
// has now as well cannot be told: UINT32_MAX.
uint32_t loaded_position(uci_package *p, const char *name) {
    uci_section *s = section_find(p, name);
    if (s && section_loaded_at(s) && !section_print_kept(s))
        return section_loaded_at(s);
    const package_origin *o = package_origin_of(p);
    for (const kept_print *k = o->kept; k; k = k->next) {
        if (strcmp(k->name, name) == 0)
            return s && section_loaded_at(s) != k->position ? UINT32_MAX : k->position;
    }
    return 0;
}

// Appends to OUT what the section at position AT of P's file held there
// (it is kept, or holds it still), and sets *PRINT to its fingerprint.
bool loaded_content(uci_package *p, uint32_t at, text_buffer *out, uint64_t *print) {
    package_origin *o = package_origin_of(p);
    for (kept_print *k = o->kept; k; k = k->next) {
        if (k->position == at) {
            *print = kept_fingerprint(k);
            return append_bytes(out, k->text, k->text_len);
        }
    }
    uci_element *e;
    uci_foreach_element(&p->sections, e) {
        uci_section *s = uci_to_section(e);
        if (section_loaded_at(s) == at)
            return section_fingerprint(s, print) && append_content(out, s);
    }
    return false; // not reached: every section of the file is kept or there
}

// How many anonymous sections of P's file held the LEN bytes of TEXT there
// (kept ones by their text, the others as they hold it still), and in
// *AT the position of the last.
uint32_t loaded_holding(uci_package *p, const char *text, size_t len, uint32_t *at) {
    const package_origin *o = package_origin_of(p);
    uint32_t n = 0;
    for (const kept_print *k = o->kept; k; k = k->next) {
        if (k->text_len == len && memcmp(k->text, text, len) == 0) {
            n++;
            *at = k->position;
        }
    }
    uci_element *e;
    uci_foreach_element(&p->sections, e) {
        uci_section *s = uci_to_section(e);
        if (section_loaded_at(s) && !section_print_kept(s) && holds(s, text, len)) {
            n++;
            *at = section_loaded_at(s);
        }
    }
    return n;
}

// Makes B's prints from its package, if that is still to be done.
bool make_base_prints(line_base *b) {
    if (b->prints_made || !b->package)
        return true;
    uint32_t count;
    uint64_t *prints = loaded_prints(b->package, &count);
    if (!prints && count)
        return false;
    b->prints = prints ? sorted_prints(prints, count, &b->print_count) : nullptr;
    free(prints);
    if (b->print_count && !b->prints)
        return false;
    b->prints_made = true;
    return true;
}

// The renames are "WRITER OLD\0NEW\0" entries, WRITER 8 bytes: a name one
// writer's ADD gave means that section in that writer's lines only.
const char *renamed_to(const text_buffer *b, uint64_t writer, const char *name) {
    for (size_t at = 0; at < b->size;) {
        uint64_t by;
        memcpy(&by, b->data + at, sizeof by);
        const char *old = b->data + at + sizeof by;
        const char *to = old + strlen(old) + 1;
        if (by == writer && strcmp(old, name) == 0)
            return to;
        at = (size_t)(to - b->data) + strlen(to) + 1;
    }
    return nullptr;
}

// Adds WRITER's OLD -> TO and returns the copy of TO, or NULL when out of
// memory.
const char *add_renamed(text_buffer *b, uint64_t writer, const char *old, const char *to) {
    size_t at = b->size + sizeof writer + strlen(old) + 1;
    if (!append_bytes(b, (const char *)&writer, sizeof writer) ||
        !append_bytes(b, old, strlen(old) + 1) || !append_bytes(b, to, strlen(to) + 1))
        return nullptr;
    return b->data + at;
}

bool make_now(follower *f) {
    if (f->now_made)
        return true;
    uint32_t count;
    uint64_t *now = loaded_prints(f->target, &count);
    if (!now && count)
        return false;
    f->now = now;
    f->now_count = now ? count : 0;
    f->now_made = true;
    return true;
}

// Could every anonymous section of the file now be one the base held
// unchanged?  Then a section of the base that is not found is gone, not
// changed where it stood.
// Out of memory it says no, which refuses instead of dropping.
bool all_accounted(follower *f, line_base *b) {
    if (!make_base_prints(b) || !make_now(f))
        return false;
    if (!f->now_sorted && f->now)
        f->now_sorted = sorted_prints(f->now, f->now_count, &f->now_sorted_count);
    if (!f->now_sorted && f->now_sorted_count)
        return false;
    for (uint32_t i = 0; i < f->now_sorted_count;) {
        uint64_t print = f->now_sorted[i];
        uint32_t n = count_of(f->now_sorted, f->now_sorted_count, print);
        if (n > count_of(b->prints, b->print_count, print))
            return false;
        i += n;
    }
    return true;
}

// The section of F's target that was at position AT of its file, or NULL
// when it is gone.  NAME is what it is most likely called.
uci_section *section_loaded_at_position(follower *f, uint32_t at, const char *name) {
    uci_section *named = section_find(f->target, name);
    if (named && section_loaded_at(named) == at)
        return named;
    uci_element *e;
    uci_foreach_element(&f->target->sections, e) {
        if (section_loaded_at(uci_to_section(e)) == at)
            return uci_to_section(e);
    }
    return nullptr;
}

// Does O hold what the content text's option of kind KIND has, its
// value or entries at VALUES (up to END)?
bool option_holds(uci_option *o, char kind, const char *values, const char *end) {
    if (kind == 's')
        return o->type == UCI_TYPE_STRING && strcmp(o->v.string, values) == 0;
    if (o->type != UCI_TYPE_LIST)
        return false;
    uci_element *item;
    uci_foreach_element(&o->v.list, item) {
        if (values == end || *values != '+' || strcmp(values + 1, item->name) != 0)
            return false;
        values += strlen(values + 1) + 2;
    }
    return values != end && *values == '.';
}

// Does S still hold one of the options of the content text TEXT (LEN
// bytes, as write_content makes it) as it was there: the same name, kind
// and value or entries?  What tells a section changed where it stood
// from another one put in its place.
bool shares_an_option(uci_section *s, const char *text, size_t len) {
    const char *end = text + len, *at = text + strlen(text) + 1; // past the type
    while (at < end) {
        char kind = *at++;
        const char *name = at;
        const char *values = at + strlen(at) + 1;
        at = values;
        if (kind == 's') {
            at += strlen(at) + 1;
        } else {
            while (at < end && *at == '+')
                at += strlen(at + 1) + 2;
            at++; // the list's end mark
        }
        uci_element *e;
        uci_foreach_element(&s->options, e) {
            if (strcmp(e->name, name) == 0 && option_holds(uci_to_option(e), kind, values, end))
                return true;
        }
    }
    return false;
}

// The end of the option entry that starts at AT in a content text ending
// at END (as write_content makes it): its kind, name, then its value or
// its entries and their end mark.
const char *entry_end(const char *at, const char *end) {
    char kind = *at++;
    at += strlen(at) + 1;
    if (kind == 's')
        return at + strlen(at) + 1;
    while (at < end && *at == '+')
        at += strlen(at + 1) + 2;
    return at + 1;
}

// Do the content texts A and B (of ALEN and BLEN bytes) hold one option
// alike: the same name, kind and value or entries?
bool texts_share_an_option(const char *a, size_t alen, const char *b, size_t blen) {
    const char *a_end = a + alen, *b_end = b + blen;
    for (const char *x = a + strlen(a) + 1; x < a_end;) {
        const char *x_end = entry_end(x, a_end);
        for (const char *y = b + strlen(b) + 1; y < b_end;) {
            const char *y_end = entry_end(y, b_end);
            if (x_end - x == y_end - y && memcmp(x, y, (size_t)(x_end - x)) == 0)
                return true;
            y = y_end;
        }
        x = x_end;
    }
    return false;
}

// What the section at position AT of P's file held there when it has
// changed since, or NULL.
const kept_print *kept_at(uci_package *p, uint32_t at) {
    for (const kept_print *k = package_origin_of(p)->kept; k; k = k->next) {
        if (k->position == at)
            return k;
    }
    return nullptr;
}

// Was the base's section REF changed where it stood?  Its content is
// found nowhere in the file now, yet the file has as many anonymous
// sections as the base, and the one at its position has its type, still
// holds one of its options as it was, and is not what another section of
// the base held: another writer's edit, not a replacement, nor a removal
// or an addition before it (which shift positions and change the count).
// Only the caller's own changes qualify, whose base says what type the
// section had; another context's saved lines are refused instead.  The
// section is taken as the file holds it, before this commit's changes.
bool changed_in_place(follower *f, line_base *b, const base_ref *ref) {
    if (!ref->text_len || !make_base_prints(b) || !make_now(f) || ref->position > f->now_count)
        return false;
    uint32_t anonymous_now = 0;
    for (uint32_t i = 1; i <= f->now_count; i++)
        anonymous_now += f->now[i] != 0;
    uint64_t print = f->now[ref->position];
    if (anonymous_now != b->print_count || !print || count_of(b->prints, b->print_count, print))
        return false;
    uci_section *s = section_loaded_at_position(f, ref->position, ref->name);
    if (!s || !s->anonymous)
        return false;
    const char *text = b->texts.data + ref->text_at; // a content text starts with its type
    // Judged by what the other writer's file holds there, not by what this
    // commit's own changes made of it.
    if (const kept_print *k = kept_at(f->target, ref->position))
        return strcmp(k->text, text) == 0 &&
               texts_share_an_option(k->text, k->text_len, text, ref->text_len);
    return strcmp(s->type, text) == 0 && shares_an_option(s, text, ref->text_len);
}

bool is_removal(uci_command cmd) {
    return cmd == UCI_CMD_REMOVE || cmd == UCI_CMD_LIST_DEL;
}

// Bytes of S's content as text.
size_t content_size(uci_section *s) {
    size_t n = strlen(s->type) + 1;
    uci_element *e;
    uci_foreach_element(&s->options, e) {
        uci_option *o = uci_to_option(e);
        n += 1 + strlen(e->name) + 1;
        if (o->type == UCI_TYPE_STRING) {
            n += strlen(o->v.string) + 1;
            continue;
        }
        uci_element *item;
        uci_foreach_element(&o->v.list, item) n += 1 + strlen(item->name) + 1;
        n++;
    }
    return n;
}

char *put(char *at, const char *text) {
    return stpcpy(at, text) + 1;
}

// Writes S's content as text at OUT, which has room for content_size.
void write_content(char *out, uci_section *s) {
    out = put(out, s->type);
    uci_element *e;
    uci_foreach_element(&s->options, e) {
        uci_option *o = uci_to_option(e);
        bool list = o->type == UCI_TYPE_LIST;
        *out++ = list ? 'l' : 's';
        out = put(out, e->name);
        if (!list) {
            out = put(out, o->v.string);
            continue;
        }
        uci_element *item;
        uci_foreach_element(&o->v.list, item) {
            *out++ = '+';
            out = put(out, item->name);
        }
        *out++ = '.';
    }
}

} // namespace

uint64_t text_fingerprint(const char *text, size_t len) {
    uint64_t h = hash_bytes(fnv64_offset, text, len);
    return h ? h : 1;
}

bool section_fingerprint(uci_section *s, uint64_t *out) {
    text_buffer text;
    if (!append_content(&text, s))
        return false;
    *out = text_fingerprint(text.data, text.size);
    return true;
}

bool append_content(text_buffer *out, uci_section *s) {
    size_t n = content_size(s);
    char *text = (char *)malloc(n);
    bool ok = text != nullptr;
    if (ok) {
        write_content(text, s);
        ok = append_bytes(out, text, n);
    }
    free(text);
    return ok;
}

namespace {

// Does the text at *AT (before END) start with WORD and its NUL?  Moves
// *AT past them when it does.
bool take(const char **at, const char *end, const char *word) {
    const char *c = *at;
    for (;; c++, word++) {
        if (c == end || *c != *word)
            return false;
        if (!*word)
            break;
    }
    *at = c + 1;
    return true;
}

} // namespace

bool holds(uci_section *s, const char *text, size_t len) {
    const char *at = text, *end = text + len;
    if (!take(&at, end, s->type))
        return false;
    uci_element *e;
    uci_foreach_element(&s->options, e) {
        uci_option *o = uci_to_option(e);
        bool list = o->type == UCI_TYPE_LIST;
        if (at == end || *at++ != (list ? 'l' : 's') || !take(&at, end, e->name))
            return false;
        if (!list) {
            if (!take(&at, end, o->v.string))
                return false;
            continue;
        }
        uci_element *item;
        uci_foreach_element(&o->v.list, item) {
            if (at == end || *at++ != '+' || !take(&at, end, item->name))
                return false;
        }
        if (at == end || *at++ != '.')
            return false;
    }
    return at == end;
}

namespace {

// A number naming one load of a package among all writers: the process,
// a count within it and the time, mixed.  Never 0, which stands for lines
// of no known writer.
uint64_t new_writer() {
    static uint32_t count;
    struct timespec now {};
    clock_gettime(CLOCK_REALTIME, &now);
    uint64_t parts[3] = {(uint64_t)getpid(), __atomic_add_fetch(&count, 1, __ATOMIC_RELAXED),
                         (uint64_t)now.tv_sec << 32 ^ (uint64_t)now.tv_nsec};
    uint64_t id = hash_bytes(fnv64_offset, (const char *)parts, sizeof parts);
    return id ? id : 1;
}

} // namespace

void set_origin(uci_package *p, const struct stat *file, uint64_t content, bool clean) {
    package_origin *o = package_origin_of(p);
    forget_kept(o);
    *o = package_origin{};
    o->known = true;
    o->clean = clean;
    o->dev = file->st_dev;
    o->ino = file->st_ino;
    o->size = file->st_size;
    o->mtime = file->st_mtim;
    o->content_hash = content;
    o->writer = new_writer();
    uint32_t position = 0;
    uci_element *e;
    uci_foreach_element(&p->sections, e) {
        uci_section *s = uci_to_section(e);
        position++;
        section_set_loaded_at(s, s->anonymous ? position : 0);
    }
    o->sections = position;
}

bool keep_loaded_print(uci_section *s) {
    uint32_t at = section_loaded_at(s);
    if (!at || section_print_kept(s))
        return true;
    package_origin *o = package_origin_of(s->package);
    assert(!o->kept == !o->kept_last && (!o->kept_last || !o->kept_last->next));
    size_t n = content_size(s);
    kept_print *k = n <= UINT32_MAX ? (kept_print *)malloc(sizeof(kept_print) + n) : nullptr;
    if (!k)
        return false;
    k->next = nullptr;
    k->position = at;
    k->print = 0; // made from the text when needed
    size_t len = strnlen(s->e.name, anon_name_size - 1);
    memcpy(k->name, s->e.name, len);
    k->name[len] = '\0';
    k->text_len = (uint32_t)n;
    k->text = (char *)(k + 1);
    write_content(k->text, s);
    if (o->kept_last)
        o->kept_last->next = k;
    else
        o->kept = k;
    o->kept_last = k;
    section_note_print_kept(s);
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

line_base::~line_base() {
    free(prints);
    free(refs);
}

bool package_base(uci_package *p, uci_list *deltas, bool with_prints, line_base *out) {
    const package_origin *o = package_origin_of(p);
    out->known = o->known;
    out->content = o->content_hash;
    out->writer = o->writer;
    out->package = p;
    if (!o->known || uci_list_empty(deltas))
        return true;
    uci_element *e;
    uci_foreach_element(deltas, e) {
        const uci_delta *d = uci_to_delta(e);
        const char *name = d->section;
        if (!name || find_ref(out, name))
            continue;
        uint32_t at = loaded_position(p, name);
        uci_section *s = at ? nullptr : section_find(p, name);
        bool retyped = d->cmd == UCI_CMD_CHANGE && !d->e.name && s && section_read_from_file(s);
        if (!at && !retyped)
            continue;
        if (strlen(name) >= anon_name_size)
            continue; // a long name: only generated ones need following
        base_ref *grown = (base_ref *)realloc(out->refs, sizeof(base_ref) * (out->ref_count + 1));
        if (!grown)
            return false;
        out->refs = grown;
        base_ref &r = out->refs[out->ref_count++];
        memcpy(r.name, name, strlen(name) + 1);
        r.retired = false;
        r.named = !at;
        if (r.named) {
            r.position = r.text_at = r.text_len = 0;
            r.print = 0;
            continue;
        }
        // A name that cannot be told keeps position 0: refused when used.
        r.position = at == UINT32_MAX ? 0 : at;
        r.print = 0;
        r.text_at = (uint32_t)out->texts.size;
        r.text_len = 0;
        if (!r.position)
            continue;
        if (!loaded_content(p, at, &out->texts, &r.print))
            return false;
        r.text_len = (uint32_t)(out->texts.size - r.text_at);
    }
    return !with_prints || !out->ref_count || make_base_prints(out);
}

follower::~follower() {
    free(now);
    free(now_sorted);
}

bool place_change(follower *f, line_base *base, uci_command cmd, const char *section,
                  const char *option, const char *value, const char **out, placement *where) {
    *out = section;
    *where = placement::apply;
    base_ref *ref = base ? find_ref(base, section) : nullptr;
    if (cmd == UCI_CMD_ADD) {
        // From here on the name means the section added.
        if (ref)
            ref->retired = true;
        uci_section *s = section_find(f->target, section);
        if (!s || !s->anonymous)
            return true;
        // Another writer's anonymous section has the name: a new one.
        char name[anon_name_size];
        for (int counter = f->target->n_section + 1;; counter++) {
            anonymous_name(name, counter, value);
            if (!section_find(f->target, name))
                break;
        }
        *out = add_renamed(&f->renamed, base ? base->writer : 0, section, name);
        return *out != nullptr;
    }
    if (const char *to = renamed_to(&f->renamed, base ? base->writer : 0, section)) {
        *out = to;
        return true;
    }
    if (ref && ref->retired)
        ref = nullptr;
    if (ref && ref->named) {
        if (cmd == UCI_CMD_CHANGE && !option && !section_find(f->target, section))
            *where = placement::gone_named;
        return true;
    }
    const package_origin *now = package_origin_of(f->target);
    bool same_file = base && base->known && now->known && base->content == now->content_hash;
    if (!ref) {
        // A name that was no anonymous section of the base: by name, but
        // never onto an anonymous section of another file that happens
        // to be called so.
        uci_section *s = section_find(f->target, section);
        if (s && section_loaded_at(s) && base && base->known && !same_file)
            *where = placement::refuse;
        return true;
    }
    if (!ref->position) {
        *where = placement::refuse;
        return true;
    }
    uint32_t at = ref->position;
    if (!same_file) {
        uint32_t in_base, found;
        if (ref->text_len) {
            // What the section held, compared with each section as text.
            const char *text = base->texts.data + ref->text_at;
            uint32_t ignored;
            in_base = loaded_holding(base->package, text, ref->text_len, &ignored);
            found = loaded_holding(f->target, text, ref->text_len, &at);
        } else {
            if (!make_now(f))
                return false;
            in_base = count_of(base->prints, base->print_count, ref->print);
            found = 0;
            for (uint32_t i = 1; i <= f->now_count; i++) {
                if (f->now[i] == ref->print) {
                    found++;
                    at = i;
                }
            }
        }
        if (in_base != 1) {
            *where = placement::refuse; // equal sections in the base
            return true;
        }
        if (found == 0 && changed_in_place(f, base, ref)) {
            at = ref->position;
        } else if (found != 1) {
            // None: gone, or changed where it stood; more: ambiguous.
            *where = found == 0 && is_removal(cmd) && all_accounted(f, base) ? placement::drop
                                                                             : placement::refuse;
            return true;
        }
    }
    uci_section *s = section_loaded_at_position(f, at, ref->name);
    if (!s) {
        *where = is_removal(cmd) ? placement::drop : placement::refuse;
        return true;
    }
    *out = s->e.name;
    return true;
}

} // namespace engine
