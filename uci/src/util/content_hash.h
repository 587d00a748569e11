// A 64-bit hash of a file's bytes, to tell whether a file still holds what
// was read from it when its status cannot tell: an in-place rewrite of the
// same size within one clock tick keeps inode, size and mtime.  Not meant
// to resist a forger, who could write the file anyway.
#pragma once

#include <stdint.h>
#include <sys/types.h>

namespace engine {

// The hash of the first LEN bytes of FD (read with pread, so the offset is
// kept).  False with errno set when they cannot all be read.
bool content_hash_fd(int fd, off_t len, uint64_t *hash);

} // namespace engine
