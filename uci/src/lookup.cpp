#include "lookup.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "context.h"
#include "error.h"
#include "names.h"
#include "store.h"
#include "tree.h"
#include "util/hash.h"

namespace engine {

namespace {

// The index of a text that ends in "[-?DIGITS]", read from DIGITS on,
// when it is plain: an optional '-', one to nine digits (so that it fits
// an int), then ']' and the end.  False for anything else, which strtoll
// then reads.
bool small_index(const char *digits, int *index) {
    bool negative = *digits == '-';
    const char *first = digits + negative, *c = first;
    unsigned v = 0; // wraps past nine digits, which are then refused
    for (; (unsigned char)(*c - '0') < 10; c++)
        v = v * 10 + (unsigned)(*c - '0');
    if ((size_t)(c - first) - 1 >= 9 || c[0] != ']' || c[1] != '\0')
        return false;
    *index = negative ? -(int)v : (int)v;
    return true;
}

// The key of a lookup's type for its cursors, from TAIL (the type's bytes
// shifted in one at a time, so its last eight are there, the last lowest)
// and its length LEN: the length (up to 255) in the low byte, the last
// seven bytes above it.  Two types of up to seven bytes are equal exactly
// when their keys are; longer ones with the same key still have to be
// compared.
uint64_t cursor_key(uint64_t tail, size_t len) {
    return tail << 8 | (len < 255 ? len : 255);
}

// The TYPE of LEN bytes is S's type.
bool same_type(const uci_section *s, const char *type, size_t len) {
    return strncmp(s->type, type, len) == 0 && s->type[len] == 0;
}

// Puts NOW first of PAIR in place of its cursor AT: the first moves to
// AT, unless AT is the first.  Field by field, which a 32-bit target does
// in a few loads and stores rather than calls to memcpy.
void make_first(section_cursor *pair, section_cursor *at, section_cursor now) {
    if (at != pair) {
        at->found = pair->found;
        at->index = pair->index;
        at->key = pair->key;
    }
    pair->found = now.found;
    pair->index = now.index;
    pair->key = now.key;
}

// C is a cursor of the type keyed KEY (cursor_key of the LEN bytes at
// TYPE).
[[gnu::always_inline]] inline bool holds_type(const section_cursor *c, uint64_t key,
                                              const char *type, size_t len) {
    return c->found && c->key == key && (len <= 7 || same_type(c->found, type, len));
}

// section_of_type where no cursor of the type is at INDEX: a walk of the
// sections.  PAIR is the type's pair of cursors.
[[gnu::noinline]] uci_section *walk_to_type(uci_package *p, const char *type, size_t len,
                                            uint64_t key, int index, section_cursor *pair) {
    uci_list *head = &p->sections;
    uint64_t section_key = type_key(type, len);
    auto matches = [&](uci_section *s) {
        return !len ||
               (section_type_key(s) == section_key &&
                (len <= 7 || (strncmp(s->type + 7, type + 7, len - 7) == 0 && s->type[len] == 0)));
    };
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
    uci_list *from = head->next;
    int left = index; // sections of the type to pass; negative: going back
    section_cursor *used = &pair[cursors_per_slot - 1];
    for (int i = 0; i < cursors_per_slot; i++) {
        section_cursor *c = &pair[i];
        if (!holds_type(c, key, type, len))
            continue;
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
        make_first(pair, used, section_cursor{s, index, key});
    }
    return s;
}

// The INDEX-th section (from 0; from the end, -1 last, when negative) whose
// type is the LEN bytes at TYPE, or of any type when LEN is 0; NULL when
// there is none.  KEY is cursor_key of the type.
//
// A lookup with INDEX >= 0 leaves a cursor at the section it found, in
// the pair of its type's slot (the first of a pair is the one used last):
// the next lookup of that type starts from the nearest of them or from
// the first section, walking forward or back, so that reading @TYPE[0],
// @TYPE[1], ... in turn (or down), one of them again, or two of them in
// turn walks no section twice, and lookups of two types in turn keep
// theirs.  A section removed, moved or retyped clears every cursor.
uci_section *section_of_type(uci_package *p, const char *type, size_t len, uint64_t key,
                             int index) {
    static_assert(section_cursor_slots == 1 << 2);
    section_cursor *pair = &package_cursors(
        p)[fibonacci_slot((uint32_t)key ^ (uint32_t)(key >> 32), 2) * cursors_per_slot];
    // A cursor of the type still at INDEX is the answer: what a daemon
    // reading the same few sections over and over takes each time.
    for (int i = 0; i < cursors_per_slot; i++) {
        if (pair[i].index == index && holds_type(&pair[i], key, type, len)) {
            uci_section *s = pair[i].found;
            make_first(pair, &pair[i], section_cursor{s, index, key});
            return s;
        }
    }
    return walk_to_type(p, type, len, key, index, pair);
}

// The index of "[DIGITS]" at OPEN, which runs to the end of the text, as
// strtoll reads DIGITS whole (none reads as 0).  False for malformed
// text; *in_range false for an index that does not fit an int.
[[gnu::noinline]] bool long_index(const char *open, int *index, bool *in_range) {
    size_t len = strlen(open);
    if (len < 2 || open[len - 1] != ']')
        return false;
    const char *digits = open + 1, *close = open + len - 1;
    *index = 0;
    *in_range = true;
    if (digits != close) {
        char *end;
        errno = 0;
        long long v = strtoll(digits, &end, 10);
        if (end != close)
            return false;
        *in_range = errno != ERANGE && v >= INT_MIN && v <= INT_MAX;
        *index = (int)v;
    }
    return true;
}

// Resolves "@TYPE[N]" or "@[N]".  False for malformed text; otherwise
// *found is the section, or NULL when none matches.  Out of line, so that
// a lookup by names needs none of its registers and stack.
[[gnu::noinline]] bool resolve_extended(uci_package *p, const char *text, uci_section **found) {
    *found = nullptr;
    if (text[0] != '@')
        return false;
    // The type runs to the first '[' and holds only type bytes (33..126);
    // its bytes go into the cursor key as they are checked.
    const char *type = text + 1, *open = type;
    uint64_t tail = 0;
    for (unsigned b; (b = (unsigned char)*open) != '['; open++) {
        if (b - 33u > 126u - 33u)
            return false;
        tail = tail << 8 | b;
    }
    size_t type_len = (size_t)(open - type);
    int index;
    if (!small_index(open + 1, &index)) {
        bool in_range;
        if (!long_index(open, &index, &in_range))
            return false;
        if (!in_range)
            return true; // an index that does not fit an int matches nothing
    }
    *found = section_of_type(p, type, type_len, cursor_key(tail, type_len), index);
    return true;
}

} // namespace

int split_ptr(uci_ptr *ptr, char *str) {
    if (!ptr || !str)
        return UCI_ERR_INVAL;
    *ptr = uci_ptr{};
    char *eq = strchr(str, '=');
    if (eq) {
        *eq = 0;
        ptr->value = eq + 1;
    }
    char *parts[3] = {str, nullptr, nullptr};
    int n = 1;
    for (char *c = strchr(str, '.'); c; c = strchr(c + 1, '.')) {
        if (n == 3)
            goto fail;
        *c = 0;
        parts[n++] = c + 1;
    }
    ptr->package = parts[0];
    ptr->section = parts[1];
    ptr->option = parts[2];
    ptr->target = n == 1 ? UCI_TYPE_PACKAGE : n == 2 ? UCI_TYPE_SECTION : UCI_TYPE_OPTION;
    if (!valid_type(ptr->package))
        goto fail;
    if (ptr->section && !valid_name(ptr->section))
        ptr->flags = (decltype(ptr->flags))(ptr->flags | uci_ptr::UCI_LOOKUP_EXTENDED);
    if (ptr->option && !valid_name(ptr->option))
        goto fail;
    if (ptr->value && !valid_text(ptr->value))
        goto fail;
    return UCI_OK;
fail:
    *ptr = uci_ptr{};
    return UCI_ERR_PARSE;
}

namespace {

// lookup_ptr's work, inlined into reported_lookup_ptr too: the call by
// which every read resolves its record then costs no second call and
// frame.
[[gnu::always_inline]] inline int resolve_ptr(uci_context *ctx, uci_ptr *ptr, char *str,
                                              bool extended) {
    if (!ptr)
        return UCI_ERR_INVAL;
    if (str) {
        int rc = split_ptr(ptr, str);
        if (rc != UCI_OK)
            return rc;
    }
    auto add_flag = [ptr](int flag) { ptr->flags = (decltype(ptr->flags))(ptr->flags | flag); };
    ptr->flags = (decltype(ptr->flags))(ptr->flags & ~uci_ptr::UCI_LOOKUP_COMPLETE);
    add_flag(uci_ptr::UCI_LOOKUP_DONE);

    if (!ptr->p) {
        if (!ptr->package)
            return UCI_ERR_INVAL;
        // A caller reads one package many times in a row.
        uci_package *p = state(ctx)->last_found;
        if (!p || p->e.name[0] != ptr->package[0] || strcmp(p->e.name, ptr->package) != 0)
            p = state(ctx)->last_found = package_find(ctx, ptr->package);
        if (!p) {
            // Its own variable: P's address taken would keep P on the stack.
            uci_package *loaded;
            int rc = load_package(ctx, ptr->package, &loaded);
            if (rc != UCI_OK)
                return rc;
            p = loaded;
        }
        ptr->p = p;
    }
    ptr->last = &ptr->p->e;

    if (!ptr->section && !ptr->s) {
        add_flag(uci_ptr::UCI_LOOKUP_COMPLETE);
        return UCI_OK;
    }
    if (!ptr->s) {
        if (ptr->flags & uci_ptr::UCI_LOOKUP_EXTENDED) {
            if (!extended)
                return UCI_ERR_INVAL;
            uci_section *s;
            if (!resolve_extended(ptr->p, ptr->section, &s)) {
                *ptr = uci_ptr{};
                return UCI_ERR_INVAL;
            }
            if (s)
                ptr->section = s->e.name;
            ptr->s = s;
        } else {
            ptr->s = section_find(ptr->p, ptr->section);
        }
        if (!ptr->s)
            return UCI_OK;
    }
    ptr->last = &ptr->s->e;

    if (ptr->option) {
        ptr->o = option_find(ptr->s, ptr->option);
        if (!ptr->o)
            return UCI_OK;
        ptr->last = &ptr->o->e;
    }
    add_flag(uci_ptr::UCI_LOOKUP_COMPLETE);
    return UCI_OK;
}

} // namespace

int lookup_ptr(uci_context *ctx, uci_ptr *ptr, char *str, bool extended) {
    return resolve_ptr(ctx, ptr, str, extended);
}

int reported_lookup_ptr(uci_context *ctx, uci_ptr *ptr, char *str, bool extended) {
    return api_call(ctx, [&] { return resolve_ptr(ctx, ptr, str, extended); });
}

uci_element *find_in_list(uci_context *ctx, uci_list *list, const char *name) {
    if (list == &ctx->root) {
        uci_package *p = package_find(ctx, name);
        return p ? &p->e : nullptr;
    }
    // In an empty list `next` is the head itself, which is not inside an element and must not be
    // converted to one.
    if (list->next == list)
        return nullptr;
    uci_element *first = list_to_element(list->next);
    if (first->type == UCI_TYPE_SECTION) {
        uci_section *s = section_find(uci_to_section(first)->package, name);
        return s ? &s->e : nullptr;
    }
    if (first->type == UCI_TYPE_OPTION) {
        uci_option *o = option_find(uci_to_option(first)->section, name);
        return o ? &o->e : nullptr;
    }
    uci_element *e;
    // Other lists, such as an option's entries, are scanned in order, passing over elements
    // without a name.
    uci_foreach_element(list, e) if (e->name && strcmp(e->name, name) == 0) return e;
    return nullptr;
}

} // namespace engine
