/*
 * Pushes a whole buffer through write and puts a fully buffered stdio reader over a descriptor.
 */
#include "fd_io.h"

#include <errno.h>
#include <unistd.h>

namespace engine {

bool write_fully(int fd, const char *data, size_t size) {
    while (size > 0) {
        ssize_t n = write(fd, data, size);
        if (n < 0) {
            // Interrupted before any byte moved, so data and size still hold.
            if (errno == EINTR)
                continue;
            return false;
        }
        data += n;
        size -= (size_t)n;
    }
    return true;
}

FILE *read_stream(int fd, char *buffer, size_t size) {
    FILE *f = fdopen(fd, "r");
    if (f)
        setvbuf(f, buffer, _IOFBF, size); // cannot fail: the mode is valid
    return f;
}

} // namespace engine
