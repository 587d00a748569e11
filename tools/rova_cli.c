/*
 * rova: read and change configuration packages from the command line,
 * one librova call per command.
 *
 * Every command of a run is parsed and checked before the first one runs,
 * so a usage error changes nothing.  The commands then run in order on one
 * context and the run stops at the first one that fails, with that
 * command's exit status.
 */
#define _POSIX_C_SOURCE 200809L

#include "cli.h"

#include <errno.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#ifndef ROVA_VERSION
#error "ROVA_VERSION must be defined by the build"
#endif

/* Growable array of parsed commands, kept in the order given. Entries are struct copies and the
   array can move when it grows, so take a pointer into items only once parsing is over, as
   run_commands does. run() frees the array and each entry's text. */
struct command_list {
    struct command *items;
    size_t count, capacity;
};

/* Goes to stdout as part of the help and to stderr in front of the hint after a usage error. */
static const char usage_text[] =
    "Usage: rova [-c DIR] [-C DIR] [-p DIR] [--] COMMAND [ARGS...] [-- COMMAND [ARGS...]]...\n"
    "       rova [-c DIR] [-C DIR] [-p DIR] -b < COMMANDS\n"
    "       rova -h | --help | --version\n";

/* The default directories are named here as text only. When an option is absent, configure_context
   sets nothing and the library's own default stands, so a changed default has to be edited here by
   hand. */
static const char options_text[] =
    "\n"
    "Read and change configuration packages through librova.\n"
    "\n"
    "Options:\n"
    "  -c DIR      configuration directory (default /etc/config)\n"
    "  -C DIR      override directory (default /var/run/uci): a package file there is\n"
    "              read and committed in place of the one under -c DIR; -C '' turns\n"
    "              it off, so -c DIR -C '' keeps a run to DIR\n"
    "  -p DIR      save directory, where libuci keeps delta files (default /tmp/.uci)\n"
    "  -b          read the commands from standard input, one per line\n"
    "  --          end of the options\n"
    "  -h, --help  show this help\n"
    "  --version   show the version\n";

/* The escapes and exit statuses are written out by hand and have to stay in step with
   split_batch_line and the EXIT_ constants. */
static const char trailer_text[] =
    "\n"
    "Commands separated by -- run in order on one context; the run stops at the\n"
    "first command that fails.  With -b each line is one command: words are\n"
    "separated by blanks, '...' is taken literally, and bare words and \"...\" take\n"
    "the escapes \\n \\t \\\\ \\\" \\' \\# and backslash-space.  Blank lines and lines\n"
    "starting with # are skipped.\n"
    "\n"
    "Exit status: 0 found or done, 1 not found or refused, 2 usage error,\n"
    "3 done, but changes were not committed and are discarded.\n";

static void print_commands(bool changes) {
    for (size_t i = 0; i < command_count; i++) {
        const struct command_def *def = &command_table[i];
        if (((def->flags & (CMD_CHANGES | CMD_SETTLES)) != 0) != changes)
            continue;
        printf("  %s", def->name);
        print_synopsis(stdout, def);
        printf("\n      %s\n", def->help);
    }
}

static void print_help(void) {
    fputs(usage_text, stdout);
    fputs(options_text, stdout);
    fputs("\nReads:\n", stdout);
    print_commands(false);
    fputs("\nChanges (dropped at the end of the run unless committed in it):\n", stdout);
    print_commands(true);
    fputs(trailer_text, stdout);
}

static void print_usage(void) {
    fputs(usage_text, stderr);
}

/* ---- reading the commands ------------------------------------------------ */

static bool append_command(struct command_list *list, const struct command *cmd) {
    /* Capacity goes 0, 8, 16, 32 and so on. A zeroed list works as the starting state because
       realloc of a null pointer allocates. */
    if (list->count == list->capacity) {
        size_t capacity = list->capacity ? list->capacity * 2 : 8;
        /* The result goes to a local first: when realloc fails the old block is still valid, and
           list->items must keep pointing to it so that run() can free it. */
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
        /* The return value is the number of words the command took, or negative on a usage error.
           For "get a -- commit a", a first command that takes 2 words leaves at on "--"; the
           second starts at 3 and ends at 5, the count. */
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
        /* A trailing separator is an error here, since the loop condition would otherwise end the
           parse quietly. */
        if (at == count) {
            usage_error(0, "--", "no command after the separator");
            return EXIT_USAGE;
        }
    }
    return EXIT_OK;
}

/* ---- batch input --------------------------------------------------------- */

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
        /* Counted before blank lines and comments are skipped, so messages give the line's true
           position in the input. */
        line++;
        if (length > 0 && text[length - 1] == '\n')
            text[--length] = '\0';
        /* With the newline cut, length and strlen agree unless the line holds a NUL byte: "ab",
           NUL, "c" has length 4 but strlen 2. Without this test the rest of such a line would be
           ignored unnoticed. */
        if (strlen(text) != (size_t)length) {
            usage_error(line, "batch", "NUL byte in line");
            free(text);
            return EXIT_USAGE;
        }
        /* Carriage return counts as blank here, so an empty line with a CRLF ending is skipped
           too. A skipped line keeps its buffer, which getline reuses for the next one. */
        char *first = text + strspn(text, " \t\r");
        if (*first == '\0' || *first == '#')
            continue;
        char *words[MAX_ARGS + 2];
        int count = split_batch_line(text, line, words, MAX_ARGS + 2);
        struct command cmd;
        /* A failed split and a failed parse both become -1, and so do surplus words below, so one
           exit path frees the line. Lines already in the list are freed by run(). */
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
        /* Resetting both makes getline allocate a new buffer. Keeping the old pointer would
           overwrite the words that the stored command still points to. */
        text = NULL;
        capacity = 0;
    }
    free(text);
    /* getline returns -1 at end of input and on a read error alike; only the stream's error flag
       tells them apart. After a read error none of the commands already parsed is run. */
    if (ferror(input)) {
        fprintf(stderr, "rova: reading commands: %s\n", strerror(errno));
        return EXIT_FAILED;
    }
    return EXIT_OK;
}

/* ---- running ------------------------------------------------------------- */

/* A commit saves, and a revert discards, every earlier change to its
 * package. */
static void mark_settled(struct command_list *list, size_t upto, const char *package) {
    for (size_t i = 0; i < upto; i++)
        if (strcmp(list->items[i].args[0], package) == 0)
            list->items[i].pending = false;
}

/* Changes still pending when the context goes are dropped: say so, once per
 * package.  Returns whether there were any. */
static bool report_uncommitted(const struct command_list *list) {
    bool any = false;
    for (size_t i = 0; i < list->count; i++) {
        const struct command *cmd = &list->items[i];
        if (!cmd->pending)
            continue;
        bool reported = false;
        /* Looks for an earlier pending command on the same package. With pending changes to net,
           sys and net, the third finds the first and prints nothing, giving two messages. */
        for (size_t j = 0; j < i && !reported; j++)
            reported = list->items[j].pending && strcmp(list->items[j].args[0], cmd->args[0]) == 0;
        if (!reported) {
            fputs("rova: changes to ", stderr);
            print_word(stderr, cmd->args[0], true);
            fputs(" were not committed and are discarded\n", stderr);
        }
        any = true;
    }
    return any;
}

static int run_commands(struct uci_context *ctx, struct command_list *list) {
    int status = EXIT_OK;
    for (size_t i = 0; i < list->count; i++) {
        struct command *cmd = &list->items[i];
        status = cmd->def->run(ctx, cmd);
        if (status != EXIT_OK)
            break;
        if (cmd->def->flags & CMD_CHANGES)
            cmd->pending = true;
        if (cmd->def->flags & CMD_SETTLES)
            mark_settled(list, i, cmd->args[0]);
    }
    if (report_uncommitted(list) && status == EXIT_OK)
        status = EXIT_UNCOMMITTED;
    return status;
}

/* ---- main ---------------------------------------------------------------- */

struct options {
    /* In all three directory fields null means the option was not given. */
    const char *confdir;
    const char *conf2dir; /* "" turns the override directory off */
    const char *savedir;
    bool batch;
    int first_command; /* index in argv */
};

/* Returns -1 to go on, or the exit status for -h, --version and errors. */
static int parse_options(int argc, char **argv, struct options *opts) {
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; i++) {
        const char *arg = argv[i];
        if (strcmp(arg, "--") == 0) {
            i++;
            break;
        }
        if (strcmp(arg, "-h") == 0 || strcmp(arg, "--help") == 0) {
            print_help();
            return EXIT_OK;
        }
        if (strcmp(arg, "--version") == 0) {
            puts("rova " ROVA_VERSION);
            return EXIT_OK;
        }
        if (strcmp(arg, "-b") == 0) {
            opts->batch = true;
        } else if (strcmp(arg, "-c") == 0 || strcmp(arg, "-p") == 0 || strcmp(arg, "-C") == 0) {
            /* Only -C takes an empty directory: it turns the override off. */
            if (i + 1 == argc || (argv[i + 1][0] == '\0' && arg[1] != 'C')) {
                fprintf(stderr, "rova: %s needs a directory\n", arg);
                print_usage();
                return EXIT_USAGE;
            }
            const char **target = arg[1] == 'c'   ? &opts->confdir
                                  : arg[1] == 'C' ? &opts->conf2dir
                                                  : &opts->savedir;
            *target = argv[++i];
        } else {
            fputs("rova: unknown option ", stderr);
            print_word(stderr, arg, true);
            fputc('\n', stderr);
            print_usage();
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
        print_usage();
        return EXIT_USAGE;
    }
    return -1;
}

/* The configuration directory that libuci reads, given with -c or its
 * default: one message when it is missing, rather than "no such package"
 * for every package. */
static bool confdir_exists(const struct uci_context *ctx) {
    struct stat st;
    const char *dir = ctx->confdir;
    int found = stat(dir, &st);
    if (found == 0 && S_ISDIR(st.st_mode))
        return true;
    const char *reason = found == 0                            ? "not a directory"
                         : errno == ENOENT || errno == ENOTDIR ? "does not exist"
                                                               : strerror(errno);
    fputs("rova: configuration directory ", stderr);
    print_word(stderr, dir, true);
    fprintf(stderr, ": %s\n", reason);
    return false;
}

/* The directories; libuci's failure here can only be memory. */
static bool configure_context(struct uci_context *ctx, const struct options *opts) {
    /* An empty -C value is a non-null pointer, so it does reach uci_set_conf2dir. The first call
       that fails stops the rest. */
    if ((opts->confdir && uci_set_confdir(ctx, opts->confdir) != UCI_OK) ||
        (opts->conf2dir && uci_set_conf2dir(ctx, opts->conf2dir) != UCI_OK) ||
        (opts->savedir && uci_set_savedir(ctx, opts->savedir) != UCI_OK)) {
        cli_perror(ctx, "rova");
        return false;
    }
    return true;
}

static int run(int argc, char **argv) {
    struct options opts = {NULL, NULL, NULL, false, 0};
    int status = parse_options(argc, argv, &opts);
    if (status >= 0)
        return status;

    struct command_list list = {NULL, 0, 0};
    status = opts.batch
                 ? parse_batch_commands(stdin, &list)
                 : parse_argv_commands(argv + opts.first_command, argc - opts.first_command, &list);
    if (status == EXIT_OK) {
        struct uci_context *ctx = uci_init();
        status = configure_context(ctx, &opts) && confdir_exists(ctx) ? run_commands(ctx, &list)
                                                                      : EXIT_FAILED;
        uci_cleanup(ctx);
    }
    for (size_t i = 0; i < list.count; i++)
        free(list.items[i].text);
    free(list.items);
    return status;
}

int main(int argc, char **argv) {
    int status = run(argc, argv);
    if (status == EXIT_USAGE)
        fputs("Try 'rova --help' for more information.\n", stderr);
    /* Output that did not reach its file is a failure, --help's included. */
    if (fflush(stdout) != 0 || ferror(stdout)) {
        fprintf(stderr, "rova: writing output: %s\n", strerror(errno));
        if (status == EXIT_OK || status == EXIT_UNCOMMITTED)
            status = EXIT_FAILED;
    }
    return status;
}
