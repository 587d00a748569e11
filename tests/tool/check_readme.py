#!/usr/bin/env python3
"""Checks what the README tells a new user against the tree:
- its C program is examples/first.c, word for word;
- every program its commands build goes under build/, so the checkout stays
  clean (git ignores build*/);
- a manual page is viewed as built (the version filled in), never as its
  docs/man/*.in source;
- its table of stages names every stage of scripts/test.sh.

Usage: check_readme.py README FIRST_C TEST_SH"""

import re
import sys
from pathlib import Path


def problems(readme, program, test_script):
    text = Path(readme).read_text()
    blocks = re.findall(r"^```c\n(.*?)^```$", text, re.S | re.M)
    if Path(program).read_text() not in blocks:
        yield f"no C block is {program}"
    for output in re.findall(r"\s-o\s+([^\s`]+)", text):
        if not output.startswith("build/"):
            yield f"a command builds {output!r} into the checkout, not under build/"
    for page in re.findall(r"man -l ([^\s`]+)", text):
        if page.endswith(".in"):
            yield f"'man -l {page}' shows the source, not the built page"
    stages = re.search(r'^all_stages="([^"]*)"', Path(test_script).read_text(), re.M)
    listed = set(re.findall(r"^\| `([a-z]+)` \|", text, re.M))
    for stage in stages.group(1).split() if stages else ["(no all_stages in the script)"]:
        if stage not in listed:
            yield f"the table of stages has no row for {stage!r}"


def main(readme, program, test_script):
    found = list(problems(readme, program, test_script))
    for problem in found:
        print(f"{readme}: {problem}")
    print(f"{0 if found else 1} passed, {1 if found else 0} failed")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
