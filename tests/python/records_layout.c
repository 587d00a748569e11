/*
 * Prints the size of each libuci record that the Python module reads and
 * the offset of each member it declares, from the uci.h this build uses,
 * for check_records.py to compare with the module's ctypes structures.
 */
#include <stddef.h>
#include <stdio.h>
#include <uci.h>

#define SIZE(record) printf("%s - %zu\n", #record, sizeof(struct record))
#define MEMBER(record, member)                                                                     \
    printf("%s %s %zu\n", #record, #member, offsetof(struct record, member))

int main(void) {
    SIZE(uci_list);
    MEMBER(uci_list, next);
    MEMBER(uci_list, prev);
    SIZE(uci_element);
    MEMBER(uci_element, list);
    MEMBER(uci_element, type);
    MEMBER(uci_element, name);
    SIZE(uci_package);
    MEMBER(uci_package, e);
    MEMBER(uci_package, sections);
    MEMBER(uci_package, ctx);
    MEMBER(uci_package, has_delta);
    MEMBER(uci_package, uses_conf2);
    MEMBER(uci_package, path);
    MEMBER(uci_package, backend);
    MEMBER(uci_package, priv);
    MEMBER(uci_package, n_section);
    MEMBER(uci_package, delta);
    MEMBER(uci_package, saved_delta);
    SIZE(uci_section);
    MEMBER(uci_section, e);
    MEMBER(uci_section, options);
    MEMBER(uci_section, package);
    MEMBER(uci_section, anonymous);
    MEMBER(uci_section, type);
    SIZE(uci_option);
    MEMBER(uci_option, e);
    MEMBER(uci_option, section);
    MEMBER(uci_option, type);
    MEMBER(uci_option, v);
    SIZE(uci_ptr);
    MEMBER(uci_ptr, target);
    MEMBER(uci_ptr, flags);
    MEMBER(uci_ptr, p);
    MEMBER(uci_ptr, s);
    MEMBER(uci_ptr, o);
    MEMBER(uci_ptr, last);
    MEMBER(uci_ptr, package);
    MEMBER(uci_ptr, section);
    MEMBER(uci_ptr, option);
    MEMBER(uci_ptr, value);
    return 0;
}
