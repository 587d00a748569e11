/*
 * The rova tool's commands: the command table, one row each, and the
 * functions its rows name.  A command first looks up what it names with
 * libuci, so that a missing package, section or option is reported with
 * the words the user typed, then makes its one librova call; the changes
 * and commits share one handler and differ only in that call.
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

/* The names the command's row looks up before its call, those given. */
static bool found(struct uci_context *ctx, const struct command *cmd) {
    struct uci_ptr ptr;
    int depth = cmd->def->lookup < cmd->nargs ? cmd->def->lookup : cmd->nargs;
    return resolve(ctx, cmd, depth, &ptr) == EXIT_OK;
}

/* A read that gives DEFAULT for a missing package still reports one that
 * does not load, such as a parse error. */
static bool loads_or_is_missing(struct uci_context *ctx, const struct command *cmd) {
    struct uci_ptr ptr;
    memset(&ptr, 0, sizeof ptr);
    ptr.package = cmd->args[0];
    errno = 0;
    int code = uci_lookup_ptr(ctx, &ptr, NULL, false);
    if (code == UCI_OK || code == UCI_ERR_NOTFOUND)
        return true;
    fail_uci(ctx, cmd, 0, code, errno);
    return false;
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

/* ---- reads --------------------------------------------------------------- */

static int run_get(struct uci_context *ctx, const struct command *cmd) {
    if (!found(ctx, cmd))
        return EXIT_FAILED;
    return print_value(cmd, rova_get_option(ctx, cmd->args[0], cmd->args[1], option_arg(cmd)));
}

/* '.' and '=' would change what the path text names. */
static bool check_path(const struct command *cmd) {
    if (strpbrk(cmd->args[0], ".=") != NULL) {
        report(cmd, 0, "'.' and '=' are not allowed in a get-path package name");
        return false;
    }
    size_t length = strlen(cmd->args[0]) + strlen(cmd->args[1]) + strlen(cmd->args[2]) + 2;
    if (length > ROVA_PATH_TEXT_MAX) {
        char reason[48];
        snprintf(reason, sizeof reason, "path longer than %d characters", ROVA_PATH_TEXT_MAX);
        report(cmd, NO_ARG, reason);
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
    if (!found(ctx, cmd))
        return EXIT_FAILED;
    char *value = rova_get_option_cfg(ctx, cmd->args[0], cmd->args[1], cmd->args[2]);
    return value ? print_value(cmd, value) : explain_path(ctx, cmd);
}

static int run_get_int(struct uci_context *ctx, const struct command *cmd) {
    if (!loads_or_is_missing(ctx, cmd))
        return EXIT_FAILED;
    const char *const *a = cmd->args;
    printf("%d\n", rova_get_option_int(ctx, a[0], a[1], a[2], (int)cmd->number));
    return EXIT_OK;
}

static int run_get_long(struct uci_context *ctx, const struct command *cmd) {
    if (!loads_or_is_missing(ctx, cmd))
        return EXIT_FAILED;
    const char *const *a = cmd->args;
    printf("%ld\n", rova_get_option_long(ctx, a[0], a[1], a[2], (long)cmd->number));
    return EXIT_OK;
}

static int run_get_bool(struct uci_context *ctx, const struct command *cmd) {
    if (!loads_or_is_missing(ctx, cmd))
        return EXIT_FAILED;
    char *value = rova_get_option(ctx, cmd->args[0], cmd->args[1], cmd->args[2]);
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
    if (!found(ctx, cmd))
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

/* ---- pending changes ----------------------------------------------------- */

/* A value as libuci's own tool prints it: in '...', each ' as '\''. */
static void print_quoted(const char *value) {
    fputc('\'', stdout);
    for (const char *c = value; *c; c++) {
        if (*c == '\'')
            fputs("'\\''", stdout);
        else
            fputc(*c, stdout);
    }
    fputc('\'', stdout);
}

/* One change, in the line format of libuci's own tool: "-" before a
 * removal, "+=" and "-=" for list entries, "=" for the rest. */
static void print_change(const char *package, const struct uci_delta *change) {
    if (change->cmd == UCI_CMD_REMOVE)
        fputc('-', stdout);
    printf("%s.%s", package, change->section ? change->section : "");
    if (change->e.name)
        printf(".%s", change->e.name);
    if (change->cmd != UCI_CMD_REMOVE) {
        fputs(change->cmd == UCI_CMD_LIST_ADD   ? "+="
              : change->cmd == UCI_CMD_LIST_DEL ? "-="
                                                : "=",
              stdout);
        print_quoted(change->value ? change->value : "");
    }
    fputc('\n', stdout);
}

/* The package's saved changes (in the save directory), then those made
 * earlier in this run. */
static void print_changes(struct uci_package *p) {
    struct uci_element *e;
    uci_foreach_element(&p->saved_delta, e) print_change(p->e.name, uci_to_delta(e));
    uci_foreach_element(&p->delta, e) print_change(p->e.name, uci_to_delta(e));
}

static int print_package_changes(struct uci_context *ctx, const struct command *cmd) {
    struct uci_ptr ptr;
    if (resolve(ctx, cmd, 1, &ptr) != EXIT_OK)
        return EXIT_FAILED;
    print_changes(ptr.p);
    return EXIT_OK;
}

/* Every package's changes: the packages of the configuration directory,
 * each looked up as a command naming it would be; one that does not load
 * is reported, and the others still listed. */
static int run_changes(struct uci_context *ctx, const struct command *cmd) {
    if (cmd->nargs > 0)
        return print_package_changes(ctx, cmd);
    char **names = NULL;
    errno = 0;
    int code = uci_list_configs(ctx, &names);
    if (code != UCI_OK)
        return fail_uci(ctx, cmd, NO_ARG, code, errno);
    int status = EXIT_OK;
    for (char **name = names; name && *name; name++) {
        if (!is_package_arg(*name))
            continue;
        struct command one = *cmd;
        one.args[0] = *name;
        one.nargs = 1;
        if (print_package_changes(ctx, &one) != EXIT_OK)
            status = EXIT_FAILED;
    }
    free(names);
    return status;
}

/* ---- changes and commits ------------------------------------------------- */

static bool has_changes(const struct uci_package *p) {
    return !uci_list_empty(&p->saved_delta) || !uci_list_empty(&p->delta);
}

/*
 * Every change and commit: the lookup of what its row looks up, then its
 * librova call.  A commit that libuci refuses for a pending change (one
 * that no longer applies, say) names the way out.
 */
static int run_change(struct uci_context *ctx, const struct command *cmd) {
    if (!found(ctx, cmd))
        return EXIT_FAILED;
    errno = 0;
    int code = cmd->def->change(ctx, cmd);
    int saved_errno = errno;
    if (code == UCI_OK)
        return EXIT_OK;
    bool trapped = (cmd->def->flags & CMD_SETTLES) &&
                   (code == UCI_ERR_NOTFOUND || code == UCI_ERR_INVAL || code == UCI_ERR_DUPLICATE);
    return trapped ? fail_commit(ctx, cmd) : fail_uci(ctx, cmd, NO_ARG, code, saved_errno);
}

/* del-list says what is wrong instead of changing nothing. */
static int run_del_list(struct uci_context *ctx, const struct command *cmd) {
    struct uci_ptr ptr;
    if (resolve(ctx, cmd, 3, &ptr) != EXIT_OK)
        return EXIT_FAILED;
    if (ptr.o->type != UCI_TYPE_LIST)
        return fail(cmd, 2, "not a list");
    struct uci_element *e;
    uci_foreach_element(&ptr.o->v.list, e) {
        if (strcmp(e->name, cmd->args[3]) == 0)
            return run_change(ctx, cmd);
    }
    return fail(cmd, 3, "not in the list");
}

/* The librova call of each change and commit. */

static int set_text(struct uci_context *ctx, const struct command *c) {
    return rova_add_option(ctx, c->args[0], c->args[1], c->args[2], c->args[3]);
}

static int set_int(struct uci_context *ctx, const struct command *c) {
    return rova_add_option_int(ctx, c->args[0], c->args[1], c->args[2], (int)c->number);
}

static int set_llong(struct uci_context *ctx, const struct command *c) {
    return rova_add_option_llong(ctx, c->args[0], c->args[1], c->args[2], c->number);
}

static int add_entry(struct uci_context *ctx, const struct command *c) {
    return rova_add_list_option(ctx, c->args[0], c->args[1], c->args[2], c->args[3]);
}

static int del_entry(struct uci_context *ctx, const struct command *c) {
    return rova_del_list_option(ctx, c->args[0], c->args[1], c->args[2], c->args[3]);
}

static int delete_names(struct uci_context *ctx, const struct command *c) {
    return rova_delete(ctx, c->args[0], c->args[1], option_arg(c));
}

static int commit(struct uci_context *ctx, const struct command *c) {
    return rova_commit(ctx, c->args[0]);
}

static int logged_commit(struct uci_context *ctx, const struct command *c) {
    return rova_logged_commit(ctx, c->args[0]);
}

/* Drops the package's saved changes and this run's: libuci's revert, for
 * a package that has any (libuci refuses one without a delta file). */
static int revert(struct uci_context *ctx, const struct command *c) {
    struct uci_ptr ptr;
    memset(&ptr, 0, sizeof ptr);
    ptr.package = c->args[0];
    int code = uci_lookup_ptr(ctx, &ptr, NULL, false);
    if (code != UCI_OK || !has_changes(ptr.p))
        return code;
    return uci_revert(ctx, &ptr);
}

#define NAMES ARG_PACKAGE, ARG_SECTION, ARG_OPTION
#define P ARG_PACKAGE

/* clang-format off */
const struct command_def command_table[] = {
    /* name          arguments                        req  flags         look  check       run            change         help */
    {"get",          {NAMES},                           2, 0,            3,    NULL,       run_get,       NULL,          "the option's value, the section's type, or a list joined by spaces"},
    {"get-path",     {P, ARG_REFERENCE, ARG_OPTION},    3, 0,            1,    check_path, run_get_path,  NULL,          "a string value; SECTION may be @TYPE[N] or @[N] (N < 0 counts from the end)"},
    {"get-int",      {NAMES, ARG_INT_DEFAULT},          4, 0,            0,    NULL,       run_get_int,   NULL,          "the value as a decimal int, or DEFAULT"},
    {"get-long",     {NAMES, ARG_LONG_DEFAULT},         4, 0,            0,    NULL,       run_get_long,  NULL,          "the value as a decimal long, or DEFAULT"},
    {"get-bool",     {NAMES, ARG_BOOL_DEFAULT},         4, 0,            0,    NULL,       run_get_bool,  NULL,          "1 for 1 yes on true enabled, 0 for 0 no off false disabled, else DEFAULT"},
    {"get-list",     {NAMES},                           3, CMD_NUL_FLAG, 3,    NULL,       run_get_list,  NULL,          "a list's entries, one per line (-0: each followed by a NUL byte instead)"},
    {"get-joined",   {NAMES},                           3, 0,            3,    NULL,       run_get_joined, NULL,         "a list's entries joined by spaces, or a string value"},
    {"count",        {P, ARG_TYPE},                     2, 0,            1,    NULL,       run_count,     NULL,          "the number of sections of TYPE"},
    {"changes",      {P},                               0, 0,            1,    NULL,       run_changes,   NULL,          "the pending changes, saved and of this run, of PACKAGE or of every package"},
    {"set",          {NAMES, ARG_SET_VALUE},            4, CMD_CHANGES,  2,    NULL,       run_change,    set_text,      "set an option, creating it if needed (VALUE not empty)"},
    {"set-int",      {NAMES, ARG_INT},                  4, CMD_CHANGES,  2,    NULL,       run_change,    set_int,       "set an option to a decimal int"},
    {"set-llong",    {NAMES, ARG_LLONG},                4, CMD_CHANGES,  2,    NULL,       run_change,    set_llong,     "set an option to a decimal long long"},
    {"add-list",     {NAMES, ARG_VALUE},                4, CMD_CHANGES,  2,    NULL,       run_change,    add_entry,     "append VALUE to a list"},
    {"del-list",     {NAMES, ARG_VALUE},                4, CMD_CHANGES,  3,    NULL,       run_del_list,  del_entry,     "remove every entry equal to VALUE from a list"},
    {"delete",       {NAMES},                           2, CMD_CHANGES,  3,    NULL,       run_change,    delete_names,  "delete an option, or a whole section"},
    {"commit",       {P},                               1, CMD_SETTLES,  1,    NULL,       run_change,    commit,        "save the package's changes"},
    {"logged-commit", {P},                              1, CMD_SETTLES,  1,    NULL,       run_change,    logged_commit, "commit, and record it in the system log"},
    {"revert",       {P},                               1, CMD_SETTLES,  1,    NULL,       run_change,    revert,        "discard the package's pending changes, saved and of this run"},
};
/* clang-format on */

const size_t command_count = sizeof command_table / sizeof command_table[0];
