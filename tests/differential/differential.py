#!/usr/bin/env python3
"""Differential test of the engine against a real libuci.

    differential.py --driver DRIVER --engine LIBDIR --reference LIBDIR
                    [--cases N] [--seed S|random] [--only N] [--keep DIR]
                    [--engine-wrap COMMAND]

Random config files, saved delta lines and change sequences run through one
driver program (driver.c) on each library, chosen through the loader path.
Where the two disagree, the case is run once more on the reference in its
sound form: each fault of the reference that the case holds (the numbered
items of the libuci behaviour reference, section 13) is replaced by what
the reference reads soundly, an input that means what the engine reads in
the original; changes the engine must refuse are left out, their result
given.  The engine's output must then equal the reference's on the sound
form, error positions mapped back to the original text: that disagreement
is the named faults' sound behaviour.  Any other disagreement fails.

Prints the number of cases, agreements, and disagreements per set of
faults whose sound form the case holds (the faults that may explain it),
and the first failures with their inputs and both outputs.  Exit status 1
on a failure, 77 when the reference library is absent (named in the
message).
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile

PKG = "dtpkg"  # not a package anything else keeps in a save directory

# ---- encoding of the driver's script and output ---------------------------


def enc(text):
    if isinstance(text, str):
        text = text.encode("latin-1")
    out = []
    for b in text:
        if b <= 32 or b > 126 or b == 37:
            out.append("%%%02X" % b)
        else:
            out.append(chr(b))
    return "".join(out)


def dec(text):
    return re.sub(r"%([0-9A-F]{2})", lambda m: chr(int(m.group(1), 16)), text)


# ---- config files: pieces in two forms --------------------------------------
#
# A file is built as a list of pieces, each with the text the engine reads
# (the case) and the text of the sound form for the reference.  Kinds: "text"
# (inside a logical line), "cont" (a backslash continuation: in the buffer
# the backslash stays and the line end goes), "eol" (ends a logical line).


class Piece:
    def __init__(self, case, sound=None, kind="text", sound_kind=None, slot_open=False):
        self.case = case
        self.sound = case if sound is None else sound
        self.kind = kind
        self.sound_kind = sound_kind or kind
        self.slot_open = slot_open  # a ';' where an optional argument can stand


class Statement:
    """Where a statement starts and where its keyword is, as piece indexes."""

    def __init__(self, start, word, alone, keyword, section_open):
        self.start = start
        self.word = word
        self.alone = alone  # the keyword ends the physical line
        self.keyword = keyword
        self.section_open = section_open


NAMES = ["lan", "wan", "a", "b1", "x_y", "dns", "proto", "s", "t"]
BAD_NAMES = ["a-b", "a.b", "", "b c", "x/y"]
TYPES = ["iface", "rule", "t", "zone"]
ODD_TYPES = ["it's", "a#b", "q\"t", "s;t", "b\\s"]
VALUES = ["1", "static", "a b", "x;y", "it's", "q\"u", "#h", "", "m\nl", "t\tab", "b\\s", "é"]
PLAIN = re.compile(r"^[A-Za-z0-9_.\-/:@\[\]!$%&()*+,<=>?^`{|}~\x80-\xff]+$")


class FileBuilder:
    def __init__(self, rng, strict):
        self.rng = rng
        self.strict = strict
        self.pieces = []
        self.statements = []
        self.shapes = set()
        self.section_open = False
        self.sections = []  # (name or None, type)
        self.options = set()
        self.line_cont = False  # the logical line so far has a continuation
        self.open_for_sure = False  # a section is open, whatever failed

    def add(self, *args, **kw):
        self.pieces.append(Piece(*args, **kw))
        if self.pieces[-1].kind == "cont":
            self.line_cont = True

    def blanks(self):
        return self.rng.choice([" ", " ", "\t", "  ", " \t"])

    def separator(self):
        """Between two arguments: blanks, or a continuation onto a line
        starting with a blank, glued to the argument before."""
        if self.rng.random() < 0.08:
            self.add("\\" + self.rng.choice(["\n", "\r\n"]), kind="cont")
        self.add(self.blanks())

    def argument(self, text):
        """Renders TEXT as one argument; True when it is a bare word from
        which nothing was removed (a ';' glued to it is U9's shape)."""
        rng = self.rng
        forms = ["single", "double"]
        if text and PLAIN.match(text):
            forms += ["plain"] * 4
        if text and "\n" not in text and "\r" not in text:
            forms.append("escaped")
        if text and "'" not in text:
            forms.append("mixed")
        form = rng.choice(forms)
        if form == "single" and "'" in text:
            form = "double"
        if form == "plain":
            if len(text) > 1 and rng.random() < 0.1:
                cut = rng.randrange(1, len(text))
                self.add(text[:cut])
                self.add("\\\n", kind="cont")
                self.add(text[cut:])
                return False
            self.add(text)
            return True
        if form == "single":
            self.add("'" + text + "'")
        elif form == "double":
            self.add('"' + re.sub(r'(["\\])', r"\\\1", text) + '"')
        elif form == "escaped":
            self.add("".join("\\" + c if not c.isalnum() else c for c in text))
        else:
            cut = rng.randrange(0, len(text) + 1)
            head = text[:cut]
            self.add("'" + head + "'")
            tail = text[cut:]
            if tail:
                self.add('"' + re.sub(r'(["\\])', r"\\\1", tail) + '"')
        return False

    def pick(self, pool, bad=0.05):
        if self.rng.random() < bad:
            return self.rng.choice(BAD_NAMES)
        return self.rng.choice(pool)

    def statement(self, start):
        """One statement, beginning at piece START; returns (its args were
        all given, it runs for sure, the last argument was a bare word, the
        keyword is alone)."""
        rng = self.rng
        roll = rng.random()
        if roll < 0.3:
            kw = rng.choice(["config", "c"])
            typ = rng.choice(ODD_TYPES) if rng.random() < 0.04 else self.pick(TYPES)
            name = self.pick(NAMES, 0.08) if rng.random() < 0.7 else None
            args = [typ] + ([name] if name is not None else [])
            full = 2
        elif roll < 0.75:
            kw = rng.choice(["option", "o", "list", "l"])
            args = [self.pick(NAMES)]
            if rng.random() < 0.9:
                args.append(rng.choice(VALUES))
            full = 2
        elif roll < 0.8:
            kw = rng.choice(["package", "p"])
            args = [PKG] if rng.random() < 0.8 else [self.pick(NAMES, 0.3)]
            full = 1
        else:
            kw = rng.choice(["bogus", "Config", "options", "''", "x'y'"])
            args = [self.pick(NAMES)] if rng.random() < 0.5 else []
            full = 99
        word = len(self.pieces)
        self.add(kw)
        alone = not args and rng.random() < 0.6
        st = Statement(start, word, alone, kw, self.section_open)
        self.statements.append(st)
        if kw in ("config", "c"):
            self.section_open = True
        if alone:
            return False, False, False, True
        plain = False
        self.add(self.blanks())
        for i, a in enumerate(args):
            if i:
                self.separator()
            plain = self.argument(a)
        if kw in ("config", "c") and len(args) == 2 and args[1]:
            self.sections.append((args[1], args[0]))
        elif kw in ("option", "o", "list", "l"):
            self.options.add(args[0])
        # Runs for sure: valid, first on a logical line without continuations
        # (after an error the rest of a line is not read, and lines it would
        # have joined are read as lines of their own).
        if kw in ("config", "c"):
            valid = valid_type(args[0]) and (len(args) < 2 or args[1] == "" or VALID_NAME.match(args[1]))
        elif kw in ("option", "o", "list", "l"):
            valid = self.open_for_sure and bool(VALID_NAME.match(args[0]))
        else:
            valid = kw in ("package", "p") and bool(re.match(r"^[A-Za-z0-9_-]+$", args[0]))
        sure = valid and start == self.line_start and not self.line_cont
        if sure and kw in ("config", "c"):
            self.open_for_sure = True
        return len(args) >= full, sure, plain, False

    def line(self, last):
        """One logical line of statements."""
        rng = self.rng
        count = rng.choice([1, 1, 1, 2, 3])
        start = self.line_start = len(self.pieces)
        self.line_cont = False
        if rng.random() < 0.05:
            # ';' at the start of a line: empty statements (U9).
            for _ in range(rng.randint(1, 2)):
                self.add(";", " ")
                start = len(self.pieces)
                if rng.random() < 0.5:
                    self.add(self.blanks())
            self.shapes.add("U9")
        for n in range(count):
            full, sure, plain, alone = self.statement(start)
            if alone:
                break
            more = n + 1 < count
            if full and sure and rng.random() < 0.12:
                # An extra argument: '' ends the statement (U37); anything
                # else is too many, or skipped when not strict (U30).
                if rng.random() < 0.6:
                    self.add(self.blanks())
                    self.add(rng.choice(["''", '""']), kind="empty_extra")
                    self.add(self.blanks() if more or rng.random() < 0.5 else "")
                    start = len(self.pieces)
                    continue
                self.add(self.blanks())
                self.add(self.pick(NAMES), kind="extra")
                plain = True
            if more:
                if plain and rng.random() < 0.3:
                    self.add(";", " ;", kind="semicolon", slot_open=not full)
                    self.shapes.add("U9")
                else:
                    self.add(self.blanks())
                    self.add(";", kind="semicolon", slot_open=not full)
                if rng.random() < 0.1:
                    self.add(self.blanks())
                    self.add(";", kind="semicolon", slot_open=not full)
                    self.shapes.add("U9")
                start = len(self.pieces)
                if rng.random() < 0.7:
                    self.add(self.blanks())
                else:
                    # ';' glued to the next word: the reference reads them
                    # as one argument.
                    self.add("", " ")
                    self.shapes.add("U9")
        roll = 1 if alone else rng.random()
        if roll < 0.06:
            self.add(self.blanks())
            self.add(";", kind="semicolon", slot_open=not full)
            if rng.random() < 0.5:
                self.add(self.blanks())
        elif roll < 0.1:
            self.add(self.blanks())
            self.add("# note ; 'x")
        elif roll < 0.13:
            self.add(self.blanks())
        if last and rng.random() < 0.3:
            self.add("", kind="eol")
        else:
            self.add(rng.choice(["\n", "\n", "\n", "\r\n"]), kind="eol")

    def build(self):
        for i in range(self.rng.randint(1, 7)):
            if self.rng.random() < 0.1:
                self.add("\n", kind="eol")
            self.line(last=False)
        if self.rng.random() < 0.5:
            self.line(last=True)
        self.make_sound()
        return self

    def make_sound(self):
        """The sound form of the reference's faults: a ';' at the start of a
        statement or followed by blanks alone, and an empty first extra
        argument followed by blanks alone or a ';', become blanks; extra
        arguments that a non-strict load skips become blanks (U30)."""
        pieces = self.pieces
        # Logical lines of the case.
        lines, current = [], []
        for i, p in enumerate(pieces):
            current.append(i)
            if p.kind == "eol":
                lines.append(current)
                current = []
        if current:
            lines.append(current)
        for idx in lines:
            self.sound_line(idx)

    def sound_line(self, idx):
        pieces = self.pieces
        texts = [pieces[i] for i in idx]

        def blank(p):
            return p.kind == "text" and p.case.strip(" \t") == ""

        def rest_is_end(k):
            """Only blanks (and a CR) up to the line end after position K."""
            for p in texts[k + 1:]:
                if p.kind == "eol":
                    return True
                if not blank(p):
                    return False
            return True

        def next_is_semicolon(k):
            for p in texts[k + 1:]:
                if p.kind == "semicolon":
                    return True
                if not blank(p):
                    return False
            return False

        # ';' runs: only the last of a run stays, and none at the start of a
        # line or before the line end.
        seen_statement = False
        for k, p in enumerate(texts):
            if p.kind == "semicolon":
                if not seen_statement or next_is_semicolon(k) or rest_is_end(k):
                    p.sound = " " * len(p.case) if p.sound == p.case else " " * len(p.sound)
                    self.shapes.add("U9")
                elif p.slot_open:
                    # In the place of an optional argument the reference
                    # takes ';' as that argument, not as the statement's end.
                    glued = not (k and blank(texts[k - 1]))
                    p.sound = (" '' " if glued else "'' ") + p.sound.lstrip(" ")
                    self.shapes.add("U9")
            elif p.kind == "text" and not blank(p):
                seen_statement = True
            elif p.kind == "empty_extra":
                if rest_is_end(k) or next_is_semicolon(k):
                    p.sound = "  "
                    self.shapes.add("U37")
                    # What ended it, when a ';': a statement follows.
            elif p.kind == "extra":
                if not self.strict:
                    # Skipped to the end of the statement.
                    j = k
                    while j < len(texts) and texts[j].kind not in ("semicolon", "eol"):
                        if texts[j].kind == "text" or texts[j].kind == "extra":
                            texts[j].sound = " " * len(texts[j].case.encode("latin-1"))
                        j += 1
                    self.shapes.add("U30")
        # A continuation onto a blank line ends an empty argument with
        # nothing after it.
        for k, p in enumerate(texts):
            if p.kind == "cont" and k > 0 and blank(texts[k - 1]) and rest_is_end(k):
                p.sound = " " + ("\r\n" if p.case.endswith("\r\n") else "\n")
                p.sound_kind = "eol"
                self.shapes.add("U37")

    def text(self, sound):
        return "".join(p.sound if sound else p.case for p in self.pieces).encode("latin-1")

    # Buffer offsets per form: (logical line index, offset) at each piece.
    def offsets(self, sound):
        res = []
        line = 0
        off = 0
        lfs = 0
        for p in self.pieces:
            text = p.sound if sound else p.case
            kind = p.sound_kind if sound else p.kind
            res.append((line, off, lfs))
            b = len(text.encode("latin-1"))
            if kind == "cont":
                off += 1
            else:
                off += b
            lfs += text.count("\n")
            if kind == "eol":
                line += 1
                off = 0
        return res


def keyword_report(fb, offs, st, sound):
    """Where a keyword error of ST is reported: the word on a logical
    line's first statement, else the statement's start (just past what
    ended the statement before)."""
    line, start, _ = offs[st.start]
    first = start == 0
    if sound:
        # The sound form has blanks where the case has ';' at the start.
        i = st.word - 1
        first = True
        while i >= 0 and offs[i][0] == line:
            if fb.pieces[i].sound.strip(" \t"):
                first = False
                break
            i -= 1
    return offs[st.word][1] if first else start


def map_error(fb, line, byte, ends_without_lf):
    """Candidates (line, byte) in the case for an error the reference
    reports at LINE, BYTE on the sound form."""
    so = fb.offsets(True)
    co = fb.offsets(False)
    pieces = fb.pieces
    out = set()
    # The logical lines of the sound form that the error can be on: the one
    # whose line ends were read up to LINE, and the last one (U23: a last
    # line without LF is not counted).
    sound_lines = {}
    for i, (ln, off, lfs) in enumerate(so):
        sound_lines.setdefault(ln, []).append(i)
    candidates = []
    for ln, idx in sound_lines.items():
        first_lfs = so[idx[0]][2]
        p_last = pieces[idx[-1]]
        last_lfs = so[idx[-1]][2] + (p_last.sound.count("\n"))
        if first_lfs < line <= last_lfs or (first_lfs == line and last_lfs == line):
            candidates.append((ln, line))
    if ends_without_lf and sound_lines:
        candidates.append((max(sound_lines), line + 1))
    for ln, eline in candidates:
        idx = sound_lines[ln]
        for i in idx:
            p = pieces[i]
            s_start = so[i][1]
            s_len = len(p.sound.encode("latin-1")) if p.sound_kind != "cont" else 1
            c_start = co[i][1]
            c_len = len(p.case.encode("latin-1")) if p.kind != "cont" else 1
            if s_start <= byte < s_start + s_len or (s_len == 0 and byte == s_start):
                out.add((eline, c_start + max(0, byte - s_start - (s_len - c_len))))
            if byte == s_start:
                out.add((eline, c_start))
        last = idx[-1]
        p = pieces[last]
        end_s = so[last][1] + (len(p.sound.encode("latin-1")) if p.sound_kind != "cont" else 1)
        end_c = co[last][1] + (len(p.case.encode("latin-1")) if p.kind != "cont" else 1)
        if byte >= end_s:
            out.add((eline, end_c + byte - end_s))
        for st in fb.statements:
            if so[st.start][0] == ln and keyword_report(fb, so, st, True) == byte:
                out.add((eline, keyword_report(fb, co, st, False)))
    return out


# ---- saved delta lines and changes -------------------------------------------


def delta_lines(rng, fb):
    """Lines of a delta file as a save would write them: to sections and
    options of the file, or gone ones."""
    # Lines that do not parse back are not written by a save; a revert
    # keeps them where the engine drops them (U18): not made here.
    secs = [n for n, _ in fb.sections if VALID_NAME.match(n)] + ["gone"]
    opts = [o for o in sorted(fb.options) if VALID_NAME.match(o)] + ["nope"]
    out = []
    for _ in range(rng.choice([0, 0, 1, 2, 3])):
        s = rng.choice(secs)
        o = rng.choice(opts)
        v = rng.choice(["1", "x y", "it'\\''s"])
        out.append(
            rng.choice(
                [
                    "-%s.%s" % (PKG, s),
                    "-%s.%s.%s" % (PKG, s, o),
                    "%s.%s.%s='%s'" % (PKG, s, o, v),
                    "%s.%s='%s'" % (PKG, s, rng.choice(TYPES)),
                    "|%s.%s.%s='%s'" % (PKG, s, o, v),
                    "~%s.%s.%s='%s'" % (PKG, s, o, v),
                    # A new name each time: a rename onto a sibling's name
                    # is refused (U19), not made here.
                    "@%s.%s.%s='renamed%d'" % (PKG, s, o, len(out)),
                    "^%s.%s='%d'" % (PKG, s, rng.randint(0, 3)),
                ]
            )
        )
    return "".join(l + "\n" for l in out)


def change_ops(rng, fb, count):
    secs = [n for n, _ in fb.sections] + ["gone", "@iface[0]", "@t[-1]", "@[1]", "@rule[7]"]
    opts = sorted(fb.options) + ["nope", "fresh"]
    ops = []
    for _ in range(count):
        s = rng.choice(secs)
        o = rng.choice(opts)
        v = rng.choice(VALUES + ["0", "1", "abc"])
        kind = rng.random()
        if kind < 0.18:
            ops.append(("set", "%s.%s.%s=%s" % (PKG, s, o, v)))
        elif kind < 0.24:
            ops.append(("set", "%s.%s=%s" % (PKG, s, rng.choice(TYPES + ["", "a b"]))))
        elif kind < 0.34:
            ops.append(("add_list", "%s.%s.%s=%s" % (PKG, s, o, v)))
        elif kind < 0.4:
            ops.append(("del_list", "%s.%s.%s=%s" % (PKG, s, o, v)))
        elif kind < 0.5:
            path = rng.choice(["%s.%s.%s" % (PKG, s, o), "%s.%s" % (PKG, s), "%s.%s.%s=%s" % (PKG, s, o, v)])
            ops.append(("delete", path))
        elif kind < 0.57:
            path = rng.choice(["%s.%s.%s" % (PKG, s, o), "%s.%s" % (PKG, s)])
            ops.append(("rename", path + "=" + rng.choice(NAMES + ["fresh", "bad-name", ""])))
        elif kind < 0.63:
            ops.append(("add_section", PKG, rng.choice(TYPES + ["a b"])))
        elif kind < 0.67:
            ops.append(("reorder", PKG, rng.choice([n for n, _ in fb.sections] or ["lan"]), str(rng.randint(-1, 4))))
        elif kind < 0.77:
            ops.append(("get", "%s.%s.%s" % (PKG, s, o)))
        elif kind < 0.83:
            ops.append(("save", PKG))
        elif kind < 0.88:
            ops.append(("commit", PKG, "0"))
        elif kind < 0.93:
            ops.append(("revert", rng.choice(["%s" % PKG, "%s.%s" % (PKG, s), "%s.%s.%s" % (PKG, s, o)])))
        elif kind < 0.96:
            ops.append(("unload", PKG))
            ops.append(("load", PKG))
        else:
            ops.append(("export", PKG))
    return ops


# ---- the reference's faults in changes -----------------------------------------

VALID_NAME = re.compile(r"^[A-Za-z0-9_]+$")


def valid_type(t):
    return t != "" and all(33 <= ord(c) <= 126 for c in t)


def parse_dump(line):
    """Sections of a dump line: [(name, anonymous, type, {option: value})]."""
    out = []
    for part in line.split(" | ")[1:]:
        fields = part.split(" ; ")
        name, anon, typ = fields[0].split(" ")[:3]
        opts = {}
        for f in fields[1:]:
            words = f.split(" ")
            opts[dec(words[0])] = (words[1], [dec(w) for w in words[2:]])
        out.append((dec(name), anon == "anon", dec(typ), opts))
    return out


def resolve(sections, sec):
    """The section a lookup's section part names, or None."""
    m = re.match(r"^@([^\[]*)\[(-?\d+)\]$", sec)
    if not m:
        for s in sections:
            if s[0] == sec:
                return s
        return None
    typ, n = m.group(1), int(m.group(2))
    match = [s for s in sections if not typ or s[2] == typ]
    if n < 0:
        n += len(match)
    return match[n] if 0 <= n < len(match) else None


def refused(op, sections):
    """What the engine gives instead of the reference for a change the
    reference takes though it is unsound: (item, expected output line), or
    None.  SECTIONS: the package as it is before the change."""
    cmd = op[0]
    if cmd == "add_section":
        if not valid_type(op[2]):
            return "U2", "add_section 2 -"
        return None
    if cmd not in ("set", "add_list", "rename", "delete"):
        return None
    path, _, value = op[1].partition("=")
    has_value = "=" in op[1]
    parts = path.split(".")
    # Only changes whose lookup succeeds.
    if len(parts) not in (2, 3) or (len(parts) == 3 and not VALID_NAME.match(parts[2])):
        return None
    sec = resolve(sections, parts[1])
    extended = parts[1].startswith("@")
    if cmd == "set" and len(parts) == 2 and extended and sec is None and has_value and value != "":
        return "U2", "set 0 2 err=2"  # a section called like the lookup
    if cmd == "add_list" and len(parts) == 2 and sec is not None and has_value:
        return "U4", "add_list 0 2 err=2"
    if cmd == "delete" and len(parts) == 3 and sec is not None and has_value and value != "":
        opt = sec[3].get(parts[2])
        if opt and opt[0] == "list" and not re.match(r"^\s*[-+]?\d", value):
            return "U5", "delete 0 2 err=2"
    if cmd == "rename" and sec is not None and has_value:
        if len(parts) == 3 and parts[2] not in sec[3]:
            return None
        if not VALID_NAME.match(value):
            return "U19", "rename 0 2 err=2"
        siblings = [s[0] for s in sections] if len(parts) == 2 else list(sec[3])
        own = parts[2] if len(parts) == 3 else sec[0]
        if value in siblings and value != own:
            return "U19", "rename 0 6 err=6"
    return None


# ---- running ------------------------------------------------------------------


class HandFile(FileBuilder):
    """A hand-picked file: its text, and the sound form as blanks where the
    text has a fault's shape (the same length, so positions stay)."""

    def __init__(self, text, sound, shapes):
        super().__init__(None, True)
        sound = sound or text
        assert len(sound) == len(text)
        start = 0
        for m in re.finditer("\n", text):
            self.add(text[start : m.start()], sound[start : m.start()])
            self.add("\n", kind="eol")
            start = m.end()
        if start < len(text):
            self.add(text[start:], sound[start:])
            self.add("", kind="eol")
        self.shapes = set(shapes)


# Hand-picked cases: what each shows, the file, its sound form (None when
# the reference reads it soundly), its fault shapes, saved lines, changes.
HAND_PICKED = [
    ("an empty extra argument before a statement", "config t s '' option c d\n", None, (), "", []),
    ("an empty extra argument after an option", "config t s\n\toption a b '' option c d\n", None, (), "", []),
    ("a continuation onto a line starting with a blank", "config t s \\\n\toption c d\n", None, (), "", []),
    ("an empty extra argument before blanks alone", "config t s\n\toption a b '' \n",
     "config t s\n\toption a b    \n", ("U37",), "", []),
    ("a bad keyword after ';' and blanks", "config t 's' ;  bogus\n", None, (), "", []),
    ("';' at the start of statements", ";config t s\nconfig u v ; ; option a b\n",
     " config t s\nconfig u v   ; option a b\n", ("U9",), "", []),
    ("';' before the line end", "config t s\n\toption a b;\n\toption c d ;  \n",
     "config t s\n\toption a b;\n\toption c d    \n", ("U9",), "", []),
    ("saved removals of what is gone", "# kept as it is\nconfig t s\n", None, (),
     "-dtpkg.gone\n-dtpkg.s.nope\n", [("commit", PKG, "0")]),
    ("a removal saved for a section renamed since", "config t s\n\toption a b\n", None, (), "",
     [("delete", "dtpkg.s.a"), ("save", PKG), ("rename", "dtpkg.s=r"), ("revert", "dtpkg.r"), ("commit", PKG, "0")]),
]


class Case:
    def __init__(self, n, rng, hand=None):
        self.n = n
        if hand:
            self.what, text, sound, shapes, self.delta, self.ops = hand
            self.strict = True
            self.fb = HandFile(text, sound, shapes)
        else:
            self.what = None
            self.strict = rng.random() < 0.8
            self.fb = FileBuilder(rng, self.strict).build()
            self.delta = delta_lines(rng, self.fb) if rng.random() < 0.4 else ""
            self.ops = change_ops(rng, self.fb, rng.randint(0, 12))
        self.dropped = {}  # op index -> (item, expected line)
        # (output index, item, {index: fix of the expected line}, indexes
        # checked after it): compared up to the index.
        self.stop = None
        self.discard = set()
        self.items = set()


def script(case, root, tag, sound):
    d = os.path.join(root, "%s-%d-%s" % (tag, case.n, "s" if sound else "c"))
    os.makedirs(d + "/c")
    os.makedirs(d + "/s")
    with open(d + "/c/" + PKG, "wb") as f:
        f.write(case.fb.text(sound))
    if case.delta:
        with open(d + "/s/" + PKG, "w", encoding="latin-1") as f:
            f.write(case.delta)
    lines = ["case " + enc(d)]
    if not case.strict:
        lines.append("flags 8")
    # The file alone (imported: no delta lines), then loaded by name.
    lines += ["import %s %s" % (PKG, enc(d + "/c/" + PKG)), "dump " + PKG, "unload " + PKG]
    lines += ["load " + PKG, "dump " + PKG]
    positions = []
    discard = set()  # output lines of the sound form's own commands
    for i, op in enumerate(case.ops):
        if op[0] == "commit":
            lines.append("files " + PKG)
        positions.append(len(lines) - 1)
        if sound and i in case.dropped:
            lines.append("get " + PKG)  # a line of output in its place
        else:
            lines.append(" ".join(enc(a) for a in op))
        if sound and op[0] == "commit" and i not in case.dropped:
            # U27: after a commit the package is what a fresh load gives.
            lines += ["unload " + PKG, "load " + PKG]
            discard.update((len(lines) - 3, len(lines) - 2))
        lines.append("dump " + PKG)
        if op[0] in ("save", "commit", "revert"):
            lines.append("files " + PKG)
    if not case.ops or case.ops[-1][0] not in ("commit",):
        lines.append("files " + PKG)
    if sound:
        case.discard = discard
    else:
        case.op_pos = positions
    return "\n".join(lines) + "\n"


def run_driver(driver, libdir, scripts, keep=None, wrap=None):
    if keep:
        with open(keep, "w", encoding="latin-1") as f:
            f.write("".join(scripts))
    env = dict(os.environ)
    env["LD_LIBRARY_PATH"] = libdir
    command = (wrap.split() if wrap else []) + [driver]
    out = subprocess.run(command, input="".join(scripts).encode(), stdout=subprocess.PIPE, env=env, timeout=3600)
    if out.returncode != 0:
        raise RuntimeError("the driver on %s exited with status %d" % (libdir, out.returncode))
    text = out.stdout.decode("latin-1")
    cases = text.split("case\n")[1:]
    return [c.splitlines() for c in cases]


def expected_lines(case, sound_out):
    """The engine's expected output from the reference's on the sound form:
    error positions mapped, refused changes given, names quoted (U10).
    Returns a list of sets of acceptable lines."""
    exp = []
    for k, line in enumerate(sound_out):
        acc = {line}
        m = re.match(r"^load 5 Parse%20error%20\((.*)\)%20at%20line%20(\d+),%20byte%20(\d+)$", line)
        if m:
            reason, ln, byte = dec(m.group(1)), int(m.group(2)), int(m.group(3))
            ends = not case.fb.text(False).endswith(b"\n")
            if ends:
                case.items.add("U23")  # the last line, without LF, is counted
            reasons = {reason}
            if reason == "invalid command" and alone_reasons(case, byte):
                reasons |= alone_reasons(case, byte)
                case.items.add("U32")
            positions = map_error(case.fb, ln, byte, ends)
            if reason.startswith("section of different type"):
                # Reported at the statement's end.
                positions |= {(l, b) for l, _ in positions for b in statement_ends(case.fb)}
            for r in reasons:
                for eline, ebyte in positions:
                    acc.add("load 5 " + enc("Parse error (%s) at line %d, byte %d" % (r, eline, ebyte)))
        if line.startswith("files "):
            sound_text = enc(case.fb.text(True))
            words = line.split(" ")
            if len(words) > 1 and words[1] == sound_text:
                words[1] = enc(case.fb.text(False))
                acc = {" ".join(words)}
        quoted = {quote_types(a) for a in acc}
        if quoted - acc:
            case.items.add("U10")
        exp.append(acc | quoted)
    return exp


def statement_ends(fb):
    """Where the engine ends a statement that the sound form ends
    elsewhere: just past a ';', or past an empty first extra argument and
    what ended it, that the sound form has as blanks."""
    co = fb.offsets(False)
    ends = set()
    for i, p in enumerate(fb.pieces):
        if p.sound != p.case and p.kind == "semicolon":
            ends.add(co[i][1] + 1)
        elif p.sound != p.case and p.kind == "empty_extra":
            ends.add(co[i][1] + len(p.case) + 1)
    return ends


def alone_reasons(case, byte):
    """U32: a keyword alone on its line is named, not an invalid command."""
    so = case.fb.offsets(True)
    out = set()
    for st in case.fb.statements:
        if not st.alone or keyword_report(case.fb, so, st, True) != byte:
            continue
        kw = st.keyword
        if kw in ("config", "c"):
            out.add("config without name")
        elif kw in ("package", "p"):
            out.add("package without name")
        elif kw in ("option", "o", "list", "l"):
            out.add("option without name" if st.section_open else "option/list command found before the first section")
    return out


def quote_types(line):
    """U10: export and commit quote a type holding ' \" \\ # or ;."""

    def fix(text):
        def one(m):
            typ = m.group(1).replace("'\\''", "'")
            if any(c in typ for c in "'\"\\#;"):
                return "config '" + typ.replace("'", "'\\''") + "'"
            return m.group(0)

        return re.sub(r"(?m)^config ([^ \n]+)", one, text)

    words = line.split(" ")
    if words[0] == "export" and len(words) == 3:
        return " ".join(words[:2] + [enc(fix(dec(words[2])))])
    if words[0] == "files":
        return " ".join([words[0]] + [enc(fix(dec(w))) if w not in ("-", ".") else w for w in words[1:]])
    return line


def compare(case, eng, exp):
    if eng is None or len(eng) != len(exp):
        return False
    return all(e in a for e, a in zip(eng, exp))


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--driver", required=True)
    ap.add_argument("--engine", required=True)
    ap.add_argument("--reference", required=True)
    ap.add_argument("--cases", type=int, default=300)
    ap.add_argument("--seed", default="1")
    ap.add_argument("--keep", help="keep the case directories and scripts in DIR")
    ap.add_argument("--engine-wrap", help="a command that runs the driver on the engine (valgrind)")
    ap.add_argument("--only", type=int, help="run only case N of the seed's cases")
    args = ap.parse_args()
    ref_lib = os.path.join(args.reference, "libuci.so")
    if not os.path.exists(ref_lib):
        print("skipped: differential test: no reference libuci at %s" % ref_lib)
        return 77
    for d in ("/tmp/.uci",):
        if os.path.exists(os.path.join(d, PKG)):
            print("%s/%s exists: the reference reads its default save directory too" % (d, PKG))
            return 1
    seed = random.randrange(1 << 30) if args.seed == "random" else int(args.seed)
    rng = random.Random(seed)
    cases = [Case(n, rng) for n in range(args.cases)]
    if args.only is not None:
        cases = cases[args.only : args.only + 1]
    else:
        cases += [Case(args.cases + i, None, hand) for i, hand in enumerate(HAND_PICKED)]
    root = args.keep or tempfile.mkdtemp(prefix="uci-differential-")
    os.makedirs(root, exist_ok=True)
    try:
        return run_all(args, seed, cases, root)
    except RuntimeError as e:
        print("FAILURE: %s" % e)
        return 1
    finally:
        if not args.keep:
            shutil.rmtree(root, ignore_errors=True)


def run_all(args, seed, cases, root):
    keep = (lambda name: os.path.join(root, name)) if args.keep else (lambda name: None)
    eng = run_driver(
        args.driver, args.engine, [script(c, root, "eng", False) for c in cases], keep("eng.script"), args.engine_wrap
    )
    ref = run_driver(args.driver, args.reference, [script(c, root, "ref", False) for c in cases], keep("ref.script"))
    agree = 0
    pending = []
    for c, e, r in zip(cases, eng, ref):
        if e == r:
            agree += 1
        else:
            pending.append((c, e))
    # The sound form, with the refused changes found so far left out; each
    # round can find more, since a left-out change changes what follows.
    by_items = {}
    failures = []
    for round_ in range(40):
        if not pending:
            break
        sound = run_driver(
            args.driver,
            args.reference,
            [script(c, root, "snd%d" % round_, True) for c, _ in pending],
            keep("snd%d.script" % round_),
        )
        again = []
        for (c, e), s in zip(pending, sound):
            s = [l for k, l in enumerate(s) if k not in c.discard]
            c.stop = None
            found = find_refused(c, e, s)
            if found:
                again.append((c, e))
                continue
            exp = expected_lines(c, s)
            for i, (item, line) in c.dropped.items():
                pos = op_output_index(c, i)
                if pos < len(exp):
                    exp[pos] = {line}
            items = set(c.fb.shapes) | {it for it, _ in c.dropped.values()} | c.items
            if any(op[0] == "commit" and i not in c.dropped for i, op in enumerate(c.ops)):
                items.add("U27")  # reloaded after each commit
            compared = e
            if c.stop:
                # Compared up to the stop, with the engine's sound results
                # there, and the lines checked after it.
                stop, item, fixes, after = c.stop
                tail = [(e[k], {fixes[k](l) for l in exp[k]}) for k in after if k < min(len(e), len(exp))]
                compared = e[: stop + 1]
                exp = [{fixes[k](l) for l in a} if k in fixes else a for k, a in enumerate(exp[: stop + 1])]
                items.add(item)
                if any(line not in accepted for line, accepted in tail):
                    compared = None
            if compare(c, compared, exp):
                items = tuple(sorted(items))
                by_items[items] = by_items.get(items, 0) + 1
            else:
                failures.append((c, e, s, exp))
        pending = again
    for c, e in pending:
        failures.append((c, e, [], []))
    print("seed %d: %d cases, %d agree, %d disagree as sound behaviour, %d failures" % (
        seed, len(cases), agree, sum(by_items.values()), len(failures)))
    for items, n in sorted(by_items.items(), key=lambda x: -x[1]):
        print("  %5d  %s" % (n, " ".join(items) if items else "(none named)"))
    for c, e, s, exp in failures[:10]:
        print("FAILURE in case %d (strict %s)%s:" % (c.n, c.strict, ": " + c.what if c.what else ""))
        print("  file: %r" % c.fb.text(False))
        print("  sound form: %r" % c.fb.text(True))
        print("  delta: %r" % c.delta)
        print("  ops: %r" % c.ops)
        print("  dropped: %r" % c.dropped)
        for k in range(max(len(e), len(s))):
            el = e[k] if k < len(e) else "(none)"
            sl = s[k] if k < len(s) else "(none)"
            ok = k < len(exp) and el in exp[k]
            print("  %s eng: %s" % ("  " if ok else "!!", el))
            if not ok:
                print("     ref: %s" % sl)
    return 1 if failures else 0


def op_output_index(case, i):
    """The index of op I's output line in a case's output."""
    return case.op_pos[i]


def saved_lines(files_line):
    words = files_line.split(" ")
    if len(words) < 3 or words[-1] != "." and words[-1] != "-":
        return []
    delta = words[-2] if words[-1] == "." else ""
    return [l for l in dec(delta).split("\n") if l] if words[-1] == "." else []


def failing_lines(delta, sections):
    """The lines of DELTA, other than removals, that do not apply when
    replayed in order on SECTIONS (the file alone): they name a section
    (or, for a rename, an option) that is not there."""
    names = {s[0]: set(s[3]) for s in sections}
    failing = set()
    for line in delta.splitlines():
        m = re.match(r"^([-+@|^~]?)" + PKG + r"\.([A-Za-z0-9_]+)(?:\.([A-Za-z0-9_]+))?(?:='(.*)')?$", line)
        if not m:
            continue
        cmd, sec, opt, value = m.groups()
        there = sec in names
        if cmd == "-":
            if opt is None:
                names.pop(sec, None)
            elif there:
                names[sec].discard(opt)
        elif cmd in ("", "+") and opt is None:
            names.setdefault(sec, set())
        elif cmd == "@":
            if not there or (opt and opt not in names[sec]):
                failing.add(line)
            elif opt:
                names[sec].discard(opt)
                names[sec].add(value)
            else:
                names[value] = names.pop(sec)
        elif cmd == "~":
            continue
        elif not there:
            failing.add(line)
        elif opt:
            names[sec].add(opt)
    return failing


def unapplied_saved_change(files_line, file_dump):
    """A saved line, other than a removal, that does not apply to the file
    (FILE_DUMP): 10.1's rule refuses the commit, where the reference drops
    the line."""
    return bool(failing_lines("\n".join(saved_lines(files_line)), parse_dump(file_dump)))


def commit_refused(case, i, pos, eng_out, sound_out):
    """Does the engine refuse commit I (NOTFOUND) by 10.1's rule where the
    reference returns 0, a saved line that does not apply dropped?"""
    if pos >= len(eng_out) or eng_out[pos] != "commit 3" or sound_out[pos] != "commit 0":
        return False
    # The file as imported, or as the last commit that went through wrote it
    # (the package is loaded again after it).
    file_dump = sound_out[1 if case.strict else 2] if len(sound_out) > 2 else "dump -"
    for k in range(i):
        done = op_output_index(case, k)
        if case.ops[k][0] == "commit" and k not in case.dropped and sound_out[done] == "commit 0":
            file_dump = sound_out[done + 1]
    return file_dump != "dump -" and unapplied_saved_change(sound_out[pos - 1], file_dump)


def anonymous_retyped(op, sections):
    """The name of the anonymous section that OP gives a type of another
    length, or None."""
    if op[0] != "set":
        return None
    path, _, value = op[1].partition("=")
    parts = path.split(".")
    if len(parts) != 2 or not valid_type(value):
        return None
    sec = resolve(sections, parts[1])
    if sec and sec[1] and len(sec[2]) != len(value):
        return sec[0]
    return None


def find_refused(case, eng_out, sound_out):
    """Finds, in the reference's run on the sound form, the first change the
    engine refuses that is not left out yet; True when one was added.  The
    changes left out after it are found again: what they met has changed."""
    for i, op in enumerate(case.ops):
        pos = op_output_index(case, i)
        before = pos - 1
        while before > 0 and not sound_out[before].startswith("dump"):
            before -= 1
        if pos >= len(sound_out):
            return False
        if i in case.dropped or sound_out[before] == "dump -":
            continue
        sections = parse_dump(sound_out[before])
        r = refused(op, sections)
        if not r and op[0] == "commit" and commit_refused(case, i, pos, eng_out, sound_out):
            r = ("U35", "commit 3")
        if r:
            case.dropped = {k: v for k, v in case.dropped.items() if k < i}
            case.dropped[i] = r
            return True
        if op[0] == "commit" and any(any(ch in s[2] for ch in "'\"\\#;") for s in sections):
            # U10: the reference writes such a type unquoted, and the file
            # it wrote loads as something else: compared up to the commit,
            # and the file it wrote, with the type quoted.
            case.stop = (pos - 1, "U10", {pos + 2: lambda l: l}, [pos + 2])
            return False
        retyped = anonymous_retyped(op, sections)
        if retyped:
            # U8: the reference makes the section named.  What follows
            # depends on it (names in exports and commits): the case is
            # compared up to the package after this change.
            name = enc(retyped)
            case.stop = (pos + 1, "U8", {pos + 1: lambda l: l.replace(" | %s named " % name, " | %s anon " % name)}, [])
            return False
        given = re.match(r"^add_section 0 (cfg([0-9a-f]{2,})([0-9a-f]{4}))$", sound_out[pos])
        if op[0] == "add_section" and given and any(s[0] == given.group(1) for s in sections):
            # U33: the reference hands out a name a section has; the engine
            # the next counter value's.  Names differ from there on.
            taken = {s[0] for s in sections}
            counter = int(given.group(2), 16)
            while "cfg%02x%s" % (counter, given.group(3)) in taken:
                counter += 1
            new = "cfg%02x%s" % (counter, given.group(3))
            old = given.group(1)

            def renamed(l, old=old, new=new):
                head, _, last = l.rpartition(" | %s anon " % old)
                return head + " | %s anon " % new + last if head else l.replace(old, new)

            case.stop = (pos + 1, "U33", {pos: lambda l: l.replace(old, new), pos + 1: renamed}, [])
            return False
    return False


if __name__ == "__main__":
    sys.exit(main())
