#!/usr/bin/env python3
"""Runs the rova module's pytest suite on the module in the source tree.

Usage: run_pytest.py PYTHON_SOURCE_DIR LIBROVA
Skips (the line "skipped: ...") when pytest is not installed for this
interpreter; where the Python tests are required, that and any case that
pytest skips fail."""

import importlib.util
import os
import sys

import requirement


class SkipCounter:
    """A pytest plugin counting the cases that skipped."""

    def __init__(self):
        self.skipped = []

    def pytest_runtest_logreport(self, report):
        if report.skipped:
            self.skipped.append(report.nodeid)


def main(source, library):
    if importlib.util.find_spec("pytest") is None:
        return requirement.missing("pytest", "python3-pytest")
    import pytest

    sys.dont_write_bytecode = True  # nothing written into the source tree

    os.environ["ROVA_LIBRARY"] = library
    sys.path.insert(0, source)
    counter = SkipCounter()
    status = pytest.main(["-q", "-rs", "-p", "no:cacheprovider", "--rootdir", source,
                          os.path.join(source, "tests")], plugins=[counter])
    if status == 0 and counter.skipped and requirement.required():
        print(f"failed: {len(counter.skipped)} cases skipped; this build requires the Python"
              " tests")
        return 1
    return status


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
