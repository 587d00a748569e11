#include "content_hash.h"

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "hash.h"

namespace engine {
// Eight bytes at a time; the last word is padded with the length of the
// tail, so that trailing zero bytes still count.
bool content_hash_fd(int fd, off_t len, uint64_t *hash) {
    uint64_t h = 0x6a09e667f3bcc908ull;
    unsigned char buf[8192];
    off_t at = 0;
    while (at < len) {
        size_t want = len - at < (off_t)sizeof buf ? (size_t)(len - at) : sizeof buf;
        ssize_t n = pread(fd, buf, want, at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO; // shorter than its status said
            return false;
        }
        size_t words = (size_t)n / 8, tail = (size_t)n % 8;
        for (size_t i = 0; i < words; i++) {
            uint64_t word;
            memcpy(&word, buf + 8 * i, 8);
            h = mix_word(h, word);
        }
        at += (off_t)(words * 8);
        if (tail && at + (off_t)tail == len) {
            uint64_t last = tail;
            for (size_t i = 0; i < tail; i++)
                last |= (uint64_t)buf[8 * words + i] << (8 * (i + 1));
            h = mix_word(h, last);
            at = len;
        }
        // A short read mid-file leaves its tail to be read again.
    }
    *hash = mix_word(h, (uint64_t)len);
    return true;
}

} // namespace engine
