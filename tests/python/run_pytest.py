#!/usr/bin/env python3
"""Runs the rova module's pytest suite on the module in the source tree.

Usage: run_pytest.py PYTHON_SOURCE_DIR LIBROVA
Skips (the line "skipped: ...") when pytest is not installed."""

import importlib.util
import os
import sys


def main(source, library):
    if importlib.util.find_spec("pytest") is None:
        print("skipped: pytest is not installed (Debian: python3-pytest)")
        return 0
    import pytest

    sys.dont_write_bytecode = True  # nothing written into the source tree

    os.environ["ROVA_LIBRARY"] = library
    sys.path.insert(0, source)
    return pytest.main(["-q", "-p", "no:cacheprovider", "--rootdir", source,
                        os.path.join(source, "tests")])


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
