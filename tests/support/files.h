// Whole-file reads and writes, and removal of a directory tree.
#ifndef ROVA_TEST_SUPPORT_FILES_H
#define ROVA_TEST_SUPPORT_FILES_H

#include <string>
#include <string_view>

namespace test_support {

// Reads the whole file at PATH into CONTENT; false when it cannot be read.
// A FIFO without a writer reads as empty instead of blocking.
bool read_file(const std::string &path, std::string *content);

// The whole content of the file at PATH, "" when it cannot be read.
std::string read_file(const std::string &path);

// Creates or truncates the file at PATH and writes TEXT; false on failure.
[[nodiscard]] bool write_file(const std::string &path, std::string_view text);

// Removes PATH and, for a directory, everything under it, making each
// directory writable first; symbolic links are removed, never followed.
void remove_tree(const std::string &path);

} // namespace test_support

#endif
