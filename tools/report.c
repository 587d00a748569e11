/*
 * Messages of the rova tool.  Every message about a command repeats the
 * command's words as the user typed them, with the one at fault quoted and
 * control bytes escaped, so that an argument can neither hide in the
 * message nor drive the terminal.
 */
#include "cli.h"

#include <stdlib.h>
#include <string.h>

/*
 * The length of the well-formed UTF-8 sequence at c that encodes a
 * character from U+00A0 up, which is printed as it is; 0 for anything else.
 * The C1 controls (U+0080 to U+009F) and every byte over 0x7f that is not
 * part of such a sequence are escaped, since 8-bit terminals obey a stray
 * 0x80 to 0x9f byte as a control.
 */
static int printable_utf8_length(const unsigned char *c) {
    static const unsigned least[] = {0, 0, 0xa0, 0x800, 0x10000};
    int length = *c >= 0xf0 ? 4 : *c >= 0xe0 ? 3 : *c >= 0xc0 ? 2 : 0;
    if (length == 0 || *c > 0xf4)
        return 0;
    unsigned code = *c & (0x7fu >> length);
    for (int i = 1; i < length; i++) {
        if ((c[i] & 0xc0) != 0x80)
            return 0;
        code = code << 6 | (c[i] & 0x3fu);
    }
    if (code < least[length] || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
        return 0;
    return length;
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

/* Writes text with control bytes escaped; as a word (see print_word), also
 * with backslashes and, in quotes, quotes escaped. */
static void print_escaped(FILE *out, const char *text, bool word, bool quote) {
    for (const unsigned char *c = (const unsigned char *)text; *c;) {
        if (*c < 0x80 && *c >= 0x20 && *c != 0x7f) {
            if (word && (*c == '\\' || (quote && *c == '\'')))
                fputc('\\', out);
            fputc(*c++, out);
            continue;
        }
        int length = *c < 0x80 ? 0 : printable_utf8_length(c);
        if (length == 0)
            print_escaped_byte(out, *c++);
        for (; length > 0; length--)
            fputc(*c++, out);
    }
}

void print_word(FILE *out, const char *text, bool quote) {
    quote = quote || needs_quotes(text);
    if (quote)
        fputc('\'', out);
    print_escaped(out, text, true, quote);
    if (quote)
        fputc('\'', out);
}

/* The message about a command: the reason (libuci's text, say), then the
 * detail when not NULL, then for a commit refused because of a pending
 * change how to list and discard them. */
static void report_detail(const struct command *cmd, int at, const char *reason, const char *detail,
                          bool trapped) {
    fputs("rova: ", stderr);
    if (cmd->line != 0)
        fprintf(stderr, "line %lu: ", cmd->line);
    fputs(cmd->def->name, stderr);
    for (int i = 0; i < cmd->nargs; i++) {
        fputc(' ', stderr);
        print_word(stderr, cmd->args[i], i == at);
    }
    fputs(": ", stderr);
    print_escaped(stderr, reason, false, false);
    if (detail)
        fprintf(stderr, ": %s", detail);
    if (trapped) {
        fputs("; 'rova changes ", stderr);
        print_word(stderr, cmd->args[0], false);
        fputs("' lists the pending changes, 'rova revert ", stderr);
        print_word(stderr, cmd->args[0], false);
        fputs("' discards them", stderr);
    }
    fputc('\n', stderr);
}

void report(const struct command *cmd, int at, const char *reason) {
    report_detail(cmd, at, reason, NULL, false);
}

int fail(const struct command *cmd, int at, const char *reason) {
    report(cmd, at, reason);
    return EXIT_FAILED;
}

/* libuci's text of the context's error, without the line ends that a
 * libuci may leave after it. */
static char *error_text(struct uci_context *ctx) {
    char *text = NULL;
    uci_get_errorstr(ctx, &text, NULL);
    size_t length = text ? strlen(text) : 0;
    while (length > 0 && text[length - 1] == '\n')
        text[--length] = '\0';
    return text;
}

int fail_uci(struct uci_context *ctx, const struct command *cmd, int at, int code,
             int saved_errno) {
    char *text = error_text(ctx);
    bool system = code == UCI_ERR_IO && saved_errno != 0;
    report_detail(cmd, at, text ? text : "error", system ? strerror(saved_errno) : NULL, false);
    free(text);
    return EXIT_FAILED;
}

int fail_commit(struct uci_context *ctx, const struct command *cmd) {
    char *text = error_text(ctx);
    report_detail(cmd, NO_ARG, text ? text : "error", NULL, true);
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
