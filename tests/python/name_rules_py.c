/*
 * Writes python/rova/_name_rules.py from src/name_rules.h: for each kind
 * of name, the bytes it may hold, so that the Python module refuses a
 * name by the same rule as librova and the tool, before any libuci call.
 * The python.name_rules test compares its output with the file in the
 * tree; the python_name_rules target rewrites that file.
 */
#include "name_rules.h"

#include <stdio.h>

static void print_rule(const char *name, const char *what, int (*rule)(int)) {
    printf("\n# %s\n%s = bytes.fromhex(\n    \"", what, name);
    int count = 0;
    for (int c = 0; c < 256; c++) {
        if (!rule(c))
            continue;
        if (count > 0 && count % 32 == 0)
            fputs("\"\n    \"", stdout);
        printf("%02x", c);
        count++;
    }
    fputs("\")\n", stdout);
}

static int name_byte(int c) {
    return ROVA_NAME_BYTE(c);
}

static int package_byte(int c) {
    return ROVA_PACKAGE_BYTE(c);
}

static int kept_package_byte(int c) {
    return ROVA_KEPT_PACKAGE_BYTE(c);
}

static int change_mark_byte(int c) {
    return ROVA_CHANGE_MARK_BYTE(c);
}

static int path_byte(int c) {
    return ROVA_PATH_BYTE(c);
}

static int type_byte(int c) {
    return ROVA_TYPE_BYTE(c);
}

static int printable_byte(int c) {
    return ROVA_PRINTABLE_BYTE(c);
}

static int text_byte(int c) {
    return ROVA_TEXT_BYTE(c);
}

int main(void) {
    puts("\"\"\"The bytes each kind of name may hold, as librova checks them.\n"
         "\n"
         "Written from src/name_rules.h by tests/python/name_rules_py.c; do not\n"
         "edit (cmake --build BUILD --target python_name_rules rewrites it).\"\"\"");
    print_rule("NAME", "Section and option names.", name_byte);
    print_rule("PACKAGE", "Package names (and no leading '.').", package_byte);
    print_rule("KEPT_PACKAGE", "Package names whose changes libuci keeps across a commit.",
               kept_package_byte);
    print_rule("CHANGE_MARK",
               "First bytes that also lose a package's changes: the marks of saved changes.",
               change_mark_byte);
    print_rule("PATH", "Names inside a path text package.section.option.", path_byte);
    print_rule("TYPE", "Section types that librova writes.", type_byte);
    print_rule("PRINTABLE", "Printable ASCII other than space: section types looked for.",
               printable_byte);
    print_rule("TEXT", "Values.", text_byte);
    printf("\n# The longest path text that get_path resolves, in bytes.\n"
           "PATH_TEXT_MAX = %d\n",
           ROVA_PATH_TEXT_MAX);
    return 0;
}
