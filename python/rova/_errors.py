"""The exceptions: one class per cause, all of them rova.Error."""

from . import _native


class Error(Exception):
    """A refused call, or a package that does not load.

    operation names the call and what it was given, code is libuci's error
    code, message says what was missing or refused (libuci's text where
    libuci refused, for example "Parse error (invalid command) at line 3,
    byte 0")."""

    def __init__(self, operation, code, message):
        super().__init__(f"{operation}: {message}")
        self.operation, self.code, self.message = operation, code, message


class NotFoundError(Error, LookupError):
    """The package, section or option named is not there."""

    def __init__(self, operation, message):
        super().__init__(operation, _native.UCI_ERR_NOTFOUND, message)


class InvalidArgumentError(Error, ValueError):
    """A name or value that librova or libuci refuses."""

    def __init__(self, operation, message):
        super().__init__(operation, _native.UCI_ERR_INVAL, message)


class ParseError(Error):
    """A package whose file does not parse; message gives the line and byte."""

    def __init__(self, operation, message):
        super().__init__(operation, _native.UCI_ERR_PARSE, message)


class InputOutputError(Error):
    """A file that could not be read or written."""

    def __init__(self, operation, message):
        super().__init__(operation, _native.UCI_ERR_IO, message)


_BY_CODE = {
    _native.UCI_ERR_NOTFOUND: NotFoundError,
    _native.UCI_ERR_INVAL: InvalidArgumentError,
    _native.UCI_ERR_PARSE: ParseError,
    _native.UCI_ERR_IO: InputOutputError,
}


def for_code(operation, code, message):
    """The exception of libuci's error code."""
    kind = _BY_CODE.get(code)
    return kind(operation, message) if kind else Error(operation, code, message)
