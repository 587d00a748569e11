// The commit record: a small file beside a package's config file,
// ".NAME.uci-commit" in the directory of the config path, which every
// writer of the package sees, whatever its save directory.  Each entry
// says that the first SIZE bytes (with their hash) of one delta file
// (device, inode) are already in the config file.  Rules:
//   1. A commit writes its entry, unconfirmed and naming its new file,
//      just before it renames that file into place, and removes it once
//      the delta file is emptied; a kill between the two leaves it.
//   2. An unconfirmed entry counts only while the config file is the one
//      it names (otherwise its rename never happened).
//   3. Every commit, before it replaces the config file, confirms the
//      entries naming the file it replaces and drops the other unconfirmed
//      ones: the lines stay recognised as applied after other writers'
//      commits.  A load skips the lines an entry counts for.
//   4. Every writer of a delta file (save, revert, commit), holding its
//      lock, drops the lines an entry of the file counts for and then
//      removes all the file's entries, counting or not: no commit of the
//      file is under way, so one that does not count now never will, and
//      lines saved from then on are new even when they repeat applied ones
//      byte for byte.  A delta file has at most one entry.
//   5. The lines an entry names leave the delta file only through a new
//      file renamed over it (replace_delta_file: a commit emptying it, a
//      writer dropping them), never in place: an entry a kill leaves then names a
//      file nobody appends to any more.  (Writers rewrite the file in place
//      only once it has no entries, rule 4.)  File systems reuse the
//      numbers of dead files, so the entries naming the new file's number
//      are removed before it goes into place.  A file another program makes
//      with such a number and fills with the dead file's lines before any
//      writer here opens it cannot be told apart.
//   6. The record is rewritten only through a temporary file and a rename,
//      under an exclusive lock of the record (commits also hold the config
//      file's), and only when it is trusted (see untrusted_reason).
#pragma once

#include <stddef.h>
#include <stdint.h>
#include <sys/stat.h>
#include <sys/types.h>

namespace engine {

// What a config file is: status and content (see util/content_hash.h).
struct file_identity {
    dev_t dev;
    ino_t ino;
    off_t size;
    uint64_t hash;
};

// The identity of the file open as FD.  False with errno set.
bool identify_file(int fd, file_identity *out);

// The record of a package.
struct commit_record {
    int dir;             // the directory of the config path
    const char *package; // the package's name
};

// Why a record cannot be trusted ("writable by others", "owned by uid N"),
// or NULL when it can: a record that someone else could have planted
// would make a writer drop its saved changes.  WHY_SIZE bytes at WHY.
const char *untrusted_reason(const struct stat *st, char *why, size_t why_size);

// How many bytes at the start of the delta file DELTA_FD the record RECORD
// shows already in CONFIG (the config file now; when NULL, it is read from
// CONFIG_PATH if an entry needs it): 0 when none.  A record that is
// missing, unreadable or not trusted shows none.  *NAMED (when not NULL)
// tells whether the record holds entries of that file whose weighing
// finished: a writer removes them (rule 4).
off_t applied_prefix(const commit_record *record, int delta_fd, const file_identity *config,
                     const char *config_path, bool *named);

// Before a commit replaces CURRENT with NEW_FILE: confirms the entries
// naming CURRENT, drops the other unconfirmed ones and those of this
// delta file, and adds, when DELTA_SIZE > 0, an entry for the first
// DELTA_SIZE bytes of DELTA_FD naming NEW_FILE.  Synced before it returns.
// Returns UCI_OK, or UCI_ERR_IO with the reason in WHY when the record is
// not trusted (WHY empty otherwise).
int record_before_commit(const commit_record *record, const file_identity *current,
                         const file_identity *new_file, int delta_fd, off_t delta_size, char *why,
                         size_t why_size);

// Removes the entries of the delta file whose status was DELTA (once its
// applied lines are dropped).  True without a rewrite when the record
// holds none, or is not trusted.  False with errno set.
bool record_forget(const commit_record *record, const struct stat *delta);

// Replaces the delta file NAME in directory DIR, open and locked
// exclusively as FD, by a new file that FILL(FD, OUT, ARG) writes through
// its descriptor OUT: with FD's owner and mode, synced, then renamed over
// NAME, its descriptor (locked) replacing FD (rule 5: entries of RECORD,
// when not NULL, naming the new file are removed first; those of the old
// one are the caller's to remove).  Returns the descriptor now holding the
// delta file, or -1 with errno set (FD then still open, the file
// unchanged and no new file left).
int replace_delta_file(const commit_record *record, int dir, const char *name, int fd,
                       bool (*fill)(int fd, int out, const void *arg), const void *arg);

// Removes the first N bytes of the delta file NAME in directory DIR, open
// and locked exclusively as FD: the rest goes to a new file renamed over
// the delta file, whose descriptor (locked) replaces FD (rule 5: entries
// of RECORD naming the new file are removed first; those of the old one
// are the caller's to remove).
// Returns the descriptor now holding the delta file, or -1 with errno set
// (FD then still open and the file unchanged).
int drop_prefix(const commit_record *record, int dir, const char *name, int fd, off_t n);

} // namespace engine
