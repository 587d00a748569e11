/*
 * Parsing and checking a command's arguments, before any command runs:
 * each kind of argument has one rule, so that a name librova or libuci
 * would refuse, a number out of range or a bad truth word is a usage error
 * and nothing has changed yet.
 */
#define _POSIX_C_SOURCE 200809L

#include "cli.h"
#include "name_rules.h"

#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

static bool package_byte(unsigned char c) {
    return ROVA_PACKAGE_BYTE(c);
}

static bool name_byte(unsigned char c) {
    return ROVA_NAME_BYTE(c);
}

/* A type to look for: any that libuci keeps (a type a file can hold quoted
 * may contain bytes that librova would not write). */
static bool type_byte(unsigned char c) {
    return ROVA_PRINTABLE_BYTE(c);
}

/* Is TEXT non-empty and made of bytes that RULE accepts? */
static bool all_bytes(const char *text, bool (*rule)(unsigned char)) {
    if (*text == '\0')
        return false;
    for (const unsigned char *c = (const unsigned char *)text; *c; c++)
        if (!rule(*c))
            return false;
    return true;
}

/* A package name that names a package, never a path: no leading '.'. */
bool is_package_arg(const char *text) {
    return *text != '.' && all_bytes(text, package_byte);
}

/* A package whose changes libuci keeps across a commit (a real libuci
 * loses those of other names): checked for the commands that change or
 * commit it. */
static bool keeps_changes(const char *package) {
    if (ROVA_CHANGE_MARK_BYTE((unsigned char)*package))
        return false;
    for (const unsigned char *c = (const unsigned char *)package; *c; c++)
        if (!ROVA_KEPT_PACKAGE_BYTE(*c))
            return false;
    return true;
}

static bool is_name(const char *text) {
    return all_bytes(text, name_byte);
}

/* A section name, or @TYPE[N] or @[N] with N a whole number. */
static bool is_reference(const char *text) {
    if (*text != '@')
        return is_name(text);
    const char *open = strchr(text, '[');
    if (open == NULL)
        return false;
    for (const unsigned char *c = (const unsigned char *)text + 1; c < (const unsigned char *)open;
         c++)
        if (*c < 33 || *c > 126 || strchr("[].=", *c) != NULL)
            return false;
    const char *digits = open[1] == '-' ? open + 2 : open + 1;
    size_t count = strspn(digits, "0123456789");
    return count > 0 && strcmp(digits + count, "]") == 0;
}

/* A whole decimal integer in [min, max]: optional sign, then digits only. */
static bool parse_number(const char *text, long long min, long long max, long long *out) {
    const char *digits = (*text == '-' || *text == '+') ? text + 1 : text;
    if (*digits < '0' || *digits > '9')
        return false;
    errno = 0;
    char *end = NULL;
    long long value = strtoll(text, &end, 10);
    if (errno != 0 || *end != '\0' || value < min || value > max)
        return false;
    *out = value;
    return true;
}

int truth_value(const char *text) {
    static const char *const words[2][5] = {
        {"0", "no", "off", "false", "disabled"},
        {"1", "yes", "on", "true", "enabled"},
    };
    for (int value = 0; value < 2; value++)
        for (int i = 0; i < 5; i++)
            if (strcmp(text, words[value][i]) == 0)
                return value;
    return -1;
}

/* How each kind is named in synopses, and the reason a bad one is refused. */
static const struct {
    const char *name;
    const char *refused;
} kinds[] = {
    [ARG_END] = {"", ""},
    [ARG_PACKAGE] = {"PACKAGE",
                     "invalid package name (printable, no blanks, no '/', no leading '.')"},
    [ARG_SECTION] = {"SECTION", "invalid section name (letters, digits and '_' only)"},
    [ARG_REFERENCE] = {"SECTION", "invalid section (a name, @TYPE[N] or @[N])"},
    [ARG_OPTION] = {"OPTION", "invalid option name (letters, digits and '_' only)"},
    [ARG_TYPE] = {"TYPE", "invalid section type (printable, no blanks)"},
    [ARG_VALUE] = {"VALUE", "control characters (bytes below 0x20 other than tab, LF and CR) are"
                            " not allowed in a value"},
    [ARG_SET_VALUE] = {"VALUE", "empty value (to remove the option, use delete)"},
    [ARG_INT] = {"INT", "not a decimal int"},
    [ARG_LLONG] = {"LLONG", "not a decimal long long"},
    [ARG_INT_DEFAULT] = {"DEFAULT", "not a decimal int"},
    [ARG_LONG_DEFAULT] = {"DEFAULT", "not a decimal long"},
    [ARG_BOOL_DEFAULT] = {"DEFAULT",
                          "not a truth word (1 yes on true enabled, 0 no off false disabled)"},
};

/* Checks one argument; numbers and truth words are stored in cmd. */
static bool check_argument(enum arg_kind kind, const char *text, struct command *cmd) {
    switch (kind) {
    case ARG_PACKAGE:
        return is_package_arg(text);
    case ARG_SECTION:
    case ARG_OPTION:
        return is_name(text);
    case ARG_REFERENCE:
        return is_reference(text);
    case ARG_TYPE:
        return all_bytes(text, type_byte);
    case ARG_SET_VALUE:
        return *text != '\0' && uci_validate_text(text);
    case ARG_VALUE:
        return uci_validate_text(text);
    case ARG_INT:
    case ARG_INT_DEFAULT:
        return parse_number(text, INT_MIN, INT_MAX, &cmd->number);
    case ARG_LONG_DEFAULT:
        return parse_number(text, LONG_MIN, LONG_MAX, &cmd->number);
    case ARG_LLONG:
        return parse_number(text, LLONG_MIN, LLONG_MAX, &cmd->number);
    case ARG_BOOL_DEFAULT:
        cmd->number = truth_value(text);
        return cmd->number >= 0;
    case ARG_END:
        break;
    }
    return false;
}

static const char *refusal(enum arg_kind kind, const char *text) {
    if (kind == ARG_SET_VALUE && *text != '\0')
        return kinds[ARG_VALUE].refused;
    if (kind == ARG_SECTION && *text == '@')
        return "invalid section name (letters, digits and '_' only; get-path takes @TYPE[N] and"
               " @[N])";
    return kinds[kind].refused;
}

static int argument_count(const struct command_def *def) {
    int count = 0;
    while (count < MAX_ARGS && def->args[count] != ARG_END)
        count++;
    return count;
}

void print_synopsis(FILE *out, const struct command_def *def) {
    if (def->flags & CMD_NUL_FLAG)
        fputs(" [-0]", out);
    int count = argument_count(def);
    for (int i = 0; i < count; i++)
        fprintf(out, i < def->required ? " %s" : " [%s]", kinds[def->args[i]].name);
}

static const struct command_def *find_command(const char *name) {
    for (size_t i = 0; i < command_count; i++)
        if (strcmp(command_table[i].name, name) == 0)
            return &command_table[i];
    return NULL;
}

static int arguments_error(unsigned long line, const struct command_def *def) {
    fputs("rova: ", stderr);
    if (line != 0)
        fprintf(stderr, "line %lu: ", line);
    fprintf(stderr, "usage: %s", def->name);
    print_synopsis(stderr, def);
    fputc('\n', stderr);
    return -1;
}

int parse_command(char **words, int count, bool stop_at_separator, unsigned long line,
                  struct command *cmd) {
    memset(cmd, 0, sizeof *cmd);
    cmd->line = line;
    cmd->def = find_command(words[0]);
    if (cmd->def == NULL) {
        fputs("rova: ", stderr);
        if (line != 0)
            fprintf(stderr, "line %lu: ", line);
        print_word(stderr, words[0], true);
        fputs(": unknown command\n", stderr);
        return -1;
    }
    const struct command_def *def = cmd->def;
    int most = argument_count(def);
    int used = 1;
    if (used < count && strcmp(words[used], "-0") == 0) {
        if (!(def->flags & CMD_NUL_FLAG)) {
            usage_error(line, def->name, "-0 is an option of get-list only");
            return -1;
        }
        cmd->nul_separated = true;
        used++;
    }
    while (cmd->nargs < most && used < count) {
        bool optional = cmd->nargs >= def->required;
        if (optional && stop_at_separator && strcmp(words[used], "--") == 0)
            break;
        cmd->args[cmd->nargs++] = words[used++];
    }
    if (cmd->nargs < def->required)
        return arguments_error(line, def);
    for (int i = 0; i < cmd->nargs; i++) {
        if (!check_argument(def->args[i], cmd->args[i], cmd)) {
            report(cmd, i, refusal(def->args[i], cmd->args[i]));
            return -1;
        }
    }
    if ((def->flags & (CMD_CHANGES | CMD_SETTLES)) && !keeps_changes(cmd->args[0])) {
        report(cmd, 0,
               "package name whose changes libuci would lose (no . = ' \" # ; \\ "
               "anywhere, no leading + - @ ^ | ~)");
        return -1;
    }
    if (def->check && !def->check(cmd))
        return -1;
    return used;
}
