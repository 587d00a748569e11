// A package's records as pointers, for tests that check a failed call left
// every record the caller holds where it was.  Header-only: the library
// itself uses no libuci, the programs including this do.
#pragma once

#include <vector>

#include <uci.h>

namespace test_support {

// The records of P in order, down to list entries, with each section's
// name block.
inline std::vector<const void *> package_records(uci_package *p) {
    std::vector<const void *> out;
    uci_element *se;
    uci_foreach_element(&p->sections, se) {
        out.push_back(se);
        out.push_back(se->name);
        uci_element *oe;
        uci_foreach_element(&uci_to_section(se)->options, oe) {
            out.push_back(oe);
            uci_option *o = uci_to_option(oe);
            if (o->type != UCI_TYPE_LIST)
                continue;
            uci_element *item;
            uci_foreach_element(&o->v.list, item) out.push_back(item);
        }
    }
    return out;
}

// The number of elements of list L.
inline int list_length(const uci_list *l) {
    int n = 0;
    for (const uci_list *i = l->next; i != l; i = i->next)
        n++;
    return n;
}

} // namespace test_support
