// Validation rules for names, types and values (C locale).
#pragma once

#include <stddef.h>

namespace engine {

// Non-empty, only A-Z a-z 0-9 _ : section and option names.
bool valid_name(const char *s);
// Non-empty, only A-Z a-z 0-9 _ - : the file's "package" statement, and
// package names that are not paths.
bool valid_package_keyword(const char *s);
// Non-empty, bytes 33..126 only: section types, and the package name of
// a lookup.
bool valid_type(const char *s);
// No byte below 32 except tab, LF and CR: values.
bool valid_text(const char *s);

} // namespace engine
