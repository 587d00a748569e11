/*
 * The rova tool's commands: one row of the table and one function each.
 * A command first looks up what it names with libuci, so that a missing
 * package, section or option is reported with the words the user typed,
 * then makes its one librova call.
 */
#include "cli.h"
#include "name_rules.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>

/*
 * Looks up the first depth names of the command (package, section,
 * option).  EXIT_OK when they all exist; otherwise a message about the
 * first one missing, or libuci's error when the package does not load.
 */
static int resolve(struct uci_context *ctx, const struct command *cmd, int depth,
                   struct uci_ptr *ptr) {
    /* With a NULL path text, uci_lookup_ptr reads the names straight from this struct, so every
       field not set below has to start out zero or NULL. */
    memset(ptr, 0, sizeof *ptr);
    ptr->package = cmd->args[0];
    /* Names beyond depth stay NULL and are not looked up. At depth 2, "set net lan mtu 1500"
       checks net and lan but leaves mtu alone, because the command may be about to create it. */
    ptr->section = depth > 1 ? cmd->args[1] : NULL;
    ptr->option = depth > 2 ? cmd->args[2] : NULL;
    /* fail_uci adds the system's reason for an I/O error when errno is not zero, so a value left
       by an earlier call must not survive into this one. */
    errno = 0;
    int code = uci_lookup_ptr(ctx, ptr, NULL, false);
    int saved_errno = errno;
    /* In this lookup by name, UCI_ERR_NOTFOUND concerns the package. A missing section or option
       comes back as UCI_OK with s or o left NULL, which is why those are tested separately below. */
    if (code == UCI_ERR_NOTFOUND)
        return fail(cmd, 0, "no such package");
    if (code != UCI_OK)
        return fail_uci(ctx, cmd, 0, code, saved_errno);
    if (depth > 1 && ptr->s == NULL)
        return fail(cmd, 1, "no such section");
    if (depth > 2 && ptr->o == NULL)
        return fail(cmd, 2, "no such option");
    return EXIT_OK;
}

/* For callers that need the names to exist but have no use for the pointers. On false, resolve has
   already printed the message, so the caller just returns EXIT_FAILED. */
static bool found(struct uci_context *ctx, const struct command *cmd, int depth) {
    struct uci_ptr ptr;
    return resolve(ctx, cmd, depth, &ptr) == EXIT_OK;
}

/* NULL stands for "the section itself": "get net lan" has nargs 2 and asks for the section's type,
   while "get net lan mtu" has nargs 3 and passes "mtu". */
static const char *option_arg(const struct command *cmd) {
    return cmd->nargs > 2 ? cmd->args[2] : NULL;
}

/* A read of something that exists returns NULL only when memory ran out. */
static int print_value(const struct command *cmd, char *value) {
    if (value == NULL)
        return fail(cmd, NO_ARG, "Out of memory");
    fputs(value, stdout);
    fputc('\n', stdout);
    /* The string from librova belongs to this function once passed in, so callers must not use or
       free it afterwards. */
    free(value);
    return EXIT_OK;
}

/* The status of a change or commit that was called with errno cleared. */
static int change_status(struct uci_context *ctx, const struct command *cmd, int code) {
    /* Taken before any other call, since printing the message could change errno. Callers clear
       errno after their lookup, not before it, because the lookup may set it too. */
    int saved_errno = errno;
    return code == UCI_OK ? EXIT_OK : fail_uci(ctx, cmd, NO_ARG, code, saved_errno);
}

static int run_get(struct uci_context *ctx, const struct command *cmd) {
    /* The number of words given is the lookup depth: 2 checks package and section, 3 checks the
       option as well. */
    if (!found(ctx, cmd, cmd->nargs))
        return EXIT_FAILED;
    return print_value(cmd, rova_get_option(ctx, cmd->args[0], cmd->args[1], option_arg(cmd)));
}

/* '.' and '=' would change what the path text names. */
static bool check_path(const struct command *cmd) {
    /* For example, package "a.b" with section "c" would give a path starting "a.b.c", which reads
       as section b of package a. */
    if (strpbrk(cmd->args[0], ".=") != NULL) {
        report(cmd, 0, "'.' and '=' are not allowed in a get-path package name");
        return false;
    }
    /* The 2 counts the dots that join the three names: "network", "lan" and "proto" give 7 + 3 + 5
       + 2 = 17. */
    size_t length = strlen(cmd->args[0]) + strlen(cmd->args[1]) + strlen(cmd->args[2]) + 2;
    if (length > ROVA_PATH_TEXT_MAX) {
        report(cmd, NO_ARG, "path longer than 99 characters");
        return false;
    }
    return true;
}

/* Why a get-path read found no string: the path resolved the way libuci
 * resolves it, with extended section references. */
static int explain_path(struct uci_context *ctx, const struct command *cmd) {
    char path[ROVA_PATH_TEXT_MAX + 1];
    /* check_path holds this same text to ROVA_PATH_TEXT_MAX characters, so it fits with its
       terminator and is not cut short. */
    snprintf(path, sizeof path, "%s.%s.%s", cmd->args[0], cmd->args[1], cmd->args[2]);
    struct uci_ptr ptr;
    memset(&ptr, 0, sizeof ptr);
    /* libuci splits the path in place and leaves ptr pointing into it, so path must be a writable
       buffer that lives as long as ptr is used. */
    int code = uci_lookup_ptr(ctx, &ptr, path, true);
    /* run_get_path has already found the package, so a failure here is put down to the section. */
    if (code != UCI_OK || ptr.s == NULL)
        return fail(cmd, 1, "no such section");
    if (ptr.o == NULL)
        return fail(cmd, 2, "no such option");
    if (ptr.o->type == UCI_TYPE_LIST)
        return fail(cmd, 2, "a list, not a string (use get or get-list)");
    return fail(cmd, NO_ARG, "Out of memory");
}

static int run_get_path(struct uci_context *ctx, const struct command *cmd) {
    /* Depth 1, because the section may be a reference such as @TYPE[N], which resolve would take
       as a literal name. */
    if (!found(ctx, cmd, 1))
        return EXIT_FAILED;
    char *value = rova_get_option_cfg(ctx, cmd->args[0], cmd->args[1], cmd->args[2]);
    return value ? print_value(cmd, value) : explain_path(ctx, cmd);
}

static int run_get_int(struct uci_context *ctx, const struct command *cmd) {
    const char *const *a = cmd->args;
    /* No lookup comes first: a missing name is meant to give DEFAULT, not a message. */
    printf("%d\n", rova_get_option_int(ctx, a[0], a[1], a[2], (int)cmd->number));
    return EXIT_OK;
}

static int run_get_long(struct uci_context *ctx, const struct command *cmd) {
    const char *const *a = cmd->args;
    printf("%ld\n", rova_get_option_long(ctx, a[0], a[1], a[2], (long)cmd->number));
    return EXIT_OK;
}

static int run_get_bool(struct uci_context *ctx, const struct command *cmd) {
    char *value = rova_get_option(ctx, cmd->args[0], cmd->args[1], cmd->args[2]);
    /* A missing option and an unknown word both become -1 and so print DEFAULT. "on" gives 1, but
       "On" gives -1, as truth words are lower case. */
    int truth = value ? truth_value(value) : -1;
    free(value);
    printf("%d\n", truth >= 0 ? truth : (int)cmd->number);
    return EXIT_OK;
}

static int run_get_list(struct uci_context *ctx, const struct command *cmd) {
    struct uci_ptr ptr;
    if (resolve(ctx, cmd, 3, &ptr) != EXIT_OK)
        return EXIT_FAILED;
    /* ptr.o can be read here because resolve at depth 3 succeeds only when the option exists. */
    if (ptr.o->type != UCI_TYPE_LIST)
        return fail(cmd, 2, "not a list");
    int count = 0;
    char **entries = rova_get_list(ctx, cmd->args[0], cmd->args[1], cmd->args[2], &count);
    /* The option is known to be a list by now, so a negative count is reported as lack of memory.
       A count of 0 prints nothing and still succeeds. */
    if (count < 0)
        return fail(cmd, NO_ARG, "Out of memory");
    /* The end character follows every entry, the last included. With NUL, entries that contain
       newlines can still be told apart. */
    char end = cmd->nul_separated ? '\0' : '\n';
    for (int i = 0; i < count; i++) {
        fputs(entries[i], stdout);
        fputc(end, stdout);
        /* Each entry is allocated separately from the array, so leaving this loop early would leak
           the rest. */
        free(entries[i]);
    }
    free(entries);
    return EXIT_OK;
}

static int run_get_joined(struct uci_context *ctx, const struct command *cmd) {
    /* The type is not checked, unlike in run_get_list, since a plain string value is accepted here
       too. */
    if (!found(ctx, cmd, 3))
        return EXIT_FAILED;
    return print_value(cmd, rova_get_list_option(ctx, cmd->args[0], cmd->args[1], cmd->args[2]));
}

static int run_count(struct uci_context *ctx, const struct command *cmd) {
    struct uci_ptr ptr;
    if (resolve(ctx, cmd, 1, &ptr) != EXIT_OK)
        return EXIT_FAILED;
    /* ptr.p is the package that resolve loaded. A type with no sections prints 0 and is not an
       error. */
    printf("%d\n", rova_count_sections(ptr.p, cmd->args[1]));
    return EXIT_OK;
}

static int run_set(struct uci_context *ctx, const struct command *cmd) {
    /* The section must exist already, but the option is not checked because set may create it. */
    if (!found(ctx, cmd, 2))
        return EXIT_FAILED;
    const char *const *a = cmd->args;
    errno = 0;
    return change_status(ctx, cmd, rova_add_option(ctx, a[0], a[1], a[2], a[3]));
}

static int run_set_int(struct uci_context *ctx, const struct command *cmd) {
    if (!found(ctx, cmd, 2))
        return EXIT_FAILED;
    const char *const *a = cmd->args;
    errno = 0;
    return change_status(ctx, cmd, rova_add_option_int(ctx, a[0], a[1], a[2], (int)cmd->number));
}

static int run_set_llong(struct uci_context *ctx, const struct command *cmd) {
    if (!found(ctx, cmd, 2))
        return EXIT_FAILED;
    const char *const *a = cmd->args;
    errno = 0;
    return change_status(ctx, cmd, rova_add_option_llong(ctx, a[0], a[1], a[2], cmd->number));
}

static int run_add_list(struct uci_context *ctx, const struct command *cmd) {
    if (!found(ctx, cmd, 2))
        return EXIT_FAILED;
    const char *const *a = cmd->args;
    errno = 0;
    return change_status(ctx, cmd, rova_add_list_option(ctx, a[0], a[1], a[2], a[3]));
}

static int run_del_list(struct uci_context *ctx, const struct command *cmd) {
    /* The option is not looked up, so what happens when it is missing is decided by the code
       rova_del_list_option returns. */
    if (!found(ctx, cmd, 2))
        return EXIT_FAILED;
    const char *const *a = cmd->args;
    errno = 0;
    return change_status(ctx, cmd, rova_del_list_option(ctx, a[0], a[1], a[2], a[3]));
}

static int run_delete(struct uci_context *ctx, const struct command *cmd) {
    /* Unlike the other changes, an option named here must exist. Without one, option_arg passes
       NULL and the whole section goes. */
    if (!found(ctx, cmd, cmd->nargs))
        return EXIT_FAILED;
    errno = 0;
    return change_status(ctx, cmd, rova_delete(ctx, cmd->args[0], cmd->args[1], option_arg(cmd)));
}

static int run_commit(struct uci_context *ctx, const struct command *cmd) {
    if (!found(ctx, cmd, 1))
        return EXIT_FAILED;
    errno = 0;
    return change_status(ctx, cmd, rova_commit(ctx, cmd->args[0]));
}

static int run_logged_commit(struct uci_context *ctx, const struct command *cmd) {
    if (!found(ctx, cmd, 1))
        return EXIT_FAILED;
    errno = 0;
    return change_status(ctx, cmd, rova_logged_commit(ctx, cmd->args[0]));
}

/* Fills the first three argument slots of a row. A fourth kind may follow, and the slots left over
   are zero, which is ARG_END. */
#define NAMES ARG_PACKAGE, ARG_SECTION, ARG_OPTION

/* Each row's flags must match what its handler does, as they are what marks a command as leaving
   or saving a pending change. Where required is less than the number of kinds, as in get and
   delete, the handler must allow for the missing argument. */
const struct command_def command_table[] = {
    {"get",
     {NAMES},
     2,
     0,
     NULL,
     run_get,
     "the option's value, the section's type, or a list joined by spaces"},
    {"get-path",
     {ARG_PACKAGE, ARG_REFERENCE, ARG_OPTION},
     3,
     0,
     check_path,
     run_get_path,
     "a string value; SECTION may be @TYPE[N] or @[N] (N < 0 counts from the end)"},
    {"get-int",
     {NAMES, ARG_INT_DEFAULT},
     4,
     0,
     NULL,
     run_get_int,
     "the value as a decimal int, or DEFAULT; never fails"},
    {"get-long",
     {NAMES, ARG_LONG_DEFAULT},
     4,
     0,
     NULL,
     run_get_long,
     "the value as a decimal long, or DEFAULT; never fails"},
    {"get-bool",
     {NAMES, ARG_BOOL_DEFAULT},
     4,
     0,
     NULL,
     run_get_bool,
     "1 for 1 yes on true enabled, 0 for 0 no off false disabled, else DEFAULT"},
    {"get-list",
     {NAMES},
     3,
     CMD_NUL_FLAG,
     NULL,
     run_get_list,
     "a list's entries, one per line (-0: each followed by a NUL byte instead)"},
    {"get-joined",
     {NAMES},
     3,
     0,
     NULL,
     run_get_joined,
     "a list's entries joined by spaces, or a string value"},
    {"count", {ARG_PACKAGE, ARG_TYPE}, 2, 0, NULL, run_count, "the number of sections of TYPE"},
    {"set",
     {NAMES, ARG_SET_VALUE},
     4,
     CMD_CHANGES,
     NULL,
     run_set,
     "set an option, creating it if needed (VALUE not empty)"},
    {"set-int",
     {NAMES, ARG_INT},
     4,
     CMD_CHANGES,
     NULL,
     run_set_int,
     "set an option to a decimal int"},
    {"set-llong",
     {NAMES, ARG_LLONG},
     4,
     CMD_CHANGES,
     NULL,
     run_set_llong,
     "set an option to a decimal long long"},
    {"add-list", {NAMES, ARG_VALUE}, 4, CMD_CHANGES, NULL, run_add_list, "append VALUE to a list"},
    {"del-list",
     {NAMES, ARG_VALUE},
     4,
     CMD_CHANGES,
     NULL,
     run_del_list,
     "remove every entry equal to VALUE"},
    {"delete", {NAMES}, 2, CMD_CHANGES, NULL, run_delete, "delete an option, or a whole section"},
    {"commit", {ARG_PACKAGE}, 1, CMD_COMMITS, NULL, run_commit, "save the package's changes"},
    {"logged-commit",
     {ARG_PACKAGE},
     1,
     CMD_COMMITS,
     NULL,
     run_logged_commit,
     "commit, and record it in the system log"},
};

/* Computed here because the header declares the table without a size, so other files cannot apply
   sizeof to it. A new row is counted without further edits. */
const size_t command_count = sizeof command_table / sizeof command_table[0];
