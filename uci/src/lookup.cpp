#include "lookup.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "names.h"
#include "store.h"
#include "tree.h"
#include "util/hash.h"

namespace engine {

namespace {

// The INDEX-th section (from 0; from the end, -1 last, when negative) whose
// type is the LEN bytes at TYPE, or of any type when LEN is 0; NULL when
// there is none.
//
// A lookup with INDEX >= 0 leaves a cursor at the section it found, one
// of a few picked by the type's key: the next lookup of that type starts
// from it, so that reading @TYPE[0], @TYPE[1], ... in turn, or one of them
// again, walks no section twice, and lookups of two types in turn keep
// both.  A section removed, moved or retyped stales every cursor.
uci_section *section_of_type(uci_package *p, const char *type, size_t len, int index) {
    uint64_t key = type_key(type, len);
    auto matches = [&](uci_section *s) {
        return !len ||
               (section_type_key(s) == key &&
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
    // From the first section, or from the cursor when it is of this type
    // and not past the one wanted.
    uint32_t order = package_order(p);
    static_assert(section_cursor_count == 1 << 2);
    section_cursor *cursor = &package_cursors(p)[fibonacci_slot(key, 2)];
    uci_list *from = head->next;
    int left = index;
    if (cursor->found && cursor->order == order && cursor->key == key && cursor->index <= index &&
        (len <= 7 || matches(cursor->found))) {
        from = &cursor->found->e.list;
        left = index - cursor->index;
    }
    for (uci_list *l = from; l != head; l = l->next) {
        uci_section *s = uci_to_section(list_to_element(l));
        if (matches(s) && left-- == 0) {
            *cursor = section_cursor{s, key, index, order};
            return s;
        }
    }
    return nullptr;
}

// Resolves "@TYPE[N]" or "@[N]".  False for malformed text; otherwise
// *found is the section, or NULL when none matches.
bool resolve_extended(uci_package *p, const char *text, uci_section **found) {
    *found = nullptr;
    if (text[0] != '@')
        return false;
    const char *open = strchr(text, '[');
    if (!open)
        return false;
    size_t len = strlen(open);
    if (len < 2 || open[len - 1] != ']')
        return false;
    const char *type = text + 1;
    size_t type_len = (size_t)(open - type);
    if (!valid_type_span(type, type_len))
        return false;

    const char *digits = open + 1;
    long long index = 0;
    bool in_range = true;
    if (digits != open + len - 1) {
        char *end;
        errno = 0;
        index = strtoll(digits, &end, 10);
        if (end != open + len - 1)
            return false;
        in_range = errno != ERANGE && index >= INT_MIN && index <= INT_MAX;
    }
    if (!in_range)
        return true; // an index that does not fit an int matches nothing

    *found = section_of_type(p, type, type_len, (int)index);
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
    for (char *c = str; *c; c++) {
        if (*c != '.')
            continue;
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

int lookup_ptr(uci_context *ctx, uci_ptr *ptr, char *str, bool extended) {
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
        uci_package *p = package_find(ctx, ptr->package);
        if (!p) {
            int rc = load_package(ctx, ptr->package, &p);
            if (rc != UCI_OK)
                return rc;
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

uci_element *find_in_list(uci_context *ctx, uci_list *list, const char *name) {
    if (list == &ctx->root) {
        uci_package *p = package_find(ctx, name);
        return p ? &p->e : nullptr;
    }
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
    uci_foreach_element(list, e) if (e->name && strcmp(e->name, name) == 0) return e;
    return nullptr;
}

} // namespace engine
