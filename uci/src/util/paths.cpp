/*
 * Splits and joins paths purely as text and compares files by their status.
 */
#include "paths.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace engine {

char *join_path(const char *dir, const char *name) {
    char *out = nullptr;
    if (asprintf(&out, "%s/%s", dir, name) < 0)
        return nullptr;
    return out;
}

const char *base_of(const char *path) {
    const char *slash = strrchr(path, '/');
    return slash ? slash + 1 : path;
}

char *directory_of(const char *path, const char **base) {
    const char *slash = strrchr(path, '/');
    *base = slash ? slash + 1 : path;
    if (!slash)
        return strdup(".");
    // "/etc/uci" has its last slash at 4 and gives "/etc"; "/uci" has it at 0, where length 1
    // keeps the slash instead of an empty string.
    size_t len = slash == path ? 1 : (size_t)(slash - path);
    char *dir = (char *)malloc(len + 1);
    if (dir) {
        memcpy(dir, path, len);
        dir[len] = '\0';
    }
    return dir;
}

bool same_inode(const struct stat *a, const struct stat *b) {
    // Inode numbers are unique only within one device.
    return a->st_dev == b->st_dev && a->st_ino == b->st_ino;
}

} // namespace engine
