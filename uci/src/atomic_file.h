// Replacing a file so that readers and a crash see the old or the new
// content, never a mix: the new content goes to a temporary file in the
// target's own directory (a rename cannot cross file systems), is synced,
// takes the target's mode and is then renamed over the target.
#pragma once

#include <stddef.h>

namespace engine {

struct staged_file {
    int fd = -1;               // the temporary file, locked exclusively
    char *temp_path = nullptr; // NULL once renamed into place
    char *target = nullptr;    // the resolved target (symlinks followed)
};

// Writes DATA to a new temporary file next to the file PATH resolves to.
// False with errno set; F then holds nothing to release.
bool stage_file(staged_file *f, const char *path, const char *data, size_t size);

// Renames the staged file over its target.  The descriptor stays open and
// locked, so the new file stays locked until release_staged.
bool install_staged(staged_file *f);

// Makes the rename of an installed file durable (syncs its directory).
void sync_installed(const staged_file *f);

// Removes a temporary file that was not installed, drops the lock, frees F.
void release_staged(staged_file *f);

// Deletes temporary files of PATH left by writers that died before their
// rename.  Call while holding the lock on PATH: a live writer keeps its
// temporary file locked, so only unlocked ones are removed.
void remove_stale_temporaries(const char *path);

} // namespace engine
