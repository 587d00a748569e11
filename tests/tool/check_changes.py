#!/usr/bin/env python3
"""rova changes prints the pending changes as libuci's own tool does: the
same changes, saved by that tool into a save directory, listed by both.

Usage: check_changes.py UCI_TOOL ROVA_COMMAND...
Skips (the line "skipped: ...") where UCI_TOOL, the real libuci's tool
from ../shared/reference-libuci, is absent."""

import subprocess
import sys
import tempfile
from pathlib import Path

PACKAGE = """config iface 'lan'
\toption mtu '1500'
\toption words 'hello world'
\tlist dns '192.0.2.1'
\tlist dns '192.0.2.2'

config iface 'wan'
\toption metric '10'

config route
\toption target '10.0.0.0/8'
"""

# One of each kind of change, in libuci's tool's own syntax.
CHANGES = [
    ["set", "net.lan.mtu=1400"],
    ["set", "net.lan.note=it's here"],
    ["add_list", "net.lan.dns=b c"],
    ["del_list", "net.lan.dns=192.0.2.1"],
    ["rename", "net.lan.words=phrase"],
    ["reorder", "net.wan=0"],
    ["add", "net", "route"],
    ["set", "net.extra=iface"],
    ["delete", "net.wan.metric"],
    ["delete", "net.@route[0]"],
    ["set", "other.main.key=v"],
]


def main(uci, *rova):
    if not Path(uci).is_file():
        print(f"skipped: no libuci tool at {uci}")
        return 0
    with tempfile.TemporaryDirectory(prefix="rova-changes-") as work:
        config, save = Path(work, "config"), Path(work, "save")
        config.mkdir()
        (config / "net").write_text(PACKAGE)
        (config / "other").write_text("config system 'main'\n")
        for change in CHANGES:
            subprocess.run([uci, "-c", str(config), "-P", str(save), *change], check=True,
                           capture_output=True)
        problems = []
        for package in (["net"], []):
            want = subprocess.run([uci, "-c", str(config), "-P", str(save), "changes", *package],
                                  check=True, capture_output=True).stdout
            got = subprocess.run([*rova, "-c", str(config), "-C", "", "-p", str(save), "changes",
                                  *package], capture_output=True)
            if got.returncode != 0 or got.stdout != want or got.stderr:
                problems.append(f"changes {' '.join(package)}: libuci's tool printed {want!r},"
                                f" rova {got.stdout!r} (exit {got.returncode},"
                                f" stderr {got.stderr!r})")
    for problem in problems:
        print(problem)
    print(f"{2 - len(problems)} passed, {len(problems)} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
