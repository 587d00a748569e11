// Whole-buffer writes on a file descriptor.
#pragma once

#include <stddef.h>

namespace engine {

// Writes all SIZE bytes, retrying short writes and interruptions.  False
// with errno set.
bool write_fully(int fd, const char *data, size_t size);

} // namespace engine
