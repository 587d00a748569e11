"""Read and change libuci configuration through librova, from Python.

    import rova

    with rova.Context(confdir="/etc/config") as config:
        address = config.get("network", "lan", "address")
        mtu = config.get_int("network", "lan", "mtu", 1500)
        for section in config.sections("network"):
            print(section.name, section.type, section.options)
        config.set("network", "lan", "mtu", 1492)
        config.commit("network")

Reads return the value, or the default when there is none.  Changes stay in
the context until their package is committed, and are dropped when the
context closes.  Names and values are str or bytes; a wrong type, a number
out of range or a NUL byte is refused (TypeError, OverflowError,
ValueError) before libuci sees it.  Failures raise a subclass of Error by
cause: NotFoundError, InvalidArgumentError, ParseError (a package that does
not parse, in reads too), InputOutputError.  librova is found by the library
argument, else the ROVA_LIBRARY environment variable, else its soname
librova.so.1 on the loader's path.
"""

import ctypes
import os
import stat
import weakref
from collections import namedtuple
from ctypes import byref, c_int, c_void_p

from . import _arguments as arguments
from . import _native
from ._errors import (Error, InputOutputError, InvalidArgumentError, NotFoundError,
                      ParseError, for_code)

__all__ = ["Context", "Error", "InputOutputError", "InvalidArgumentError", "NotFoundError",
           "ParseError", "Section", "truth_value"]

_TRUTH = {word: value for value, words in (
    (True, ("1", "yes", "on", "true", "enabled")),
    (False, ("0", "no", "off", "false", "disabled")),
) for word in words}


def truth_value(text):
    """True or False for a truth word (1 yes on true enabled, 0 no off false
    disabled, lower case only), None for anything else."""
    return _TRUTH.get(text)


Section = namedtuple("Section", "name type anonymous options")
Section.__doc__ = """A section as loaded: its name (a generated one for an
anonymous section), its type, whether it is anonymous, and its options in
file order, {name: str for a string, list of str for a list}."""


def _string(data):
    return None if data is None else data.decode(errors="surrogateescape")


def _option_value(option):
    if option.type == _native.UCI_TYPE_LIST:
        return [_string(entry.name) for entry in _native.elements(option.v.list,
                                                                    _native.UciElement)]
    return _string(option.v.string)


def _section(record):
    options = {_string(option.e.name): _option_value(option)
               for option in _native.elements(record.options, _native.UciOption)}
    return Section(_string(record.e.name), _string(record.type), bool(record.anonymous),
                   options)


def _words(*names):
    return ".".join(str(name) for name in names if name is not None)


class Context:
    """One librova context, on the configuration directories given
    (libuci's defaults for those left out; conf2dir="" turns the override
    directory off).  confdir must be a directory that exists.  Close it,
    or use it in a with statement; one that is dropped unclosed is
    released when it is collected."""

    def __init__(self, confdir=None, savedir=None, conf2dir=None, library=None):
        directories = []
        if confdir is not None:
            path = arguments.directory(confdir, "confdir")
            mode = os.stat(path).st_mode  # FileNotFoundError when it is missing
            if not stat.S_ISDIR(mode):
                raise NotADirectoryError(f"confdir {confdir!r} is not a directory")
            directories.append(("confdir", path))
        if savedir is not None:
            path = arguments.directory(savedir, "savedir")
            if not path:
                raise ValueError("savedir is empty")
            directories.append(("savedir", path))
        if conf2dir is not None:
            directories.append(("conf2dir", arguments.directory(conf2dir, "conf2dir")))
        self._lib = _native.load(library)
        self._ctx = self._lib.uci_init()
        self._release = weakref.finalize(self, self._lib.uci_cleanup, self._ctx)
        for name, path in directories:
            if getattr(self._lib, f"uci_set_{name}")(self._ctx, path) != 0:
                error = self._error(f"set {name}", _native.UCI_ERR_MEM)
                self.close()
                raise error

    def __enter__(self):
        return self

    def __exit__(self, *exc_info):
        self.close()

    def close(self):
        """Releases the context, dropping changes that were not committed."""
        self._release()

    @property
    def _handle(self):
        if not self._release.alive:
            raise ValueError("the context is closed")
        return self._ctx

    def _error(self, operation, code):
        pointer = c_void_p()
        self._lib.uci_get_errorstr(self._ctx, byref(pointer), None)
        message = (self._take(pointer.value) or "").strip()
        return for_code(operation, code, message or "error")

    @staticmethod
    def _take(pointer):
        """A returned heap string as str, freed; None for NULL."""
        if not pointer:
            return None
        try:
            return _string(ctypes.string_at(pointer))
        finally:
            _native.free(pointer)

    def _lookup(self, operation, package, section=None, option=None):
        """Looks up the names given, loading the package first if needed;
        returns libuci's lookup record, or None when the package does not
        exist.  ParseError (or another Error) when it does not load."""
        ptr = _native.UciPtr(package=package, section=section, option=option)
        code = self._lib.uci_lookup_ptr(self._handle, byref(ptr), None, False)
        if code == _native.UCI_ERR_NOTFOUND:
            return None
        if code != 0:
            raise self._error(operation, code)
        return ptr

    def _find(self, operation, package, section=None, option=None):
        """The same, with NotFoundError naming the first name missing."""
        ptr = self._lookup(operation, package, section, option)
        if ptr is None:
            raise NotFoundError(operation, f"no such package {_string(package)!r}")
        if section is not None and not ptr.s:
            raise NotFoundError(operation, f"no such section {_string(section)!r}")
        if option is not None and not ptr.o:
            raise NotFoundError(operation, f"no such option {_string(option)!r}")
        return ptr

    def _read(self, operation, package, section, option):
        """The names of a read, encoded; None when the package does not
        exist (the read gives its default), an Error when it does not load."""
        names = (arguments.package(package, operation), arguments.text(section, "section name"),
                 arguments.optional_text(option, "option name"))
        return names if self._lookup(operation, names[0]) is not None else None

    # ---- reads ------------------------------------------------------------

    def get(self, package, section, option=None, default=None):
        """A string option's value, a list's entries joined by spaces, or
        with option None the section's type; default when there is none."""
        names = self._read(f"get {_words(package, section, option)}", package, section, option)
        value = names and self._take(self._lib.rova_get_option(self._handle, *names))
        return default if value is None else value

    def get_path(self, package, section, option, default=None):
        """A string value, where section may be @TYPE[N] or @[N]."""
        operation = f"get_path {_words(package, section, option)}"
        arguments.path_names([arguments.package(package, operation),
                              arguments.text(section, "section name"),
                              arguments.text(option, "option name")], operation)
        names = self._read(operation, package, section, arguments.text(option, "option name"))
        value = names and self._take(self._lib.rova_get_option_cfg(self._handle, *names))
        return default if value is None else value

    def get_int(self, package, section, option, default):
        """The value as a whole decimal C int, or default."""
        default = arguments.integer(default, "default", _native.INT_RANGE)
        names = self._read(f"get_int {_words(package, section, option)}", package, section,
                           arguments.text(option, "option name"))
        return self._lib.rova_get_option_int(self._handle, *names, default) if names else default

    def get_long(self, package, section, option, default):
        """The value as a whole decimal C long, or default."""
        default = arguments.integer(default, "default", _native.LONG_RANGE)
        names = self._read(f"get_long {_words(package, section, option)}", package, section,
                           arguments.text(option, "option name"))
        return self._lib.rova_get_option_long(self._handle, *names, default) if names else default

    def get_bool(self, package, section, option, default):
        """True or False by the truth words (see truth_value), else default."""
        value = truth_value(self.get(package, section, arguments.text(option, "option name")))
        return default if value is None else value

    def get_list(self, package, section, option):
        """A list option's entries ([] when there is none); a string option
        as a list of one.  Error when memory runs out."""
        operation = f"get_list {_words(package, section, option)}"
        names = self._read(operation, package, section, arguments.text(option, "option name"))
        if names is None:
            return []
        count = c_int(0)
        array = self._lib.rova_get_list(self._handle, *names, byref(count))
        if not array:
            if count.value == 0:
                return []
            value = self.get(package, section, option)
            if value is not None:
                return [value]
            raise Error(operation, _native.UCI_ERR_MEM, "Out of memory")
        # Exactly count slots, no NULL after them: each string, then the array.
        entries = [self._take(array[i]) for i in range(count.value)]
        _native.free(array)
        return entries

    def count_sections(self, package, section_type):
        """The number of sections of exactly section_type; NotFoundError
        for a missing package."""
        operation = f"count_sections {package}"
        name = arguments.package(package, operation)
        section_type = arguments.text(section_type, "section type")
        return self._lib.rova_count_sections(self._find(operation, name).p, section_type)

    def sections(self, package):
        """The package's sections in file order, as Section records read
        from what libuci loaded (a copy: later changes do not alter it)."""
        operation = f"sections {package}"
        ptr = self._find(operation, arguments.package(package, operation))
        return [_section(record)
                for record in _native.elements(ptr.p.contents.sections, _native.UciSection)]

    def options(self, package, section):
        """One section's options, {name: str or list of str}, in file order."""
        operation = f"options {_words(package, section)}"
        ptr = self._find(operation, arguments.package(package, operation),
                         arguments.text(section, "section name"))
        return _section(ptr.s.contents).options

    # ---- changes ------------------------------------------------------------

    def _change(self, operation, call, package, section, option, *value, deleting=False):
        """Checks the names, looks up the package and the section (and for
        delete the option), then makes the librova call; Error unless it
        returns 0.  Only delete takes option None: the whole section."""
        names = (arguments.changed_package(package, operation),
                 arguments.name(section, "section name", operation),
                 None if option is None and deleting
                 else arguments.name(option, "option name", operation))
        self._find(operation, names[0], names[1], names[2] if deleting else None)
        result = call(self._handle, *names, *value)
        if result != 0:
            raise self._error(operation, result)

    def set(self, package, section, option, value):
        """Sets an option to a string, or an int as decimal text.  An empty
        string is refused: libuci would delete the option (use delete)."""
        operation = f"set {_words(package, section, option)}"
        if isinstance(value, int):
            number = arguments.integer(value, "value", _native.LLONG_RANGE)
            self._change(operation, self._lib.rova_add_option_llong, package, section, option,
                         number)
            return
        if value in ("", b""):
            raise ValueError("empty value: to remove the option, use delete")
        if not isinstance(value, (str, bytes)):
            raise TypeError(f"value must be str, bytes or int, not {type(value).__name__}")
        self._change(operation, self._lib.rova_add_option, package, section, option,
                     arguments.stored_text(value, operation))

    def add_list(self, package, section, option, value):
        """Appends value to a list option (a string option becomes a list)."""
        operation = f"add_list {_words(package, section, option)}"
        self._change(operation, self._lib.rova_add_list_option, package, section, option,
                     arguments.stored_text(value, operation))

    def del_list(self, package, section, option, value):
        """Removes every entry equal to value from a list option."""
        operation = f"del_list {_words(package, section, option)}"
        self._change(operation, self._lib.rova_del_list_option, package, section, option,
                     arguments.text(value, "value"))

    def delete(self, package, section, option=None):
        """Deletes an option, or with option None the whole section."""
        self._change(f"delete {_words(package, section, option)}", self._lib.rova_delete,
                     package, section, option, deleting=True)

    def commit(self, package, logged=False):
        """Saves the package's changes to its file (and, with logged, records
        the commit in the system log where libuci does that)."""
        operation = f"commit {package}"
        name = arguments.changed_package(package, operation)
        self._find(operation, name)
        commit = self._lib.rova_logged_commit if logged else self._lib.rova_commit
        result = commit(self._handle, name)
        if result != 0:
            raise self._error(operation, result)
