/*
 * The bytes each kind of name may hold, and the longest path text: the
 * rules librova checks before it calls libuci, shared with the tool so
 * that a name the library would refuse is a usage error there.  Plain C
 * macros over one byte value C (0 to 255), usable in C and in C++
 * constant expressions.
 */
#ifndef ROVA_NAME_RULES_H
#define ROVA_NAME_RULES_H

/* Section and option names: [A-Za-z0-9_]. */
#define ROVA_NAME_BYTE(c)                                                                          \
    (((c) >= 'a' && (c) <= 'z') || ((c) >= 'A' && (c) <= 'Z') || ((c) >= '0' && (c) <= '9') ||     \
     (c) == '_')

/* Printable ASCII other than space. */
#define ROVA_PRINTABLE_BYTE(c) ((c) > ' ' && (c) < 127)

/* Package names: printable, no '/' (and, checked apart, no leading '.'). */
#define ROVA_PACKAGE_BYTE(c) (ROVA_PRINTABLE_BYTE(c) && (c) != '/')

/* Package names whose changes libuci keeps: libuci writes the package name
 * as it is into each saved change and reads it back as a word of the file
 * format and a path text, so a name holding '.', '=', a quote, '#', ';' or
 * a backslash loses its changes at commit, ... */
#define ROVA_KEPT_PACKAGE_BYTE(c)                                                                  \
    (ROVA_PACKAGE_BYTE(c) && ROVA_PATH_BYTE(c) && (c) != '\'' && (c) != '"' && (c) != '#' &&       \
     (c) != ';' && (c) != '\\')
/* ... and so does a name starting with a byte that marks a kind of saved
 * change. */
#define ROVA_CHANGE_MARK_BYTE(c)                                                                   \
    ((c) == '+' || (c) == '-' || (c) == '@' || (c) == '^' || (c) == '|' || (c) == '~')

/* Section types: printable, and none of the bytes that a bare word of the
 * file format would read back as something else: a comment, the end of a
 * statement, a quote or an escape. */
#define ROVA_TYPE_BYTE(c)                                                                          \
    (ROVA_PRINTABLE_BYTE(c) && (c) != '#' && (c) != ';' && (c) != '\'' && (c) != '"' && (c) != '\\')

/* Values: anything but a control byte other than tab, LF and CR. */
#define ROVA_TEXT_BYTE(c) ((c) >= ' ' || (c) == '\t' || (c) == '\n' || (c) == '\r')

/* Names inside a path text "package.section.option": no '.' or '=', which
 * would split the text into other names or end it in a value. */
#define ROVA_PATH_BYTE(c) ((c) != '\0' && (c) != '.' && (c) != '=')

/* The longest path text rova_get_option_cfg resolves, in bytes. */
#define ROVA_PATH_TEXT_MAX 99

#endif
