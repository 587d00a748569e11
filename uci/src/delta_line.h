// The delta line format: "[CMD]PACKAGE.SECTION[.OPTION][=VALUE]", one
// change a line, CMD one of uci_command_char and VALUE single-quoted.
#pragma once

#include <uci.h>

#include "parser.h"
#include "util/text_buffer.h"

namespace engine {

// One delta line taken apart; the texts point into the parser's buffer.
struct delta_line {
    uci_command cmd;
    const char *section;
    const char *option; // NULL for section-level changes
    const char *value;  // NULL without '='
};

enum class line_status { parsed, invalid, end, out_of_memory };

// Reads the next line of PC for PACKAGE: one argument (quoted values may
// span lines), then nothing but a comment.  A line that does not parse,
// names another package or could not be a change is invalid.
line_status read_delta_line(uci_parse_context *pc, const char *package, delta_line *out);

// Appends the line recording one change.
bool append_delta_line(text_buffer *b, const char *package, uci_command cmd, const char *section,
                       const char *option, const char *value);

} // namespace engine
