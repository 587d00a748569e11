/*
 * Applies edits to the in-memory package tree, most of them named by a lookup record whose p, s, o
 * and last fields say where the change lands. The record operations check their arguments first,
 * keep the loaded state of an existing section, note the delta and only then touch the tree; a
 * failed allocation after that takes the delta back. Reordering and adding a section work on
 * elements directly and go the other way round: the tree changes first and is undone if recording
 * fails. Setting an empty value passes over into deletion. On success the record is pointed at
 * what now exists, since an edit may free the element it named.
 */
#include "change.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "generated_name.h"
#include "names.h"
#include "origin.h"
#include "tree.h"

namespace engine {
namespace {

// Records a change before it is made, so that a change never exists
// without its delta; forget_change takes the record back if the change
// then fails.
bool note_change(uci_package *p, bool record, uci_command cmd, const char *section,
                 const char *option, const char *value) {
    return !record || record_delta(p, cmd, section, option, value);
}

// Frees the newest entry of p->delta, so it is right only directly after the note_change it
// undoes, with nothing recorded in between.
void forget_change(uci_package *p, bool record) {
    if (record && p->has_delta && !uci_list_empty(&p->delta))
        delta_free(uci_to_delta(list_to_element(p->delta.prev)));
}

// Every change to a section, replayed or not, first keeps what it held in
// its package's file (origin.h).
bool keep_before_change(uci_ptr *ptr) {
    return keep_loaded_print(ptr->s);
}

// The option the record names: o, or found by name when only that is set.
uci_option *named_option(uci_ptr *ptr) {
    // The result is stored in ptr->o, so later steps use the option without a second search. NULL
    // means that no option is named or that the section has none of that name.
    if (!ptr->o && ptr->s && ptr->option)
        ptr->o = option_find(ptr->s, ptr->option);
    return ptr->o;
}

int set_option(uci_ptr *ptr, bool record) {
    uci_package *p = ptr->p;
    // Setting a string to the text it already has succeeds without a delta. A list is not
    // compared, even if its one entry equals the value: it goes on to be replaced by a string.
    if (ptr->o && ptr->o->type == UCI_TYPE_STRING && strcmp(ptr->o->v.string, ptr->value) == 0) {
        ptr->last = &ptr->o->e;
        return UCI_OK;
    }
    // Only a name about to be created is checked; an option that was found keeps the name it has.
    if (!ptr->o && !valid_name(ptr->option))
        return UCI_ERR_INVAL;
    if (!keep_before_change(ptr))
        return UCI_ERR_MEM;
    uci_section *s = ptr->s;
    uci_option *o = ptr->o;
    if (!o) {
        if (!note_change(p, record, UCI_CMD_CHANGE, s->e.name, ptr->option, ptr->value))
            return UCI_ERR_MEM;
        o = option_add_string(s, ptr->option, ptr->value);
    } else {
        if (!note_change(p, record, UCI_CMD_CHANGE, s->e.name, o->e.name, ptr->value))
            return UCI_ERR_MEM;
        // Compares addresses, not text: does the record borrow the option's own name string? This
        // has to be asked before option_set_string, which may free o and that string. A caller's
        // separate string is left alone.
        bool own_name = ptr->option == o->e.name;
        o = option_set_string(o, ptr->value);
        // A replaced option's name went with it: name the new one's.
        if (o && own_name)
            ptr->option = o->e.name;
    }
    if (!o) {
        forget_change(p, record);
        return UCI_ERR_MEM;
    }
    ptr->o = o;
    ptr->last = &o->e;
    return UCI_OK;
}

int set_section(uci_ptr *ptr, bool record) {
    uci_package *p = ptr->p;
    uci_section *s = ptr->s;
    // Without a section this creates one, with the value as its type; otherwise the value replaces
    // the type of the section found.
    if (!s) {
        if (!valid_name(ptr->section))
            return UCI_ERR_INVAL;
        if (!note_change(p, record, UCI_CMD_CHANGE, ptr->section, nullptr, ptr->value))
            return UCI_ERR_MEM;
        s = section_add(p, ptr->value, ptr->section);
    } else {
        if (strcmp(s->type, ptr->value) == 0) {
            ptr->last = &s->e;
            return UCI_OK;
        }
        if (!keep_before_change(ptr))
            return UCI_ERR_MEM;
        s = ptr->s;
        if (!note_change(p, record, UCI_CMD_CHANGE, s->e.name, nullptr, ptr->value))
            return UCI_ERR_MEM;
        // A new record brings a new copy of the name.
        bool own_name = ptr->section == s->e.name;
        s = section_set_type(s, ptr->value);
        if (s && own_name)
            ptr->section = s->e.name;
    }
    if (!s) {
        forget_change(p, record);
        return UCI_ERR_MEM;
    }
    ptr->s = s;
    ptr->last = &s->e;
    return UCI_OK;
}

// Removes entry INDEX_TEXT (a decimal number) of a list option.
int delete_entry(uci_ptr *ptr, bool record) {
    char *end;
    errno = 0;
    long index = strtol(ptr->value, &end, 10);
    if (end == ptr->value)
        return UCI_ERR_INVAL;
    uci_option *o = ptr->o;
    // An index outside the list, or one too large for a long, is a success that changes and
    // records nothing. With three entries, 0 to 2 remove something and 3 does not.
    if (errno != 0 || index < 0 || index >= list_count(&o->v.list)) {
        ptr->last = &o->e;
        return UCI_OK;
    }
    if (!keep_before_change(ptr))
        return UCI_ERR_MEM;
    o = ptr->o;
    if (!note_change(ptr->p, record, UCI_CMD_REMOVE, ptr->s->e.name, o->e.name, ptr->value))
        return UCI_ERR_MEM;
    // Starts at entry 0 and steps index times: for index 2 the loop moves on twice and e is the
    // third entry.
    uci_element *e = list_to_element(o->v.list.next);
    while (index-- > 0)
        e = list_to_element(e->list.next);
    item_free(e);
    ptr->last = &o->e;
    return UCI_OK;
}

} // namespace

// An early return leaves COMPLETE unset and last at the deepest element found. If the section
// exists but the option does not, s and last give the section and o is NULL; change_delete and
// change_rename then answer UCI_ERR_NOTFOUND, while change_set can still create the option.
void resolve_by_names(uci_ptr *ptr) {
    ptr->flags = uci_ptr::UCI_LOOKUP_DONE;
    ptr->s = nullptr;
    ptr->o = nullptr;
    ptr->last = &ptr->p->e;
    if (ptr->section) {
        ptr->s = section_find(ptr->p, ptr->section);
        if (!ptr->s)
            return;
        ptr->last = &ptr->s->e;
        if (ptr->option) {
            ptr->o = option_find(ptr->s, ptr->option);
            if (!ptr->o)
                return;
            ptr->last = &ptr->o->e;
        }
    }
    ptr->flags = (decltype(ptr->flags))(uci_ptr::UCI_LOOKUP_DONE | uci_ptr::UCI_LOOKUP_COMPLETE);
}

int change_set(uci_ptr *ptr, bool record) {
    if (!ptr->value || !ptr->p)
        return UCI_ERR_INVAL;
    if (!ptr->s && ptr->section && !ptr->option)
        ptr->s = section_find(ptr->p, ptr->section);
    bool section_level = !ptr->option;
    // Only a section may be missing here, because set_section can create it. An option needs a
    // section that already exists.
    if (!ptr->s && !(section_level && ptr->section))
        return UCI_ERR_INVAL;
    // An empty section type skips the type check because it asks for removal below.
    if (section_level ? ptr->value[0] && !valid_type(ptr->value) : !valid_text(ptr->value))
        return UCI_ERR_INVAL;
    if (!section_level)
        named_option(ptr);
    if (!ptr->value[0]) {
        // Setting nothing removes what is there.
        if (!(ptr->flags & uci_ptr::UCI_LOOKUP_COMPLETE))
            return UCI_OK;
        // The value is empty here, so change_delete removes the whole option even when it is a
        // list, not a single entry.
        return change_delete(ptr, record);
    }
    return section_level ? set_section(ptr, record) : set_option(ptr, record);
}

int change_add_list(uci_ptr *ptr, bool record) {
    if (!ptr->p || !ptr->s || !ptr->value || !ptr->option || !valid_text(ptr->value))
        return UCI_ERR_INVAL;
    uci_package *p = ptr->p;
    if (!named_option(ptr) && !valid_name(ptr->option))
        return UCI_ERR_INVAL;
    if (!keep_before_change(ptr))
        return UCI_ERR_MEM;
    uci_section *s = ptr->s;
    uci_option *o = ptr->o;
    if (!note_change(p, record, UCI_CMD_LIST_ADD, s->e.name, o ? o->e.name : ptr->option,
                     ptr->value))
        return UCI_ERR_MEM;
    // Three cases follow: a new list, a string turned into a list (list differs from o), and an
    // option that already was a list (list equals o). The undo below tells them apart by created
    // and by o != list.
    bool created = !o;
    bool own_name = o && ptr->option == o->e.name;
    uci_option *list = created ? option_add_list(s, ptr->option) : option_to_list(o);
    if (list && own_name)
        ptr->option = list->e.name;
    if (!list) {
        forget_change(p, record);
        return UCI_ERR_MEM;
    }
    ptr->o = list;
    ptr->last = &list->e;
    if (!list_append(list, ptr->value)) {
        // Undo as far as allocation allows: a new list goes away again,
        // a string turned into a list becomes a string again.
        if (created) {
            option_free(list);
            ptr->o = nullptr;
            ptr->last = &s->e;
        } else if (o != list) {
            own_name = ptr->option == list->e.name;
            // The converted list's first entry is the old string, so setting it as the value
            // restores the option.
            uci_option *back = option_set_string(list, list_to_element(list->v.list.next)->name);
            if (back && own_name)
                ptr->option = back->e.name;
            if (back) {
                ptr->o = back;
                ptr->last = &back->e;
            }
        }
        forget_change(p, record);
        return UCI_ERR_MEM;
    }
    return UCI_OK;
}

namespace {

// Checks and notes the list deletion PTR names; *OUT is the list option
// to remove entries from, NULL when there is none.
int begin_del_list(uci_ptr *ptr, bool record, uci_option **out) {
    *out = nullptr;
    if (!ptr->p || !ptr->s || !ptr->value || !valid_text(ptr->value))
        return UCI_ERR_INVAL;
    if (!ptr->option)
        return UCI_OK;
    // A missing option or a string option is no error: the caller gets UCI_OK with a NULL list,
    // and no delta is noted.
    if (!named_option(ptr) || ptr->o->type != UCI_TYPE_LIST)
        return UCI_OK;
    if (!keep_before_change(ptr))
        return UCI_ERR_MEM;
    uci_option *o = ptr->o;
    if (!note_change(ptr->p, record, UCI_CMD_LIST_DEL, ptr->s->e.name, o->e.name, ptr->value))
        return UCI_ERR_MEM;
    ptr->last = &o->e;
    *out = o;
    return UCI_OK;
}

} // namespace

int change_del_list(uci_ptr *ptr, bool record) {
    uci_option *o;
    int rc = begin_del_list(ptr, record, &o);
    if (rc != UCI_OK || !o)
        return rc;
    uci_element *e, *tmp;
    // Removes each equal entry, not just the first: deleting a from a, b, a leaves b. The safe
    // form of the loop is needed because item_free releases the current entry.
    uci_foreach_element_safe(&o->v.list, tmp, e) {
        if (strcmp(e->name, ptr->value) == 0)
            item_free(e);
    }
    return UCI_OK;
}

int change_del_list_in_run(uci_ptr *ptr, list_deletions *run) {
    uci_option *o;
    int rc = begin_del_list(ptr, false, &o);
    if (rc != UCI_OK || !o)
        return rc;
    // The entries stay in the list until the run is flushed, so code that reads the list before
    // then still sees them.
    return list_deletions_add(run, o, ptr->value) ? UCI_OK : UCI_ERR_MEM;
}

int change_delete(uci_ptr *ptr, bool record) {
    if (!(ptr->flags & uci_ptr::UCI_LOOKUP_COMPLETE))
        return UCI_ERR_NOTFOUND;
    if (!ptr->p || !ptr->s)
        return UCI_ERR_INVAL;
    uci_package *p = ptr->p;
    if (ptr->option && !named_option(ptr))
        return UCI_ERR_NOTFOUND;
    // For a list, a value that is not empty is the index of one entry; without one the whole
    // option goes.
    if (ptr->o && ptr->o->type == UCI_TYPE_LIST && ptr->value && ptr->value[0])
        return delete_entry(ptr, record);
    if (!keep_before_change(ptr))
        return UCI_ERR_MEM;
    uci_section *s = ptr->s;
    uci_option *o = ptr->o;
    if (!note_change(p, record, UCI_CMD_REMOVE, s->e.name, o ? o->e.name : nullptr, nullptr))
        return UCI_ERR_MEM;
    if (o) {
        // The record may borrow the name that is about to be freed, so the pointer is cleared
        // first. The section branch does the same.
        if (ptr->option == o->e.name)
            ptr->option = nullptr;
        option_free(o);
        ptr->o = nullptr;
        ptr->last = &s->e;
    } else {
        if (ptr->section == s->e.name)
            ptr->section = nullptr;
        section_free(s);
        ptr->s = nullptr;
        ptr->last = &p->e;
    }
    return UCI_OK;
}

int change_rename(uci_ptr *ptr, bool record) {
    if (!(ptr->flags & uci_ptr::UCI_LOOKUP_COMPLETE))
        return UCI_ERR_NOTFOUND;
    if (!ptr->p || !ptr->s || !ptr->value)
        return UCI_ERR_INVAL;
    if (ptr->option && !named_option(ptr))
        return UCI_ERR_NOTFOUND;
    if (!valid_name(ptr->value))
        return UCI_ERR_INVAL;
    uci_package *p = ptr->p;
    uci_element *sibling = ptr->o ? (uci_element *)option_find(ptr->s, ptr->value)
                                  : (uci_element *)section_find(p, ptr->value);
    // Meeting itself is allowed, so renaming an element to its present name is not a duplicate.
    if (sibling && sibling != (ptr->o ? &ptr->o->e : &ptr->s->e))
        return UCI_ERR_DUPLICATE;
    if (!keep_before_change(ptr))
        return UCI_ERR_MEM;
    uci_section *s = ptr->s;
    uci_option *o = ptr->o;
    uci_element *e = o ? &o->e : &s->e;
    if (!note_change(p, record, UCI_CMD_RENAME, s->e.name, o ? o->e.name : nullptr, ptr->value))
        return UCI_ERR_MEM;
    if (!element_rename(e, ptr->value)) {
        forget_change(p, record);
        return UCI_ERR_MEM;
    }
    if (o)
        ptr->option = o->e.name;
    else {
        // A section given a name by the user no longer counts as anonymous.
        s->anonymous = false;
        ptr->section = s->e.name;
    }
    ptr->last = e;
    return UCI_OK;
}

int change_reorder(uci_section *s, int pos) {
    if (!keep_loaded_print(s))
        return UCI_ERR_MEM;
    int old_pos = 0;
    // Counts the sections before s, so the third has old_pos 2; this is the place to return to if
    // the move cannot be recorded.
    for (uci_list *l = s->package->sections.next; l != &s->e.list; l = l->next)
        old_pos++;
    if (!section_move(s, pos))
        return UCI_OK;
    char value[16];
    snprintf(value, sizeof value, "%d", pos);
    if (!record_delta(s->package, UCI_CMD_REORDER, s->e.name, nullptr, value)) {
        section_move(s, old_pos);
        return UCI_ERR_MEM;
    }
    return UCI_OK;
}

int change_add_section(uci_package *p, const char *type, uci_section **res) {
    if (!valid_type(type))
        return UCI_ERR_INVAL;
    // A generated name that a section already has is skipped: the saved
    // ADD would merge the two on the next load.
    char name[anon_name_size];
    for (;;) {
        // Tries the name for the next counter. With n_section at 4 and the name for 5 taken,
        // n_section becomes 5 and the name for 6 is tried. The name is only a probe: section_add
        // is given none.
        anonymous_name(name, p->n_section + 1, type);
        if (!section_find(p, name))
            break;
        p->n_section++;
    }
    uci_section *s = section_add(p, type, nullptr);
    if (!s)
        return UCI_ERR_MEM;
    if (!record_delta(p, UCI_CMD_ADD, s->e.name, nullptr, type)) {
        section_free(s);
        return UCI_ERR_MEM;
    }
    *res = s;
    return UCI_OK;
}

} // namespace engine
