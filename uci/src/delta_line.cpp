/*
 * Converts between the text of a delta line and its parts. Reading goes through read_delta_line,
 * which lets the parser undo quoting and hands the one resulting argument to split_delta_text to
 * be cut up in place. Writing goes through append_delta_line, which puts the quoting back, so a
 * value containing quotes reads back unchanged.
 */
#include "delta_line.h"

#include <string.h>

#include "names.h"

namespace engine {

namespace {

uci_command command_of(char c) {
    // A command whose character is zero is passed over, so empty text falls through to
    // UCI_CMD_CHANGE and the caller does not step past the terminator.
    for (int cmd = 0; cmd < __UCI_CMD_MAX; cmd++) {
        if (uci_command_char[cmd] && uci_command_char[cmd] == c)
            return (uci_command)cmd;
    }
    return UCI_CMD_CHANGE;
}

// Splits "[CMD]PACKAGE.SECTION[.OPTION][=VALUE]" in place and checks it
// the way a change call would: plain names only, valid text, this package.
bool split_delta_text(char *text, const char *package, delta_line *out) {
    out->cmd = command_of(text[0]);
    if (out->cmd != UCI_CMD_CHANGE)
        text++;
    char *eq = strchr(text, '=');
    out->value = nullptr;
    if (eq) {
        *eq = '\0';
        out->value = eq + 1;
    }
    char *parts[3];
    int n = 0;
    for (char *cur = text;;) {
        // Checked before the store, so a fourth part is refused instead of written past the array.
        if (n == 3)
            return false;
        parts[n++] = cur;
        char *dot = strchr(cur, '.');
        if (!dot)
            break;
        *dot = '\0';
        cur = dot + 1;
    }
    if (n < 2 || strcmp(parts[0], package) != 0 || !valid_name(parts[1]))
        return false;
    if (n == 3 && !valid_name(parts[2]))
        return false;
    if (out->value && !valid_text(out->value))
        return false;
    out->section = parts[1];
    out->option = n == 3 ? parts[2] : nullptr;
    switch (out->cmd) {
    case UCI_CMD_REMOVE:
        return true;
    case UCI_CMD_ADD:
        // For an add, the value is the section's type, hence the stricter check.
        return out->value && !out->option && valid_type(out->value);
    case UCI_CMD_REORDER:
        return out->value && !out->option;
    case UCI_CMD_RENAME:
        return out->value && valid_name(out->value);
    case UCI_CMD_LIST_ADD:
    case UCI_CMD_LIST_DEL:
        return out->value && out->option;
    default:
        return out->value != nullptr;
    }
}

} // namespace

// OUT may be partly filled when the result is not parsed, so use it only then.
line_status read_delta_line(uci_parse_context *pc, const char *package, delta_line *out) {
    if (!parser_next_line(pc))
        return pc->out_of_memory ? line_status::out_of_memory : line_status::end;
    size_t offset;
    arg_status st = parser_next_arg(pc, &offset);
    if (st == ARG_ERROR && pc->out_of_memory)
        return line_status::out_of_memory;
    if (st != ARG_FOUND || !parser_rest_empty(pc))
        return line_status::invalid;
    return split_delta_text(arg_text(pc, offset), package, out) ? line_status::parsed
                                                                : line_status::invalid;
}

// On failure B can be left holding part of a line, so the caller must not write it out.
bool append_delta_line(text_buffer *b, const char *package, uci_command cmd, const char *section,
                       const char *option, const char *value) {
    char c = uci_command_char[cmd];
    if ((c && !append_char(b, c)) || !append_text(b, package) || !append_char(b, '.') ||
        !append_text(b, section))
        return false;
    if (option && (!append_char(b, '.') || !append_text(b, option)))
        return false;
    if (value) {
        if (!append_text(b, "='"))
            return false;
        // Single quotes inside the value close the quote, add an escaped
        // quote and reopen it.
        for (const char *quote; (quote = strchr(value, '\'')); value = quote + 1) {
            // For "it's" this appends it'\'' and moves VALUE on to "s", giving ='it'\''s' once the
            // rest is added.
            if (!append_bytes(b, value, (size_t)(quote - value)) || !append_text(b, "'\\''"))
                return false;
        }
        if (!append_text(b, value) || !append_char(b, '\''))
            return false;
    }
    return append_char(b, '\n');
}

} // namespace engine
