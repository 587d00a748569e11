"""Tests of the rova Python module on a scratch configuration directory.

librova comes from ROVA_LIBRARY (ctest sets it to the build's library)."""

import os

import pytest

import rova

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


@pytest.mark.parametrize("call, args, message", [
    ("commit", ("nopkg",), "commit nopkg: Entry not found"),
    ("set", ("nopkg", "lan", "mtu", "1"), "set nopkg.lan.mtu: Entry not found"),
    ("delete", ("network", "lan", "nope"), "delete network.lan.nope: Entry not found"),
    ("count_sections", ("broken", "system"), "count_sections broken: Parse error"),
])
def test_failures_raise_with_libucis_message(config, capfd, call, args, message):
    with pytest.raises(rova.Error) as failure:
        getattr(config, call)(*args)
    assert str(failure.value).startswith(message)
    assert failure.value.code != 0 and failure.value.message in str(failure.value)
    assert capfd.readouterr().err == ""  # nothing printed on the way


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
