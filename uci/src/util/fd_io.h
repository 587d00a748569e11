// Whole-buffer writes on a file descriptor; read streams over one.
#pragma once

#include <stddef.h>
#include <stdio.h>

namespace engine {

// Writes all SIZE bytes, retrying short writes and interruptions.  False
// with errno set.
bool write_fully(int fd, const char *data, size_t size);

// What a caller of read_stream gives it as buffer.
constexpr size_t read_buffer_size = 8192;

// A stream reading FD through BUFFER (SIZE bytes, which must outlive the
// stream).  A buffer of the caller's saves the fstat stdio would make to
// size one of its own.  NULL with errno set when out of memory; FD stays
// open then.
FILE *read_stream(int fd, char *buffer, size_t size);

} // namespace engine
