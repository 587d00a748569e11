// A file path resolved once.  A commit follows the links of the config
// path when it starts, and then works only through the descriptor of the
// directory it found and the name there: a link swapped later cannot
// redirect what it locks, stages, checks or replaces.
#pragma once

namespace engine {

// Invariants:
//   1. dir is an open directory and name a single component in it (no '/').
//   2. When resolve_file succeeded, name was not a link at that moment.
//   3. via_link: at least one link led here, so a missing file there is
//      never created (a commit never creates a file through a link).
struct resolved_file {
    int dir = -1;
    char *name = nullptr;
    bool via_link = false;

    resolved_file() = default;
    resolved_file(const resolved_file &) = delete;
    resolved_file &operator=(const resolved_file &) = delete;
    ~resolved_file();
};

// Resolves PATH: its directory is opened (links there are followed by the
// kernel), and while the last component is a link, its target's directory
// is opened in turn (at most 40 links).  False with errno set (ELOOP, or
// the error of a directory that cannot be opened).
bool resolve_file(const char *path, resolved_file *out);

} // namespace engine
