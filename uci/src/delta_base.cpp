#include "delta_base.h"

#include <assert.h>
#include <errno.h>
#include <fcntl.h>
#include <inttypes.h>
#include <limits.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include "generated_name.h"
#include "util/fd_io.h"
#include "util/holders.h"
#include "util/text_buffer.h"

namespace engine {
namespace {

// The record lives beside the config file, where no listing of the save
// directory shows it, one for each save directory: ".NAME.base-DEV-INODE"
// of the save directory SAVEDIR (with "-new" while it is written), in OUT
// of NAME_MAX + 1 bytes.  False when the name is too long or the save
// directory cannot be looked at.
bool record_path(char *out, const char *package, int savedir, bool temporary) {
    struct stat st;
    if (fstat(savedir, &st) != 0)
        return false;
    int n =
        snprintf(out, NAME_MAX + 1, ".%s.base-%llx-%llx%s", package, (unsigned long long)st.st_dev,
                 (unsigned long long)st.st_ino, temporary ? "-new" : "");
    return n > 0 && n <= NAME_MAX;
}

// The directory of P's config file, or -1.
int open_record_dir(const uci_package *p) {
    if (!p->path)
        return -1;
    const char *slash = strrchr(p->path, '/');
    if (!slash)
        return open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (slash == p->path)
        return open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    char dir[PATH_MAX];
    size_t len = (size_t)(slash - p->path);
    if (len >= sizeof dir)
        return -1;
    memcpy(dir, p->path, len);
    dir[len] = '\0';
    return open(dir, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// A record someone else could have planted or changed is not read.
bool trusted(const struct stat *st) {
    return S_ISREG(st->st_mode) && (st->st_uid == geteuid() || st->st_uid == 0) &&
           !(st->st_mode & (S_IWGRP | S_IWOTH));
}

bool add_line(text_buffer *b, const char *format, ...) __attribute__((format(printf, 2, 3)));
bool add_line(text_buffer *b, const char *format, ...) {
    char line[128];
    va_list args;
    va_start(args, format);
    int n = vsnprintf(line, sizeof line, format, args);
    va_end(args);
    return n > 0 && (size_t)n < sizeof line && append_bytes(b, line, (size_t)n);
}

// The next line of TEXT at *AT into LINE (of SIZE bytes); false at the end
// or for a line too long.
bool next_line(const text_buffer *text, size_t *at, char *line, size_t size) {
    if (*at >= text->size)
        return false;
    const char *start = text->data + *at;
    const char *end = (const char *)memchr(start, '\n', text->size - *at);
    if (!end)
        return false;
    size_t len = (size_t)(end - start);
    *at += len + 1;
    if (len >= size)
        return false;
    memcpy(line, start, len);
    line[len] = '\0';
    return true;
}

// Does the segment's text lie in DATA (delta bytes from FROM, SIZE of
// them) at START?
bool matches_at(const base_segment &s, off_t start, const char *data, off_t from, off_t size) {
    return start >= from && s.length > 0 && start + s.length <= from + size &&
           hash_bytes(fnv64_offset, data + (start - from), (size_t)s.length) == s.bytes;
}

// Parses the record TEXT into R, all of its segments.  False when it does
// not parse (R then holds what did) or out of memory.
bool parse_record(const text_buffer *text, base_record *r, bool *memory) {
    size_t at = 0;
    char line[160];
    while (next_line(text, &at, line, sizeof line)) {
        long long start, length;
        uint64_t bytes, content, writer;
        unsigned prints, refs;
        if (sscanf(line, "segment %lld %lld %" SCNx64 " %" SCNx64 " %" SCNx64 " %u %u", &start,
                   &length, &bytes, &content, &writer, &prints, &refs) != 7 ||
            start < 0 || length <= 0 || length > LLONG_MAX - start || prints > (1u << 24) ||
            refs > (1u << 24))
            return false;
        // Segments in file order, none overlapping the next (rule 1): a
        // record that breaks this was not written by a save.
        if (r->count && r->segments[r->count - 1].start + r->segments[r->count - 1].length > start)
            return false;
        line_base base;
        base.known = true;
        base.content = content;
        base.writer = writer;
        base.prints_made = true;
        base.prints = prints ? (uint64_t *)malloc(sizeof(uint64_t) * prints) : nullptr;
        base.refs = refs ? (base_ref *)calloc(refs, sizeof(base_ref)) : nullptr;
        if ((prints && !base.prints) || (refs && !base.refs)) {
            *memory = true;
            return false;
        }
        for (unsigned i = 0; i < prints; i++) {
            if (!next_line(text, &at, line, sizeof line) ||
                sscanf(line, "p %" SCNx64, &base.prints[i]) != 1 ||
                (i && base.prints[i] < base.prints[i - 1]))
                return false;
        }
        base.print_count = prints;
        for (unsigned i = 0; i < refs; i++) {
            base_ref &ref = base.refs[i];
            char name[anon_name_size];
            if (!next_line(text, &at, line, sizeof line))
                return false;
            ref.named = sscanf(line, "n %15s", name) == 1;
            if (!ref.named &&
                sscanf(line, "r %15s %u %" SCNx64, name, &ref.position, &ref.print) != 3)
                return false;
            memcpy(ref.name, name, sizeof name);
        }
        base.ref_count = refs;
        if (!add_base_segment(r, start, length, bytes, &base)) {
            *memory = true;
            return false;
        }
    }
    return at == text->size;
}

} // namespace

base_record::~base_record() {
    for (size_t i = 0; i < count; i++)
        segments[i].base.~line_base();
    free(segments);
}

char *read_range(int fd, off_t from, off_t size) {
    char *data = (char *)malloc(size > 0 ? (size_t)size : 1);
    if (!data)
        return nullptr;
    off_t done = 0;
    while (done < size) {
        ssize_t n = pread(fd, data + done, (size_t)(size - done), from + done);
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            free(data);
            return nullptr;
        }
        done += n;
    }
    return data;
}

bool add_base_segment(base_record *r, off_t start, off_t length, uint64_t bytes, line_base *base) {
    assert(start >= 0 && length >= 0);
    assert(!r->count ||
           r->segments[r->count - 1].start + r->segments[r->count - 1].length <= start);
    base_segment *grown =
        (base_segment *)realloc((void *)r->segments, sizeof(base_segment) * (r->count + 1));
    if (!grown)
        return false;
    r->segments = grown;
    // A new segment's defaults are all zero bytes (no placement new: the
    // engine builds without the C++ library's headers).
    base_segment *s = &r->segments[r->count++];
    memset((void *)s, 0, sizeof *s);
    s->start = start;
    s->length = length;
    s->bytes = bytes;
    s->base.known = base->known;
    s->base.content = base->content;
    s->base.writer = base->writer;
    s->base.prints_made = true;
    s->base.prints = base->prints;
    s->base.print_count = base->print_count;
    s->base.refs = base->refs;
    s->base.ref_count = base->ref_count;
    base->prints = nullptr;
    base->refs = nullptr;
    base->print_count = base->ref_count = 0;
    return true;
}

bool read_base_record(const uci_package *p, int savedir, const char *data, off_t from, off_t size,
                      base_record *out) {
    char name[NAME_MAX + 1];
    if (!record_path(name, p->e.name, savedir, false))
        return true;
    fd_holder dir(open_record_dir(p));
    if (dir.fd < 0)
        return true;
    fd_holder fd(openat(dir.fd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat st;
    if (fd.fd < 0 || fstat(fd.fd, &st) != 0 || !trusted(&st) || st.st_size > (64 << 20))
        return errno != ENOMEM;
    heap_holder<char> text(read_range(fd.fd, 0, st.st_size));
    if (!text.held)
        return errno != ENOMEM;
    text_buffer t;
    t.data = text.release();
    t.size = t.capacity = (size_t)st.st_size;
    base_record all;
    bool memory = false;
    (void)parse_record(&t, &all, &memory);
    if (memory)
        return false;
    // A commit killed before it emptied the delta file, finished by a later
    // writer, dropped the lines before the record's last ones: the rest
    // then sit that much earlier.
    off_t shift = all.count ? all.segments[all.count - 1].start +
                                  all.segments[all.count - 1].length - (from + size)
                            : 0;
    off_t end = from;
    for (size_t i = 0; i < all.count; i++) {
        base_segment &s = all.segments[i];
        off_t at = matches_at(s, s.start, data, from, size)                        ? s.start
                   : shift > 0 && matches_at(s, s.start - shift, data, from, size) ? s.start - shift
                                                                                   : -1;
        if (at < end)
            continue;
        if (!add_base_segment(out, at, s.length, s.bytes, &s.base))
            return false;
        end = at + s.length;
    }
    return true;
}

bool write_base_record(const uci_package *p, int savedir, const base_record *r) {
    if (!r->count) {
        remove_base_record(p, savedir);
        return true;
    }
    char name[NAME_MAX + 1], temporary[NAME_MAX + 1];
    if (!record_path(name, p->e.name, savedir, false) ||
        !record_path(temporary, p->e.name, savedir, true)) {
        errno = ENAMETOOLONG;
        return false;
    }
    fd_holder dir_fd(open_record_dir(p));
    int dir = dir_fd.fd;
    if (dir < 0)
        return false;
    text_buffer text;
    for (size_t i = 0; i < r->count; i++) {
        const base_segment &s = r->segments[i];
        if (!add_line(&text, "segment %lld %lld %" PRIx64 " %" PRIx64 " %" PRIx64 " %u %u\n",
                      (long long)s.start, (long long)s.length, s.bytes, s.base.content,
                      s.base.writer, s.base.print_count, s.base.ref_count)) {
            errno = ENOMEM;
            return false;
        }
        for (uint32_t j = 0; j < s.base.print_count; j++) {
            if (!add_line(&text, "p %" PRIx64 "\n", s.base.prints[j])) {
                errno = ENOMEM;
                return false;
            }
        }
        for (uint32_t j = 0; j < s.base.ref_count; j++) {
            const base_ref &ref = s.base.refs[j];
            if (ref.named ? !add_line(&text, "n %s\n", ref.name)
                          : !add_line(&text, "r %s %u %" PRIx64 "\n", ref.name, ref.position,
                                      ref.print)) {
                errno = ENOMEM;
                return false;
            }
        }
    }
    // Left behind by a writer killed while writing it: under the delta
    // file's lock, nobody else is writing it now.
    unlinkat(dir, temporary, 0);
    fd_holder fd(
        openat(dir, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (fd.fd < 0)
        return false;
    bool ok = write_fully(fd.fd, text.data, text.size);
    int closed = close(fd.release());
    if (ok && closed == 0 && renameat(dir, temporary, dir, name) == 0)
        return true;
    int saved = errno;
    unlinkat(dir, temporary, 0);
    errno = saved;
    return false;
}

void remove_base_record(const uci_package *p, int savedir) {
    char name[NAME_MAX + 1];
    fd_holder dir(open_record_dir(p));
    if (dir.fd >= 0 && record_path(name, p->e.name, savedir, false))
        unlinkat(dir.fd, name, 0);
}

} // namespace engine
