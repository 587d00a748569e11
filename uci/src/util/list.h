// The circular, doubly linked lists of <uci.h>: a head whose next and prev
// are itself when the list is empty, every node linked both ways.
#pragma once

#include <uci.h>

namespace engine {

inline void list_init(uci_list *l) {
    l->next = l->prev = l;
}

inline bool list_is_empty(const uci_list *head) {
    return head->next == head;
}

inline void list_insert_before(uci_list *pos, uci_list *l) {
    l->next = pos;
    l->prev = pos->prev;
    pos->prev->next = l;
    pos->prev = l;
}

inline void list_append_node(uci_list *head, uci_list *l) {
    list_insert_before(head, l);
}

inline int list_count(const uci_list *head) {
    int n = 0;
    for (const uci_list *l = head->next; l != head; l = l->next)
        n++;
    return n;
}

// Unlinks L and leaves it an empty list of its own, which tells an
// unlinked node from a linked one.
inline void list_unlink(uci_list *l) {
    l->prev->next = l->next;
    l->next->prev = l->prev;
    list_init(l);
}

// Moves every node of FROM onto the empty head TO; FROM ends up empty.
inline void list_move_all(uci_list *from, uci_list *to) {
    if (list_is_empty(from)) {
        list_init(to);
        return;
    }
    to->next = from->next;
    to->prev = from->prev;
    to->next->prev = to;
    to->prev->next = to;
    list_init(from);
}

// NEW_L takes OLD_L's position in its list; OLD_L ends up unlinked.
inline void list_replace(uci_list *old_l, uci_list *new_l) {
    new_l->next = old_l->next;
    new_l->prev = old_l->prev;
    new_l->next->prev = new_l;
    new_l->prev->next = new_l;
    list_init(old_l);
}

} // namespace engine
