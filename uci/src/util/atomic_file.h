// Replacing a file so that readers and a crash see the old or the new
// content, never a mix: the new content goes to a temporary file in the
// target's own directory (a rename cannot cross file systems), is synced,
// takes the target's owner, group and mode and is then renamed over the
// target.  The temporary file has one name per target, ".BASE.uci-new":
// only the holder of the target's exclusive lock writes it, and the next
// writer replaces what a killed one left.
#pragma once

#include <stddef.h>
#include <sys/stat.h>

namespace engine {

struct staged_file {
    int fd = -1;               // the temporary file
    char *temp_path = nullptr; // NULL once renamed into place
    char *target = nullptr;    // the resolved target (symlinks followed)
};

// Creates the temporary file next to the file PATH resolves to, whose
// status is TARGET (the caller holds it locked), and gives it the target's
// owner and group where this process may.  The caller writes the content
// to f->fd.  False with errno set; F then holds nothing to release.
bool stage_file(staged_file *f, const char *path, const struct stat *target);

// Syncs the written temporary file and gives it TARGET's mode.  False with
// errno set.
bool finish_staged(staged_file *f, const struct stat *target);

// Renames the staged file over its target.
bool install_staged(staged_file *f);

// Makes the rename of an installed file durable (syncs its directory).
void sync_installed(const staged_file *f);

// Removes a temporary file that was not installed, drops the lock, frees F.
void release_staged(staged_file *f);

} // namespace engine
