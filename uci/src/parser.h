// Config text -> tree.
//
// The stream is read into one window: a regular file's rest at once, other
// streams in large blocks, or a line at a time where a caller reads it a
// line at a time (uci_parse_argument).  The tokenizer works inside the
// window on one logical line at a time: the first physical line of a
// statement plus every line joined on by a quote left open or a backslash
// at a line end.  Arguments are unquoted in place; because reading more of
// the stream may move the window, arguments are handed out as offsets
// (arg_text() turns one into a pointer, valid until the next line is read
// or joined).
#pragma once

#include <stddef.h>
#include <stdio.h>
#include <uci.h>

// Rules of the window (1 to 3 checked by check_window in parser.cpp):
// 1. data <= buf, and buf + end < data + cap.
// 2. len <= next <= end: the logical line [buf, buf + len), then bytes
//    already consumed (line ends a continuation dropped, text a NUL hid),
//    then the bytes read but not yet in a logical line [next, end).
// 3. buf[len] == 0; the byte it covers is `hidden` (put back before the
//    window changes).  Past the logical line, buf[end] == 0.
// 4. [pos, len) holds no NUL: a NUL read ends its physical line's text.
struct uci_parse_context {
    uci_context *ctx;
    FILE *file;
    char *buf;  // the logical line, NUL-terminated, inside data
    size_t len; // bytes in buf
    size_t pos; // read cursor (error bytes are offsets of this cursor)
    int line;   // physical lines read so far
    bool out_of_memory;
    bool statement_end;  // a ';' ended the statement
    bool semicolon_next; // pos is on the ';' that ended the last argument
    bool line_end;       // nothing more to read on this logical line
    bool arg_is_name;    // the last argument found was bare A-Z a-z 0-9 _ only
    const char *reason;  // set when a token fails
    // The window.
    char *data;     // allocation holding buf
    size_t cap;     // allocated size of data
    size_t next;    // offset from buf of the first byte not yet in a line
    size_t end;     // offset from buf of the end of the bytes read
    size_t rest;    // what the first read asks for (0: a block)
    char hidden;    // the byte under buf[len]'s terminator
    bool by_line;   // read up to each LF only
    bool eof;       // the stream has nothing more to read
    bool exhausted; // the window has nothing more to read either
};

namespace engine {

// Returns ctx->pctx set up to read FILE: a new parser, or the existing one
// when it already reads FILE (kept for uci_parse_argument).  NULL when out
// of memory.  parser_attach_lines reads no further into FILE than the line
// asked for.
uci_parse_context *parser_attach(uci_context *ctx, FILE *file);
uci_parse_context *parser_attach_lines(uci_context *ctx, FILE *file);
// Frees ctx->pctx and sets it to NULL.
void parser_release(uci_context *ctx);

// Starts the next logical line.  False at the end of the stream (or when
// out of memory: see out_of_memory).
bool parser_next_line(uci_parse_context *pc);

enum arg_status {
    ARG_FOUND, // *offset is the argument's text
    ARG_NONE,  // no argument left in this statement
    ARG_ERROR, // pc->reason says why (an unterminated quote), or out of memory
};

// Reads the next argument of the current statement by the quoting rules
// (quotes, backslashes, '#' comments, ';' separators, multi-line quotes,
// continuation lines).  After ARG_FOUND, pc->pos is just past the
// argument and the one character that ended it, or on the ';' that ended
// it: the next read takes that ';' and ends the statement.  A statement
// or line already ended, the common answer after the last argument, costs
// no call; parser_scan_arg does the rest.
arg_status parser_scan_arg(uci_parse_context *pc, size_t *offset);
inline arg_status parser_next_arg(uci_parse_context *pc, size_t *offset) {
    if (!pc->semicolon_next) {
        if (pc->statement_end || pc->line_end)
            return ARG_NONE;
        if (pc->pos >= pc->len) {
            pc->line_end = true;
            return ARG_NONE;
        }
    }
    return parser_scan_arg(pc, offset);
}

enum keyword_status {
    KEYWORD_NONE,  // the statement is empty or a comment
    KEYWORD_FOUND, // *start, *len are the word; its arguments follow
    KEYWORD_ALONE, // the same, but the word ends the logical line
};

// Reads the word that starts the current statement: up to a space, tab,
// ';' or the line's end.  pc->pos is then past the word and the one
// character that ended it.
keyword_status parser_next_keyword(uci_parse_context *pc, size_t *start, size_t *len);

// Ends the current statement where the cursor stands: what follows on the
// logical line is read as further statements.
void parser_end_statement(uci_parse_context *pc);

// Moves to the next statement on the same logical line, if a ';' ended the
// current one.  False when the logical line has no more statements.
bool parser_next_statement(uci_parse_context *pc);

// True when the logical line holds nothing but (possibly) a comment after
// pc->pos.  The delta reader uses this: one argument, then nothing.
bool parser_rest_empty(const uci_parse_context *pc);

inline char *arg_text(uci_parse_context *pc, size_t offset) {
    return pc->buf + offset;
}

} // namespace engine
