#include "parser.h"

#include <assert.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

namespace engine {

namespace {

// What a stream that is not a regular file is read in.
constexpr size_t block_size = 64 * 1024;
// The first window of a stream read a line at a time.
constexpr size_t line_window = 256;

// What a byte means to the tokenizer, one bit per role.
enum : uint8_t {
    space = 1,        // ends an argument
    special = 2,      // needs a look outside a quote: space, # ; \ ' " and NUL
    in_double = 4,    // needs a look inside double quotes: " \ and NUL
    ends_keyword = 8, // space, tab, ';', LF, CR (only before LF or the end) and NUL
    in_name = 16,     // A-Z a-z 0-9 _
    ends_bare = 32,   // ends an unquoted argument: space, # ; and NUL
};

struct class_table {
    uint8_t of[256];
    constexpr class_table() : of() {
        for (const char *c = " \t\n\v\f\r"; *c; c++)
            of[(unsigned char)*c] = space | special;
        for (const char *c = "#;\\'\""; *c; c++)
            of[(unsigned char)*c] |= special;
        for (const char *c = "\"\\"; *c; c++)
            of[(unsigned char)*c] |= in_double;
        for (const char *c = " \t;\n\r"; *c; c++)
            of[(unsigned char)*c] |= ends_keyword;
        for (const char *c = " \t\n\v\f\r#;"; *c; c++)
            of[(unsigned char)*c] |= ends_bare;
        for (int c = 0; c < 256; c++)
            if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                c == '_')
                of[c] |= in_name;
        of[0] = special | in_double | ends_keyword | ends_bare;
    }
};

constexpr class_table classes;

uint8_t class_of(char c) {
    return classes.of[(unsigned char)c];
}

// The first byte at or after P in one of BITS' classes; the terminator of
// the logical line is in every class that ends a run.
const char *skip_to(const char *p, uint8_t bits) {
    while (!(class_of(*p) & bits))
        p++;
    return p;
}

// The first byte at or after P outside BIT's class (the terminator is in
// none of them).
const char *skip_over(const char *p, uint8_t bit) {
    while (class_of(*p) & bit)
        p++;
    return p;
}

[[maybe_unused]] bool check_window(const uci_parse_context *pc, bool covered) {
    return pc->data <= pc->buf && pc->buf + pc->end < pc->data + pc->cap && pc->len <= pc->next &&
           pc->next <= pc->end && pc->buf[pc->end] == 0 && (!covered || pc->buf[pc->len] == 0);
}

// Puts buf's terminator in place (rule 3), saving the byte it covers.
void cover(uci_parse_context *pc) {
    pc->hidden = pc->buf[pc->len];
    pc->buf[pc->len] = 0;
    assert(check_window(pc, true));
}

// Puts back the byte under buf's terminator, before the window changes.
void uncover(uci_parse_context *pc) {
    assert(check_window(pc, true));
    pc->buf[pc->len] = pc->hidden;
}

// Makes room for EXTRA bytes after the bytes read (and their terminator),
// first moving the window down to the allocation's start.
bool make_room(uci_parse_context *pc, size_t extra) {
    size_t live = pc->end + 1;
    if (pc->buf != pc->data) {
        memmove(pc->data, pc->buf, live);
        pc->buf = pc->data;
    }
    if (extra > SIZE_MAX / 2 - live) {
        pc->out_of_memory = true;
        return false;
    }
    size_t need = live + extra;
    if (need <= pc->cap)
        return true;
    size_t cap = pc->cap * 2 > need ? pc->cap * 2 : need;
    char *data = (char *)realloc(pc->data, cap);
    if (!data) {
        pc->out_of_memory = true;
        return false;
    }
    pc->data = pc->buf = data;
    pc->cap = cap;
    return true;
}

// Reads the stream's next line onto the bytes read (uci_parse_argument's
// stream: nothing past the line is taken from it).
bool read_line_bytes(uci_parse_context *pc) {
    bool got = false;
    for (int c; (c = getc(pc->file)) != EOF;) {
        if (!make_room(pc, 1))
            return false;
        pc->buf[pc->end++] = (char)c;
        pc->buf[pc->end] = 0;
        got = true;
        if (c == '\n')
            return true;
    }
    pc->eof = true;
    return got;
}

// Reads more of the stream after the bytes read: the whole rest of a
// regular file, else a block.  False when nothing more came.
bool refill(uci_parse_context *pc) {
    if (pc->eof || pc->out_of_memory)
        return false;
    if (pc->by_line)
        return read_line_bytes(pc);
    size_t want = pc->rest ? pc->rest : block_size;
    pc->rest = 0;
    if (!make_room(pc, want))
        return false;
    size_t got = fread(pc->buf + pc->end, 1, want, pc->file);
    pc->end += got;
    pc->buf[pc->end] = 0;
    if (got < want)
        pc->eof = true;
    return got > 0;
}

// The offset of the first LF or NUL at or after FROM: a physical line's
// end, a NUL in it, or the end of the bytes read.  Reads more of the
// stream as long as the bytes read end first.
size_t find_line_end(uci_parse_context *pc, size_t from) {
    for (;;) {
        from = (size_t)(strchrnul(pc->buf + from, '\n') - pc->buf);
        if (from < pc->end || !refill(pc))
            return from;
    }
}

// Sets *AFTER just past the first LF at or after FROM; false when the
// stream ends first (*AFTER is then its end).
bool skip_past_lf(uci_parse_context *pc, size_t from, size_t *after) {
    for (;;) {
        const char *lf = (const char *)memchr(pc->buf + from, '\n', pc->end - from);
        if (lf) {
            *after = (size_t)(lf - pc->buf) + 1;
            return true;
        }
        from = *after = pc->end;
        if (!refill(pc))
            return false;
    }
}

// Appends the next physical line (with its LF) to the logical line.  A NUL
// byte hides the rest of its physical line, and the line after it is joined
// on.  False when nothing was left to read, or when out of memory.
bool read_physical_line(uci_parse_context *pc) {
    if (pc->exhausted)
        return false;
    uncover(pc);
    bool got_any = false;
    for (;;) {
        size_t start = pc->next;
        size_t stop = find_line_end(pc, start);
        if (pc->out_of_memory)
            break;
        if (stop == pc->end && stop == start) {
            pc->exhausted = true;
            break;
        }
        got_any = true;
        // The bytes kept: the whole line, or those before its NUL.
        size_t keep = stop - start, after = stop;
        bool ends = false, nul = false;
        if (stop < pc->end && pc->buf[stop] == '\n') {
            keep++;
            after = stop + 1;
            ends = true;
        } else if (stop < pc->end) {
            nul = true;
            ends = skip_past_lf(pc, stop + 1, &after);
            if (pc->out_of_memory)
                break;
        }
        if (ends)
            pc->line++;
        if (start != pc->len)
            memmove(pc->buf + pc->len, pc->buf + start, keep);
        pc->len += keep;
        pc->next = after;
        // A line without its LF is the last one of the stream.
        if (!ends) {
            pc->exhausted = true;
            break;
        }
        if (!nul)
            break;
    }
    // The last line counts even without its LF.
    if (pc->exhausted && got_any)
        pc->line++;
    cover(pc);
    return got_any && !pc->out_of_memory;
}

// Moves the bytes [FROM, TO) down to *WRITE (unquoting only ever shortens
// the text, so *WRITE <= FROM).
void keep_run(uci_parse_context *pc, size_t from, size_t to, size_t *write) {
    if (*write != from)
        memmove(pc->buf + *write, pc->buf + from, to - from);
    *write += to - from;
}

// A backslash at POS stands right before the end of a physical line.
bool at_line_break(const uci_parse_context *pc, size_t pos) {
    if (pos >= pc->len)
        return true;
    if (pc->buf[pos] == '\n')
        return true;
    return pc->buf[pos] == '\r' && pos + 1 < pc->len && pc->buf[pos + 1] == '\n';
}

// Joins the next physical line; POS moves to its start.  False at the end
// of the stream.
bool join_next_line(uci_parse_context *pc, size_t *pos) {
    *pos = pc->len;
    return read_physical_line(pc);
}

// Continues the logical line after the backslash at POS: the line end
// after it is dropped, so that error bytes do not count it, and the next
// physical line is joined on.  False at the end of the stream.
bool continue_line(uci_parse_context *pc, size_t *pos) {
    uncover(pc);
    pc->len = *pos + 1;
    cover(pc);
    return join_next_line(pc, pos);
}

// Reads a quoted piece starting after its opening QUOTE: whole runs of
// plain bytes at a time (memchr to a closing single quote).
bool read_quoted(uci_parse_context *pc, size_t *pos, size_t *write, char quote) {
    for (;;) {
        char *b = pc->buf;
        size_t end;
        if (quote == '\'') {
            const char *q = (const char *)memchr(b + *pos, '\'', pc->len - *pos);
            end = q ? (size_t)(q - b) : pc->len;
        } else {
            end = (size_t)(skip_to(b + *pos, in_double) - b);
        }
        keep_run(pc, *pos, end, write);
        *pos = end;
        if (end >= pc->len) {
            if (!join_next_line(pc, pos)) {
                if (!pc->out_of_memory)
                    pc->reason =
                        quote == '\'' ? "EOF with unterminated '" : "EOF with unterminated \"";
                *pos = pc->len;
                return false;
            }
            continue;
        }
        char c = b[end];
        if (c == quote) {
            *pos = end + 1;
            return true;
        }
        // A backslash inside double quotes.
        if (at_line_break(pc, end + 1)) {
            if (!continue_line(pc, pos)) {
                if (!pc->out_of_memory)
                    pc->reason = "EOF with unterminated \"";
                *pos = pc->len;
                return false;
            }
            continue;
        }
        b[(*write)++] = b[end + 1];
        *pos = end + 2;
    }
}

// Takes the ';' that ended the last argument, which ends the statement.
void take_semicolon(uci_parse_context *pc) {
    pc->semicolon_next = false;
    pc->statement_end = true;
    pc->pos++;
}

// Skips the spaces before the next token.  False when the statement ends
// there: at the end of the logical line, a comment, or a ';' (taken).
[[gnu::always_inline]] inline bool start_token(uci_parse_context *pc) {
    const char *b = pc->buf;
    size_t pos = (size_t)(skip_over(b + pc->pos, space) - b);
    pc->pos = pos;
    if (pos >= pc->len || b[pos] == '#') {
        pc->line_end = true;
        return false;
    }
    if (b[pos] == ';') {
        pc->pos = pos + 1;
        pc->statement_end = true;
        return false;
    }
    return true;
}

// The common arguments, read at once: a bare name, or single-quoted text
// with nothing glued to it.  On success *START and *WRITE bound the text and
// *POS is on the byte that ended the argument.
bool read_simple_argument(uci_parse_context *pc, size_t *start, size_t *write, size_t *pos) {
    const char *b = pc->buf;
    size_t at = *pos;
    if (b[at] == '\'') {
        const char *q = (const char *)memchr(b + at + 1, '\'', pc->len - at - 1);
        if (!q || !(class_of(q[1]) & ends_bare))
            return false;
        *start = at + 1;
        *write = (size_t)(q - b);
        *pos = *write + 1;
        return true;
    }
    size_t end = (size_t)(skip_over(b + at, in_name) - b);
    if (end == at || !(class_of(b[end]) & ends_bare))
        return false;
    *write = *pos = end;
    pc->arg_is_name = true;
    return true;
}

// Any other argument, by every quoting rule: *POS ends on the byte that
// ended it.
arg_status read_argument(uci_parse_context *pc, size_t *start, size_t *write, size_t *pos) {
    // A leading quote is dropped by starting the argument after it, so
    // that a quoted argument is not moved.
    char first = pc->buf[*pos];
    if (first == '\'' || first == '"') {
        *start = *write = ++*pos;
        if (!read_quoted(pc, pos, write, first))
            return ARG_ERROR;
    }
    for (;;) {
        char *b = pc->buf;
        size_t end = (size_t)(skip_to(b + *pos, special) - b);
        keep_run(pc, *pos, end, write);
        *pos = end;
        char c = b[end];
        if (end >= pc->len || class_of(c) & ends_bare)
            return ARG_FOUND;
        if (c == '\\') {
            if (at_line_break(pc, end + 1)) {
                if (!continue_line(pc, pos))
                    return pc->out_of_memory ? ARG_ERROR : ARG_FOUND;
                continue;
            }
            b[(*write)++] = b[end + 1];
            *pos = end + 2;
            continue;
        }
        // A quote.
        ++*pos;
        if (!read_quoted(pc, pos, write, c))
            return ARG_ERROR;
    }
}

uci_parse_context *attach(uci_context *ctx, FILE *file, bool by_line) {
    if (ctx->pctx && ctx->pctx->file == file) {
        ctx->pctx->by_line = by_line;
        return ctx->pctx;
    }
    parser_release(ctx);
    uci_parse_context *pc = (uci_parse_context *)calloc(1, sizeof(uci_parse_context));
    if (!pc)
        return nullptr;
    pc->ctx = ctx;
    pc->file = file;
    pc->by_line = by_line;
    // A regular file's rest is read at once (one byte more than its size,
    // so that the read also sees the end).
    struct stat st;
    int fd = fileno(file);
    if (!by_line && fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        off_t at = ftello(file);
        if (at >= 0 && st.st_size >= at && (uintmax_t)(st.st_size - at) < SIZE_MAX / 2)
            pc->rest = (size_t)(st.st_size - at) + 1;
    }
    size_t first = by_line ? line_window : pc->rest ? pc->rest : block_size;
    pc->data = pc->buf = (char *)malloc(first + 1);
    if (!pc->data) {
        free(pc);
        return nullptr;
    }
    pc->cap = first + 1;
    pc->buf[0] = 0;
    ctx->pctx = pc;
    return pc;
}

} // namespace

uci_parse_context *parser_attach(uci_context *ctx, FILE *file) {
    return attach(ctx, file, false);
}

uci_parse_context *parser_attach_lines(uci_context *ctx, FILE *file) {
    return attach(ctx, file, true);
}

void parser_release(uci_context *ctx) {
    if (!ctx->pctx)
        return;
    free(ctx->pctx->data);
    free(ctx->pctx);
    ctx->pctx = nullptr;
}

bool parser_next_line(uci_parse_context *pc) {
    uncover(pc);
    pc->buf += pc->next;
    pc->end -= pc->next;
    pc->next = 0;
    pc->len = 0;
    pc->pos = 0;
    pc->statement_end = false;
    pc->semicolon_next = false;
    pc->line_end = false;
    pc->reason = nullptr;
    // Most lines lie whole in the window, with no NUL before their LF.
    const char *lf = strchrnul(pc->buf, '\n');
    if (*lf == '\n') {
        pc->len = pc->next = (size_t)(lf - pc->buf) + 1;
        pc->line++;
        cover(pc);
        return true;
    }
    cover(pc);
    return read_physical_line(pc);
}

arg_status parser_scan_arg(uci_parse_context *pc, size_t *offset) {
    if (pc->semicolon_next)
        take_semicolon(pc);
    if (pc->statement_end || pc->line_end)
        return ARG_NONE;
    if (!start_token(pc))
        return ARG_NONE;
    size_t pos = pc->pos, start = pos, write = pos;
    pc->arg_is_name = false;
    if (!read_simple_argument(pc, &start, &write, &pos)) {
        arg_status status = read_argument(pc, &start, &write, &pos);
        if (status != ARG_FOUND) {
            pc->pos = pos;
            return status;
        }
    }
    // What ended the argument: the line's end or a comment end the line; a
    // ';' is left for the next read, which ends the statement there (errors
    // about this argument are reported at the ';'); a space is taken.
    char c = pc->buf[pos];
    if (pos >= pc->len || c == '#')
        pc->line_end = true;
    else if (c == ';')
        pc->semicolon_next = true;
    else
        pos++;
    pc->buf[write] = 0;
    pc->pos = pos;
    *offset = start;
    return ARG_FOUND;
}

keyword_status parser_next_keyword(uci_parse_context *pc, size_t *start, size_t *len) {
    *start = pc->pos;
    *len = 0;
    if (!start_token(pc))
        return KEYWORD_NONE;
    const char *b = pc->buf;
    size_t pos = pc->pos, end = pos;
    // A CR ends the word only before a LF or at the line's end.
    for (;;) {
        end = (size_t)(skip_to(b + end, ends_keyword) - b);
        if (b[end] != '\r' || end + 1 == pc->len || b[end + 1] == '\n')
            break;
        end++;
    }
    *start = pos;
    *len = end - pos;
    if (end >= pc->len || b[end] == '\n' || b[end] == '\r') {
        pc->pos = end;
        pc->line_end = true;
        return KEYWORD_ALONE;
    }
    pc->pos = end + 1;
    if (b[end] == ';')
        pc->statement_end = true;
    return KEYWORD_FOUND;
}

void parser_end_statement(uci_parse_context *pc) {
    pc->statement_end = true;
}

bool parser_next_statement(uci_parse_context *pc) {
    if (pc->semicolon_next)
        take_semicolon(pc);
    if (!pc->statement_end || pc->line_end)
        return false;
    pc->statement_end = false;
    return true;
}

bool parser_rest_empty(const uci_parse_context *pc) {
    return pc->line_end || pc->pos >= pc->len;
}

} // namespace engine
