"""The bytes each kind of name may hold, as librova checks them.

Written from src/name_rules.h by tests/python/name_rules_py.c; do not
edit (cmake --build BUILD --target python_name_rules rewrites it)."""

# Section and option names.
NAME = bytes.fromhex(
    "303132333435363738394142434445464748494a4b4c4d4e4f50515253545556"
    "5758595a5f6162636465666768696a6b6c6d6e6f707172737475767778797a")

# Package names (and no leading '.').
PACKAGE = bytes.fromhex(
    "2122232425262728292a2b2c2d2e303132333435363738393a3b3c3d3e3f4041"
    "42434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f6061"
    "62636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e")

# Package names whose changes libuci keeps across a commit.
KEPT_PACKAGE = bytes.fromhex(
    "2124252628292a2b2c2d303132333435363738393a3c3e3f4041424344454647"
    "48494a4b4c4d4e4f505152535455565758595a5b5d5e5f606162636465666768"
    "696a6b6c6d6e6f707172737475767778797a7b7c7d7e")

# First bytes that also lose a package's changes: the marks of saved changes.
CHANGE_MARK = bytes.fromhex(
    "2b2d405e7c7e")

# Names inside a path text package.section.option.
PATH = bytes.fromhex(
    "0102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f20"
    "2122232425262728292a2b2c2d2f303132333435363738393a3b3c3e3f404142"
    "434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f606162"
    "636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e7f808182"
    "838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9fa0a1a2"
    "a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbcbdbebfc0c1c2"
    "c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdcdddedfe0e1e2"
    "e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfcfdfeff")

# Section types that librova writes.
TYPE = bytes.fromhex(
    "2124252628292a2b2c2d2e2f303132333435363738393a3c3d3e3f4041424344"
    "45464748494a4b4c4d4e4f505152535455565758595a5b5d5e5f606162636465"
    "666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e")

# Printable ASCII other than space: section types looked for.
PRINTABLE = bytes.fromhex(
    "2122232425262728292a2b2c2d2e2f303132333435363738393a3b3c3d3e3f40"
    "4142434445464748494a4b4c4d4e4f505152535455565758595a5b5c5d5e5f60"
    "6162636465666768696a6b6c6d6e6f707172737475767778797a7b7c7d7e")

# Values.
TEXT = bytes.fromhex(
    "090a0d202122232425262728292a2b2c2d2e2f303132333435363738393a3b3c"
    "3d3e3f404142434445464748494a4b4c4d4e4f505152535455565758595a5b5c"
    "5d5e5f606162636465666768696a6b6c6d6e6f707172737475767778797a7b7c"
    "7d7e7f808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c"
    "9d9e9fa0a1a2a3a4a5a6a7a8a9aaabacadaeafb0b1b2b3b4b5b6b7b8b9babbbc"
    "bdbebfc0c1c2c3c4c5c6c7c8c9cacbcccdcecfd0d1d2d3d4d5d6d7d8d9dadbdc"
    "dddedfe0e1e2e3e4e5e6e7e8e9eaebecedeeeff0f1f2f3f4f5f6f7f8f9fafbfc"
    "fdfeff")

# The longest path text that get_path resolves, in bytes.
PATH_TEXT_MAX = 99
