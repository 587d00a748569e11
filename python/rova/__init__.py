"""Read and change libuci configuration through librova, from Python.

    import rova

    with rova.Context(confdir="/etc/config") as config:
        address = config.get("network", "lan", "address")
        mtu = config.get_int("network", "lan", "mtu", 1500)
        config.set("network", "lan", "mtu", 1492)
        config.commit("network")

Reads return the value, or the default when there is none.  Changes stay in
the context until their package is committed, and are dropped when the
context closes.  A change or commit that fails raises Error with libuci's
message.  librova is found by the library argument, else the ROVA_LIBRARY
environment variable, else its soname librova.so.1 on the loader's path.
"""

import ctypes
from ctypes import byref, c_int, c_void_p

from . import _native

__all__ = ["Context", "Error", "truth_value"]

_TRUTH = {word: value for value, words in (
    (True, ("1", "yes", "on", "true", "enabled")),
    (False, ("0", "no", "off", "false", "disabled")),
) for word in words}


def truth_value(text):
    """True or False for a truth word (1 yes on true enabled, 0 no off false
    disabled, lower case only), None for anything else."""
    return _TRUTH.get(text)


class Error(Exception):
    """A refused change or commit, or a package that does not load.

    code is libuci's error code, message libuci's text of it (for example
    "Entry not found" or "Parse error (invalid command) at line 3, byte 0")."""

    def __init__(self, operation, code, message):
        super().__init__(f"{operation}: {message}")
        self.operation, self.code, self.message = operation, code, message


def _text(value):
    return value if isinstance(value, bytes) else str(value).encode()


def _optional(value):
    return None if value is None else _text(value)


class Context:
    """One librova context, on the configuration directories given
    (libuci's defaults for those left out; conf2dir="" turns the override
    directory off)."""

    def __init__(self, confdir=None, savedir=None, conf2dir=None, library=None):
        self._lib = _native.load(library)
        self._ctx = self._lib.uci_init()
        for name, value, setter in (("confdir", confdir, self._lib.uci_set_confdir),
                                    ("savedir", savedir, self._lib.uci_set_savedir),
                                    ("conf2dir", conf2dir, self._lib.uci_set_conf2dir)):
            if value is not None and setter(self._ctx, _text(value)) != 0:
                error = self._error(f"set {name}", 1)
                self.close()
                raise error

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def close(self):
        """Releases the context, dropping changes that were not committed."""
        if self._ctx is not None:
            self._lib.uci_cleanup(self._ctx)
            self._ctx = None

    @property
    def _handle(self):
        if self._ctx is None:
            raise ValueError("the context is closed")
        return self._ctx

    def _error(self, operation, code):
        pointer = c_void_p()
        self._lib.uci_get_errorstr(self._ctx, byref(pointer), None)
        return Error(operation, code, self._take(pointer.value) or "error")

    @staticmethod
    def _take(pointer):
        """A returned heap string as str, freed; None for NULL."""
        if not pointer:
            return None
        try:
            return ctypes.string_at(pointer).decode(errors="surrogateescape")
        finally:
            _native.free(pointer)

    def _load(self, operation, package):
        """The loaded package's handle, loading it first if needed, so that
        a package that does not load raises Error before librova is called
        (whose changes would print libuci's message themselves)."""
        ptr = _native.UciPtr(package=_text(package))
        code = self._lib.uci_lookup_ptr(self._handle, byref(ptr), None, False)
        if code != 0:
            raise self._error(operation, code)
        return ptr.p

    def _names(self, package, section, option):
        return self._handle, _text(package), _text(section), _optional(option)

    # ---- reads ------------------------------------------------------------

    def get(self, package, section, option=None, default=None):
        """A string option's value, a list's entries joined by spaces, or
        with option None the section's type; default when there is none."""
        value = self._take(self._lib.rova_get_option(*self._names(package, section, option)))
        return default if value is None else value

    def get_path(self, package, section, option, default=None):
        """A string value, where section may be @TYPE[N] or @[N]."""
        value = self._take(self._lib.rova_get_option_cfg(*self._names(package, section, option)))
        return default if value is None else value

    def get_int(self, package, section, option, default):
        """The value as a whole decimal C int, or default."""
        return self._lib.rova_get_option_int(*self._names(package, section, option), default)

    def get_long(self, package, section, option, default):
        """The value as a whole decimal C long, or default."""
        return self._lib.rova_get_option_long(*self._names(package, section, option), default)

    def get_bool(self, package, section, option, default):
        """True or False by the truth words (see truth_value), else default."""
        value = truth_value(self.get(package, section, option))
        return default if value is None else value

    def get_list(self, package, section, option):
        """A list option's entries ([] when there is none); a string option
        as a list of one.  Error when memory runs out."""
        count = c_int(0)
        array = self._lib.rova_get_list(*self._names(package, section, option), byref(count))
        if not array:
            if count.value == 0:
                return []
            value = self.get(package, section, option)
            if value is not None:
                return [value]
            raise Error(f"get_list {package}.{section}.{option}", 1, "Out of memory")
        # Exactly count slots, no NULL after them: each string, then the array.
        entries = [self._take(array[i]) for i in range(count.value)]
        _native.free(array)
        return entries

    def count_sections(self, package, section_type):
        """The number of sections of exactly section_type; Error when the
        package does not load."""
        package_handle = self._load(f"count_sections {package}", package)
        return self._lib.rova_count_sections(package_handle, _text(section_type))

    # ---- changes ------------------------------------------------------------

    def _change(self, operation, package, call, *args):
        """Loads the package, then makes the librova call; Error unless it
        returns 0."""
        self._load(operation, package)
        result = call(*args)
        if result != 0:
            raise self._error(operation, result)

    def set(self, package, section, option, value):
        """Sets an option to a string, or an int as decimal text.  An empty
        string is refused: libuci would delete the option (use delete)."""
        names = self._names(package, section, option)
        operation = f"set {package}.{section}.{option}"
        if isinstance(value, int):
            self._change(operation, package, self._lib.rova_add_option_llong, *names, int(value))
        elif value in ("", b""):
            raise ValueError("empty value: to remove the option, use delete")
        else:
            self._change(operation, package, self._lib.rova_add_option, *names, _text(value))

    def add_list(self, package, section, option, value):
        """Appends value to a list option (a string option becomes a list)."""
        self._change(f"add_list {package}.{section}.{option}", package,
                     self._lib.rova_add_list_option, *self._names(package, section, option),
                     _text(value))

    def del_list(self, package, section, option, value):
        """Removes every entry equal to value from a list option."""
        self._change(f"del_list {package}.{section}.{option}", package,
                     self._lib.rova_del_list_option, *self._names(package, section, option),
                     _text(value))

    def delete(self, package, section, option=None):
        """Deletes an option, or with option None the whole section."""
        self._change(f"delete {package}.{section}" + (f".{option}" if option else ""), package,
                     self._lib.rova_delete, *self._names(package, section, option))

    def commit(self, package, logged=False):
        """Saves the package's changes to its file (and, with logged, records
        the commit in the system log where libuci does that)."""
        commit = self._lib.rova_logged_commit if logged else self._lib.rova_commit
        self._change(f"commit {package}", package, commit, self._handle, _text(package))
