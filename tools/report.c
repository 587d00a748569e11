/*
 * Messages of the rova tool.  Every message about a command repeats the
 * command's words as the user typed them, with the one at fault quoted and
 * control bytes escaped, so that an argument can neither hide in the
 * message nor drive the terminal.
 */
#include "cli.h"

#include <stdlib.h>
#include <string.h>

/* C0 controls, DEL, and the C1 controls: in UTF-8 (0xC2 0x80..0x9F) or as
 * stray bytes, which 8-bit terminals also obey. */
static int control_length(const unsigned char *c, unsigned char previous) {
    if (*c < 0x20 || *c == 0x7f)
        return 1;
    if (*c == 0xc2 && c[1] >= 0x80 && c[1] <= 0x9f)
        return 2;
    if (*c >= 0x80 && *c <= 0x9f && previous < 0x80)
        return 1;
    return 0;
}

static bool needs_quotes(const char *text) {
    if (*text == '\0')
        return true;
    for (const unsigned char *c = (const unsigned char *)text; *c; c++)
        if (*c <= ' ' || *c == 0x7f || strchr("'\"\\$`;&|<>()*?#~!{}", *c) != NULL)
            return true;
    return false;
}

static void print_escaped_byte(FILE *out, unsigned char c) {
    switch (c) {
    case '\n':
        fputs("\\n", out);
        return;
    case '\t':
        fputs("\\t", out);
        return;
    case '\r':
        fputs("\\r", out);
        return;
    default:
        fprintf(out, "\\x%02x", c);
    }
}

void print_word(FILE *out, const char *text, bool quote) {
    quote = quote || needs_quotes(text);
    if (quote)
        fputc('\'', out);
    unsigned char previous = 0;
    for (const unsigned char *c = (const unsigned char *)text; *c;) {
        int length = control_length(c, previous);
        if (length > 0) {
            for (int i = 0; i < length; i++)
                print_escaped_byte(out, c[i]);
        } else {
            if (*c == '\\' || (quote && *c == '\''))
                fputc('\\', out);
            fputc(*c, out);
            length = 1;
        }
        previous = c[length - 1];
        c += length;
    }
    if (quote)
        fputc('\'', out);
}

/* The message about a command, with a second reason after the first when
 * detail is not NULL. */
static void report_detail(const struct command *cmd, int at, const char *reason,
                          const char *detail) {
    fputs("rova: ", stderr);
    if (cmd->line != 0)
        fprintf(stderr, "line %lu: ", cmd->line);
    fputs(cmd->def->name, stderr);
    for (int i = 0; i < cmd->nargs; i++) {
        fputc(' ', stderr);
        print_word(stderr, cmd->args[i], i == at);
    }
    fprintf(stderr, ": %s", reason);
    if (detail)
        fprintf(stderr, ": %s", detail);
    fputc('\n', stderr);
}

void report(const struct command *cmd, int at, const char *reason) {
    report_detail(cmd, at, reason, NULL);
}

int fail(const struct command *cmd, int at, const char *reason) {
    report(cmd, at, reason);
    return EXIT_FAILED;
}

int fail_uci(struct uci_context *ctx, const struct command *cmd, int at, int code,
             int saved_errno) {
    char *text = NULL;
    uci_get_errorstr(ctx, &text, NULL);
    bool system = code == UCI_ERR_IO && saved_errno != 0;
    report_detail(cmd, at, text ? text : "error", system ? strerror(saved_errno) : NULL);
    free(text);
    return EXIT_FAILED;
}

int usage_error(unsigned long line, const char *what, const char *detail) {
    fputs("rova: ", stderr);
    if (line != 0)
        fprintf(stderr, "line %lu: ", line);
    print_word(stderr, what, false);
    fprintf(stderr, ": %s\n", detail);
    return EXIT_USAGE;
}
