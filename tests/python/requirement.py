"""What a Python test does when this interpreter lacks what it needs: it
skips (the line "skipped: ..." that ctest looks for), or, where the build
requires the Python tests (ROVA_REQUIRE_PYTHON_TESTS, set by the host stage
of scripts/test.sh), it fails."""

import os
import sys


def required():
    return bool(os.environ.get("ROVA_REQUIRE_PYTHON_TESTS"))


def missing(what, debian_packages):
    """Reports what is missing for this interpreter; the exit status."""
    reason = (f"{what} for {sys.executable} (Debian: apt-get install {debian_packages},"
              " for /usr/bin/python3; or configure with -DPython3_EXECUTABLE=PYTHON)")
    if required():
        print(f"failed: no {reason}; this build requires the Python tests")
        return 1
    print(f"skipped: no {reason}")
    return 0
