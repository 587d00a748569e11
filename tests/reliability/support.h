/*
 * Helpers shared by the reliability tests and the fuzz harnesses: a file
 * write that aborts when it fails, snapshots of a directory tree,
 * contexts pointed at a scratch configuration, and checks that a package is
 * still whole (every record named, its export parsing back to itself).
 */
#ifndef ROVA_RELIABILITY_SUPPORT_H
#define ROVA_RELIABILITY_SUPPORT_H

#include <map>
#include <string>

#include <uci.h>

#include "open_context.h"

namespace reliab {

// test_support::write_file for the files a case starts from; when PATH
// cannot be written the program aborts, saying why, in a forked child and
// in a fuzz harness too.
void write_file_or_abort(const std::string &path, const std::string &content);

// Relative path -> kind and content ("f:<bytes>", "d", "l:<target>", "p" for
// anything else) of everything under dir, the top directory's mode included.
using TreeSnapshot = std::map<std::string, std::string>;
TreeSnapshot snapshot_tree(const std::string &dir);
std::string describe_difference(const TreeSnapshot &before, const TreeSnapshot &after);

using test_support::open_context;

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
