#!/usr/bin/env python3
"""Installs the rova module with pip into a new virtual environment, then
imports it there (not from the source tree) and reads a value with it.

Usage: pip_install.py PYTHON_SOURCE_DIR LIBROVA VENV_DIR GITIGNORE
The environment sees the system's packages and pip builds without network
(--no-index --no-build-isolation), with the system's setuptools and wheel;
the test skips (the line "skipped: ...") when those are missing for this
interpreter, and fails where the Python tests are required."""

import fnmatch
import importlib.util
import shutil
import subprocess
import sys
import venv
from pathlib import Path

import requirement

READ = """
import pathlib, sys, tempfile, rova
assert pathlib.Path(rova.__file__).is_relative_to(sys.prefix), rova.__file__
with tempfile.TemporaryDirectory() as work:
    pathlib.Path(work, "net").write_text("config iface 'lan'\\n\\toption mtu '1500'\\n")
    with rova.Context(confdir=work, savedir=work + "/save", conf2dir="",
                      library=sys.argv[1]) as config:
        print(config.get_int("net", "lan", "mtu", 0))
"""


def unignored(left, gitignore):
    """The entries that pip left beside the module (python/NAME) that no
    line of the checkout's .gitignore matches."""
    patterns = [line.strip() for line in Path(gitignore).read_text().splitlines()
                if line.strip() and not line.startswith("#")]
    # A pattern with a leading '/' is matched from the checkout's top, any
    # other against the entry's own name.
    return [name for name in left
            if not any(fnmatch.fnmatch(f"/python/{name}/" if p.startswith("/") else f"{name}/", p)
                       for p in patterns)]


def main(source, library, where, gitignore):
    missing = [name for name in ("ensurepip", "setuptools", "wheel")
               if importlib.util.find_spec(name) is None]
    if missing:
        return requirement.missing(f"{', '.join(missing)} for a pip installation",
                                   "python3-venv python3-setuptools python3-wheel")
    shutil.rmtree(where, ignore_errors=True)
    venv.create(where, system_site_packages=True, with_pip=True)
    # pip builds in the directory it is given: a copy keeps the source clean.
    copy = Path(where, "source")
    shutil.copytree(source, copy, ignore=shutil.ignore_patterns("__pycache__", "tests"))
    python = str(Path(where, "bin", "python"))
    before = {entry.name for entry in copy.iterdir()}
    subprocess.run([python, "-m", "pip", "install", "-q", "--no-index", "--no-build-isolation",
                    str(copy)], check=True)
    # What an installation from the checkout leaves there, git ignores.
    left = unignored(sorted({entry.name for entry in copy.iterdir()} - before), gitignore)
    if left:
        print(f"pip left {', '.join(left)} in python/, which {gitignore} does not ignore")
        return 1
    result = subprocess.run([python, "-c", READ, library], capture_output=True, text=True,
                            cwd=where)
    print(result.stdout + result.stderr, end="")
    return 0 if result.returncode == 0 and result.stdout == "1500\n" else 1


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
