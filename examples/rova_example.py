#!/usr/bin/env python3
"""Read and change router configuration from Python through librova (ctypes).

Usage: rova_example.py LIBROVA CONFIG_DIR

LIBROVA is the path of librova.so; CONFIG_DIR holds configuration packages
(examples/config).  The directory is copied to a temporary one first, so the
changes made here never touch CONFIG_DIR itself.
"""

import ctypes
import shutil
import sys
import tempfile
from ctypes import POINTER, byref, c_char_p, c_int, c_long, c_void_p
from pathlib import Path


def load_librova(path):
    lib = ctypes.CDLL(path)
    # Results that are heap strings are declared as c_void_p, not c_char_p:
    # ctypes would copy a c_char_p into bytes and lose the pointer that
    # must be handed back to free().
    signatures = {
        "uci_init": ([], c_void_p),
        "uci_cleanup": ([c_void_p], None),
        "rova_get_option": ([c_void_p, c_char_p, c_char_p, c_char_p], c_void_p),
        "rova_get_option_cfg": ([c_void_p, c_char_p, c_char_p, c_char_p], c_void_p),
        "rova_get_option_int": ([c_void_p, c_char_p, c_char_p, c_char_p, c_int], c_int),
        "rova_get_option_long": ([c_void_p, c_char_p, c_char_p, c_char_p, c_long], c_long),
        "rova_get_list": (
            [c_void_p, c_char_p, c_char_p, c_char_p, POINTER(c_int)],
            POINTER(c_void_p),
        ),
        "rova_count_sections": ([c_void_p, c_char_p], c_int),
        "rova_add_option": ([c_void_p, c_char_p, c_char_p, c_char_p, c_char_p], c_int),
        "rova_add_option_int": ([c_void_p, c_char_p, c_char_p, c_char_p, c_int], c_int),
        "rova_add_list_option": ([c_void_p, c_char_p, c_char_p, c_char_p, c_char_p], c_int),
        "rova_commit": ([c_void_p, c_char_p], c_int),
        # libuci, which librova links: the directories and the package load
        # that rova_count_sections needs.
        "uci_set_confdir": ([c_void_p, c_char_p], c_int),
        "uci_set_savedir": ([c_void_p, c_char_p], c_int),
        "uci_load": ([c_void_p, c_char_p, POINTER(c_void_p)], c_int),
    }
    for name, (argtypes, restype) in signatures.items():
        function = getattr(lib, name)
        function.argtypes = argtypes
        function.restype = restype
    return lib


def load_libc():
    # The process's own free(), found the way the dynamic loader binds it for
    # librova, so that it is the allocator's even when one is preloaded.
    libc = ctypes.CDLL(None)
    libc.free.argtypes = [c_void_p]
    libc.free.restype = None
    return libc


class Config:
    """One librova context on one configuration directory."""

    def __init__(self, lib, libc, confdir, savedir):
        self.lib, self.libc = lib, libc
        self.ctx = lib.uci_init()
        if lib.uci_set_confdir(self.ctx, str(confdir).encode()) != 0:
            raise OSError("cannot set the configuration directory")
        if lib.uci_set_savedir(self.ctx, str(savedir).encode()) != 0:
            raise OSError("cannot set the save directory")

    def close(self):
        self.lib.uci_cleanup(self.ctx)

    def _take_string(self, pointer):
        """Copy a returned heap string into Python and free it; None for NULL."""
        if not pointer:
            return None
        try:
            return ctypes.string_at(pointer).decode()
        finally:
            self.libc.free(pointer)

    def get(self, package, section, option):
        return self._take_string(
            self.lib.rova_get_option(self.ctx, package.encode(), section.encode(),
                                     option.encode()))

    def get_path(self, package, section, option):
        return self._take_string(
            self.lib.rova_get_option_cfg(self.ctx, package.encode(), section.encode(),
                                         option.encode()))

    def get_int(self, package, section, option, default):
        return self.lib.rova_get_option_int(self.ctx, package.encode(), section.encode(),
                                            option.encode(), default)

    def get_list(self, package, section, option):
        """The list's entries; [] when there are none; None when it is not a list."""
        count = c_int(0)
        array = self.lib.rova_get_list(self.ctx, package.encode(), section.encode(),
                                       option.encode(), byref(count))
        if not array:
            return [] if count.value == 0 else None
        # Exactly count slots and no NULL slot after them: each string, then
        # the array, goes back to free().
        entries = [self._take_string(array[i]) for i in range(count.value)]
        self.libc.free(array)
        return entries

    def count_sections(self, package, section_type):
        # rova_count_sections takes a loaded package, not a name: load it
        # with libuci first (before any read loads it into this context).
        handle = c_void_p()
        if self.lib.uci_load(self.ctx, package.encode(), byref(handle)) != 0:
            return None
        return self.lib.rova_count_sections(handle, section_type.encode())

    def set(self, package, section, option, value):
        return self.lib.rova_add_option(self.ctx, package.encode(), section.encode(),
                                        option.encode(), value.encode())

    def set_int(self, package, section, option, value):
        return self.lib.rova_add_option_int(self.ctx, package.encode(), section.encode(),
                                            option.encode(), value)

    def add_list(self, package, section, option, value):
        return self.lib.rova_add_list_option(self.ctx, package.encode(), section.encode(),
                                             option.encode(), value.encode())

    def commit(self, package):
        return self.lib.rova_commit(self.ctx, package.encode())


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    lib, libc = load_librova(argv[1]), load_libc()

    with tempfile.TemporaryDirectory(prefix="rova-example-") as work:
        confdir = Path(work, "config")
        savedir = Path(work, "save")
        shutil.copytree(argv[2], confdir)

        config = Config(lib, libc, confdir, savedir)
        print("radios:", config.count_sections("wireless", "radio"))
        print("lan address:", config.get("network", "lan", "address"))
        print("lan mtu:", config.get_int("network", "lan", "mtu", 1500))
        print("lan dns:", config.get_list("network", "lan", "dns"))
        print("first zone:", config.get_path("firewall", "@zone[0]", "name"))
        print("missing option:", config.get("network", "lan", "no_such_option"))

        # Changes stay in this context until the package is committed.
        results = [
            config.set("network", "lan", "address", "192.168.30.1"),
            config.set_int("network", "lan", "mtu", 1492),
            config.add_list("network", "lan", "dns", "198.51.100.7"),
            config.commit("network"),
        ]
        print("change results:", results)
        config.close()

        # A new context reads what was committed.
        config = Config(lib, libc, confdir, savedir)
        print("lan address now:", config.get("network", "lan", "address"))
        print("lan mtu now:", config.get_int("network", "lan", "mtu", 1500))
        print("lan dns now:", config.get_list("network", "lan", "dns"))
        config.close()
    return 0 if results == [0, 0, 0, 0] else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
