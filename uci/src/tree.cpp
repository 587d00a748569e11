#include "tree.h"

#include <assert.h>
#include <stddef.h>
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include "context_state.h"
#include "util/arena.h"

namespace engine {

namespace {

// Private headers in front of the public records.
struct alignas(alignof(max_align_t)) package_private {
    name_index sections;
    section_cursor cursors[section_cursor_count];
    uint32_t layout; // see package_layout
    package_origin origin;
    arena records; // what loads made for the package (rule 1)
    bool loading;  // between package_begin_load and package_end_load
    // While loading: the options of the section before the last one and
    // the one of them last compared, whose names the last section's
    // options may share (rule 4); model NULL for none.
    uci_list *model;
    uci_list *model_at;
};

// Aligned as the section after it needs, whether the block comes from the
// heap or from an arena.
struct section_private {
    name_index options;
    uint64_t type_key; // see type_key()
    // Anonymous sections read from the package's file: their position
    // there (from 1), else 0; and whether what they held there is kept in
    // the package's origin (origin.h), which happens before they change.
    uint32_t loaded_at;
    bool print_kept;
    bool read; // read from the package's file (named or not)
};
static_assert(sizeof(section_private) % alignof(uci_section) == 0);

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

// A section of P was removed, moved or retyped: no cursor holds.
void order_changed(uci_package *p) {
    memset(private_of(p)->cursors, 0, sizeof private_of(p)->cursors);
}

name_index *option_index(uci_section *s) {
    return &private_of(s)->options;
}

bool is_linked(const uci_element *e) {
    return e->list.next != &e->list;
}

// ---- record blocks (rule 1) ----------------------------------------------

// What a load makes from TEXT_SIZE bytes of text: its text again, less
// the names and types it shares, and a record of a few pointers per
// statement, which on typical files (a router's) comes to at most about
// 0.75 + 0.4 * sizeof(void *) bytes a byte of text (2.4 on 32-bit
// targets, 4.0 on 64-bit ones).  Loads that make more take further,
// smaller chunks.
size_t expected_load_bytes(size_t text_size) {
    constexpr size_t per_text_byte_x32 = 24 + 13 * sizeof(void *); // in 32nds
    return text_size > SIZE_MAX / per_text_byte_x32 ? 0 : text_size * per_text_byte_x32 / 32;
}

// A block for a record of P: from P's arena while a load fills the
// package, else from the heap.
void *alloc_record(uci_package *p, size_t size, size_t align) {
    package_private *pp = private_of(p);
    return pp->loading ? arena_alloc(&pp->records, size, align) : malloc(size);
}

bool in_arena(uci_package *p, const void *block) {
    return arena_owns(&private_of(p)->records, block);
}

// Gives back a record's block: a heap block is freed; one in P's arena
// stays there until the package goes, and only the sanitizer learns of it,
// for SIZE bytes from its start and TAIL_SIZE from TAIL: what lies between
// may be shared by records loaded after it (rules 4 and 5).  True for the
// latter.
void release_record(uci_package *p, void *block, size_t size, void *tail = nullptr,
                    size_t tail_size = 0) {
    package_private *pp = private_of(p);
    if (!in_arena(p, block)) {
        free(block);
        return;
    }
    pp->model = nullptr; // it may have been the model
    arena_release(&pp->records, block, size);
    if (tail_size)
        arena_release(&pp->records, tail, tail_size);
}

// The same when all of P goes: the arena's blocks go with the arena.
void drop_record(uci_package *p, void *block) {
    if (!in_arena(p, block))
        free(block);
}

// Room in P's section index for one more section.  While P is being
// loaded, an anonymous section makes no table: a load looks up only the
// named ones, so a package of anonymous sections gets its table once, at
// the load's end (package_end_load), and a named section builds it when
// it comes.
bool reserve_section_name(uci_package *p, bool anonymous) {
    name_index *ix = section_index(p);
    return (anonymous && private_of(p)->loading && !ix->table) ||
           index_reserve(ix, &p->sections, 1);
}

// While P is loaded, the type of the last section when it is TYPE: a
// string in the arena that a new section may share (rule 5).
char *shared_type(uci_package *p, const char *type) {
    if (!private_of(p)->loading || list_is_empty(&p->sections))
        return nullptr;
    uci_section *last = uci_to_section(list_to_element(p->sections.prev));
    return strcmp(last->type, type) == 0 ? last->type : nullptr;
}

// Where S's own copy of its type lies, after its inline name.
char *inline_type(uci_section *s) {
    return uci_dataptr(s) + strlen(uci_dataptr(s)) + 1;
}

// A section of P named NAME of TYPE in one block: its private header, the
// public struct, the name, then the type (whose in-place rewrites keep the
// name where it is), or an empty one when it shares SHARED (rule 5).
uci_section *alloc_section_record(uci_package *p, const char *type, const char *name,
                                  char *shared = nullptr) {
    size_t type_len = strlen(type) + 1;
    size_t name_len = strlen(name) + 1;
    size_t own_type_len = shared ? 1 : type_len;
    char *block = (char *)alloc_record(
        p, sizeof(section_private) + sizeof(uci_section) + name_len + own_type_len,
        alignof(section_private));
    if (!block)
        return nullptr;
    // The structs are zeroed; the text after them is all written below.
    *reinterpret_cast<section_private *>(block) = section_private{};
    uci_section *s = reinterpret_cast<uci_section *>(block + sizeof(section_private));
    *s = uci_section{};
    s->e.type = UCI_TYPE_SECTION;
    list_init(&s->e.list);
    list_init(&s->options);
    s->package = p;
    s->e.name = uci_dataptr(s);
    memcpy(s->e.name, name, name_len);
    s->type = s->e.name + name_len;
    memcpy(s->type, shared ? "" : type, own_type_len);
    if (shared)
        s->type = shared;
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
    // The inline type stays readable: later sections may share it.
    char *type = inline_type(s);
    release_record(s->package, private_of(s), (size_t)(type - (char *)private_of(s)));
}

// An option of S (string when TEXT is set, else an empty list) named NAME,
// in one block: the name, then the string, after the public struct.  One
// block per option keeps loading large packages cheap.  The name comes
// first so that its place never depends on the value's contents.
uci_option *alloc_option_record(uci_section *s, const char *name, const char *text,
                                char *shared = nullptr) {
    size_t len = text ? strlen(text) + 1 : 0;
    size_t name_len = shared ? 1 : strlen(name) + 1;
    uci_option *o = (uci_option *)alloc_record(s->package, sizeof(uci_option) + name_len + len,
                                               alignof(uci_option));
    if (!o)
        return nullptr;
    *o = uci_option{}; // the text after the struct is all written below
    o->e.type = UCI_TYPE_OPTION;
    o->section = s;
    list_init(&o->e.list);
    char *data = (char *)uci_dataptr(o);
    memcpy(data, shared ? "" : name, name_len);
    o->e.name = shared ? shared : data;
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

// Frees the name unless it lives in the record's block or is shared in
// P's arena (a rename gives the record a separate copy).
void free_name(uci_package *p, uci_option *o) {
    if (o->e.name != inline_name(o) && !in_arena(p, o->e.name))
        free(o->e.name);
}

// While S's package is loaded and S is its last section, the name of the
// option at the same place in the section before when it is NAME: a
// string in the arena that a new option of S may share (rule 4).
char *shared_option_name(uci_section *s, const char *name) {
    package_private *pp = private_of(s->package);
    if (!pp->loading || !pp->model || s->package->sections.prev != &s->e.list)
        return nullptr;
    uci_list *next = pp->model_at->next;
    if (next == pp->model) {
        pp->model = nullptr;
        return nullptr;
    }
    pp->model_at = next;
    char *model_name = list_to_element(next)->name;
    return strcmp(model_name, name) == 0 ? model_name : nullptr;
}

// Frees an option or list entry of P (its entries aside).  An option's
// inline name stays readable: later options may share it.
void free_option_record(uci_package *p, uci_option *o) {
    assert(o->section && o->section->package == p); // rule 7
    free_name(p, o);
    char *name = (char *)inline_name(o);
    size_t name_len = strlen(name) + 1;
    if (o->e.type == UCI_TYPE_ITEM)
        release_record(p, o, sizeof(uci_option) + name_len);
    else if (o->type == UCI_TYPE_STRING)
        release_record(p, o, sizeof(uci_option), o->v.string, strlen(o->v.string) + 1);
    else
        release_record(p, o, sizeof(uci_option));
}

// Frees O's list entries, or with ALL_OF_PACKAGE only those outside its
// package's arena, which goes with the package.
void free_entries(uci_option *o, bool all_of_package) {
    if (o->type != UCI_TYPE_LIST)
        return;
    uci_package *p = o->section->package;
    uci_element *e, *tmp;
    uci_foreach_element_safe(&o->v.list, tmp, e) {
        assert(e->type == UCI_TYPE_ITEM && uci_to_option(e)->section == o->section); // rule 7
        if (all_of_package)
            drop_record(p, e); // an entry's name is inline: nothing else to free
        else
            free_option_record(p, uci_to_option(e));
    }
    list_init(&o->v.list);
}

// Frees a section's options and their index (not the section itself); with
// ALL_OF_PACKAGE, as package_free does, what lies in the package's arena
// stays for the arena's free.
void free_options(uci_section *s, bool all_of_package) {
    uci_package *p = s->package;
    uci_element *e, *tmp;
    uci_foreach_element_safe(&s->options, tmp, e) {
        uci_option *o = uci_to_option(e);
        assert(e->type == UCI_TYPE_OPTION && o->section == s);
        free_entries(o, all_of_package);
        if (all_of_package) {
            free_name(p, o);
            drop_record(p, o);
        } else {
            free_option_record(p, o);
        }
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
    assert(p->e.type == UCI_TYPE_PACKAGE && !is_linked(&p->e));
    name_index *ix = &state(p->ctx)->packages;
    if (!index_reserve(ix, &p->ctx->root, 1))
        return false;
    assert(p->ctx && p->e.name);
    list_append_node(&p->ctx->root, &p->e.list);
    index_insert(ix, &p->e, &p->ctx->root);
    return true;
}

void package_free(uci_package *p) {
    if (!p)
        return;
    if (state(p->ctx)->last_found == p)
        state(p->ctx)->last_found = nullptr;
    assert(p->e.type == UCI_TYPE_PACKAGE);
    if (is_linked(&p->e)) {
        index_remove(&state(p->ctx)->packages, &p->e, &p->ctx->root);
        list_unlink(&p->e.list);
    }
    uci_element *e, *tmp;
    uci_foreach_element_safe(&p->sections, tmp, e) {
        uci_section *s = uci_to_section(e);
        assert(e->type == UCI_TYPE_SECTION && s->package == p);
        free_options(s, true);
        free_name(s);
        drop_record(p, private_of(s));
    }
    arena_free(&private_of(p)->records);
    index_free(section_index(p));
    forget_kept(&private_of(p)->origin);
    delta_list_free(&p->delta);
    delta_list_free(&p->saved_delta);
    free(p->path);
    free(p->e.name);
    free(private_of(p));
}

void package_begin_load(uci_package *p, size_t text_size) {
    package_private *pp = private_of(p);
    assert(!pp->loading && !pp->records.chunks && list_is_empty(&p->sections)); // rule 1
    arena_init(&pp->records, expected_load_bytes(text_size));
    pp->loading = true;
}

void package_end_load(uci_package *p) {
    package_private *pp = private_of(p);
    assert(pp->loading);
    pp->loading = false;
    pp->model = nullptr;
    // The sections' table, once, for all their names, unless a named
    // section built it already.  Out of memory, the list stays without one
    // and its lookups walk it until a change builds it.
    (void)index_reserve(section_index(p), &p->sections, 0);
}

void forget_kept(package_origin *o) {
    while (o->kept) {
        kept_print *next = o->kept->next;
        free(o->kept);
        o->kept = next;
    }
    o->kept_last = nullptr;
}

uint32_t package_layout(uci_package *p) {
    return private_of(p)->layout;
}

section_cursor *package_cursors(uci_package *p) {
    return private_of(p)->cursors;
}

uint64_t type_key(const char *type, size_t len) {
    // Byte i of the type goes to bits 8(i+1): built from the last byte
    // down, by shifts of a constant, which a 32-bit target does cheaply.
    uint64_t key = 0;
    for (size_t i = len < 7 ? len : 7; i-- > 0;)
        key = (key << 8) | (unsigned char)type[i];
    return (key << 8) | (len < 127 ? len : 127);
}

uint64_t section_type_key(uci_section *s) {
    return private_of(s)->type_key;
}

package_origin *package_origin_of(uci_package *p) {
    return &private_of(p)->origin;
}

uci_package *package_find(uci_context *ctx, const char *name) {
    uci_element *e = index_find(&state(ctx)->packages, &ctx->root, name);
    assert(!e || (e->type == UCI_TYPE_PACKAGE && uci_to_package(e)->ctx == ctx));
    return e ? uci_to_package(e) : nullptr;
}

// ---- sections ------------------------------------------------------------

uci_section *section_add(uci_package *p, const char *type, const char *name) {
    char generated[anon_name_size];
    if (!name)
        anonymous_name(generated, p->n_section + 1, type);
    package_private *pp = private_of(p);
    uci_section *s = alloc_section_record(p, type, name ? name : generated, shared_type(p, type));
    if (!s)
        return nullptr;
    if (pp->loading && !list_is_empty(&p->sections)) {
        // The options of the section before are the model of its options.
        pp->model = pp->model_at = &uci_to_section(list_to_element(p->sections.prev))->options;
    }
    s->anonymous = !name;
    if (!reserve_section_name(p, !name)) {
        free_section_record(s);
        return nullptr;
    }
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
    assert(s->e.type == UCI_TYPE_SECTION && s->package);
    size_t len = strlen(type);
    layout_changed(s->package);
    // A loaded section's type may be shared (rule 5): only a heap record's
    // is its own to rewrite.
    if (len == strlen(s->type) && !in_arena(s->package, private_of(s))) {
        assert(s->type == inline_type(s)); // rule 5
        memcpy(s->type, type, len);
        private_of(s)->type_key = type_key(type, len);
        order_changed(s->package);
        return s;
    }
    uci_section *n = alloc_section_record(s->package, type, s->e.name);
    if (!n)
        return nullptr;
    n->anonymous = s->anonymous;
    private_of(n)->loaded_at = private_of(s)->loaded_at;
    private_of(n)->print_kept = private_of(s)->print_kept;
    private_of(n)->read = private_of(s)->read;
    *option_index(n) = *option_index(s);
    *option_index(s) = name_index{};
    list_move_all(&s->options, &n->options);
    uci_element *e, *entry;
    uci_foreach_element(&n->options, e) {
        uci_option *o = uci_to_option(e);
        o->section = n;
        if (o->type == UCI_TYPE_LIST)
            uci_foreach_element(&o->v.list, entry) uci_to_option(entry)->section = n; // rule 7
    }
    list_replace(&s->e.list, &n->e.list);
    index_replace(section_index(n->package), &s->e, &n->e);
    order_changed(n->package);
    free_section_record(s);
    return n;
}

bool section_move(uci_section *s, int pos) {
    assert(s->e.type == UCI_TYPE_SECTION && is_linked(&s->e));
    uci_list *head = &s->package->sections;
    uci_list *old_prev = s->e.list.prev;
    list_unlink(&s->e.list);
    uci_list *before = head->next;
    for (int i = 0; i < pos && before != head; i++)
        before = before->next;
    list_insert_before(before, &s->e.list);
    layout_changed(s->package);
    index_moved(section_index(s->package), &s->e, head);
    order_changed(s->package);
    return s->e.list.prev != old_prev;
}

namespace {

void unlink_section(uci_section *s) {
    assert(s->e.type == UCI_TYPE_SECTION);
    if (!is_linked(&s->e))
        return;
    assert(s->package);
    index_remove(section_index(s->package), &s->e, &s->package->sections);
    order_changed(s->package);
    layout_changed(s->package);
    list_unlink(&s->e.list);
}

} // namespace

void section_free(uci_section *s) {
    unlink_section(s);
    free_options(s, false);
    free_section_record(s);
}

// ---- options -------------------------------------------------------------

uci_option *option_find(uci_section *s, const char *name) {
    uci_element *e = index_find(option_index(s), &s->options, name);
    return e ? uci_to_option(e) : nullptr;
}

namespace {

uci_option *option_append(uci_section *s, const char *name, const char *value) {
    assert(s->e.type == UCI_TYPE_SECTION);
    uci_option *o = alloc_option_record(s, name, value, shared_option_name(s, name));
    if (!o)
        return nullptr;
    if (!index_reserve(option_index(s), &s->options, 1)) {
        free_option_record(s->package, o);
        return nullptr;
    }
    list_append_node(&s->options, &o->e.list);
    index_insert(option_index(s), &o->e, &s->options);
    return o;
}

// N (carrying a copy of O's name) takes O's place (position, index
// entry); O is freed, its name with it.
uci_option *option_replace(uci_option *o, uci_option *n) {
    assert(n->section == o->section);
    list_replace(&o->e.list, &n->e.list);
    index_replace(option_index(n->section), &o->e, &n->e);
    free_entries(o, false);
    free_option_record(o->section->package, o);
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
    assert(o->e.type == UCI_TYPE_OPTION && o->section);
    size_t len = strlen(value);
    if (o->type == UCI_TYPE_STRING && strlen(o->v.string) == len) {
        assert(o->v.string == inline_name(o) + strlen(inline_name(o)) + 1); // rule 5
        memcpy(o->v.string, value, len);
        return o;
    }
    uci_option *n = alloc_option_record(o->section, o->e.name, value);
    if (!n)
        return nullptr;
    return option_replace(o, n);
}

uci_option *option_to_list(uci_option *o) {
    assert(o->e.type == UCI_TYPE_OPTION && o->section);
    if (o->type == UCI_TYPE_LIST)
        return o;
    uci_option *n = alloc_option_record(o->section, o->e.name, nullptr);
    if (!n)
        return nullptr;
    if (!list_append(n, o->v.string)) {
        free_option_record(n->section->package, n);
        return nullptr;
    }
    return option_replace(o, n);
}

bool list_append(uci_option *o, const char *value) {
    assert(o->e.type == UCI_TYPE_OPTION && o->type == UCI_TYPE_LIST);
    // The entry's text is its name, kept in the entry's own block.
    size_t len = strlen(value) + 1;
    uci_option *item = (uci_option *)alloc_record(o->section->package, sizeof(uci_option) + len,
                                                  alignof(uci_option));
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
    assert(item->type == UCI_TYPE_ITEM);
    list_unlink(&item->list);
    uci_option *entry = uci_to_option(item);
    free_option_record(entry->section->package, entry);
}

void option_free(uci_option *o) {
    assert(o->e.type == UCI_TYPE_OPTION);
    if (is_linked(&o->e)) {
        assert(o->section);
        index_remove(option_index(o->section), &o->e, &o->section->options);
        list_unlink(&o->e.list);
    }
    free_entries(o, false);
    free_option_record(o->section->package, o);
}

// ---- renaming ------------------------------------------------------------

bool element_rename(uci_element *e, const char *name) {
    assert(e->type == UCI_TYPE_SECTION || e->type == UCI_TYPE_OPTION);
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
        free_name(uci_to_option(e)->section->package, uci_to_option(e));
    }
    e->name = copy;
    index_insert(ix, e, list);
    return true;
}

// ---- where sections were read ----------------------------------------

void section_set_loaded_at(uci_section *s, uint32_t position) {
    assert(position == 0 || s->anonymous);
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
    assert(private_of(s)->loaded_at != 0 && private_of(s)->read);
    private_of(s)->print_kept = true;
}

// ---- deltas --------------------------------------------------------------

bool delta_append(uci_list *list, uci_command cmd, const char *section, const char *option,
                  const char *value) {
    size_t section_len = section ? strlen(section) + 1 : 0;
    size_t option_len = option ? strlen(option) + 1 : 0;
    size_t value_len = value ? strlen(value) + 1 : 0;
    assert(cmd >= UCI_CMD_ADD && cmd < __UCI_CMD_MAX);
    uci_delta *d = (uci_delta *)malloc(sizeof(uci_delta) + section_len + option_len + value_len);
    if (!d)
        return false;
    *d = uci_delta{};
    d->e.type = UCI_TYPE_DELTA;
    d->cmd = cmd;
    char *text = uci_dataptr(d);
    if (section) {
        d->section = text;
        memcpy(text, section, section_len);
        text += section_len;
    }
    if (option) {
        d->e.name = text;
        memcpy(text, option, option_len);
        text += option_len;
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
    assert(d->e.type == UCI_TYPE_DELTA);
    // Rule 4: the option name, when set, is inline, right after the section.
    assert(!d->e.name ||
           d->e.name == (char *)uci_dataptr(d) + (d->section ? strlen(d->section) + 1 : 0));
    if (is_linked(&d->e))
        list_unlink(&d->e.list);
    free(d);
}

void delta_list_free(uci_list *list) {
    uci_element *e, *tmp;
    uci_foreach_element_safe(list, tmp, e) delta_free(uci_to_delta(e));
}

} // namespace engine
