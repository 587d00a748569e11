// A growable byte buffer on the malloc heap, for text built before it is
// written out in one piece; its destructor frees it.
#pragma once

#include <stddef.h>

namespace engine {

struct text_buffer {
    char *data = nullptr;
    size_t size = 0;
    size_t capacity = 0;

    text_buffer() = default;
    text_buffer(const text_buffer &) = delete;
    text_buffer &operator=(const text_buffer &) = delete;
    ~text_buffer();
};

// Each append returns false when out of memory; the buffer keeps what it
// held before the call.
bool append_bytes(text_buffer *b, const char *bytes, size_t n);
bool append_text(text_buffer *b, const char *text);
bool append_char(text_buffer *b, char c);

} // namespace engine
