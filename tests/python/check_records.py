#!/usr/bin/env python3
"""Compares the Python module's ctypes structures of libuci's records with
the layout that records_layout.c prints from uci.h: every record's size and
every member's offset, and no member of the module's left unchecked.

Usage: check_records.py PYTHON_SOURCE_DIR PROGRAM..."""

import ctypes
import subprocess
import sys


def main(source, *program):
    sys.dont_write_bytecode = True
    sys.path.insert(0, source)
    from rova import _native

    records = {"uci_list": _native.UciList, "uci_element": _native.UciElement,
               "uci_package": _native.UciPackage, "uci_section": _native.UciSection,
               "uci_option": _native.UciOption, "uci_ptr": _native.UciPtr}
    unchecked = {(record, field[0]) for record, structure in records.items()
                 for field in structure._fields_}
    problems = []
    layout = subprocess.run(program, check=True, capture_output=True, text=True).stdout
    for line in layout.splitlines():
        record, member, value = line.split()
        structure = records[record]
        if member == "-":
            got = ctypes.sizeof(structure)
        elif hasattr(structure, member):
            got = getattr(structure, member).offset
            unchecked.discard((record, member))
        else:
            problems.append(f"{record} {member}: missing in the module")
            continue
        if got != int(value):
            problems.append(f"{record} {member}: {got} in the module, {value} in uci.h")
    problems += [f"{record} {member}: not in records_layout.c" for record, member in unchecked]
    for problem in problems:
        print(problem)
    print(f"{0 if problems else 1} passed, {1 if problems else 0} failed")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
