/*
 * Helpers shared by the reliability tests and the fuzz harnesses: scratch
 * directories, whole-file reads and writes, snapshots of a directory tree,
 * contexts pointed at a scratch configuration, and checks that a package is
 * still whole (every record named, its export parsing back to itself).
 */
#ifndef ROVA_RELIABILITY_SUPPORT_H
#define ROVA_RELIABILITY_SUPPORT_H

#include <map>
#include <string>

#include <uci.h>

namespace reliab {

// A directory under $TMPDIR (or /tmp) removed with everything in it.
class ScratchDir {
  public:
    explicit ScratchDir(const char *tag);
    ~ScratchDir();
    ScratchDir(const ScratchDir &) = delete;
    ScratchDir &operator=(const ScratchDir &) = delete;

    const std::string &path() const { return path_; }
    std::string operator/(const std::string &name) const { return path_ + "/" + name; }

  private:
    std::string path_;
};

bool read_file(const std::string &path, std::string *content);
std::string read_file_or_empty(const std::string &path);
void write_file(const std::string &path, const std::string &content);
void remove_tree(const std::string &path);

// Relative path -> kind and content ("f:<bytes>", "d", "l:<target>", "p" for
// anything else) of everything under dir, the top directory's mode included.
using TreeSnapshot = std::map<std::string, std::string>;
TreeSnapshot snapshot_tree(const std::string &dir);
std::string describe_difference(const TreeSnapshot &before, const TreeSnapshot &after);

// A context using confdir and savedir (created when missing); aborts the
// test program when the context cannot be made.
uci_context *open_context(const std::string &confdir, const std::string &savedir);

// The package as a commit writes it (no header), or "<export failed>".
std::string export_package(uci_context *ctx, uci_package *p);

// Parses config text as package `name` in a fresh context and exports it;
// false when it does not parse.
bool reparse(const std::string &text, const char *name, std::string *exported);

// NULL when every section, option and list entry of p is named and typed and
// points back at its parent; else what is wrong.
const char *check_tree(uci_package *p);

// check_tree, then export -> reparse -> export must give the same text.
// Returns an empty string when the package is whole, else the fault.
std::string check_package(uci_context *ctx, uci_package *p);

uci_package *find_package(uci_context *ctx, const char *name);

} // namespace reliab

#endif
