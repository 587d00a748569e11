// Path and file identity helpers.
#pragma once

#include <sys/stat.h>

namespace engine {

// "DIR/NAME" in a malloc'd string, NULL when out of memory.
char *join_path(const char *dir, const char *name);

// PATH's last component: what follows its last '/', or PATH itself.
const char *base_of(const char *path);

// A malloc'd copy of PATH's directory ("." when it has none, "/" for a
// file at the root), NULL when out of memory; *base points at its last
// component.
char *directory_of(const char *path, const char **base);

// A and B are the status of the same file.
bool same_inode(const struct stat *a, const struct stat *b);

} // namespace engine
