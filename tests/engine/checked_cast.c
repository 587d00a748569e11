/* uci.h's checked casts (UCI_DEBUG_TYPECAST) build as C and as C++, and a
 * cast of the right kind returns the enclosing record. */
#define UCI_DEBUG_TYPECAST
#include <uci.h>

int main(void) {
    struct uci_package package;
    struct uci_section section;
    package.e.type = UCI_TYPE_PACKAGE;
    section.e.type = UCI_TYPE_SECTION;
    return uci_to_package(&package.e) == &package && uci_to_section(&section.e) == &section ? 0 : 1;
}
