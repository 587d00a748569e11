"""Each argument turned into what the C calls take, or refused with the
exception Python code expects, before any libuci call: TypeError for a
value of the wrong type, OverflowError for a number the C type cannot
hold, ValueError (InvalidArgumentError for names) for text the rules
refuse."""

import os

from . import _name_rules as rules
from ._errors import InvalidArgumentError


def text(value, what):
    """str (as UTF-8, with surrogateescape for bytes that were not) or
    bytes, without NUL: a NUL would end the C string early and name
    something else."""
    if isinstance(value, str):
        value = value.encode("utf-8", "surrogateescape")
    elif not isinstance(value, bytes):
        raise TypeError(f"{what} must be str or bytes, not {type(value).__name__}")
    if b"\0" in value:
        raise ValueError(f"{what} {value!r} holds a NUL byte")
    return value


def shown(value):
    """A name as the caller gave it, for a message."""
    return value.decode("utf-8", "surrogateescape") if isinstance(value, bytes) else value


def optional_text(value, what):
    return None if value is None else text(value, what)


def _only(value, allowed):
    return value != b"" and not value.translate(None, allowed)


def package(value, operation):
    """A package name that names a file in the configuration directory:
    never a path, never a hidden file."""
    name = text(value, "package name")
    if not _only(name, rules.PACKAGE) or name.startswith(b"."):
        raise InvalidArgumentError(
            operation, f"invalid package name {shown(value)!r}"
            " (printable ASCII, no blanks, no '/', no leading '.')")
    return name


def changed_package(value, operation):
    """A package name to change or commit: one whose changes libuci keeps.
    libuci writes the name as it is into each saved change, and a name
    holding . = ' " # ; or a backslash, or starting with a mark of a saved
    change (+ - @ ^ | ~), does not read back: its changes would be lost."""
    name = package(value, operation)
    if name.translate(None, rules.KEPT_PACKAGE) or name[:1] in rules.CHANGE_MARK:
        raise InvalidArgumentError(
            operation, f"package name {shown(value)!r} whose changes libuci would lose"
            " (no . = ' \" # ; \\ anywhere, no leading + - @ ^ | ~)")
    return name


def path_names(names, operation):
    """The names of a path text package.section.option (encoded): no '.'
    or '=', and the whole text no longer than librova resolves."""
    for name in names:
        if not _only(name, rules.PATH):
            raise InvalidArgumentError(
                operation, f"'.' and '=' are not allowed in a get_path name ({shown(name)!r})")
    length = sum(map(len, names)) + len(names) - 1
    if length > rules.PATH_TEXT_MAX:
        raise InvalidArgumentError(
            operation, f"path of {length} bytes, longer than {rules.PATH_TEXT_MAX}")


def name(value, what, operation):
    """A section or option name to change: letters, digits and '_'."""
    encoded = text(value, what)
    if not _only(encoded, rules.NAME):
        raise InvalidArgumentError(
            operation, f"invalid {what} {shown(value)!r} (letters, digits and '_' only)")
    return encoded


def stored_text(value, operation):
    """A value to store: no control characters other than tab, LF and CR."""
    encoded = text(value, "value")
    if encoded.translate(None, rules.TEXT):
        raise InvalidArgumentError(
            operation, f"control characters are not allowed in a value ({shown(value)!r})")
    return encoded


def integer(value, what, bounds):
    """An int within bounds (low, high), the range of the C type."""
    if not isinstance(value, int):
        raise TypeError(f"{what} must be int, not {type(value).__name__}")
    if not bounds[0] <= value <= bounds[1]:
        raise OverflowError(f"{what} {value} is outside {bounds[0]}..{bounds[1]}")
    return int(value)


def directory(value, what):
    """A directory path (str, bytes or path-like) as bytes."""
    try:
        path = os.fspath(value)
    except TypeError:
        raise TypeError(f"{what} must be a path (str, bytes or os.PathLike), not "
                        f"{type(value).__name__}") from None
    return text(os.fsencode(path), what)
