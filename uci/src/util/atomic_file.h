// Replacing a file so that readers and a crash see the old or the new
// content, never a mix: the new content goes to a temporary file in the
// target's own directory (a rename cannot cross file systems), made and
// renamed through that directory's descriptor.  The temporary file has
// one name per target, ".NAME.uci-new": only the holder of the target's
// exclusive lock writes it, and the next writer replaces what a killed one
// left.
#pragma once

#include <sys/stat.h>

namespace engine {

// Invariants:
//   1. fd >= 0 exactly while the temporary file exists and is ours.
//   2. temp is set exactly while the temporary file is not yet renamed
//      into place (so release_staged removes it).
//   3. dir is borrowed from the caller, who keeps it open.
struct staged_file {
    int fd = -1;
    int dir = -1;
    char *temp = nullptr; // the temporary file's name in dir
};

// Creates the temporary file for NAME in directory DIR (mode 0600, open
// for reading too, never through a link, never one that someone else
// made).  The caller writes
// the content to f->fd.  False with errno set; F then holds nothing.
bool stage_file(staged_file *f, int dir, const char *name);

// Syncs the written temporary file and renames it over NAME, provided NAME
// in the directory still is TARGET (device and inode; a link there is not
// followed), the file the caller holds locked.  Only then does the new
// file take TARGET's owner, group and mode.  False with errno set
// (ESTALE when NAME names something else); nothing is replaced then.
bool install_staged(staged_file *f, const char *name, const struct stat *target);

// Makes the rename of an installed file durable (syncs it and its
// directory).
void sync_installed(const staged_file *f);

// Removes a temporary file that was not installed and closes it.
void release_staged(staged_file *f);

} // namespace engine
