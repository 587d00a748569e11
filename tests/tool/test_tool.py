#!/usr/bin/env python3
"""Runs the rova tool as a shell script would: each case gets a fresh copy
of the fixture configuration (and any files of its own) and checks the
exact standard output, the exit code and the standard error of one or more
runs.

Usage: test_tool.py --tool PATH --fixture DIR --long-bits N [-- EMULATOR...]
"""

import argparse
import errno
import os
import re
import resource
import signal
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

PEERS = " ".join(f"peer{n:06d}" for n in range(30))  # 329 characters
INT_MAX, INT_MIN = 2**31 - 1, -(2**31)
LLONG_MAX, LLONG_MIN = 2**63 - 1, -(2**63)


class Run:
    """One invocation.  err is a regular expression that stderr must match;
    None means stderr must be empty.  Unless raw, the arguments follow
    "-c CONFIG -p SAVE -C ''", which keeps the run to the case's copy;
    "{work}" in an argument is the case's directory, which holds config/.
    full sends stdout to /dev/full; file_limit caps the size of files that
    the run writes, which then fail with EFBIG; err_end is text that stderr
    must end with."""

    def __init__(self, args, code=0, out="", err=None, stdin=None, raw=False, full=False,
                 file_limit=None, err_end=None):
        self.args, self.code, self.err, self.raw, self.full = args, code, err, raw, full
        self.err_end = err_end
        self.file_limit = file_limit
        self.out = out.encode() if isinstance(out, str) else out
        self.stdin = stdin.encode() if isinstance(stdin, str) else stdin


def case(name, *runs, files=None):
    """files: {path under the case's directory: text}, written before the runs."""
    return (name, list(runs), files or {})


def one(name, args, code=0, out="", err=None, **kw):
    return case(name, Run(args, code, out, err, **kw))


TRY_HELP = "Try 'rova --help' for more information.\n"


def usage(name, args, err, **kw):
    """Bad usage: exit 2, nothing on stdout, a message on stderr that ends
    pointing to --help."""
    return case(name, Run(args, 2, "", err, err_end=TRY_HELP, **kw))


def not_found(name, args, err):
    return case(name, Run(args, 1, "", err))


def reads(long_bits):
    long_over = "2147483648" if long_bits == 64 else "7"
    return [
        # get: string values, section types, lists joined by spaces.
        one("get string", ["get", "net", "lan", "ifname"], out="eth0\n"),
        one("get value with a space", ["get", "net", "lan", "words"], out="hello world\n"),
        one("get section type", ["get", "net", "lan"], out="iface\n"),
        one("get list joined", ["get", "net", "lan", "dns"], out="192.0.2.1 192.0.2.2\n"),
        one("get list longer than 255 characters comes back whole",
            ["get", "net", "lan", "peers"], out=PEERS + "\n"),
        # Each outcome has one wording, after the words as typed, with the
        # one at fault quoted.
        not_found("get missing option", ["get", "net", "lan", "nope"],
                  r"^rova: get net lan 'nope': no such option\n$"),
        not_found("get missing section", ["get", "net", "nope", "ifname"],
                  r"^rova: get net 'nope' ifname: no such section\n$"),
        not_found("get missing section type", ["get", "net", "nope"],
                  r"^rova: get net 'nope': no such section\n$"),
        not_found("get missing package", ["get", "nopkg", "lan", "ifname"],
                  r"^rova: get 'nopkg' lan ifname: no such package\n$"),
        not_found("get from a package that does not parse carries libuci's parse error",
                  ["get", "broken", "main", "hostname"],
                  r"^rova: get 'broken' main hostname: Parse error \(.+\) at line 4, byte 0\n$"),

        # get-path: the extended syntax in SECTION.
        one("get-path first of a type", ["get-path", "net", "@iface[0]", "ifname"], out="eth0\n"),
        one("get-path last of a type", ["get-path", "net", "@iface[-1]", "ifname"], out="eth1\n"),
        one("get-path anonymous section", ["get-path", "net", "@route[1]", "target"],
            out="172.16.0.0/12\n"),
        one("get-path by plain name", ["get-path", "net", "wan", "ifname"], out="eth1\n"),
        not_found("get-path past the last section", ["get-path", "net", "@iface[5]", "ifname"],
                  r"^rova: get-path net '@iface\[5\]' ifname: no such section\n$"),
        not_found("get-path missing option", ["get-path", "net", "@iface[0]", "nope"],
                  r"^rova: get-path net @iface\[0\] 'nope': no such option\n$"),
        not_found("get-path missing package", ["get-path", "nopkg", "@x[0]", "y"],
                  r"^rova: get-path 'nopkg' @x\[0\] y: no such package\n$"),
        not_found("get-path refuses a list", ["get-path", "net", "lan", "dns"],
                  r"^rova: get-path net lan 'dns': a list, not a string"),

        # get-int / get-long: whole decimal texts, else the default; never fail.
        *[one(f"get-int {option}", ["get-int", "net", "num", option, "7"], out=f"{want}\n")
          for option, want in [
              ("plain", 42), ("leading", 42), ("trailing", 7), ("plus", 7), ("zeros", 7),
              ("hex", 7), ("exp", 7), ("sign", 7), ("int_max", INT_MAX), ("int_over", 7),
              ("int_min", INT_MIN), ("int_under", 7), ("missing", 7)]],
        one("get-int list of one entry", ["get-int", "net", "lan", "single", "0"], out="5\n"),
        one("get-int list of two entries", ["get-int", "net", "lan", "pair", "0"], out="0\n"),
        one("get-int missing package gives the default",
            ["get-int", "nopkg", "a", "b", "-3"], out="-3\n"),
        one("get-int default at the int limits", ["get-int", "net", "num", "nope", str(INT_MIN)],
            out=f"{INT_MIN}\n"),
        one("get-long plain", ["get-long", "net", "num", "plain", "0"], out="42\n"),
        one("get-long beyond 32 bits follows the width of long",
            ["get-long", "net", "num", "int_over", "7"], out=long_over + "\n"),

        # get-list: one entry per line, or NUL after each with -0.
        one("get-list", ["get-list", "net", "lan", "dns"], out="192.0.2.1\n192.0.2.2\n"),
        one("get-list -0", ["get-list", "-0", "net", "lan", "dns"],
            out="192.0.2.1\x00192.0.2.2\x00"),
        not_found("get-list of a string option", ["get-list", "net", "lan", "ifname"],
                  r"^rova: get-list net lan 'ifname': not a list\n$"),
        not_found("get-list of a missing option", ["get-list", "net", "lan", "nope"],
                  r"^rova: get-list net lan 'nope': no such option\n$"),

        # get-joined: the exact-size join.
        one("get-joined list", ["get-joined", "net", "lan", "dns"], out="192.0.2.1 192.0.2.2\n"),
        one("get-joined long list", ["get-joined", "net", "lan", "peers"], out=PEERS + "\n"),
        one("get-joined string", ["get-joined", "net", "lan", "ifname"], out="eth0\n"),
        not_found("get-joined missing", ["get-joined", "net", "lan", "nope"], r"no such option"),

        # count: exact, case-sensitive type match; anonymous sections count.
        one("count named sections", ["count", "net", "iface"], out="2\n"),
        one("count anonymous sections", ["count", "net", "route"], out="2\n"),
        one("count is case-sensitive", ["count", "net", "Iface"], out="0\n"),
        one("count does not match a prefix", ["count", "net", "ifac"], out="0\n"),
        not_found("count in a missing package", ["count", "nopkg", "iface"],
                  r"^rova: count 'nopkg' iface: no such package\n$"),

        # get-bool: the truth words, lower case only; DEFAULT otherwise, never failing.
        *[one(f"get-bool {option}", ["get-bool", "sys", "flags", option, default],
              out=f"{want}\n")
          for option, default, want in [
              ("yes", "0", 1), ("on", "0", 1), ("true", "0", 1), ("enabled", "0", 1),
              ("one", "0", 1), ("no", "1", 0), ("off", "1", 0), ("false", "1", 0),
              ("disabled", "1", 0), ("zero", "1", 0), ("capital", "0", 0), ("two", "1", 1),
              ("blank", "0", 0), ("list", "0", 1), ("missing", "yes", 1),
              ("missing", "off", 0)]],
        one("get-bool of a missing package gives the default",
            ["get-bool", "nopkg", "a", "b", "enabled"], out="1\n"),
        # A package that does not parse is reported, not read as empty.
        *[not_found(f"{cmd} of a package that does not parse carries the parse error",
                    [cmd, "broken", "main", "hostname", default],
                    rf"^rova: {cmd} 'broken' main hostname {default}: Parse error \(.+\) at"
                    r" line 4, byte 0\n$")
          for cmd, default in [("get-int", "7"), ("get-long", "7"), ("get-bool", "1")]],
    ]


def changes(uci):
    def then_get(option, out, code=0, err=None):
        return Run(["get", "net", "lan", option], code, out, err)

    commit = ["--", "commit", "net"]
    return [
        case("set replaces a value, commit keeps it",
             Run(["set", "net", "lan", "mtu", "1400", *commit]), then_get("mtu", "1400\n")),
        case("set creates an option",
             Run(["set", "net", "lan", "note", "it's here", *commit]),
             then_get("note", "it's here\n")),
        case("set takes -- as a value where a value is required",
             Run(["set", "net", "lan", "note", "--", *commit]), then_get("note", "--\n")),
        case("set-int writes the decimal text",
             Run(["set-int", "net", "lan", "mtu", str(INT_MIN), *commit]),
             then_get("mtu", f"{INT_MIN}\n")),
        *[case(f"set-llong {value}",
               Run(["set-llong", "net", "lan", "big", str(value), *commit]),
               then_get("big", f"{value}\n"))
          for value in (2**32, LLONG_MAX, LLONG_MIN)],
        case("add-list appends",
             Run(["add-list", "net", "lan", "dns", "192.0.2.3", *commit]),
             Run(["get-list", "net", "lan", "dns"], 0, "192.0.2.1\n192.0.2.2\n192.0.2.3\n")),
        case("add-list creates a list",
             Run(["add-list", "net", "wan", "dns", "a b", *commit]),
             Run(["get-list", "net", "wan", "dns"], 0, "a b\n")),
        case("del-list removes the entry",
             Run(["del-list", "net", "lan", "dns", "192.0.2.1", *commit]),
             Run(["get-list", "net", "lan", "dns"], 0, "192.0.2.2\n")),
        one("a list emptied in the run has no entries, and no value",
            ["del-list", "net", "lan", "single", "5", "--", "get-list", "net", "lan", "single",
             "--", "get", "net", "lan", "single"], 3, "\n", r"not committed"),
        case("delete an option",
             Run(["delete", "net", "lan", "mtu", *commit]),
             then_get("mtu", "", 1, r"no such option")),
        case("delete a section",
             Run(["delete", "net", "wan", *commit]), Run(["count", "net", "iface"], 0, "1\n")),
        case("logged-commit commits",
             Run(["set", "net", "lan", "mtu", "9000", "--", "logged-commit", "net"]),
             then_get("mtu", "9000\n")),
        # A run that ends with changes no command committed exits 3.
        case("a change that is not committed is dropped, with a note and exit 3",
             Run(["set", "net", "lan", "mtu", "1400"], 3, "",
                 r"^rova: changes to 'net' were not committed and are discarded\n$"),
             then_get("mtu", "1500\n")),
        case("the same context sees its own pending change",
             Run(["set", "net", "lan", "mtu", "1400", "--", "get", "net", "lan", "mtu"], 3,
                 "1400\n", r"not committed")),
        case("committing one package leaves another's change pending",
             Run(["set", "sys", "main", "hostname", "h2", "--", "set", "net", "lan", "mtu",
                  "1400", *commit], 3, "", r"^rova: changes to 'sys' were not committed"),
             Run(["get", "sys", "main", "hostname"], 0, "testhost\n")),
        one("a failing command keeps its own status over uncommitted changes",
            ["set", "net", "lan", "mtu", "1", "--", "get", "net", "lan", "nope"], 1, "",
            r"no such option\nrova: changes to 'net' were not committed"),

        # del-list says what is wrong rather than changing nothing.
        *[one(f"del-list {what}", ["del-list", "net", "lan", option, value], 1, "", pattern)
          for what, option, value, pattern in [
              ("of a string option", "ifname", "eth0",
               r"^rova: del-list net lan 'ifname' eth0: not a list\n$"),
              ("of an entry not in the list", "dns", "192.0.2.9",
               r"^rova: del-list net lan dns '192\.0\.2\.9': not in the list\n$"),
              ("of a missing option", "nope", "x",
               r"^rova: del-list net lan 'nope' x: no such option\n$"),
          ]],

        # Refused changes: exit 1 with one message, nothing committed.
        one("set in a missing package prints one message",
            ["set", "nopkg", "a", "b", "c"], 1, "", r"^rova: set 'nopkg' a b c: no such package\n$"),
        one("set-int in a missing package prints one message",
            ["set-int", "nopkg", "a", "b", "1"], 1, "",
            r"^rova: set-int 'nopkg' a b 1: no such package\n$"),
        one("add-list to a missing section", ["add-list", "net", "nope", "x", "1"], 1, "",
            r"^rova: add-list net 'nope' x 1: no such section\n$"),
        one("delete of a missing option", ["delete", "net", "lan", "nope"], 1, "",
            r"^rova: delete net lan 'nope': no such option\n$"),
        one("commit of a missing package", ["commit", "nopkg"], 1, "",
            r"^rova: commit 'nopkg': no such package\n$"),
        # The system's reason follows libuci's text: here a file size limit
        # that the commit's write runs into.  A real libuci ignores the
        # failed write: the commit succeeds and leaves the file cut at the
        # limit, the lan section's head (the new mtu) and none of the
        # routes after it.
        case("a failed commit carries the system's reason",
             Run(["set", "net", "lan", "mtu", "1400", *commit], 1, "",
                 rf"^rova: commit net: I/O error: {re.escape(os.strerror(errno.EFBIG))}\n"
                 r"rova: changes to 'net' were not committed", file_limit=256),
             then_get("mtu", "1500\n"))
        if uci == "engine" else
        case("a failed commit carries the system's reason (a real libuci cuts the file)",
             Run(["set", "net", "lan", "mtu", "1400", *commit], file_limit=256),
             then_get("mtu", "1400\n"), Run(["count", "net", "route"], 0, "0\n")),

        # Values with DEL and C1 controls are stored, as libuci stores them,
        # and escaped wherever a message repeats them.
        case("a value with DEL and C1 bytes is kept and echoed escaped",
             Run(["set", "net", "lan", "note", "a\x7fb\u0085c", *commit]),
             Run(["get", "net", "lan", "note"], 0, "a\x7fb\u0085c\n".encode()),
             Run(["set", "net", "nope", "note", "a\x7fb\u0085c"], 1, "",
                 r"^rova: set net 'nope' note 'a\\x7fb\\xc2\\x85c': no such section\n$")),

        # A save directory that others may write (/tmp) is not trusted: the
        # message says why.
        case("an untrusted save directory is refused with its reason",
             Run(["-c", "{work}/config", "-p", "/tmp", "-C", "", "set", "net", "lan", "mtu",
                  "1400", *commit], 1, "",
                 r"^rova: commit net: I/O error \(save directory /tmp: writable by others\)\n"
                 r"rova: changes to 'net' were not committed", raw=True),
             then_get("mtu", "1500\n")),

        # Package names: anything but a path (no '/', no leading '.').
        case("a package name with punctuation is a name",
             Run(["set", "r+plus", "main", "a@b", "x"], 2, "", r"invalid option name"),
             Run(["set", "r+plus", "main", "key", "a@b", "--", "commit", "r+plus"]),
             Run(["get", "r+plus", "main", "key"], 0, "a@b\n"),
             files={"config/r+plus": "config system 'main'\n"}),

        # The override directory: a package file there is read and committed
        # in place of the one under -c; -C '' turns it off.
        case("-C DIR: its file is read and committed instead of -c's",
             Run(["-C", "{work}/run", "set", "net", "lan", "mtu", "9", *commit]),
             Run(["-C", "{work}/run", "get", "net", "lan", "mtu"], 0, "9\n"),
             Run(["get", "net", "lan", "mtu"], 0, "1500\n"),
             files={"run/net": "config iface 'lan'\n\toption mtu '1'\n"}),
        case("-C '' confines a run to -c DIR",
             Run(["-C", "{work}/run", "-C", "", "get", "net", "lan", "mtu"], 0, "1500\n"),
             files={"run/net": "config iface 'lan'\n\toption mtu '1'\n"}),
    ]


def pending(uci):
    """changes and revert: the way out of a package whose saved changes no
    longer apply."""
    stale = {"save/net": "net.gone.mtu='1'\nnet.lan.mtu='9'\n"}
    way_out = (r"; 'rova changes net' lists the pending changes, 'rova revert net' discards"
               r" them\n")
    return [
        case("changes: saved ones, then this run's, as libuci's own tool prints them",
             Run(["set", "net", "lan", "note", "it's", "--", "add-list", "net", "lan", "dns", "b",
                  "--", "del-list", "net", "lan", "dns", "192.0.2.1", "--",
                  "delete", "net", "lan", "mtu", "--", "changes", "net"], 3,
                 "net.gone.mtu='1'\nnet.lan.mtu='9'\nnet.lan.note='it'\\''s'\n"
                 "net.lan.dns+='b'\nnet.lan.dns-='192.0.2.1'\n-net.lan.mtu\n",
                 r"not committed"), files=stale),
        case("changes without a package: every package's, and what does not load",
             Run(["changes"], 1, "net.gone.mtu='1'\nnet.lan.mtu='9'\nsys.main.hostname='h'\n",
                 r"^rova: changes 'broken': Parse error \(.+\) at line 4, byte 0\n$"),
             files={**stale, "save/sys": "sys.main.hostname='h'\n"}),
        one("changes of a package without any", ["changes", "net"]),
        not_found("changes of a missing package", ["changes", "nopkg"],
                  r"^rova: changes 'nopkg': no such package\n$"),
        case("revert discards the saved changes and this run's",
             Run(["set", "net", "lan", "ifname", "eth9", "--", "revert", "net", "--",
                  "changes", "net", "--", "get", "net", "lan", "ifname"], 0, "eth0\n"),
             Run(["changes", "net"]),
             Run(["commit", "net", "--", "get", "net", "lan", "mtu"], 0, "1500\n"),
             files=stale),
        one("revert of a package without changes does nothing", ["revert", "net"]),
        not_found("revert of a missing package", ["revert", "nopkg"],
                  r"^rova: revert 'nopkg': no such package\n$"),
        # A saved change to a section that is gone: the engine refuses the
        # commit and the message says how to get out; a real libuci skips
        # the change and commits the rest.
        case("a commit refused for a saved change names the way out; after revert it succeeds",
             Run(["set", "net", "lan", "ifname", "eth9", "--", "commit", "net"], 1, "",
                 r"^rova: commit net: [^\n]+" + way_out +
                 r"rova: changes to 'net' were not committed"),
             Run(["changes", "net"], 0, "net.gone.mtu='1'\nnet.lan.mtu='9'\n"),
             Run(["revert", "net"]),
             Run(["set", "net", "lan", "ifname", "eth9", "--", "commit", "net"]),
             Run(["get", "net", "lan", "ifname", "--", "get", "net", "lan", "mtu"], 0,
                 "eth9\n1500\n"),
             files=stale)
        if uci == "engine" else
        case("a saved change to a section that is gone is skipped by a real libuci's commit",
             Run(["commit", "net", "--", "get", "net", "lan", "mtu"], 0, "9\n"), files=stale),
    ]


def sequences():
    return [
        one("-- runs commands in order on one context",
            ["get", "net", "lan", "ifname", "--", "get", "net", "wan", "--", "count", "net",
             "route"], out="eth0\niface\n2\n"),
        case("-- run stops at the first failure and keeps its exit code",
             Run(["get", "net", "lan", "ifname", "--", "get", "net", "lan", "nope", "--",
                  "set", "net", "lan", "mtu", "1", "--", "commit", "net"], 1, "eth0\n",
                 r"^rova: get net lan 'nope': no such option\n$"),
             Run(["get", "net", "lan", "mtu"], 0, "1500\n")),
        case("batch: quoting, comments and blank lines",
             Run(["-b"], stdin="# set three values, then commit\n"
                               "\n"
                               "set net lan a 'two words'\n"
                               "set net lan b \"tab\\there\" \n"
                               "set net lan c it\\'s' joined'\n"
                               "add-list net lan dns \\#hash\r\n"
                               "commit net\n"),
             Run(["get", "net", "lan", "a", "--", "get", "net", "lan", "b", "--",
                  "get", "net", "lan", "c", "--", "get-list", "net", "lan", "dns"], 0,
                 "two words\ntab\there\nit's joined\n192.0.2.1\n192.0.2.2\n#hash\n")),
        case("batch stops at the first failure",
             Run(["-b"], 1, "eth0\n", r"^rova: line 3: get net lan 'nope': no such option\n",
                 stdin="set net lan mtu 1\nget net lan ifname\nget net lan nope\ncommit net\n"),
             Run(["get", "net", "lan", "mtu"], 0, "1500\n")),
        case("batch with a usage error runs nothing",
             Run(["-b"], 2, "", r"^rova: line 3: batch: unterminated '",
                 stdin="get net lan ifname\nset net lan mtu 1\nset net lan a 'open\n"
                       "commit net\n"),
             Run(["get", "net", "lan", "mtu"], 0, "1500\n")),
        one("batch of nothing", ["-b"], stdin=""),
        one("-- ends the options", ["--", "get", "net", "lan", "ifname"], out="eth0\n"),
        one("-- ends the options before a command named like an option",
            ["--", "-b"], 2, "", r"^rova: '-b': unknown command\n"),
    ]


def bad_usage():
    return [
        usage("no command", [], r"no command"),
        usage("unknown command", ["fetch", "net", "lan"], r"unknown command"),
        usage("unknown option", ["-x", "get", "net", "lan"], r"^rova: unknown option '-x'\n"),
        usage("-C without a directory", ["-C"], r"-C needs a directory", raw=True),
        usage("-p with an empty directory", ["-p", "", "get", "net", "lan"],
              r"-p needs a directory", raw=True),
        usage("-c without a directory", ["-c"], r"-c needs a directory", raw=True),
        one("-c of a missing directory", ["-c", "{work}/nope", "get", "net", "lan"], 1,
            err=r"^rova: configuration directory '.*/nope': does not exist\n$", raw=True),
        one("-c of a file", ["-c", "{work}/config/net", "get", "net", "lan"], 1,
            err=r"^rova: configuration directory '.*/net': not a directory\n$", raw=True),
        # Without -c, libuci's default directory gets the same message.
        *([] if os.path.isdir("/etc/config") else [
            one("the default configuration directory missing",
                ["-C", "", "-p", "{work}/save", "get", "net", "lan"], 1,
                err=r"^rova: configuration directory '/etc/config': does not exist\n$",
                raw=True)]),
        usage("too few arguments", ["get", "net"], r"usage: get PACKAGE SECTION \[OPTION\]"),
        usage("too many arguments", ["get", "net", "lan", "ifname", "extra"],
              r"too many arguments"),
        usage("-0 given to a command other than get-list", ["get", "-0", "net", "lan", "dns"],
              r"^rova: get: -0 is an option of get-list only\n"),
        usage("an extended section reference outside get-path points to it",
              ["get", "net", "@route[0]", "target"],
              r"^rova: get net '@route\[0\]' target: invalid section name \(letters, digits and"
              r" '_' only; get-path takes @TYPE\[N\] and @\[N\]\)\n"),
        usage("commit with no package", ["commit"], r"usage: commit PACKAGE"),
        usage("trailing separator", ["get", "net", "lan", "--"], r"no command after"),
        usage("a later bad command runs nothing before it",
              ["get", "net", "lan", "ifname", "--", "get-int", "net", "lan", "mtu", "x"],
              r"not a decimal int"),
        *[usage(f"package name {name!r}", ["get", name, "lan", "ifname"],
                r"invalid package name")
          for name in ("", "../net", "/etc/net", "net/", ".net", "a b", "n\x1b")],
        usage("count with a path for a package", ["count", "./net", "iface"],
              r"invalid package name"),
        # Read, but never changed: a real libuci would lose the changes.
        *[usage(f"{args[0]} of package {args[1]!r}", args,
                r"package name whose changes libuci would lose")
          for args in (["set", "a.b", "s", "o", "v"], ["delete", "k=v", "s"],
                       ["add-list", "q'uote", "s", "l", "v"], ["commit", "+x"],
                       ["logged-commit", "s;emi"])],
        case("get of a package whose changes libuci would lose",
             Run(["get", "a.b", "s", "o"], 0, "v\n"),
             files={"config/a.b": "config t 's'\n\toption o 'v'\n"}),
        *[usage(f"get-path name {name!r}", ["get-path", "net", "lan", name],
                r"invalid option name") for name in ("ifname=x", "a.b")],
        *[usage(f"get-path package {name!r}", ["get-path", name, "lan", "x"],
                r"^rova: get-path '.*' lan x: '\.' and '=' are not allowed") for name in ("a.b", "a=b")],
        *[usage(f"get-path section {name!r}", ["get-path", "net", name, "x"],
                r"invalid section") for name in ("@iface", "@iface[x]", "@iface[0", "@a.b[0]", "a-b")],
        usage("get-path longer than 99 characters is refused, not cut",
              ["get-path", "net", "lan", "x" * 92], r"path longer than 99 characters"),
        one("get-path of exactly 99 characters is looked up",
            ["get-path", "net", "lan", "x" * 91], 1, "", r"no such option"),
        # Every name and value is checked before the first command runs.
        *[usage(f"{args[0]} refuses {what}", args, pattern)
          for what, args, pattern in [
              ("a section name with a dot", ["get", "net", "lan.address"],
               r"^rova: get net 'lan\.address': invalid section name"),
              ("an option name with a dash", ["get", "net", "lan", "bad-name"],
               r"^rova: get net lan 'bad-name': invalid option name"),
              ("a blank in a section name", ["delete", "net", "a b"],
               r"^rova: delete net 'a b': invalid section name"),
              ("an empty option name", ["set", "net", "lan", "", "1"], r"invalid option name"),
              ("a section type with a blank", ["count", "net", "a b"], r"invalid section type"),
              ("an empty section type", ["count", "net", ""], r"invalid section type"),
              ("a control character in a value", ["set", "net", "lan", "mtu", "a\x01b"],
               r"^rova: set net lan mtu 'a\\x01b': control characters"),
              ("a control character in a list value", ["add-list", "net", "lan", "dns", "\x02"],
               r"control characters"),
              ("an empty value, pointing to delete", ["set", "net", "lan", "mtu", ""],
               r"^rova: set net lan mtu '': empty value \(to remove the option, use delete\)\n"),
              ("a bad truth word as the default", ["get-bool", "sys", "flags", "yes", "maybe"],
               r"not a truth word"),
              ("a truth word in capitals as the default", ["get-bool", "sys", "flags", "yes", "YES"],
               r"not a truth word"),
          ]],
        case("a bad name in a later command runs nothing before it",
             Run(["set", "net", "lan", "mtu", "1", "--", "commit", "net", "--",
                  "get", "net", "lan", "a.b"], 2, "", r"invalid option name"),
             Run(["get", "net", "lan", "mtu"], 0, "1500\n")),
        # Control bytes in arguments reach the terminal escaped, C1 controls
        # in UTF-8 included; other UTF-8 text stays as it is.
        usage("control bytes in a message are escaped", ["get", "net", "\x1b[2J\u009b\n\u00e9", "x"],
              r"^rova: get net '\\x1b\[2J\\xc2\\x9b\\n\u00e9' x: invalid section name[^\x1b\x9b]*$"),
        # A byte from 0x80 to 0x9f that is not part of a UTF-8 character is a
        # C1 control to an 8-bit terminal, wherever it stands.
        usage("a stray C1 byte after a byte over 0x7f is escaped",
              ["get", "net", "\udce9\udc9b[2J", "x"],
              r"^rova: get net '\\xe9\\x9b\[2J' x: invalid section name"),
        usage("a quote in a message is escaped", ["get", "net", "it's", "x"],
              r"^rova: get net 'it\\'s' x: "),
        *[usage(f"{cmd} number {text!r}", [cmd, "net", "lan", "mtu", text], r"not a decimal")
          for cmd, text in [
              ("set-int", "12a"), ("set-int", " 12"), ("set-int", "12 "), ("set-int", "0x10"),
              ("set-int", ""), ("set-int", "-"), ("set-int", str(INT_MAX + 1)),
              ("set-int", str(INT_MIN - 1)), ("get-int", "abc"), ("get-int", "1.5"),
              ("set-llong", str(LLONG_MAX + 1)), ("set-llong", str(LLONG_MIN - 1)),
              ("get-long", str(LLONG_MAX + 1))]],
        usage("-b with commands on the command line", ["-b", "get", "net", "lan"],
              r"standard input only", stdin=""),
        *[usage(f"batch line {text!r}", ["-b"], pattern, stdin=text)
          for text, pattern in [
              ("get net lan \"open\n", r"line 1: batch: unterminated \""),
              ("get net lan a\\qb\n", r"unknown escape"),
              ("get net lan ifname\\\n", r"unknown escape"),
              ("get net lan ifname extra\n", r"line 1: get: too many arguments"),
              ("\n\nnope\n", r"line 3: 'nope': unknown command"),
              ("set net lan d ''\n", r"line 1: set net lan d '': empty value"),
              ("get net lan.x\n", r"line 1: get net 'lan\.x': invalid section name"),
              ("get net lan \0ifname\n", r"NUL byte"),
          ]],
    ]


def information():
    return [
        one("--version", ["--version"], out="rova 1.0.0\n", raw=True),
        one("a failed write of the output is an error", ["get", "net", "lan", "ifname"], 1,
            err=r"^rova: writing output: ", full=True),
        *[one(f"{flag} into a full device fails", [flag], 1, err=r"^rova: writing output: ",
              raw=True, full=True) for flag in ("--help", "--version")],
        case("--help goes to stdout", Run(["--help"], 0, re.compile(rb"^Usage: rova .*"
                                                                     rb"-C DIR.*get-bool PACKAGE SECTION OPTION"
                                                                     rb" DEFAULT.*Exit status:", re.S),
                                          raw=True)),
    ]


class Runner:
    def __init__(self, tool, fixture, emulator):
        self.tool, self.fixture, self.emulator = tool, fixture, emulator

    def run_case(self, runs, files):
        """Returns a list of problems (empty when the case passes)."""
        with tempfile.TemporaryDirectory(prefix="rova-tool-test-") as work:
            config, save = Path(work, "config"), Path(work, "save")
            shutil.copytree(self.fixture, config)
            for path, text in files.items():
                Path(work, path).parent.mkdir(parents=True, exist_ok=True)
                Path(work, path).write_text(text)
            for number, run in enumerate(runs, 1):
                args = [a.replace("{work}", work) for a in run.args]
                if not run.raw:
                    args = ["-c", str(config), "-p", str(save), "-C", ""] + args
                result = self.invoke(args, run)
                problems = self.compare(run, result)
                if problems:
                    return [f"run {number}: rova {' '.join(map(repr, args))}"] + problems
        return []

    def invoke(self, args, run):
        command = self.emulator + [self.tool] + args
        limit = None
        if run.file_limit is not None:
            def limit():
                # Ignored, SIGXFSZ leaves the failed write to report EFBIG.
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (run.file_limit, run.file_limit))
        if not run.full:
            return subprocess.run(command, input=run.stdin, capture_output=True, timeout=120,
                                  preexec_fn=limit)
        # Output into a full device: the failed write must be reported.
        with open("/dev/full", "wb") as full:
            result = subprocess.run(command, input=run.stdin, stdout=full,
                                    stderr=subprocess.PIPE, timeout=120)
        result.stdout = run.out
        return result

    @staticmethod
    def compare(run, result):
        problems = []
        if result.returncode != run.code:
            problems.append(f"exit code {result.returncode}, expected {run.code}")
        if isinstance(run.out, re.Pattern):
            if not run.out.search(result.stdout):
                problems.append(f"stdout {result.stdout!r} does not match {run.out.pattern!r}")
        elif result.stdout != run.out:
            problems.append(f"stdout {result.stdout!r}, expected {run.out!r}")
        err = result.stderr.decode(errors="replace")
        if run.err is None and err:
            problems.append(f"unexpected stderr {err!r}")
        elif run.err is not None and not re.search(run.err, err):
            problems.append(f"stderr {err!r} does not match {run.err!r}")
        if run.err_end is not None and not err.endswith(run.err_end):
            problems.append(f"stderr {err!r} does not end with {run.err_end!r}")
        return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--fixture", required=True)
    parser.add_argument("--long-bits", type=int, choices=(32, 64), required=True)
    parser.add_argument("--uci", choices=("engine", "reference"), default="engine",
                        help="the libuci the tool runs on: the project's engine, or a real "
                             "libuci, whose known faults the cases expect")
    parser.add_argument("emulator", nargs="*")
    options = parser.parse_args()

    runner = Runner(options.tool, options.fixture, options.emulator)
    cases = (reads(options.long_bits) + changes(options.uci) + pending(options.uci) + sequences()
             + bad_usage() + information())
    failed = 0
    for name, runs, files in cases:
        problems = runner.run_case(runs, files)
        if problems:
            failed += 1
            print(f"FAIL {name}\n    " + "\n    ".join(problems))
    print(f"{len(cases) - failed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
