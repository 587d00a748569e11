#!/usr/bin/env python3
"""Checks (or with --write rewrites) the Python module's name rules against
the table that name_rules_py.c writes from src/name_rules.h.

Usage: name_rules.py [--write] RULES_PY PROGRAM..."""

import subprocess
import sys
from pathlib import Path


def main(args):
    write = args[:1] == ["--write"]
    if write:
        args = args[1:]
    rules, program = Path(args[0]), args[1:]
    table = subprocess.run(program, check=True, capture_output=True).stdout
    if write:
        rules.write_bytes(table)
        return 0
    if rules.read_bytes() == table:
        print("1 passed, 0 failed")
        return 0
    print(f"{rules} differs from src/name_rules.h: cmake --build BUILD --target python_name_rules"
          " rewrites it")
    print("0 passed, 1 failed")
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
