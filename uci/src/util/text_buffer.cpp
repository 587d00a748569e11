/*
 * Appends bytes to a heap block that doubles from 64; no NUL is stored after the text.
 */
#include "text_buffer.h"

#include <stdlib.h>
#include <string.h>

namespace engine {

bool append_bytes(text_buffer *b, const char *bytes, size_t n) {
    // size never exceeds capacity, so this subtraction cannot wrap, while size + n can.
    if (n > b->capacity - b->size) {
        size_t wanted = b->size + n;
        if (wanted < b->size)
            return false;
        size_t capacity = b->capacity ? b->capacity : 64;
        // Holding 60 of 64 and adding 100 wants 160: 64, 128, 256.
        while (capacity < wanted) {
            if (capacity > (size_t)-1 / 2)
                return false;
            capacity *= 2;
        }
        // On failure the old block is still valid and stays owned by b.
        char *grown = (char *)realloc(b->data, capacity);
        if (!grown)
            return false;
        b->data = grown;
        b->capacity = capacity;
    }
    if (n)
        memcpy(b->data + b->size, bytes, n);
    b->size += n;
    return true;
}

bool append_text(text_buffer *b, const char *text) {
    return append_bytes(b, text, strlen(text));
}

bool append_char(text_buffer *b, char c) {
    return append_bytes(b, &c, 1);
}

text_buffer::~text_buffer() {
    free(data);
}

} // namespace engine
