#!/usr/bin/env python3
"""Runs a program and checks that it exits 0 with exactly the expected stdout.

Usage: check_output.py EXPECTED_FILE COMMAND [ARGS...]
"""

import subprocess
import sys
from pathlib import Path


def main(argv):
    expected = Path(argv[1]).read_bytes()
    result = subprocess.run(argv[2:], capture_output=True, timeout=300)
    ok = result.returncode == 0 and result.stdout == expected
    if not ok:
        print(f"command: {argv[2:]}\nexit code: {result.returncode}")
        print(f"stdout:\n{result.stdout.decode(errors='replace')}")
        print(f"expected:\n{expected.decode(errors='replace')}")
    if result.stderr:
        print(f"stderr:\n{result.stderr.decode(errors='replace')}")
    print("1 passed, 0 failed" if ok else "0 passed, 1 failed")
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
