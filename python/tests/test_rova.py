"""Tests of the rova Python module on a scratch configuration directory.

librova comes from ROVA_LIBRARY (ctest sets it to the build's library)."""

import gc
import os

import pytest

import rova
from rova import _native as native

NETWORK = """
config interface 'lan'
\toption address '192.168.20.1'
\toption mtu '1500'
\toption enabled 'yes'
\toption bogus 'Yes'
\tlist dns '192.0.2.1'
\tlist dns '192.0.2.2'

config interface 'wan'
\toption metric '10'

config route
\toption target '10.0.0.0/8'
"""


@pytest.fixture
def dirs(tmp_path):
    confdir, savedir = tmp_path / "config", tmp_path / "save"
    confdir.mkdir()
    (confdir / "network").write_text(NETWORK)
    (confdir / "broken").write_text("config system 'main'\nbogus line\n")
    return {"confdir": confdir, "savedir": savedir, "conf2dir": ""}


@pytest.fixture
def config(dirs):
    with rova.Context(**dirs) as context:
        yield context


@pytest.fixture
def unwritable(dirs, tmp_path):
    """A save directory under a file: the commit's I/O fails there."""
    (tmp_path / "file").write_text("")
    return {**dirs, "savedir": tmp_path / "file" / "save"}


def test_string_reads(config):
    assert config.get("network", "lan", "address") == "192.168.20.1"
    assert config.get("network", "lan") == "interface"
    assert config.get("network", "lan", "dns") == "192.0.2.1 192.0.2.2"
    assert config.get_path("network", "@interface[-1]", "metric") == "10"
    assert config.get_path("network", "@route[0]", "target") == "10.0.0.0/8"


@pytest.mark.parametrize("call, args, default", [
    ("get", ("network", "lan", "nope"), None),
    ("get", ("network", "lan", "nope"), "fallback"),
    ("get", ("nopkg", "lan", "x"), "fallback"),
    ("get_path", ("network", "@interface[9]", "metric"), "fallback"),
    ("get_int", ("network", "lan", "address"), 7),
    ("get_int", ("network", "lan", "nope"), -1),
    ("get_long", ("network", "lan", "nope"), 5),
    ("get_bool", ("network", "lan", "bogus"), True),
    ("get_bool", ("network", "lan", "nope"), False),
])
def test_missing_or_unusable_values_give_the_default(config, call, args, default):
    if default is None:
        assert getattr(config, call)(*args) is None
    else:
        assert getattr(config, call)(*args, default=default) == default


def test_typed_reads(config):
    assert config.get_int("network", "lan", "mtu", 0) == 1500
    assert config.get_long("network", "wan", "metric", 0) == 10
    assert config.get_bool("network", "lan", "enabled", False) is True


@pytest.mark.parametrize("word, value", [
    *[(w, True) for w in ("1", "yes", "on", "true", "enabled")],
    *[(w, False) for w in ("0", "no", "off", "false", "disabled")],
    *[(w, None) for w in ("Yes", "TRUE", "2", "", " 1")],
])
def test_truth_words(word, value):
    assert rova.truth_value(word) is value


def test_lists(config):
    assert config.get_list("network", "lan", "dns") == ["192.0.2.1", "192.0.2.2"]
    assert config.get_list("network", "lan", "nope") == []
    assert config.get_list("network", "lan", "address") == ["192.168.20.1"]


def test_count_sections(config):
    assert config.count_sections("network", "interface") == 2
    assert config.count_sections("network", "Interface") == 0


def test_committed_changes_reach_a_new_context(dirs):
    with rova.Context(**dirs) as config:
        config.set("network", "lan", "address", "192.168.30.1")
        config.set("network", "lan", "mtu", 1492)
        config.add_list("network", "lan", "dns", "198.51.100.7")
        config.del_list("network", "lan", "dns", "192.0.2.1")
        config.delete("network", "wan", "metric")
        config.commit("network")
    with rova.Context(**dirs) as config:
        assert config.get("network", "lan", "address") == "192.168.30.1"
        assert config.get_int("network", "lan", "mtu", 0) == 1492
        assert config.get_list("network", "lan", "dns") == ["192.0.2.2", "198.51.100.7"]
        assert config.get("network", "wan", "metric") is None


def test_uncommitted_changes_are_dropped_with_the_context(dirs):
    with rova.Context(**dirs) as config:
        config.set("network", "lan", "mtu", 9000)
        assert config.get("network", "lan", "mtu") == "9000"
    with rova.Context(**dirs) as config:
        assert config.get("network", "lan", "mtu") == "1500"
        config.delete("network", "wan")
        config.commit("network", logged=True)
    with rova.Context(**dirs) as config:
        assert config.count_sections("network", "interface") == 1


def test_an_empty_value_is_refused_not_a_deletion(config):
    with pytest.raises(ValueError, match="use delete"):
        config.set("network", "lan", "mtu", "")
    assert config.get("network", "lan", "mtu") == "1500"


@pytest.mark.parametrize("call, args, kind, message", [
    ("commit", ("nopkg",), rova.NotFoundError, "commit nopkg: no such package 'nopkg'"),
    ("set", ("nopkg", "lan", "mtu", "1"), rova.NotFoundError,
     "set nopkg.lan.mtu: no such package 'nopkg'"),
    ("set", ("network", "nope", "mtu", "1"), rova.NotFoundError,
     "set network.nope.mtu: no such section 'nope'"),
    ("add_list", ("network", "nope", "dns", "1"), rova.NotFoundError, "no such section 'nope'"),
    ("delete", ("network", "lan", "nope"), rova.NotFoundError,
     "delete network.lan.nope: no such option 'nope'"),
    ("delete", ("network", "nope"), rova.NotFoundError, "no such section 'nope'"),
    ("count_sections", ("nopkg", "x"), rova.NotFoundError, "no such package 'nopkg'"),
    ("sections", ("nopkg",), rova.NotFoundError, "sections nopkg: no such package 'nopkg'"),
    ("options", ("network", "nope"), rova.NotFoundError, "no such section 'nope'"),
    ("set", ("network", "lan", "bad-name", "1"), rova.InvalidArgumentError,
     "invalid option name 'bad-name'"),
    ("set", ("network", "a.b", "mtu", "1"), rova.InvalidArgumentError,
     "invalid section name 'a.b'"),
    ("set", ("network", "lan", "mtu", "a\x01b"), rova.InvalidArgumentError,
     "control characters are not allowed in a value"),
    ("add_list", ("network", "lan", "dns", "\x1b[2J"), rova.InvalidArgumentError,
     "control characters"),
    ("get_path", ("a.b", "lan", "mtu"), rova.InvalidArgumentError, "'.' and '=' are not allowed"),
    ("get_path", ("network", "lan", "x=y"), rova.InvalidArgumentError, "'.' and '='"),
    ("get_path", ("network", "lan", "x" * 92), rova.InvalidArgumentError,
     "path of 104 bytes, longer than 99"),
    ("count_sections", ("broken", "system"), rova.ParseError,
     "count_sections broken: Parse error (invalid command) at line 2"),
    ("commit", ("broken",), rova.ParseError, "commit broken: Parse error"),
    ("commit", ("network",), rova.InputOutputError, "commit network: I/O error"),
])
def test_failures_raise_by_cause_naming_what(dirs, unwritable, capfd, call, args, kind,
                                             message):
    config = rova.Context(**(unwritable if kind is rova.InputOutputError else dirs))
    config.set("network", "lan", "mtu", "1")
    with pytest.raises(kind) as failure:
        getattr(config, call)(*args)
    assert message in str(failure.value)
    assert str(failure.value) == f"{failure.value.operation}: {failure.value.message}"
    assert isinstance(failure.value, rova.Error) and failure.value.code == {
        rova.NotFoundError: 3, rova.InvalidArgumentError: 2, rova.ParseError: 5,
        rova.InputOutputError: 4}[kind]
    assert capfd.readouterr().err == ""  # nothing printed on the way


def test_the_causes_are_also_the_builtin_exceptions_of_their_kind(config):
    with pytest.raises(LookupError):
        config.commit("nopkg")
    with pytest.raises(ValueError):
        config.set("network", "lan", "bad-name", "1")


@pytest.mark.parametrize("call, args", [
    ("get", ("broken", "main", "hostname")),
    ("get", ("broken", "main", "hostname", "fallback")),
    ("get_path", ("broken", "@system[0]", "hostname", "fallback")),
    ("get_int", ("broken", "main", "hostname", 7)),
    ("get_long", ("broken", "main", "hostname", 7)),
    ("get_bool", ("broken", "main", "hostname", True)),
    ("get_list", ("broken", "main", "hostname")),
    ("sections", ("broken",)),
    ("options", ("broken", "main")),
])
def test_a_package_that_does_not_parse_raises_in_every_read(config, call, args):
    with pytest.raises(rova.ParseError, match=r"Parse error \(invalid command\) at line 2"):
        getattr(config, call)(*args)


@pytest.fixture
def no_library_calls(config, monkeypatch):
    """Makes every C call the module makes fail the test."""
    def refuse(name):
        def call(*args):
            raise AssertionError(f"{name} called")
        return call
    for name in native._SIGNATURES:
        monkeypatch.setattr(config._lib, name, refuse(name))
    return config


# Each is refused with the exception Python code expects, before librova or
# libuci sees it (where ctypes would pass it on cut, wrapped or as text).
@pytest.mark.parametrize("call, args, kind", [
    ("set", ("network", "lan", "mtu", None), TypeError),
    ("set", ("network", "lan", "mtu", 1.5), TypeError),
    ("set", ("network", "lan", "mtu", 2**64 + 5), OverflowError),
    ("set", ("network", "lan", "mtu", 2**63), OverflowError),
    ("set", ("network", "lan", "mtu", -(2**63) - 1), OverflowError),
    ("set", ("network", "lan", "mtu", "1400\0; reboot"), ValueError),
    ("set", ("network", "lan", "mtu", b"1400\0"), ValueError),
    ("add_list", ("network", "lan", "dns", None), TypeError),
    ("add_list", ("network", "lan", "dns", 5), TypeError),
    ("del_list", ("network", "lan", "dns", "a\0b"), ValueError),
    ("set", ("network", "lan", None, "1"), TypeError),
    ("add_list", ("network", "lan", None, "1"), TypeError),
    ("set", ("network", "lan", 5, "1"), TypeError),
    ("get", ("network", "lan\0", "mtu"), ValueError),
    ("get", ("network", "lan", "mtu\0x"), ValueError),
    ("get", ("network\0", "lan", "mtu"), ValueError),
    ("get", ("network", 5, "mtu"), TypeError),
    ("get", ("network", None, "mtu"), TypeError),
    ("get", (None, "lan", "mtu"), TypeError),
    ("get_list", ("network", "lan", None), TypeError),
    ("get_bool", ("network", "lan", None, False), TypeError),
    ("delete", ("network", "lan\0x"), ValueError),
    ("commit", (b"network\0",), ValueError),
    ("count_sections", ("network", "interface\0x"), ValueError),
    ("count_sections", ("network", None), TypeError),
    ("get_int", ("network", "lan", "mtu", 2**40), OverflowError),
    ("get_int", ("network", "lan", "mtu", -(2**31) - 1), OverflowError),
    ("get_long", ("network", "lan", "mtu", 2**64), OverflowError),
    ("get_int", ("network", "lan", "mtu", "5"), TypeError),
    ("get_int", ("network", "lan", "mtu", None), TypeError),
    ("get_long", ("network", "lan", "mtu", 1.0), TypeError),
])
def test_wrong_values_are_refused_before_any_library_call(no_library_calls, call, args, kind):
    with pytest.raises(kind):
        getattr(no_library_calls, call)(*args)


def test_refused_values_store_nothing(dirs):
    with rova.Context(**dirs) as config:
        for value in (None, 2**64 + 5, "1400\0; reboot"):
            with pytest.raises((TypeError, OverflowError, ValueError)):
                config.set("network", "lan", "mtu", value)
        config.commit("network")
    assert (dirs["confdir"] / "network").read_text() == NETWORK


def test_int_values_at_the_limits_of_long_long(config):
    for value in (2**63 - 1, -(2**63)):
        config.set("network", "lan", "big", value)
        assert config.get("network", "lan", "big") == str(value)


# A package name names a file in the configuration directory, never a
# path: refused before libuci could open anything, in reads too.
@pytest.mark.parametrize("name", ["../outside", "/etc/passwd", "a/b", ".hidden", "..", "",
                                  "a b", "n\x1b", "caf\u00e9"])
@pytest.mark.parametrize("call, args", [
    ("get", ("main", "x")),
    ("get_path", ("@system[0]", "x")),
    ("get_int", ("main", "x", 0)),
    ("get_list", ("main", "x")),
    ("sections", ()),
    ("count_sections", ("system",)),
    ("set", ("main", "x", "1")),
    ("delete", ("main",)),
    ("commit", ()),
])
def test_a_package_name_that_is_a_path_is_refused(no_library_calls, name, call, args):
    with pytest.raises(rova.InvalidArgumentError, match="invalid package name"):
        getattr(no_library_calls, call)(name, *args)


# libuci writes a package's name as it is into each saved change; these do
# not read back, so their changes would be lost at the commit: refused for
# changes and commits, read as any other.
LOST_NAMES = ["a.b", "k=v", "q'uote", 'd"q', "h#sh", "s;c", "b\\s", "+p", "-m", "@a", "^c",
              "|b", "~t"]


@pytest.mark.parametrize("name", LOST_NAMES)
@pytest.mark.parametrize("call, args", [
    ("set", ("main", "key", "1")),
    ("set", ("main", "key", 1)),
    ("add_list", ("main", "key", "1")),
    ("del_list", ("main", "key", "1")),
    ("delete", ("main",)),
    ("commit", ()),
])
def test_a_package_whose_changes_libuci_loses_is_not_changed(no_library_calls, name, call,
                                                             args):
    with pytest.raises(rova.InvalidArgumentError, match="whose changes libuci would lose"):
        getattr(no_library_calls, call)(name, *args)


@pytest.mark.parametrize("name", ["x+", "a$b", "a,b", "r+plus", "a@b", "a-b"])
def test_other_package_names_are_changed_and_committed(dirs, name):
    (dirs["confdir"] / name).write_text("config system 'main'\n")
    with rova.Context(**dirs) as config:
        config.set(name, "main", "key", "v")
        config.commit(name)
    with rova.Context(**dirs) as config:
        assert config.get(name, "main", "key") == "v"


def test_a_package_whose_changes_libuci_loses_is_still_read(dirs):
    for name in LOST_NAMES:
        (dirs["confdir"] / name).write_text("config system 'main'\n\toption key 'v'\n")
    with rova.Context(**dirs) as config:
        assert [config.get(name, "main", "key") for name in LOST_NAMES] == ["v"] * len(LOST_NAMES)


def test_a_package_outside_the_configuration_directory_is_never_read(dirs, tmp_path):
    (tmp_path / "outside").write_text("config system 'main'\n\toption x 'secret'\n")
    with rova.Context(**dirs) as config:
        with pytest.raises(rova.InvalidArgumentError):
            config.get("../outside", "main", "x")


def test_sections_and_options_as_loaded(config):
    sections = config.sections("network")
    assert [(s.name, s.type, s.anonymous) for s in sections[:2]] == [
        ("lan", "interface", False), ("wan", "interface", False)]
    assert sections[2].type == "route" and sections[2].anonymous
    assert sections[2].name and sections[2].name not in ("lan", "wan")
    assert sections[0].options == {
        "address": "192.168.20.1", "mtu": "1500", "enabled": "yes", "bogus": "Yes",
        "dns": ["192.0.2.1", "192.0.2.2"]}
    assert list(sections[0].options) == ["address", "mtu", "enabled", "bogus", "dns"]
    assert config.options("network", "wan") == {"metric": "10"}
    assert config.options("network", sections[2].name) == {"target": "10.0.0.0/8"}


def test_sections_show_the_contexts_changes_and_stay_as_taken(config):
    before = config.sections("network")
    config.set("network", "wan", "metric", 20)
    config.add_list("network", "wan", "dns", "198.51.100.7")
    config.delete("network", "lan")
    after = config.sections("network")
    assert [s.name for s in after][:1] == ["wan"]
    assert after[0].options == {"metric": "20", "dns": ["198.51.100.7"]}
    assert before[1].options == {"metric": "10"}  # a copy, not a view


def test_an_empty_package_and_a_section_without_options(dirs):
    (dirs["confdir"] / "empty").write_text("")
    (dirs["confdir"] / "bare").write_text("config system 'main'\n")
    with rova.Context(**dirs) as config:
        assert config.sections("empty") == []
        assert config.sections("bare") == [rova.Section("main", "system", False, {})]


def test_text_that_is_not_utf8_comes_back_as_it_was(dirs):
    (dirs["confdir"] / "latin").write_bytes(b"config system 'main'\n\toption name 'caf\xe9'\n")
    with rova.Context(**dirs) as config:
        name = config.get("latin", "main", "name")
        assert name.encode("utf-8", "surrogateescape") == b"caf\xe9"
        config.set("latin", "main", "copy", name)
        assert config.get("latin", "main", "copy", default=b"") == name
        assert config.options("latin", "main")["name"] == name


def test_a_closed_context_refuses_calls(dirs):
    config = rova.Context(**dirs)
    config.close()
    config.close()
    with pytest.raises(ValueError, match="closed"):
        config.get("network", "lan", "mtu")


def test_the_override_directory(dirs, tmp_path):
    (tmp_path / "run").mkdir()
    (tmp_path / "run" / "network").write_text("config interface 'lan'\n\toption mtu '1'\n")
    with rova.Context(**{**dirs, "conf2dir": tmp_path / "run"}) as config:
        assert config.get_int("network", "lan", "mtu", 0) == 1
    with rova.Context(**dirs) as config:
        assert config.get_int("network", "lan", "mtu", 0) == 1500


def test_the_library_is_found_by_argument_or_environment(dirs, monkeypatch):
    path = os.environ["ROVA_LIBRARY"]
    monkeypatch.delenv("ROVA_LIBRARY")
    with rova.Context(library=path, **dirs) as config:
        assert config.get("network", "lan", "mtu") == "1500"
    with pytest.raises(OSError):
        rova.Context(library=os.path.join(os.path.dirname(path), "no-such-library.so"))


@pytest.mark.parametrize("confdir, kind", [
    ("/nonexistent", FileNotFoundError),
    ("", FileNotFoundError),
    (5, TypeError),
    (None.__class__, TypeError),
    ("/etc/passwd", NotADirectoryError),
    ("conf\0ig", ValueError),
])
def test_a_configuration_directory_must_exist(confdir, kind):
    with pytest.raises(kind):
        rova.Context(confdir=confdir)


@pytest.mark.parametrize("name, value, kind", [
    ("savedir", 5, TypeError), ("savedir", "", ValueError), ("conf2dir", b"a\0", ValueError),
])
def test_other_directories_must_be_paths(dirs, name, value, kind):
    with pytest.raises(kind):
        rova.Context(**{**dirs, name: value})


def test_a_context_never_closed_is_released_when_collected(dirs, monkeypatch):
    released = []
    lib = native.load()
    cleanup = lib.uci_cleanup
    monkeypatch.setattr(lib, "uci_cleanup", lambda ctx: (released.append(ctx), cleanup(ctx)))
    config = rova.Context(**dirs)
    handle = config._ctx
    config.get("network", "lan", "mtu")
    del config
    gc.collect()
    assert released == [handle]
    with rova.Context(**dirs) as config:
        pass
    config.close()
    assert len(released) == 2  # once, however often it is closed
