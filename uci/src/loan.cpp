#include "loan.h"

#include <stdlib.h>
#include <string.h>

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

// Ends the loan, freeing the journal.
void close_loan(section_loan *l) {
    free(l->entries);
    l->entries = nullptr;
    l->count = l->capacity = 0;
    l->lender = nullptr;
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

uci_section *loan_offer(section_loan *l, uci_section *s) {
    if (!l->lender || l->count == l->capacity || section_borrowed(s))
        return s;
    // The lender's index still lists the sections lent out already; they
    // are no longer its own to lend.
    uci_section *own = section_find(l->lender, s->e.name);
    if (!own || section_borrowed(own) || !same_content(own, s))
        return s;
    l->entries[l->count++] = {own, own->e.list.prev};
    section_borrow(s, own);
    return own;
}

void loan_return(section_loan *l) {
    for (size_t i = l->count; i-- > 0;)
        section_give_back(l->entries[i].section, l->lender, l->entries[i].after);
    close_loan(l);
}

void loan_settle(section_loan *l) {
    for (size_t i = 0; i < l->count; i++)
        section_keep(l->entries[i].section);
    close_loan(l);
}

} // namespace engine
