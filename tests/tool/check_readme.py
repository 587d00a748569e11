#!/usr/bin/env python3
"""Checks that the README's C program is examples/first.c, word for word.

Usage: check_readme.py README FIRST_C"""

import re
import sys
from pathlib import Path


def main(readme, program):
    blocks = re.findall(r"^```c\n(.*?)^```$", Path(readme).read_text(), re.S | re.M)
    wanted = Path(program).read_text()
    if wanted in blocks:
        print("1 passed, 0 failed")
        return 0
    print(f"no C block of {readme} is {program}; update the README")
    print("0 passed, 1 failed")
    return 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
