#include "resolved_file.h"

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "holders.h"
#include "paths.h"

namespace engine {
namespace {

// Moves OUT to the file that PATH names relative to directory AT (a
// descriptor or AT_FDCWD): its directory opened, its last component kept.
bool step_to(int at, const char *path, resolved_file *out) {
    const char *base;
    heap_holder<char> dir(directory_of(path, &base));
    if (!dir.held)
        return false;
    if (!*base || strcmp(base, ".") == 0 || strcmp(base, "..") == 0) {
        errno = EISDIR; // names a directory, never a config file
        return false;
    }
    int fd = openat(at, dir.held, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    char *name = fd >= 0 ? strdup(base) : nullptr;
    if (!name) {
        if (fd >= 0)
            close(fd);
        if (fd >= 0)
            errno = ENOMEM;
        return false;
    }
    if (out->dir >= 0)
        close(out->dir);
    free(out->name);
    out->dir = fd;
    out->name = name;
    return true;
}

} // namespace

resolved_file::~resolved_file() {
    if (dir >= 0)
        close(dir);
    free(name);
}

bool resolve_file(const char *path, resolved_file *out) {
    if (!step_to(AT_FDCWD, path, out))
        return false;
    for (int hops = 0; hops < 40; hops++) {
        char link[PATH_MAX];
        ssize_t n = readlinkat(out->dir, out->name, link, sizeof link - 1);
        if (n < 0)
            // Not a link (EINVAL), or nothing there yet (ENOENT).
            return errno == EINVAL || errno == ENOENT;
        link[n] = '\0';
        // A relative target is relative to the link's own directory.
        if (!step_to(link[0] == '/' ? AT_FDCWD : out->dir, link, out))
            return false;
        out->via_link = true;
    }
    errno = ELOOP;
    return false;
}

} // namespace engine
