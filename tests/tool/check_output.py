#!/usr/bin/env python3
"""Runs a program and checks that it exits 0 with exactly the expected stdout.

Usage: check_output.py EXPECTED_FILE [--scratch DIR] COMMAND [ARGS...]

With --scratch, DIR is copied to config/ in a temporary directory first, and
"{scratch}" in the arguments names that directory, so a program that commits
changes leaves DIR as it was.
"""

import shutil
import subprocess
import sys
import tempfile
from pathlib import Path


def run(expected, command):
    result = subprocess.run(command, capture_output=True, timeout=300)
    ok = result.returncode == 0 and result.stdout == expected
    if not ok:
        print(f"command: {command}\nexit code: {result.returncode}")
        print(f"stdout:\n{result.stdout.decode(errors='replace')}")
        print(f"expected:\n{expected.decode(errors='replace')}")
    if result.stderr:
        print(f"stderr:\n{result.stderr.decode(errors='replace')}")
    print("1 passed, 0 failed" if ok else "0 passed, 1 failed")
    return 0 if ok else 1


def main(argv):
    expected = Path(argv[1]).read_bytes()
    if argv[2] != "--scratch":
        return run(expected, argv[2:])
    with tempfile.TemporaryDirectory(prefix="rova-example-") as work:
        shutil.copytree(argv[3], Path(work, "config"))
        return run(expected, [a.replace("{scratch}", work) for a in argv[4:]])


if __name__ == "__main__":
    sys.exit(main(sys.argv))
