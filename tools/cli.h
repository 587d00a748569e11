/*
 * What the parts of the rova tool share: the command table's types, a
 * parsed command, and the message and argument helpers.
 */
#ifndef ROVA_CLI_H
#define ROVA_CLI_H

#include <rova.h>

#include <stdbool.h>
#include <stdio.h>

enum {
    EXIT_OK = 0,
    EXIT_FAILED = 1,
    EXIT_USAGE = 2,
    EXIT_UNCOMMITTED = 3, /* every command succeeded, but changes were dropped */
};

/* What an argument is, which decides how it is checked before any command
 * runs and how the synopsis names it. */
enum arg_kind {
    ARG_END,
    ARG_PACKAGE,
    ARG_SECTION,   /* a section name */
    ARG_REFERENCE, /* a section name, @TYPE[N] or @[N] */
    ARG_OPTION,
    ARG_TYPE,
    ARG_VALUE,     /* any text libuci stores */
    ARG_SET_VALUE, /* the same, but not empty */
    ARG_INT,
    ARG_LLONG,
    ARG_INT_DEFAULT,
    ARG_LONG_DEFAULT,
    ARG_BOOL_DEFAULT,
};

#define MAX_ARGS 4

struct command;
typedef int command_handler(struct uci_context *ctx, const struct command *cmd);

enum command_flags {
    CMD_NUL_FLAG = 1, /* takes -0 before its arguments */
    CMD_CHANGES = 2,  /* leaves a pending change in its package */
    CMD_SETTLES = 4,  /* commits or discards every pending change of its package */
};

/* The librova (or libuci) call of a change or commit, made by the one
 * handler they share; libuci's code. */
typedef int change_call(struct uci_context *ctx, const struct command *cmd);

/* One row of the command table. */
struct command_def {
    const char *name;
    enum arg_kind args[MAX_ARGS + 1]; /* ARG_END after the last */
    int required;                     /* the arguments after these are optional */
    int flags;
    int lookup; /* how many of the names (package, section, option) must exist */
    bool (*check)(const struct command *cmd); /* more checks, or NULL */
    command_handler *run;
    change_call *change; /* for the handler of changes and commits, else NULL */
    const char *help;
};

extern const struct command_def command_table[];
extern const size_t command_count;

struct command {
    const struct command_def *def;
    const char *args[MAX_ARGS]; /* borrowed from argv or from the batch text */
    int nargs;
    bool nul_separated;
    long long number;   /* the parsed number or truth value, for those kinds */
    unsigned long line; /* batch line number, 0 for the command line */
    bool pending;       /* a change that no later commit has saved yet */
    char *text;         /* the batch line that args point into, owned */
};

/* The argument that a message is about, quoted in it; NO_ARG for none. */
enum { NO_ARG = -1 };

/* "rova: [line N: ]NAME ARGS...: reason" on stderr, the argument at
 * quoted. */
void report(const struct command *cmd, int at, const char *reason);

/* report, returning EXIT_FAILED. */
int fail(const struct command *cmd, int at, const char *reason);

/* The same with libuci's text of the context's error as the reason,
 * followed by the system's reason when code is an I/O error and errno
 * (saved right after the failed call) holds one. */
int fail_uci(struct uci_context *ctx, const struct command *cmd, int at, int code, int saved_errno);

/* fail_uci for a commit that libuci refused because of a pending change:
 * the message adds how to list and discard the package's changes. */
int fail_commit(struct uci_context *ctx, const struct command *cmd);

/* A usage message, "rova: [line N: ]what: detail"; returns EXIT_USAGE. */
int usage_error(unsigned long line, const char *what, const char *detail);

/* Writes text with control bytes escaped, quoted in '...' when quote is
 * set or the text needs it to be read back as one word. */
void print_word(FILE *out, const char *text, bool quote);

/* The synopsis of a command's arguments, as in "PACKAGE SECTION [OPTION]". */
void print_synopsis(FILE *out, const struct command_def *def);

/* Whether text is a package name that a PACKAGE argument accepts. */
bool is_package_arg(const char *text);

/* 1 or 0 for a truth word (1 yes on true enabled, 0 no off false
 * disabled, lower case only), -1 for anything else. */
int truth_value(const char *text);

/* Parses one command from words[0..count).  With stop_at_separator (the
 * command line), an optional argument that is "--" ends the command;
 * required arguments take any word.  Checks every argument.  Returns the
 * number of words used, or -1 after a usage message. */
int parse_command(char **words, int count, bool stop_at_separator, unsigned long line,
                  struct command *cmd);

/* Splits one batch line into at most max_words words, in place.  Returns
 * the number of words, or -1 after a usage message. */
int split_batch_line(char *text, unsigned long line, char **words, int max_words);

#endif
