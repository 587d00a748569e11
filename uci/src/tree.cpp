#include "tree.h"

#include <stddef.h>
#include <stdlib.h>
#include <string.h>

#include "context.h"

namespace engine {

namespace {

// Private headers in front of the public records.
// Sections that the last "@TYPE[N]" lookups (N >= 0) of a type found: the
// next lookup of that type starts from the nearest of them or from the
// first section, walking forward or back, so that reading @TYPE[0],
// @TYPE[1], ... in turn (or down), one of them again, or two of them in
// turn walks no section twice.  A few types keep two each (picked by their
// key; the first of a pair is the one used last), so that lookups of two
// types in turn keep theirs.  Any change to the package's list of sections
// or to a type forgets them.
struct type_cursor {
    uci_section *found; // NULL: none
    uint64_t key;       // type_key() of the lookup's type
    int index;
};

constexpr int cursor_types = 4, cursors_per_type = 2;

struct alignas(alignof(max_align_t)) package_private {
    name_index sections;
    type_cursor cursors[cursor_types][cursors_per_type];
    bool cursor_set; // one of the cursors holds a section
    uint32_t layout; // see package_layout
    package_origin origin;
};

struct alignas(alignof(max_align_t)) section_private {
    name_index options;
    uint64_t type_key; // see type_key()
    // Anonymous sections read from the package's file: their position
    // there (from 1), else 0; and whether what they held there is kept in
    // the package's origin (origin.h), which happens before they change.
    uint32_t loaded_at;
    bool print_kept;
    bool read; // read from the package's file (named or not)
};

package_private *private_of(uci_package *p) {
    return reinterpret_cast<package_private *>(p) - 1;
}

section_private *private_of(uci_section *s) {
    return reinterpret_cast<section_private *>(s) - 1;
}

name_index *section_index(uci_package *p) {
    return &private_of(p)->sections;
}

void layout_changed(uci_package *p) {
    private_of(p)->layout++;
}

void forget_cursor(uci_package *p) {
    package_private *pp = private_of(p);
    if (!pp->cursor_set)
        return;
    for (type_cursor(&pair)[cursors_per_type] : pp->cursors)
        for (type_cursor &c : pair)
            c.found = nullptr;
    pp->cursor_set = false;
}

name_index *option_index(uci_section *s) {
    return &private_of(s)->options;
}

// The type's length (up to 127) and its first seven bytes in one word:
// two types of up to seven bytes are equal exactly when their keys are, and
// a differing key tells most other types apart without reading them.
uint64_t type_key(const char *type, size_t len) {
    // Byte i of the type goes to bits 8(i+1): built from the last byte
    // down, by shifts of a constant, which a 32-bit target does cheaply.
    uint64_t key = 0;
    for (size_t i = len < 7 ? len : 7; i-- > 0;)
        key = (key << 8) | (unsigned char)type[i];
    return (key << 8) | (len < 127 ? len : 127);
}

uint64_t key_of(uci_section *s) {
    return private_of(s)->type_key;
}

// A section named NAME of TYPE in one block: its private header, the
// public struct, the name, then the type (whose in-place rewrites keep the
// name where it is).
uci_section *alloc_section_record(const char *type, const char *name) {
    size_t type_len = strlen(type) + 1;
    size_t name_len = strlen(name) + 1;
    char *block =
        (char *)malloc(sizeof(section_private) + sizeof(uci_section) + name_len + type_len);
    if (!block)
        return nullptr;
    // The structs are zeroed; the text after them is all written below.
    *reinterpret_cast<section_private *>(block) = section_private{};
    uci_section *s = reinterpret_cast<uci_section *>(block + sizeof(section_private));
    *s = uci_section{};
    s->e.type = UCI_TYPE_SECTION;
    list_init(&s->e.list);
    list_init(&s->options);
    s->e.name = uci_dataptr(s);
    memcpy(s->e.name, name, name_len);
    s->type = s->e.name + name_len;
    memcpy(s->type, type, type_len);
    private_of(s)->type_key = type_key(type, type_len - 1);
    return s;
}

// Frees S's name unless it lives in S's block (a rename gives the record a
// separate copy).
void free_name(uci_section *s) {
    if (s->e.name != uci_dataptr(s))
        free(s->e.name);
}

void free_section_record(uci_section *s) {
    free_name(s);
    free(private_of(s));
}

// An option (string when TEXT is set, else an empty list) named NAME, in
// one block: the name, then the string, after the public struct.  One
// allocation per option keeps loading large packages cheap.  The name comes
// first so that its place never depends on the value's contents.
uci_option *alloc_option_record(const char *name, const char *text) {
    size_t len = text ? strlen(text) + 1 : 0;
    size_t name_len = strlen(name) + 1;
    uci_option *o = (uci_option *)malloc(sizeof(uci_option) + name_len + len);
    if (!o)
        return nullptr;
    *o = uci_option{}; // the text after the struct is all written below
    o->e.type = UCI_TYPE_OPTION;
    list_init(&o->e.list);
    char *data = (char *)uci_dataptr(o);
    o->e.name = data;
    memcpy(data, name, name_len);
    if (text) {
        o->type = UCI_TYPE_STRING;
        o->v.string = data + name_len;
        memcpy(o->v.string, text, len);
    } else {
        o->type = UCI_TYPE_LIST;
        list_init(&o->v.list);
    }
    return o;
}

// Where the record's own copy of its name lies: options and list entries
// alike keep it first after the struct.
const char *inline_name(uci_option *o) {
    return (const char *)uci_dataptr(o);
}

// Frees the name unless it lives in the record's block (a rename gives the
// record a separate copy).
void free_name(uci_option *o) {
    if (o->e.name != inline_name(o))
        free(o->e.name);
}

void free_option_record(uci_option *o) {
    free_name(o);
    free(o);
}

// Moves every node of FROM onto the empty head TO.
void move_list(uci_list *from, uci_list *to) {
    if (from->next == from) {
        list_init(to);
        return;
    }
    to->next = from->next;
    to->prev = from->prev;
    to->next->prev = to;
    to->prev->next = to;
    list_init(from);
}

// NEW_E takes OLD_E's position in its list (OLD_E ends up unlinked).
void swap_in(uci_element *old_e, uci_element *new_e) {
    new_e->list.next = old_e->list.next;
    new_e->list.prev = old_e->list.prev;
    new_e->list.next->prev = &new_e->list;
    new_e->list.prev->next = &new_e->list;
    list_init(&old_e->list);
}

void free_entries(uci_option *o) {
    if (o->type != UCI_TYPE_LIST)
        return;
    uci_element *e, *tmp;
    uci_foreach_element_safe(&o->v.list, tmp, e) free_option_record(uci_to_option(e));
    list_init(&o->v.list);
}

uint32_t type_hash(const char *type) {
    // djb2 over signed chars, as the generated names have always used.
    uint32_t h = 5381;
    for (const char *c = type; *c; c++)
        h = h * 33 + (uint32_t)(int32_t)(signed char)*c;
    return h & 0x7fffffffu;
}

// Frees a section's options and their index (not the section itself).
void free_options(uci_section *s) {
    uci_element *e, *tmp;
    uci_foreach_element_safe(&s->options, tmp, e) {
        uci_option *o = uci_to_option(e);
        free_entries(o);
        free_option_record(o);
    }
    index_free(option_index(s));
}

} // namespace

// ---- packages ------------------------------------------------------------

uci_package *package_alloc(uci_context *ctx, const char *name) {
    char *block = (char *)calloc(1, sizeof(package_private) + sizeof(uci_package));
    if (!block)
        return nullptr;
    uci_package *p = reinterpret_cast<uci_package *>(block + sizeof(package_private));
    p->e.name = strdup(name);
    if (!p->e.name) {
        free(block);
        return nullptr;
    }
    p->e.type = UCI_TYPE_PACKAGE;
    list_init(&p->e.list);
    list_init(&p->sections);
    list_init(&p->delta);
    list_init(&p->saved_delta);
    p->ctx = ctx;
    p->backend = ctx->backend;
    return p;
}

bool package_link(uci_package *p) {
    name_index *ix = &state(p->ctx)->packages;
    if (!index_reserve(ix, &p->ctx->root, 1))
        return false;
    list_append_node(&p->ctx->root, &p->e.list);
    index_insert(ix, &p->e, &p->ctx->root);
    return true;
}

void package_free(uci_package *p) {
    if (!p)
        return;
    if (state(p->ctx)->last_found == p)
        state(p->ctx)->last_found = nullptr;
    if (p->e.list.next != &p->e.list) {
        index_remove(&state(p->ctx)->packages, &p->e, &p->ctx->root);
        list_unlink(&p->e.list);
    }
    uci_element *e, *tmp;
    uci_foreach_element_safe(&p->sections, tmp, e) {
        uci_section *s = uci_to_section(e);
        free_options(s);
        free_section_record(s);
    }
    index_free(section_index(p));
    forget_kept(&private_of(p)->origin);
    delta_list_free(&p->delta);
    delta_list_free(&p->saved_delta);
    free(p->path);
    free(p->e.name);
    free(private_of(p));
}

void forget_kept(package_origin *o) {
    for (uint32_t i = 0; i < o->kept_count; i++)
        free(o->kept[i].text);
    free(o->kept);
    o->kept = nullptr;
    o->kept_count = o->kept_capacity = 0;
}

uint32_t package_layout(uci_package *p) {
    return private_of(p)->layout;
}

package_origin *package_origin_of(uci_package *p) {
    return &private_of(p)->origin;
}

uci_package *package_find(uci_context *ctx, const char *name) {
    uci_element *e = index_find(&state(ctx)->packages, &ctx->root, name);
    return e ? uci_to_package(e) : nullptr;
}

// ---- sections ------------------------------------------------------------

namespace {

// Lower-case hex of V, at least DIGITS digits; returns the end.
char *put_hex(char *out, uint32_t v, int digits) {
    int n = digits;
    while (n < 8 && (v >> (4 * n)))
        n++;
    for (int i = n - 1; i >= 0; i--, v >>= 4)
        out[i] = "0123456789abcdef"[v & 15];
    return out + n;
}

} // namespace

// "cfg", up to 8 and 4 hex digits, NUL: within anon_name_size.
void anonymous_name(char *out, int counter, const char *type) {
    memcpy(out, "cfg", 3);
    char *end = put_hex(out + 3, (uint32_t)counter, 2);
    end = put_hex(end, type_hash(type) % 0x10000u, 4);
    *end = 0;
}

uci_section *section_add(uci_package *p, const char *type, const char *name) {
    char generated[anon_name_size];
    if (!name)
        anonymous_name(generated, p->n_section + 1, type);
    uci_section *s = alloc_section_record(type, name ? name : generated);
    if (!s)
        return nullptr;
    s->anonymous = !name;
    if (!index_reserve(section_index(p), &p->sections, 1)) {
        free_section_record(s);
        return nullptr;
    }
    s->package = p;
    p->n_section++;
    layout_changed(p);
    list_append_node(&p->sections, &s->e.list);
    index_insert(section_index(p), &s->e, &p->sections);
    return s;
}

uci_section *section_find(uci_package *p, const char *name) {
    uci_element *e = index_find(section_index(p), &p->sections, name);
    return e ? uci_to_section(e) : nullptr;
}

uci_section *section_set_type(uci_section *s, const char *type) {
    size_t len = strlen(type);
    layout_changed(s->package);
    if (len == strlen(s->type)) {
        memcpy(s->type, type, len);
        private_of(s)->type_key = type_key(type, len);
        forget_cursor(s->package);
        return s;
    }
    uci_section *n = alloc_section_record(type, s->e.name);
    if (!n)
        return nullptr;
    n->package = s->package;
    n->anonymous = s->anonymous;
    private_of(n)->loaded_at = private_of(s)->loaded_at;
    private_of(n)->print_kept = private_of(s)->print_kept;
    private_of(n)->read = private_of(s)->read;
    *option_index(n) = *option_index(s);
    *option_index(s) = name_index{};
    move_list(&s->options, &n->options);
    uci_element *e;
    uci_foreach_element(&n->options, e) uci_to_option(e)->section = n;
    swap_in(&s->e, &n->e);
    index_replace(section_index(n->package), &s->e, &n->e);
    forget_cursor(n->package);
    free_section_record(s);
    return n;
}

uci_section *section_of_type(uci_package *p, const char *type, size_t len, int index) {
    uint64_t key = type_key(type, len);
    auto matches = [&](uci_section *s) {
        return !len ||
               (key_of(s) == key &&
                (len <= 7 || (strncmp(s->type + 7, type + 7, len - 7) == 0 && s->type[len] == 0)));
    };
    uci_list *head = &p->sections;
    if (index < 0) {
        // From the end, so that "[-1]" costs as little as "[0]".
        for (uci_list *l = head->prev; l != head; l = l->prev) {
            uci_section *s = uci_to_section(list_to_element(l));
            if (matches(s) && ++index == 0)
                return s;
        }
        return nullptr;
    }
    // From the first section or from the nearer cursor of this type, in
    // whichever direction leaves fewer sections of the type to pass.
    package_private *pp = private_of(p);
    type_cursor *pair = pp->cursors[(key * 0x9e3779b97f4a7c15u) >> 62];
    uci_list *from = head->next;
    int left = index; // sections of the type to pass; negative: going back
    type_cursor *used = &pair[cursors_per_type - 1];
    for (int i = 0; i < cursors_per_type; i++) {
        type_cursor *c = &pair[i];
        if (!c->found || c->key != key || (len > 7 && !matches(c->found)))
            continue;
        if (c->index == index) {
            uci_section *s = c->found;
            *c = pair[0];
            pair[0] = type_cursor{s, key, index};
            return s;
        }
        int distance = index - c->index;
        if ((distance < 0 ? -distance : distance) < (left < 0 ? -left : left)) {
            from = &c->found->e.list;
            left = distance;
            used = c;
        }
    }
    uci_section *s = nullptr;
    if (left < 0) {
        for (uci_list *l = from->prev; l != head && !s; l = l->prev)
            if (matches(uci_to_section(list_to_element(l))) && ++left == 0)
                s = uci_to_section(list_to_element(l));
    } else {
        for (uci_list *l = from; l != head && !s; l = l->next)
            if (matches(uci_to_section(list_to_element(l))) && left-- == 0)
                s = uci_to_section(list_to_element(l));
    }
    if (s) {
        // The cursor that led here (or the one used least lately) moves
        // to what was found, first of its pair.
        *used = pair[0];
        pair[0] = type_cursor{s, key, index};
        pp->cursor_set = true;
    }
    return s;
}

bool section_move(uci_section *s, int pos) {
    uci_list *head = &s->package->sections;
    uci_list *old_prev = s->e.list.prev;
    list_unlink(&s->e.list);
    uci_list *before = head->next;
    for (int i = 0; i < pos && before != head; i++)
        before = before->next;
    list_insert_before(before, &s->e.list);
    layout_changed(s->package);
    index_moved(section_index(s->package), &s->e, head);
    forget_cursor(s->package);
    return s->e.list.prev != old_prev;
}

namespace {

void unlink_section(uci_section *s) {
    if (s->e.list.next == &s->e.list)
        return;
    index_remove(section_index(s->package), &s->e, &s->package->sections);
    forget_cursor(s->package);
    layout_changed(s->package);
    list_unlink(&s->e.list);
}

} // namespace

void section_free(uci_section *s) {
    unlink_section(s);
    free_options(s);
    free_section_record(s);
}

// ---- options -------------------------------------------------------------

uci_option *option_find(uci_section *s, const char *name) {
    uci_element *e = index_find(option_index(s), &s->options, name);
    return e ? uci_to_option(e) : nullptr;
}

namespace {

uci_option *option_append(uci_section *s, const char *name, const char *value) {
    uci_option *o = alloc_option_record(name, value);
    if (!o)
        return nullptr;
    if (!index_reserve(option_index(s), &s->options, 1)) {
        free(o);
        return nullptr;
    }
    o->section = s;
    list_append_node(&s->options, &o->e.list);
    index_insert(option_index(s), &o->e, &s->options);
    return o;
}

// N (carrying a copy of O's name) takes O's place (position, index
// entry); O is freed, its name with it.
uci_option *option_replace(uci_option *o, uci_option *n) {
    n->section = o->section;
    swap_in(&o->e, &n->e);
    index_replace(option_index(n->section), &o->e, &n->e);
    free_entries(o);
    free_option_record(o);
    return n;
}

} // namespace

uci_option *option_add_string(uci_section *s, const char *name, const char *value) {
    return option_append(s, name, value);
}

uci_option *option_add_list(uci_section *s, const char *name) {
    return option_append(s, name, nullptr);
}

uci_option *option_set_string(uci_option *o, const char *value) {
    size_t len = strlen(value);
    if (o->type == UCI_TYPE_STRING && strlen(o->v.string) == len) {
        memcpy(o->v.string, value, len);
        return o;
    }
    uci_option *n = alloc_option_record(o->e.name, value);
    if (!n)
        return nullptr;
    return option_replace(o, n);
}

uci_option *option_to_list(uci_option *o) {
    if (o->type == UCI_TYPE_LIST)
        return o;
    uci_option *n = alloc_option_record(o->e.name, nullptr);
    if (!n)
        return nullptr;
    n->section = o->section;
    if (!list_append(n, o->v.string)) {
        free(n);
        return nullptr;
    }
    return option_replace(o, n);
}

bool list_append(uci_option *o, const char *value) {
    // The entry's text is its name, kept in the entry's own block.
    size_t len = strlen(value) + 1;
    uci_option *item = (uci_option *)malloc(sizeof(uci_option) + len);
    if (!item)
        return false;
    *item = uci_option{};
    item->e.name = (char *)uci_dataptr(item);
    memcpy(item->e.name, value, len);
    item->e.type = UCI_TYPE_ITEM;
    item->section = o->section;
    list_append_node(&o->v.list, &item->e.list);
    return true;
}

void item_free(uci_element *item) {
    list_unlink(&item->list);
    free_option_record(uci_to_option(item));
}

void option_free(uci_option *o) {
    if (o->e.list.next != &o->e.list) {
        index_remove(option_index(o->section), &o->e, &o->section->options);
        list_unlink(&o->e.list);
    }
    free_entries(o);
    free_option_record(o);
}

// ---- renaming ------------------------------------------------------------

bool element_rename(uci_element *e, const char *name) {
    name_index *ix;
    uci_list *list;
    if (e->type == UCI_TYPE_SECTION) {
        uci_section *s = uci_to_section(e);
        ix = section_index(s->package);
        list = &s->package->sections;
    } else {
        uci_option *o = uci_to_option(e);
        ix = option_index(o->section);
        list = &o->section->options;
    }
    char *copy = strdup(name);
    if (!copy || !index_reserve(ix, list, 1)) {
        free(copy);
        return false;
    }
    index_remove(ix, e, list);
    if (e->type == UCI_TYPE_SECTION) {
        layout_changed(uci_to_section(e)->package);
        free_name(uci_to_section(e));
    } else {
        free_name(uci_to_option(e));
    }
    e->name = copy;
    index_insert(ix, e, list);
    return true;
}

// ---- where sections were read ----------------------------------------

void section_set_loaded_at(uci_section *s, uint32_t position) {
    private_of(s)->loaded_at = position;
    private_of(s)->print_kept = false;
    private_of(s)->read = true;
}

bool section_read_from_file(uci_section *s) {
    return private_of(s)->read;
}

uint32_t section_loaded_at(uci_section *s) {
    return private_of(s)->loaded_at;
}

bool section_print_kept(uci_section *s) {
    return private_of(s)->print_kept;
}

void section_note_print_kept(uci_section *s) {
    private_of(s)->print_kept = true;
}

// ---- deltas --------------------------------------------------------------

bool delta_append(uci_list *list, uci_command cmd, const char *section, const char *option,
                  const char *value) {
    size_t section_len = section ? strlen(section) + 1 : 0;
    size_t value_len = value ? strlen(value) + 1 : 0;
    uci_delta *d = (uci_delta *)calloc(1, sizeof(uci_delta) + section_len + value_len);
    if (!d)
        return false;
    if (option) {
        d->e.name = strdup(option);
        if (!d->e.name) {
            free(d);
            return false;
        }
    }
    d->e.type = UCI_TYPE_DELTA;
    d->cmd = cmd;
    char *text = uci_dataptr(d);
    if (section) {
        d->section = text;
        memcpy(text, section, section_len);
        text += section_len;
    }
    if (value) {
        d->value = text;
        memcpy(text, value, value_len);
    }
    list_append_node(list, &d->e.list);
    return true;
}

bool record_delta(uci_package *p, uci_command cmd, const char *section, const char *option,
                  const char *value) {
    return !p->has_delta || delta_append(&p->delta, cmd, section, option, value);
}

void delta_free(uci_delta *d) {
    if (d->e.list.next != &d->e.list)
        list_unlink(&d->e.list);
    free(d->e.name);
    free(d);
}

void delta_list_free(uci_list *list) {
    uci_element *e, *tmp;
    uci_foreach_element_safe(list, tmp, e) delta_free(uci_to_delta(e));
}

} // namespace engine
