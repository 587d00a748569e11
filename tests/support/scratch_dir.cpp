/*
 * Builds a fresh directory tree under a unique name and deletes it again on destruction.
 */
#include "scratch_dir.h"

#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>

#include "files.h"

namespace test_support {
namespace {

[[noreturn]] void cannot_make(const std::string &path) {
    fprintf(stderr, "cannot make the scratch directory %s: %s\n", path.c_str(), strerror(errno));
    abort();
}

std::string default_parent() {
    const char *tmp = getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    return tmp && *tmp ? tmp : "/tmp";
}

} // namespace

ScratchDir::ScratchDir(const char *tag, const std::string &parent) {
    std::string pattern = (parent.empty() ? default_parent() : parent) + "/" + tag + "-XXXXXX";
    // mkdtemp replaces the X's in pattern itself and creates the directory, so root_ can be taken
    // only afterwards.
    if (!mkdtemp(pattern.data()))
        cannot_make(pattern);
    root_ = pattern;
    confdir_ = root_ + "/conf";
    savedir_ = root_ + "/save";
    if (mkdir(confdir_.c_str(), 0700) != 0)
        cannot_make(confdir_);
    if (mkdir(savedir_.c_str(), 0700) != 0)
        cannot_make(savedir_);
}

ScratchDir::~ScratchDir() {
    remove_tree(root_);
}

} // namespace test_support
