"""Loading librova, declaring the C functions that the module calls, and
libuci's records as uci.h lays them out, for reading a loaded package."""

import ctypes
import os
from ctypes import (POINTER, Structure, Union, c_bool, c_char_p, c_int, c_long, c_longlong,
                    c_void_p)

# The soname that the dynamic loader finds on its own search path.
SONAME = "librova.so.1"
ENVIRONMENT = "ROVA_LIBRARY"

# libuci's error codes and option kinds (uci.h).
UCI_ERR_MEM, UCI_ERR_INVAL, UCI_ERR_NOTFOUND, UCI_ERR_IO, UCI_ERR_PARSE = 1, 2, 3, 4, 5
UCI_TYPE_STRING, UCI_TYPE_LIST = 0, 1


# The records, member for member as uci.h declares them.  A list node is
# the first member of its element, so a node's address is its element's.
class UciList(Structure):
    pass


UciList._fields_ = [("next", POINTER(UciList)), ("prev", POINTER(UciList))]


class UciElement(Structure):
    _fields_ = [("list", UciList), ("type", c_int), ("name", c_char_p)]


class UciPackage(Structure):
    _fields_ = [
        ("e", UciElement),
        ("sections", UciList),
        ("ctx", c_void_p),
        ("has_delta", c_bool),
        ("uses_conf2", c_bool),
        ("path", c_char_p),
        ("backend", c_void_p),
        ("priv", c_void_p),
        ("n_section", c_int),
        ("delta", UciList),
        ("saved_delta", UciList),
    ]


class UciSection(Structure):
    _fields_ = [
        ("e", UciElement),
        ("options", UciList),
        ("package", POINTER(UciPackage)),
        ("anonymous", c_bool),
        ("type", c_char_p),
    ]


class UciOptionValue(Union):
    _fields_ = [("list", UciList), ("string", c_char_p)]


class UciOption(Structure):
    _fields_ = [
        ("e", UciElement),
        ("section", POINTER(UciSection)),
        ("type", c_int),
        ("v", UciOptionValue),
    ]


class UciPtr(Structure):
    """libuci's lookup record, struct uci_ptr."""

    _fields_ = [
        ("target", c_int),
        ("flags", c_int),
        ("p", POINTER(UciPackage)),
        ("s", POINTER(UciSection)),
        ("o", POINTER(UciOption)),
        ("last", POINTER(UciElement)),
        ("package", c_char_p),
        ("section", c_char_p),
        ("option", c_char_p),
        ("value", c_char_p),
    ]


def elements(head, record):
    """The records of a list whose head is head (a UciList inside a
    record), in order, as record structures."""
    end = ctypes.addressof(head)
    node = head.next
    while node and ctypes.addressof(node.contents) != end:
        yield ctypes.cast(node, POINTER(record)).contents
        node = node.contents.next


# Results that are heap strings are c_void_p, not c_char_p: ctypes would
# copy a c_char_p into bytes and lose the pointer that goes back to free().
_NAMES = [c_void_p, c_char_p, c_char_p, c_char_p]
_SIGNATURES = {
    "uci_init": ([], c_void_p),
    "uci_cleanup": ([c_void_p], None),
    "rova_get_option": (_NAMES, c_void_p),
    "rova_get_option_cfg": (_NAMES, c_void_p),
    "rova_get_option_int": (_NAMES + [c_int], c_int),
    "rova_get_option_long": (_NAMES + [c_long], c_long),
    "rova_get_list": (_NAMES + [POINTER(c_int)], POINTER(c_void_p)),
    "rova_count_sections": ([POINTER(UciPackage), c_char_p], c_int),
    "rova_add_option": (_NAMES + [c_char_p], c_int),
    "rova_add_option_llong": (_NAMES + [c_longlong], c_int),
    "rova_add_list_option": (_NAMES + [c_char_p], c_int),
    "rova_del_list_option": (_NAMES + [c_char_p], c_int),
    "rova_delete": (_NAMES, c_int),
    "rova_commit": ([c_void_p, c_char_p], c_int),
    "rova_logged_commit": ([c_void_p, c_char_p], c_int),
    # libuci, which librova links: the directories, the lookup that loads
    # a package, and the text of the context's error.
    "uci_set_confdir": ([c_void_p, c_char_p], c_int),
    "uci_set_savedir": ([c_void_p, c_char_p], c_int),
    "uci_set_conf2dir": ([c_void_p, c_char_p], c_int),
    "uci_lookup_ptr": ([c_void_p, POINTER(UciPtr), c_char_p, c_bool], c_int),
    "uci_get_errorstr": ([c_void_p, POINTER(c_void_p), c_char_p], None),
}

_loaded = {}


def load(library=None):
    """librova: from the path given, else from $ROVA_LIBRARY, else by its
    soname on the loader's search path.  Loaded once per path."""
    path = library or os.environ.get(ENVIRONMENT) or SONAME
    path = os.fspath(path)
    if path not in _loaded:
        lib = ctypes.CDLL(path)
        for name, (argtypes, restype) in _SIGNATURES.items():
            function = getattr(lib, name)
            function.argtypes = argtypes
            function.restype = restype
        _loaded[path] = lib
    return _loaded[path]


def _load_free():
    # The process's own free(), bound the way the loader binds it for
    # librova, so that it is the allocator's even when one is preloaded.
    free = ctypes.CDLL(None).free
    free.argtypes = [c_void_p]
    free.restype = None
    return free


free = _load_free()

# The ranges of the C integers that the numeric calls take.
INT_RANGE = (-(1 << (8 * ctypes.sizeof(c_int) - 1)), (1 << (8 * ctypes.sizeof(c_int) - 1)) - 1)
LONG_RANGE = (-(1 << (8 * ctypes.sizeof(c_long) - 1)), (1 << (8 * ctypes.sizeof(c_long) - 1)) - 1)
LLONG_RANGE = (-(1 << 63), (1 << 63) - 1)
