#include "parser.h"

#include <errno.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/types.h>

namespace engine {

namespace {

// What a byte means to the tokenizer, one bit per role.
enum : uint8_t {
    space = 1,     // ends an argument
    special = 2,   // needs a look outside a quote: space, # ; \ ' " and NUL
    in_double = 4, // needs a look inside double quotes: " \ and NUL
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
        of[0] = special | in_double;
    }
};

constexpr class_table classes;

bool is_space(char c) {
    return classes.of[(unsigned char)c] & space;
}

// The first byte at or after POS in BIT's class; the buffer's terminating
// NUL is in every class.
size_t skip_to(const uci_parse_context *pc, size_t pos, uint8_t bit) {
    const unsigned char *b = (const unsigned char *)pc->buf;
    while (!(classes.of[b[pos]] & bit))
        pos++;
    return pos;
}

// Moves the bytes [FROM, TO) down to *WRITE (unquoting only ever shortens
// the text, so *WRITE <= FROM).
void keep_run(uci_parse_context *pc, size_t from, size_t to, size_t *write) {
    if (*write != from)
        memmove(pc->buf + *write, pc->buf + from, to - from);
    *write += to - from;
}

bool reserve(uci_parse_context *pc, size_t extra) {
    if (pc->len + extra < pc->cap)
        return true;
    size_t cap = pc->cap ? pc->cap : 256;
    while (cap <= pc->len + extra) {
        if (cap > ((size_t)-1) / 2)
            return false;
        cap *= 2;
    }
    char *buf = (char *)realloc(pc->buf, cap);
    if (!buf) {
        pc->out_of_memory = true;
        return false;
    }
    pc->buf = buf;
    pc->cap = cap;
    return true;
}

// Appends the next physical line (with its LF) to the buffer.  A NUL byte
// hides the rest of its physical line, and the line after it is joined on.
// False when nothing was left to read, or when out of memory.  Lines are
// read whole (getline) rather than byte by byte: loading large packages
// spends most of its time here otherwise.
bool read_physical_line(uci_parse_context *pc) {
    if (pc->eof)
        return false;
    bool got_any = false;
    for (;;) {
        // The first line of a logical line is read straight into the
        // buffer; lines joined on go through raw.
        bool direct = pc->len == 0;
        char *&line = direct ? pc->buf : pc->raw;
        errno = 0;
        ssize_t n = direct ? getline(&pc->buf, &pc->cap, pc->file)
                           : getline(&pc->raw, &pc->raw_cap, pc->file);
        if (n <= 0) {
            if (errno == ENOMEM) {
                pc->out_of_memory = true;
                return false;
            }
            pc->eof = true;
            break;
        }
        got_any = true;
        size_t len = (size_t)n;
        bool ends = line[len - 1] == '\n';
        if (ends)
            pc->line++;
        const char *nul = (const char *)memchr(line, 0, len);
        size_t keep = nul ? (size_t)(nul - line) : len;
        if (!direct) {
            if (!reserve(pc, keep))
                return false;
            memcpy(pc->buf + pc->len, pc->raw, keep);
        }
        pc->len += keep;
        // A line without its LF is the last one of the stream.
        if (!ends) {
            pc->eof = true;
            break;
        }
        if (!nul)
            break;
    }
    // The last line counts even without its LF.
    if (pc->eof && got_any)
        pc->line++;
    if (!reserve(pc, 0))
        return false;
    pc->buf[pc->len] = 0;
    return got_any;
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
    pc->len = *pos + 1;
    pc->buf[pc->len] = 0;
    return join_next_line(pc, pos);
}

// Reads a quoted piece starting after its opening QUOTE: whole runs of
// plain bytes at a time (memchr to a closing single quote).
bool read_quoted(uci_parse_context *pc, size_t *pos, size_t *write, char quote) {
    for (;;) {
        size_t end;
        if (quote == '\'') {
            const char *q = (const char *)memchr(pc->buf + *pos, '\'', pc->len - *pos);
            end = q ? (size_t)(q - pc->buf) : pc->len;
        } else {
            end = skip_to(pc, *pos, in_double);
        }
        keep_run(pc, *pos, end, write);
        *pos = end;
        if (*pos >= pc->len) {
            if (!join_next_line(pc, pos)) {
                if (!pc->out_of_memory)
                    pc->reason =
                        quote == '\'' ? "EOF with unterminated '" : "EOF with unterminated \"";
                *pos = pc->len;
                return false;
            }
            continue;
        }
        char c = pc->buf[*pos];
        if (c == quote) {
            (*pos)++;
            return true;
        }
        if (quote == '"' && c == '\\') {
            if (at_line_break(pc, *pos + 1)) {
                if (!continue_line(pc, pos)) {
                    if (!pc->out_of_memory)
                        pc->reason = "EOF with unterminated \"";
                    *pos = pc->len;
                    return false;
                }
                continue;
            }
            pc->buf[(*write)++] = pc->buf[*pos + 1];
            *pos += 2;
            continue;
        }
        pc->buf[(*write)++] = c;
        (*pos)++;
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
bool start_token(uci_parse_context *pc) {
    size_t pos = pc->pos;
    while (pos < pc->len && is_space(pc->buf[pos]))
        pos++;
    pc->pos = pos;
    if (pos >= pc->len || pc->buf[pos] == '#') {
        pc->line_end = true;
        return false;
    }
    if (pc->buf[pos] == ';') {
        pc->pos = pos + 1;
        pc->statement_end = true;
        return false;
    }
    return true;
}

} // namespace

uci_parse_context *parser_attach(uci_context *ctx, FILE *file) {
    if (ctx->pctx && ctx->pctx->file == file)
        return ctx->pctx;
    parser_release(ctx);
    uci_parse_context *pc = (uci_parse_context *)calloc(1, sizeof(uci_parse_context));
    if (!pc)
        return nullptr;
    pc->ctx = ctx;
    pc->file = file;
    ctx->pctx = pc;
    return pc;
}

void parser_release(uci_context *ctx) {
    if (!ctx->pctx)
        return;
    free(ctx->pctx->buf);
    free(ctx->pctx->raw);
    free(ctx->pctx);
    ctx->pctx = nullptr;
}

bool parser_next_line(uci_parse_context *pc) {
    pc->len = 0;
    pc->pos = 0;
    pc->statement_end = false;
    pc->semicolon_next = false;
    pc->line_end = false;
    pc->reason = nullptr;
    if (pc->buf)
        pc->buf[0] = 0;
    return read_physical_line(pc);
}

arg_status parser_next_arg(uci_parse_context *pc, size_t *offset) {
    if (pc->semicolon_next)
        take_semicolon(pc);
    if (pc->statement_end || pc->line_end)
        return ARG_NONE;
    if (!start_token(pc))
        return ARG_NONE;
    size_t pos = pc->pos;
    size_t start = pos, write = pos;
    // A leading quote is dropped by starting the argument after it, so
    // that a quoted argument is not moved.
    if (pc->buf[pos] == '\'' || pc->buf[pos] == '"') {
        char quote = pc->buf[pos];
        start = write = ++pos;
        if (!read_quoted(pc, &pos, &write, quote)) {
            pc->pos = pos;
            return ARG_ERROR;
        }
    }
    for (;;) {
        size_t end = skip_to(pc, pos, special);
        keep_run(pc, pos, end, &write);
        pos = end;
        if (pos >= pc->len) {
            pc->line_end = true;
            break;
        }
        char c = pc->buf[pos];
        if (is_space(c)) {
            pos++;
            break;
        }
        if (c == '#') {
            pc->line_end = true;
            break;
        }
        // The ';' is left for the next read, which ends the statement
        // there: errors about this argument are reported at the ';'.
        if (c == ';') {
            pc->semicolon_next = true;
            break;
        }
        if (c == '\\') {
            if (at_line_break(pc, pos + 1)) {
                if (!continue_line(pc, &pos)) {
                    if (pc->out_of_memory)
                        return ARG_ERROR;
                    pc->line_end = true;
                    break;
                }
                continue;
            }
            pc->buf[write++] = pc->buf[pos + 1];
            pos += 2;
            continue;
        }
        if (c == '\'' || c == '"') {
            pos++;
            if (!read_quoted(pc, &pos, &write, c)) {
                pc->pos = pos;
                return ARG_ERROR;
            }
            continue;
        }
        pc->buf[write++] = c;
        pos++;
    }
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
    while (end < pc->len && b[end] != ' ' && b[end] != '\t' && b[end] != ';' && b[end] != '\n' &&
           !(b[end] == '\r' && (end + 1 == pc->len || b[end + 1] == '\n')))
        end++;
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
