/*
 * Batch lines (-b): words separated by blanks, '...' taken literally, and
 * backslash escapes in bare words and "...".
 */
#include "cli.h"

#include <string.h>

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
int split_batch_line(char *text, unsigned long line, char **words, int max_words) {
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
