/*
 * rova: read and change configuration packages from the command line,
 * one librova call per command.
 *
 * Every command of a run is parsed before the first one runs, so a usage
 * error changes nothing.  The commands then run in order on one context and
 * the run stops at the first one that fails, with that command's exit code.
 */
#define _POSIX_C_SOURCE 200809L

#include <rova.h>

#include <errno.h>
#include <limits.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#ifndef ROVA_VERSION
#error "ROVA_VERSION must be defined by the build"
#endif

enum { EXIT_OK = 0, EXIT_FAILED = 1, EXIT_USAGE = 2 };

/* The librova entry point that a command calls. */
enum action {
    ACT_GET,
    ACT_GET_PATH,
    ACT_GET_INT,
    ACT_GET_LONG,
    ACT_GET_LIST,
    ACT_GET_JOINED,
    ACT_COUNT,
    ACT_SET,
    ACT_SET_INT,
    ACT_SET_LLONG,
    ACT_ADD_LIST,
    ACT_DEL_LIST,
    ACT_DELETE,
    ACT_COMMIT,
    ACT_LOGGED_COMMIT,
};

/* How the last argument is parsed, when it is a number. */
enum number_kind { NUM_NONE, NUM_INT, NUM_LONG, NUM_LLONG };

struct command_def {
    const char *name;
    const char *synopsis; /* the arguments, for usage messages and --help */
    enum action action;
    int min_args, max_args;
    int name_args;           /* leading arguments that name the target */
    enum number_kind number; /* kind of the last argument */
    bool nul_flag;           /* accepts -0 before its arguments */
    bool changes;            /* leaves a pending change in its package */
};

static const struct command_def commands[] = {
    {"get", "PACKAGE SECTION [OPTION]", ACT_GET, 2, 3, 3, NUM_NONE, false, false},
    {"get-path", "PACKAGE SECTION OPTION", ACT_GET_PATH, 3, 3, 3, NUM_NONE, false, false},
    {"get-int", "PACKAGE SECTION OPTION DEFAULT", ACT_GET_INT, 4, 4, 3, NUM_INT, false, false},
    {"get-long", "PACKAGE SECTION OPTION DEFAULT", ACT_GET_LONG, 4, 4, 3, NUM_LONG, false, false},
    {"get-list", "[-0] PACKAGE SECTION OPTION", ACT_GET_LIST, 3, 3, 3, NUM_NONE, true, false},
    {"get-joined", "PACKAGE SECTION OPTION", ACT_GET_JOINED, 3, 3, 3, NUM_NONE, false, false},
    {"count", "PACKAGE TYPE", ACT_COUNT, 2, 2, 2, NUM_NONE, false, false},
    {"set", "PACKAGE SECTION OPTION VALUE", ACT_SET, 4, 4, 3, NUM_NONE, false, true},
    {"set-int", "PACKAGE SECTION OPTION INT", ACT_SET_INT, 4, 4, 3, NUM_INT, false, true},
    {"set-llong", "PACKAGE SECTION OPTION LLONG", ACT_SET_LLONG, 4, 4, 3, NUM_LLONG, false, true},
    {"add-list", "PACKAGE SECTION OPTION VALUE", ACT_ADD_LIST, 4, 4, 3, NUM_NONE, false, true},
    {"del-list", "PACKAGE SECTION OPTION VALUE", ACT_DEL_LIST, 4, 4, 3, NUM_NONE, false, true},
    {"delete", "PACKAGE SECTION [OPTION]", ACT_DELETE, 2, 3, 3, NUM_NONE, false, true},
    {"commit", "PACKAGE", ACT_COMMIT, 1, 1, 1, NUM_NONE, false, false},
    {"logged-commit", "PACKAGE", ACT_LOGGED_COMMIT, 1, 1, 1, NUM_NONE, false, false},
};

#define MAX_ARGS 4

struct command {
    const struct command_def *def;
    const char *args[MAX_ARGS]; /* borrowed from argv or from the batch text */
    int nargs;
    bool nul_separated;
    long long number;   /* the parsed last argument, for NUM_* commands */
    unsigned long line; /* batch line number, 0 for the command line */
    bool pending;       /* a change that no later commit has saved yet */
    char *text;         /* the batch line that args point into, owned */
};

struct command_list {
    struct command *items;
    size_t count, capacity;
};

static const char usage_text[] =
    "Usage: rova [-c DIR] [-p DIR] COMMAND [ARGS...] [-- COMMAND [ARGS...]]...\n"
    "       rova [-c DIR] [-p DIR] -b < COMMANDS\n"
    "       rova -h | --help | --version\n";

static const char help_text[] =
    "\n"
    "Read and change configuration packages through librova.\n"
    "\n"
    "Options:\n"
    "  -c DIR      configuration directory (default /etc/config)\n"
    "  -p DIR      save directory, where libuci keeps delta files (default /tmp/.uci)\n"
    "  -b          read the commands from standard input, one per line\n"
    "  -h, --help  show this help\n"
    "  --version   show the version\n"
    "\n"
    "Reads:\n"
    "  get PACKAGE SECTION [OPTION]\n"
    "      the option's value, the section's type, or a list joined by spaces\n"
    "  get-path PACKAGE SECTION OPTION\n"
    "      a string value; SECTION may be @TYPE[N] or @[N] (N < 0 counts from the end)\n"
    "  get-int PACKAGE SECTION OPTION DEFAULT\n"
    "  get-long PACKAGE SECTION OPTION DEFAULT\n"
    "      the value as a decimal number, or DEFAULT; these never fail\n"
    "  get-list [-0] PACKAGE SECTION OPTION\n"
    "      a list's entries, one per line (-0: each followed by a NUL byte instead)\n"
    "  get-joined PACKAGE SECTION OPTION\n"
    "      like get, with no length limit on a joined list\n"
    "  count PACKAGE TYPE\n"
    "      the number of sections of TYPE\n"
    "\n"
    "Changes (dropped at the end of the run unless committed in it):\n"
    "  set PACKAGE SECTION OPTION VALUE        set an option, creating it if needed\n"
    "  set-int PACKAGE SECTION OPTION INT      set an option to a decimal int\n"
    "  set-llong PACKAGE SECTION OPTION LLONG  set an option to a decimal long long\n"
    "  add-list PACKAGE SECTION OPTION VALUE   append VALUE to a list\n"
    "  del-list PACKAGE SECTION OPTION VALUE   remove every entry equal to VALUE\n"
    "  delete PACKAGE SECTION [OPTION]         delete an option, or a whole section\n"
    "  commit PACKAGE                          save the package's changes\n"
    "  logged-commit PACKAGE                   commit, and record it in the system log\n"
    "\n"
    "Commands separated by -- run in order on one context; the run stops at the\n"
    "first command that fails.  With -b each line is one command: words are\n"
    "separated by blanks, '...' is taken literally, and bare words and \"...\" take\n"
    "the escapes \\n \\t \\\\ \\\" \\' \\# and backslash-space.  Blank lines and lines\n"
    "starting with # are skipped.\n"
    "\n"
    "Exit status: 0 found or done, 1 not found or refused, 2 usage error.\n";

/* ---- messages ---------------------------------------------------------- */

static void print_usage_hint(void) {
    fputs(usage_text, stderr);
    fputs("Try 'rova --help' for more information.\n", stderr);
}

/* "rova: [line N: ]NAME": the start of every message about one command. */
static void print_command_prefix(const struct command *cmd) {
    fputs("rova: ", stderr);
    if (cmd->line != 0)
        fprintf(stderr, "line %lu: ", cmd->line);
    fputs(cmd->def->name, stderr);
    for (int i = 0; i < cmd->def->name_args && i < cmd->nargs; i++) {
        fputc(i == 0 ? ' ' : '.', stderr);
        fputs(cmd->args[i], stderr);
    }
}

static int fail(const struct command *cmd, const char *text) {
    print_command_prefix(cmd);
    fprintf(stderr, ": %s\n", text);
    return EXIT_FAILED;
}

/*
 * A call failed with code: print libuci's description of the context's
 * error when libuci reported one, else describe the code.
 */
static int fail_with_code(struct uci_context *ctx, const struct command *cmd, int code) {
    if (ctx->err == 0) {
        if (code == UCI_ERR_INVAL)
            return fail(cmd, "invalid name or value");
        char text[48];
        snprintf(text, sizeof text, "failed with code %d", code);
        return fail(cmd, text);
    }
    char *description = NULL;
    uci_get_errorstr(ctx, &description, NULL);
    int status = fail(cmd, description ? description : "error");
    free(description);
    return status;
}

/* A read found nothing: libuci's message when its lookup failed, else text. */
static int fail_read(struct uci_context *ctx, const struct command *cmd, const char *text) {
    if (ctx->err != 0)
        return fail_with_code(ctx, cmd, ctx->err);
    return fail(cmd, text);
}

/* ---- parsing ----------------------------------------------------------- */

/* The names librova accepts for a package: letters, digits, '_' and '-'. */
static bool is_package_name(const char *text) {
    if (*text == '\0')
        return false;
    for (const char *c = text; *c; c++) {
        bool ok = (*c >= 'a' && *c <= 'z') || (*c >= 'A' && *c <= 'Z') ||
                  (*c >= '0' && *c <= '9') || *c == '_' || *c == '-';
        if (!ok)
            return false;
    }
    return true;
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

static bool parse_number_arg(enum number_kind kind, const char *text, long long *out) {
    switch (kind) {
    case NUM_INT:
        return parse_number(text, INT_MIN, INT_MAX, out);
    case NUM_LONG:
        return parse_number(text, LONG_MIN, LONG_MAX, out);
    case NUM_LLONG:
        return parse_number(text, LLONG_MIN, LLONG_MAX, out);
    case NUM_NONE:
        break;
    }
    return true;
}

static const struct command_def *find_command(const char *name) {
    for (size_t i = 0; i < sizeof commands / sizeof commands[0]; i++)
        if (strcmp(commands[i].name, name) == 0)
            return &commands[i];
    return NULL;
}

/* Print a usage error about one command; line is 0 outside a batch. */
static void usage_error(unsigned long line, const char *what, const char *detail) {
    fputs("rova: ", stderr);
    if (line != 0)
        fprintf(stderr, "line %lu: ", line);
    fprintf(stderr, "%s: %s\n", what, detail);
}

static void arguments_error(unsigned long line, const struct command_def *def) {
    fputs("rova: ", stderr);
    if (line != 0)
        fprintf(stderr, "line %lu: ", line);
    fprintf(stderr, "usage: %s %s\n", def->name, def->synopsis);
}

/* Checks that need no context: names that librova would refuse or that
 * would change what the path of get-path names, and numbers. */
static bool check_arguments(struct command *cmd) {
    const struct command_def *def = cmd->def;
    if (!is_package_name(cmd->args[0])) {
        usage_error(cmd->line, def->name,
                    "invalid package name (letters, digits, '_' and '-' only)");
        return false;
    }
    if (def->action == ACT_GET_PATH) {
        for (int i = 1; i < cmd->nargs; i++) {
            if (strpbrk(cmd->args[i], ".=") != NULL) {
                usage_error(cmd->line, def->name, "'.' and '=' are not allowed in names");
                return false;
            }
        }
    }
    if (def->number != NUM_NONE &&
        !parse_number_arg(def->number, cmd->args[cmd->nargs - 1], &cmd->number)) {
        usage_error(cmd->line, def->name,
                    def->number == NUM_INT    ? "not a decimal int"
                    : def->number == NUM_LONG ? "not a decimal long"
                                              : "not a decimal long long");
        return false;
    }
    return true;
}

/*
 * Parse one command from words[0..count).  With stop_at_separator (the
 * command line), an optional argument that is "--" ends the command instead;
 * required arguments take any word.  Returns the number of words used, or
 * -1 after a usage message.
 */
static int parse_command(char **words, int count, bool stop_at_separator, unsigned long line,
                         struct command *cmd) {
    memset(cmd, 0, sizeof *cmd);
    cmd->line = line;
    cmd->def = find_command(words[0]);
    if (cmd->def == NULL) {
        usage_error(line, words[0], "unknown command");
        return -1;
    }
    const struct command_def *def = cmd->def;
    int used = 1;
    if (def->nul_flag && used < count && strcmp(words[used], "-0") == 0) {
        cmd->nul_separated = true;
        used++;
    }
    while (cmd->nargs < def->max_args && used < count) {
        bool optional = cmd->nargs >= def->min_args;
        if (optional && stop_at_separator && strcmp(words[used], "--") == 0)
            break;
        cmd->args[cmd->nargs++] = words[used++];
    }
    if (cmd->nargs < def->min_args) {
        arguments_error(line, def);
        return -1;
    }
    if (!check_arguments(cmd))
        return -1;
    return used;
}

static bool append_command(struct command_list *list, const struct command *cmd) {
    if (list->count == list->capacity) {
        size_t capacity = list->capacity ? list->capacity * 2 : 8;
        struct command *items = realloc(list->items, capacity * sizeof *items);
        if (items == NULL) {
            fputs("rova: out of memory\n", stderr);
            return false;
        }
        list->items = items;
        list->capacity = capacity;
    }
    list->items[list->count++] = *cmd;
    return true;
}

/* Commands on the command line, separated by "--". */
static int parse_argv_commands(char **words, int count, struct command_list *list) {
    int at = 0;
    while (at < count) {
        struct command cmd;
        int used = parse_command(words + at, count - at, true, 0, &cmd);
        if (used < 0)
            return EXIT_USAGE;
        if (!append_command(list, &cmd))
            return EXIT_FAILED;
        at += used;
        if (at == count)
            break;
        if (strcmp(words[at], "--") != 0) {
            usage_error(0, cmd.def->name, "too many arguments (separate commands with --)");
            return EXIT_USAGE;
        }
        at++;
        if (at == count) {
            usage_error(0, "--", "no command after the separator");
            return EXIT_USAGE;
        }
    }
    return EXIT_OK;
}

/* ---- batch input ------------------------------------------------------- */

static bool is_blank(char c) {
    return c == ' ' || c == '\t' || c == '\r';
}

/* The character that a backslash escape stands for, or '\0' for none. */
static char escaped_char(char c) {
    switch (c) {
    case 'n':
        return '\n';
    case 't':
        return '\t';
    case '\\':
    case '"':
    case '\'':
    case '#':
    case ' ':
        return c;
    default:
        return '\0';
    }
}

/* Copy the character that the escape at *in stands for to *out and step
 * past both; false after a usage message for an unknown escape. */
static bool copy_escape(char **in, char **out, unsigned long line) {
    char c = escaped_char((*in)[1]);
    if (c == '\0') {
        usage_error(line, "batch", "unknown escape after backslash");
        return false;
    }
    *(*out)++ = c;
    *in += 2;
    return true;
}

/*
 * Split one batch line into words, in place (a word is never longer than
 * its text).  Returns the number of words, or -1 after a usage message.
 */
static int split_line(char *text, unsigned long line, char **words, int max_words) {
    int count = 0;
    char *in = text, *out = text;
    for (;;) {
        while (is_blank(*in))
            in++;
        if (*in == '\0')
            return count;
        if (count == max_words) {
            usage_error(line, "batch", "too many arguments");
            return -1;
        }
        words[count++] = out;
        while (*in != '\0' && !is_blank(*in)) {
            if (*in == '\'') {
                char *close = strchr(in + 1, '\'');
                if (close == NULL) {
                    usage_error(line, "batch", "unterminated '");
                    return -1;
                }
                size_t length = (size_t)(close - in - 1);
                memmove(out, in + 1, length);
                out += length;
                in = close + 1;
            } else if (*in == '"') {
                in++;
                while (*in != '"') {
                    if (*in == '\0') {
                        usage_error(line, "batch", "unterminated \"");
                        return -1;
                    }
                    if (*in == '\\') {
                        if (!copy_escape(&in, &out, line))
                            return -1;
                    } else {
                        *out++ = *in++;
                    }
                }
                in++;
            } else if (*in == '\\') {
                if (!copy_escape(&in, &out, line))
                    return -1;
            } else {
                *out++ = *in++;
            }
        }
        /* The terminator may overwrite the blank that ended the word, which
         * the scan has already passed. */
        char *next = (*in == '\0') ? in : in + 1;
        *out = '\0';
        out = next;
        in = next;
    }
}

/*
 * Read every command from stdin before any runs.  The line texts stay
 * allocated for the rest of the run, because the commands borrow them.
 */
static int parse_batch_commands(FILE *input, struct command_list *list) {
    char *text = NULL;
    size_t capacity = 0;
    unsigned long line = 0;
    ssize_t length;
    while ((length = getline(&text, &capacity, input)) >= 0) {
        line++;
        if (length > 0 && text[length - 1] == '\n')
            text[--length] = '\0';
        if (strlen(text) != (size_t)length) {
            usage_error(line, "batch", "NUL byte in line");
            free(text);
            return EXIT_USAGE;
        }
        char *first = text + strspn(text, " \t\r");
        if (*first == '\0' || *first == '#')
            continue;
        char *words[MAX_ARGS + 2];
        int count = split_line(text, line, words, MAX_ARGS + 2);
        struct command cmd;
        int used = count < 0 ? -1 : parse_command(words, count, false, line, &cmd);
        if (used >= 0 && used < count) {
            usage_error(line, cmd.def->name, "too many arguments");
            used = -1;
        }
        if (used < 0) {
            free(text);
            return EXIT_USAGE;
        }
        if (!append_command(list, &cmd)) {
            free(text);
            return EXIT_FAILED;
        }
        /* The command borrows this line's text: it keeps it, and the next line
         * is read into a new one. */
        list->items[list->count - 1].text = text;
        text = NULL;
        capacity = 0;
    }
    free(text);
    if (ferror(input)) {
        fprintf(stderr, "rova: reading commands: %s\n", strerror(errno));
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

/* ---- running ------------------------------------------------------------- */

static int print_value(struct uci_context *ctx, const struct command *cmd, char *value,
                       const char *missing) {
    if (value == NULL)
        return fail_read(ctx, cmd, missing);
    fputs(value, stdout);
    fputc('\n', stdout);
    free(value);
    return EXIT_OK;
}

static int run_get_list(struct uci_context *ctx, const struct command *cmd) {
    int count = 0;
    char **entries = rova_get_list(ctx, cmd->args[0], cmd->args[1], cmd->args[2], &count);
    if (entries == NULL) {
        if (count < 0)
            return fail(cmd, "not a list option");
        return fail_read(ctx, cmd, "no list entries");
    }
    char end = cmd->nul_separated ? '\0' : '\n';
    for (int i = 0; i < count; i++) {
        fputs(entries[i], stdout);
        fputc(end, stdout);
        free(entries[i]);
    }
    free(entries);
    return EXIT_OK;
}

/* Count sections in the package, which the tool loads through a lookup. */
static int run_count(struct uci_context *ctx, const struct command *cmd) {
    struct uci_ptr ptr;
    memset(&ptr, 0, sizeof ptr);
    ptr.package = cmd->args[0];
    int status = uci_lookup_ptr(ctx, &ptr, NULL, false);
    if (status != UCI_OK)
        return fail_with_code(ctx, cmd, status);
    printf("%d\n", rova_count_sections(ptr.p, cmd->args[1]));
    return EXIT_OK;
}

/* The longest path text rova_get_option_cfg resolves. */
#define PATH_LIMIT 99

static int run_get_path(struct uci_context *ctx, const struct command *cmd) {
    size_t length = strlen(cmd->args[0]) + strlen(cmd->args[1]) + strlen(cmd->args[2]) + 2;
    if (length > PATH_LIMIT)
        return fail(cmd, "path longer than 99 characters");
    char *value = rova_get_option_cfg(ctx, cmd->args[0], cmd->args[1], cmd->args[2]);
    return print_value(ctx, cmd, value, "not found, or not a string");
}

/*
 * Status of a change or commit.  rova_add_option, rova_add_list_option and
 * rova_del_list_option print libuci's error themselves when their lookup
 * fails: they return 1 while the context holds the lookup's own code.
 */
static int change_status(struct uci_context *ctx, const struct command *cmd, int status,
                         bool prints_lookup_errors) {
    if (status == UCI_OK)
        return EXIT_OK;
    if (prints_lookup_errors && status == 1 && ctx->err != 0 && ctx->err != 1)
        return EXIT_FAILED;
    return fail_with_code(ctx, cmd, status);
}

static int run_command(struct uci_context *ctx, const struct command *cmd) {
    const char *const *a = cmd->args;
    const char *option = cmd->nargs > 2 ? a[2] : NULL;
    /* librova refuses some requests before libuci runs: start clean, so that
     * no earlier command's error is reported for this one. */
    ctx->err = 0;
    switch (cmd->def->action) {
    case ACT_GET:
        return print_value(ctx, cmd, rova_get_option(ctx, a[0], a[1], option), "not found");
    case ACT_GET_PATH:
        return run_get_path(ctx, cmd);
    case ACT_GET_INT:
        printf("%d\n", rova_get_option_int(ctx, a[0], a[1], a[2], (int)cmd->number));
        return EXIT_OK;
    case ACT_GET_LONG:
        printf("%ld\n", rova_get_option_long(ctx, a[0], a[1], a[2], (long)cmd->number));
        return EXIT_OK;
    case ACT_GET_LIST:
        return run_get_list(ctx, cmd);
    case ACT_GET_JOINED:
        return print_value(ctx, cmd, rova_get_list_option(ctx, a[0], a[1], a[2]), "not found");
    case ACT_COUNT:
        return run_count(ctx, cmd);
    case ACT_SET:
        return change_status(ctx, cmd, rova_add_option(ctx, a[0], a[1], a[2], a[3]), true);
    case ACT_SET_INT:
        return change_status(ctx, cmd, rova_add_option_int(ctx, a[0], a[1], a[2], (int)cmd->number),
                             false);
    case ACT_SET_LLONG:
        return change_status(ctx, cmd, rova_add_option_llong(ctx, a[0], a[1], a[2], cmd->number),
                             false);
    case ACT_ADD_LIST:
        return change_status(ctx, cmd, rova_add_list_option(ctx, a[0], a[1], a[2], a[3]), true);
    case ACT_DEL_LIST:
        return change_status(ctx, cmd, rova_del_list_option(ctx, a[0], a[1], a[2], a[3]), true);
    case ACT_DELETE:
        return change_status(ctx, cmd, rova_delete(ctx, a[0], a[1], option), false);
    case ACT_COMMIT:
        return change_status(ctx, cmd, rova_commit(ctx, a[0]), false);
    case ACT_LOGGED_COMMIT:
        return change_status(ctx, cmd, rova_logged_commit(ctx, a[0]), false);
    }
    return EXIT_FAILED;
}

/* A commit saves every earlier change to its package. */
static void mark_committed(struct command_list *list, size_t upto, const char *package) {
    for (size_t i = 0; i < upto; i++)
        if (strcmp(list->items[i].args[0], package) == 0)
            list->items[i].pending = false;
}

/* Changes still pending when the context goes are dropped: say so, once per
 * package, so that a forgotten commit does not pass unnoticed. */
static void report_uncommitted(const struct command_list *list) {
    for (size_t i = 0; i < list->count; i++) {
        const struct command *cmd = &list->items[i];
        if (!cmd->pending)
            continue;
        bool reported = false;
        for (size_t j = 0; j < i && !reported; j++)
            reported = list->items[j].pending && strcmp(list->items[j].args[0], cmd->args[0]) == 0;
        if (!reported)
            fprintf(stderr, "rova: changes to '%s' were not committed and are discarded\n",
                    cmd->args[0]);
    }
}

static int run_commands(struct uci_context *ctx, struct command_list *list) {
    int status = EXIT_OK;
    for (size_t i = 0; i < list->count; i++) {
        struct command *cmd = &list->items[i];
        status = run_command(ctx, cmd);
        if (status != EXIT_OK)
            break;
        if (cmd->def->changes)
            cmd->pending = true;
        if (cmd->def->action == ACT_COMMIT || cmd->def->action == ACT_LOGGED_COMMIT)
            mark_committed(list, i, cmd->args[0]);
    }
    report_uncommitted(list);
    return status;
}

/* ---- main ---------------------------------------------------------------- */

struct options {
    const char *confdir;
    const char *savedir;
    bool batch;
    int first_command; /* index in argv */
};

/* Returns -1 to go on, or the exit status for -h, --version and errors. */
static int parse_options(int argc, char **argv, struct options *opts) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        const char *arg = argv[i];
        if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
            fputs(usage_text, stdout);
            fputs(help_text, stdout);
            return EXIT_OK;
        }
        if (strcmp(arg, "--version") == 0) {
            puts("rova " ROVA_VERSION);
            return EXIT_OK;
        }
        if (strcmp(arg, "-b") == 0) {
            opts->batch = true;
        } else if (strcmp(arg, "-c") == 0 || strcmp(arg, "-p") == 0) {
            if (i + 1 == argc || argv[i + 1][0] == '\0') {
                fprintf(stderr, "rova: %s needs a directory\n", arg);
                print_usage_hint();
                return EXIT_USAGE;
            }
            *(arg[1] == 'c' ? &opts->confdir : &opts->savedir) = argv[++i];
        } else {
            fprintf(stderr, "rova: unknown option '%s'\n", arg);
            print_usage_hint();
            return EXIT_USAGE;
        }
    }
    opts->first_command = i;
    if (opts->batch && i < argc) {
        fputs("rova: -b reads its commands from standard input only\n", stderr);
        return EXIT_USAGE;
    }
    if (!opts->batch && i == argc) {
        fputs("rova: no command given\n", stderr);
        print_usage_hint();
        return EXIT_USAGE;
    }
    struct stat st;
    if (opts->confdir && (stat(opts->confdir, &st) != 0 || !S_ISDIR(st.st_mode))) {
        fprintf(stderr, "rova: -c %s: not a directory\n", opts->confdir);
        return EXIT_USAGE;
    }
    return -1;
}

static bool configure_context(struct uci_context *ctx, const struct options *opts) {
    if (opts->confdir && uci_set_confdir(ctx, opts->confdir) != UCI_OK) {
        uci_perror(ctx, "rova: -c");
        return false;
    }
    if (opts->savedir && uci_set_savedir(ctx, opts->savedir) != UCI_OK) {
        uci_perror(ctx, "rova: -p");
        return false;
    }
    return true;
}

int main(int argc, char **argv) {
    struct options opts = {NULL, NULL, false, 0};
    int status = parse_options(argc, argv, &opts);
    if (status >= 0)
        return status;

    struct command_list list = {NULL, 0, 0};
    status = opts.batch
                 ? parse_batch_commands(stdin, &list)
                 : parse_argv_commands(argv + opts.first_command, argc - opts.first_command, &list);
    if (status == EXIT_OK) {
        struct uci_context *ctx = uci_init();
        status = configure_context(ctx, &opts) ? run_commands(ctx, &list) : EXIT_FAILED;
        uci_cleanup(ctx);
    }
    for (size_t i = 0; i < list.count; i++)
        free(list.items[i].text);
    free(list.items);

    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "rova: writing output: %s\n", strerror(errno));
        if (status == EXIT_OK)
            status = EXIT_FAILED;
    }
    return status;
}
