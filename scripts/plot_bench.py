#!/usr/bin/env python3
"""Figures, target verdicts and SVG plots from the benchmark results.

  plot_bench.py RESULTS_DIR REPORT.md

Reads the JSON written by scripts/bench.sh into RESULTS_DIR
(engine_scaling.json, rova_vs_raw.json, memory.json, and icount-host.json
and icount-mipsel.json when present), writes the plots as SVG into
RESULTS_DIR, and replaces the text between the lines
"<!-- figures:begin -->" and "<!-- figures:end -->" of REPORT.md with the
tables.  Python's standard library only: the SVG is written by hand.
"""
import json
import math
import os
import re
import sys

SIZES = [10, 100, 1000, 10000, 50000]
TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
OVERHEAD_LIMIT = 1.10   # librova / raw, per entry point
FLATNESS_LIMIT = 2.0    # largest / smallest, per lookup and per option loaded
LOAD_MB_S = 50.0        # config text loaded per second
COMMIT_TO_LOAD = 2.0    # commit time / load time of the same package
ALLOCS_PER_OPTION = 2.0


# ---------------------------------------------------------------- reading

def read_json(path):
    if not os.path.exists(path):
        return None
    with open(path) as f:
        return json.load(f)


# Keys of a Google Benchmark run that are not user counters.
RUN_KEYS = {"name", "family_index", "per_family_instance_index", "run_name", "run_type",
            "repetitions", "repetition_index", "threads", "iterations", "real_time",
            "cpu_time", "time_unit", "aggregate_name", "aggregate_unit", "label",
            "error_occurred", "error_message"}


def gbench_runs(doc):
    """Successful runs of a Google Benchmark JSON document, by name.  The
    user counters, written beside the standard keys, are gathered under
    "counters"."""
    runs = {}
    for b in (doc or {}).get("benchmarks", []):
        if b.get("error_occurred"):
            continue
        if b.get("run_type") == "aggregate" and b.get("aggregate_name") != "median":
            continue
        name = b.get("run_name", b["name"]) if b.get("run_type") == "aggregate" else b["name"]
        run = dict(b)
        run["counters"] = {k: v for k, v in b.items()
                           if k not in RUN_KEYS and isinstance(v, (int, float))}
        runs[name] = run
    return runs


def ns(run):
    return run["real_time"] * TO_NS[run.get("time_unit", "ns")]


def by_size(runs, prefix, extra=None):
    """{size: run} for the runs named prefix/SIZE[/extra][/...]."""
    out = {}
    for name, run in runs.items():
        m = re.match(re.escape(prefix) + r"/(\d+)(?:/(\d+))?(?:/|$)", name)
        if not m:
            continue
        if extra is not None and m.group(2) != str(extra):
            continue
        out[int(m.group(1))] = run
    return out


# ---------------------------------------------------------------- formatting

def fmt(value, digits=3):
    if value is None:
        return "n/a"
    if value == 0:
        return "0"
    magnitude = math.floor(math.log10(abs(value)))
    decimals = max(0, digits - 1 - magnitude)
    return f"{value:,.{decimals}f}"


def fmt_time(ns_value):
    if ns_value is None:
        return "n/a"
    for unit, scale in (("s", 1e9), ("ms", 1e6), ("µs", 1e3)):
        if ns_value >= scale:
            return f"{fmt(ns_value / scale)} {unit}"
    return f"{fmt(ns_value)} ns"


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def verdict(ok):
    if ok is None:
        return "not measured"
    return "met" if ok else "**not met**"


# ---------------------------------------------------------------- SVG

COLOURS = ["#1f77b4", "#d62728", "#2ca02c", "#ff7f0e", "#9467bd", "#8c564b"]


def nice_ceiling(value):
    if value <= 0:
        return 1.0
    exp = 10 ** math.floor(math.log10(value))
    for step in (1, 1.2, 1.5, 2, 2.5, 3, 4, 5, 6, 8, 10):
        if value <= step * exp:
            return step * exp
    return 10 * exp


def esc(text):
    return text.replace("&", "&amp;").replace("<", "&lt;").replace(">", "&gt;")


def line_chart(path, title, ylabel, series, ylog=False, xlabel="named sections in the package"):
    """series: [(label, {x: y})]; x on a log scale, y linear from 0 or log."""
    width, height = 680, 420
    left, right, top, bottom = 80, 20, 40, 60
    pw, ph = width - left - right, height - top - bottom
    points = [(x, y) for _, data in series for x, y in data.items() if y is not None and y > 0]
    if not points:
        return False
    xs = sorted({x for x, _ in points})
    xmin, xmax = math.log10(min(xs)), math.log10(max(xs))
    if xmax == xmin:
        xmax = xmin + 1
    if ylog:
        ymin = math.floor(math.log10(min(y for _, y in points)))
        ymax = math.ceil(math.log10(max(y for _, y in points)))
        if ymax == ymin:
            ymax += 1
        ticks = [10 ** e for e in range(ymin, ymax + 1)]
    else:
        ymin, ymax = 0.0, nice_ceiling(max(y for _, y in points) * 1.1)
        ticks = [ymax * i / 5 for i in range(6)]

    def px(x):
        return left + (math.log10(x) - xmin) / (xmax - xmin) * pw

    def py(y):
        if ylog:
            return top + ph - (math.log10(y) - ymin) / (ymax - ymin) * ph
        return top + ph - (y - ymin) / (ymax - ymin) * ph

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="sans-serif" font-size="12">',
           f'<rect width="{width}" height="{height}" fill="white"/>',
           f'<text x="{width / 2}" y="22" text-anchor="middle" font-size="15">{esc(title)}</text>']
    for t in ticks:
        y = py(t)
        out.append(f'<line x1="{left}" y1="{y:.1f}" x2="{left + pw}" y2="{y:.1f}" '
                   'stroke="#ddd"/>')
        label = f"{t:g}" if ylog else fmt(t)
        out.append(f'<text x="{left - 6}" y="{y + 4:.1f}" text-anchor="end">{esc(label)}</text>')
    for x in xs:
        X = px(x)
        out.append(f'<line x1="{X:.1f}" y1="{top}" x2="{X:.1f}" y2="{top + ph}" stroke="#eee"/>')
        out.append(f'<text x="{X:.1f}" y="{top + ph + 18}" text-anchor="middle">{x:,}</text>')
    out.append(f'<rect x="{left}" y="{top}" width="{pw}" height="{ph}" fill="none" '
               'stroke="#444"/>')
    out.append(f'<text x="{left + pw / 2}" y="{height - 18}" text-anchor="middle">'
               f'{esc(xlabel)}</text>')
    out.append(f'<text transform="translate(18 {top + ph / 2}) rotate(-90)" '
               f'text-anchor="middle">{esc(ylabel)}</text>')
    for i, (label, data) in enumerate(series):
        colour = COLOURS[i % len(COLOURS)]
        pts = [(px(x), py(y)) for x, y in sorted(data.items()) if y is not None and y > 0]
        if not pts:
            continue
        out.append(f'<polyline fill="none" stroke="{colour}" stroke-width="2" points="' +
                   " ".join(f"{a:.1f},{b:.1f}" for a, b in pts) + '"/>')
        out += [f'<circle cx="{a:.1f}" cy="{b:.1f}" r="3.5" fill="{colour}"/>' for a, b in pts]
        ly = top + 16 + 18 * i
        out.append(f'<line x1="{left + 12}" y1="{ly - 4}" x2="{left + 36}" y2="{ly - 4}" '
                   f'stroke="{colour}" stroke-width="2"/>')
        out.append(f'<text x="{left + 42}" y="{ly}">{esc(label)}</text>')
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")
    return True


def bar_chart(path, title, bars, limit):
    """bars: [(label, ratio)], horizontal, with a vertical line at limit."""
    width = 680
    row, top, left, right = 20, 40, 230, 60
    height = top + row * len(bars) + 50
    pw = width - left - right
    # The axis starts near 1 so that differences of a few percent show.
    xmin = min([0.8] + [math.floor(r * 10) / 10 for _, r in bars])
    xmax = max([1.3] + [math.ceil(r * 10) / 10 + 0.1 for _, r in bars])

    def px(v):
        return left + (v - xmin) / (xmax - xmin) * pw

    out = [f'<svg xmlns="http://www.w3.org/2000/svg" width="{width}" height="{height}" '
           f'viewBox="0 0 {width} {height}" font-family="sans-serif" font-size="12">',
           f'<rect width="{width}" height="{height}" fill="white"/>',
           f'<text x="{width / 2}" y="22" text-anchor="middle" font-size="15">{esc(title)}</text>']
    for i, (label, ratio) in enumerate(bars):
        y = top + i * row
        colour = COLOURS[0] if ratio <= limit else COLOURS[1]
        out.append(f'<rect x="{left}" y="{y + 3}" width="{max(px(ratio) - left, 1):.1f}" '
                   f'height="{row - 6}" fill="{colour}"/>')
        out.append(f'<text x="{left - 6}" y="{y + row - 6}" text-anchor="end">{esc(label)}</text>')
        out.append(f'<text x="{px(ratio) + 4:.1f}" y="{y + row - 6}">{ratio:.2f}</text>')
    bottom = top + row * len(bars)
    ticks = [round(xmin + 0.1 * i, 1) for i in range(int(round((xmax - xmin) * 10)) + 1)]
    for v in ticks:
        out.append(f'<text x="{px(v):.1f}" y="{bottom + 16}" text-anchor="middle">{v:.1f}</text>')
    for v, style in ((1.0, "#444"), (limit, "#d62728")):
        out.append(f'<line x1="{px(v):.1f}" y1="{top}" x2="{px(v):.1f}" y2="{bottom}" '
                   f'stroke="{style}" stroke-dasharray="4 3"/>')
    out.append(f'<text x="{left + pw / 2}" y="{bottom + 36}" text-anchor="middle">'
               'librova time / raw libuci time (median)</text>')
    out.append("</svg>")
    with open(path, "w") as f:
        f.write("\n".join(out) + "\n")


# ---------------------------------------------------------------- sections

def scaling_section(results, runs, memory, plots):
    load = by_size(runs, "BM_Load")
    lookup = by_size(runs, "BM_LookupEveryOption")
    get = by_size(runs, "BM_RovaGetEveryOption")
    count = by_size(runs, "BM_CountSections")
    set1 = by_size(runs, "BM_Set")
    set1000 = by_size(runs, "BM_Set1000")
    commit = by_size(runs, "BM_Commit")
    commit1000 = by_size(runs, "BM_CommitAfter1000Sets")
    ext = {form: by_size(runs, "BM_LookupExtended", form) for form in range(4)}
    mem = by_size(memory, "BM_LoadMemory")
    sizes = sorted(set(load) | set(lookup) | set(commit))

    def per(run, counter):
        return ns(run) / run["counters"][counter] if run else None

    load_per_option = {n: per(load.get(n), "options") for n in sizes if n in load}
    lookup_per = {n: per(lookup.get(n), "lookups") for n in sizes if n in lookup}
    get_per = {n: per(get.get(n), "lookups") for n in sizes if n in get}
    mb_s = {n: load[n]["counters"]["text_bytes"] / (ns(load[n]) * 1e-9) / 1e6 for n in load}
    commit_ratio = {n: ns(commit[n]) / ns(load[n]) for n in commit if n in load}
    allocs = {n: mem[n]["counters"]["allocations_per"] for n in mem}

    def cell(d, key, f=fmt_time):
        return f(d[key]) if key in d and d[key] is not None else "n/a"

    def run_time(r):
        return fmt_time(ns(r))

    rows = [[f"{n:,}", cell(load, n, run_time), cell(load_per_option, n), cell(mb_s, n, fmt),
             cell(lookup_per, n), cell(get_per, n), cell(commit, n, run_time),
             cell(commit_ratio, n, lambda v: f"{v:.2f}"),
             cell(allocs, n, lambda v: f"{v:.2f}")] for n in sizes]
    text = ["### Engine against package size", "",
            table(["sections", "load", "load per option", "load MB/s", "lookup by names",
                   "rova_get_option", "commit", "commit / load", "allocations per option"],
                  rows), ""]
    commit1000_per = {n: per(r, "options") for n, r in commit1000.items()}
    rows = [[f"{n:,}", cell(count, n, run_time), cell(set1, n, run_time),
             cell(set1000, n, run_time), cell(commit1000, n, run_time),
             cell(commit1000_per, n)] for n in sizes]
    text += ["Other operations, time per call:", "",
             table(["sections", "rova_count_sections", "one set", "1,000 sets",
                    "commit after 1,000 sets", "that commit per option"], rows), ""]

    text += ["Extended lookups, every form (time per lookup):", ""]
    forms = ["`@interface[0]`", "`@interface[N/2]`", "`@interface[-1]`", "`@[-1]`"]
    text += [table(["sections"] + forms,
                   [[f"{n:,}"] + [fmt_time(ns(ext[f][n])) if n in ext[f] else "n/a"
                                  for f in range(4)] for n in sizes]), ""]

    if mem:
        text += ["Heap use of one load (counted in the benchmark binary):", ""]
        text += [table(["sections", "allocations", "per option", "reallocations",
                        "bytes kept", "bytes kept per option", "peak bytes",
                        "left after unload"],
                       [[f"{n:,}", f"{int(r['counters']['allocations']):,}",
                         f"{r['counters']['allocations_per']:.2f}",
                         f"{int(r['counters']['reallocations']):,}",
                         f"{int(r['counters']['live_bytes']):,}",
                         f"{r['counters']['live_bytes_per']:.1f}",
                         f"{int(r['counters']['peak_bytes']):,}",
                         f"{int(r['counters']['unload_leftover_bytes']):,}"]
                        for n, r in sorted(mem.items())]), ""]
        lmem = by_size(memory, "BM_LookupMemory")
        cmem = by_size(memory, "BM_CommitMemory")
        if lmem or cmem:
            text += ["Allocations per lookup by names, and per commit (per option of the "
                     "package):", ""]
            text += [table(["sections", "allocations per lookup", "commit allocations",
                            "commit allocations per option", "commit peak bytes"],
                           [[f"{n:,}",
                             f"{lmem[n]['counters']['allocations_per']:.2f}" if n in lmem else "n/a",
                             f"{int(cmem[n]['counters']['allocations']):,}" if n in cmem else "n/a",
                             f"{cmem[n]['counters']['allocations_per']:.2f}" if n in cmem else "n/a",
                             f"{int(cmem[n]['counters']['peak_bytes']):,}" if n in cmem else "n/a"]
                            for n in sizes]), ""]

    def flat(d):
        vals = [v for v in d.values() if v]
        return (max(vals) / min(vals)) if len(vals) >= 2 else None

    if line_chart(os.path.join(results, "lookup.svg"), "Time per lookup against package size",
                  "ns per lookup", [("uci_lookup_ptr by names", lookup_per),
                                    ("rova_get_option (value copied)", get_per)]):
        plots.append(("lookup.svg", "Time per lookup"))
    if line_chart(os.path.join(results, "load.svg"), "Load time per option against package size",
                  "ns per option loaded", [("uci_load", load_per_option)]):
        plots.append(("load.svg", "Load time per option"))
    if line_chart(os.path.join(results, "commit.svg"), "Commit and load time against package size",
                  "ms", [("uci_commit, one pending change", {n: ns(r) / 1e6 for n, r in commit.items()}),
                         ("uci_commit after 1,000 sets",
                          {n: ns(r) / 1e6 for n, r in commit1000.items()}),
                         ("uci_load", {n: ns(r) / 1e6 for n, r in load.items()})], ylog=True):
        plots.append(("commit.svg", "Commit and load time"))

    big = [n for n in commit_ratio if n >= 1000]
    targets = [
        ("time per lookup within 2× from 10 to 50,000 sections",
         f"largest / smallest = {fmt(flat(lookup_per))}" if flat(lookup_per) else "n/a",
         None if flat(lookup_per) is None else flat(lookup_per) <= FLATNESS_LIMIT),
        ("load time per option within 2× from 10 to 50,000 sections",
         f"largest / smallest = {fmt(flat(load_per_option))}" if flat(load_per_option) else "n/a",
         None if flat(load_per_option) is None else flat(load_per_option) <= FLATNESS_LIMIT),
        ("loading at 50 MB/s of config text or better",
         ", ".join(f"{n:,}: {fmt(v)}" for n, v in sorted(mb_s.items())) or "n/a",
         None if not mb_s else min(mb_s.values()) >= LOAD_MB_S),
        ("a commit within 2× of a load of the same package (1,000 to 50,000 sections)",
         ", ".join(f"{n:,}: {commit_ratio[n]:.2f}" for n in sorted(big)) or "n/a",
         None if not big else max(commit_ratio[n] for n in big) <= COMMIT_TO_LOAD),
        ("commit time linear in the package: commit after 1,000 sets, per option "
         "(1,000 to 50,000 sections)",
         ", ".join(f"{n:,}: {fmt_time(v)}" for n, v in sorted(commit1000_per.items())
                   if n >= 1000) or "n/a",
         None if flat({n: v for n, v in commit1000_per.items() if n >= 1000}) is None
         else flat({n: v for n, v in commit1000_per.items() if n >= 1000}) <= FLATNESS_LIMIT),
        ("no more than two allocations per option loaded",
         ", ".join(f"{n:,}: {v:.2f}" for n, v in sorted(allocs.items())) or "n/a",
         None if not allocs else max(allocs.values()) <= ALLOCS_PER_OPTION),
    ]
    return text, targets


def comparison_section(results, runs, memory, plots):
    pairs = {}
    for name, run in runs.items():
        m = re.match(r"rova_vs_raw/(.+)/(rova|raw)$", name)
        if m:
            pairs.setdefault(m.group(1), {})[m.group(2)] = run
    allocs = {}
    for name, run in memory.items():
        m = re.match(r"entry_allocations/(.+)/(rova|raw)(?:/|$)", name)
        if m:
            allocs.setdefault(m.group(1), {})[m.group(2)] = run["counters"]["allocations_per"]
    rows, bars, over = [], [], []
    for case, pair in sorted(pairs.items()):
        if "rova" not in pair or "raw" not in pair:
            continue
        ratio = ns(pair["rova"]) / ns(pair["raw"])
        informative = case.endswith(":in_place")
        a = allocs.get(case, {})
        rows.append([f"`{case}`", fmt_time(ns(pair["rova"])), fmt_time(ns(pair["raw"])),
                     f"{ratio:.3f}" + (" (not a target)" if informative else ""),
                     fmt(a.get("rova")) if "rova" in a else "n/a",
                     fmt(a.get("raw")) if "raw" in a else "n/a"])
        bars.append((case, ratio))
        if not informative and ratio > OVERHEAD_LIMIT:
            over.append(f"{case} {ratio:.2f}")
    text = ["### librova against raw libuci (median of 7 interleaved repetitions)", "",
            table(["case", "librova", "raw libuci", "ratio", "allocations per call, librova",
                   "raw"], rows), ""]
    if bars:
        bar_chart(os.path.join(results, "rova_vs_raw.svg"), "librova against raw libuci",
                  bars, OVERHEAD_LIMIT)
        plots.append(("rova_vs_raw.svg", "librova against raw libuci"))
    targeted = [r for c, r in bars if not c.endswith(":in_place")]
    targets = [("librova's overhead over the raw API within 10% on every entry point",
                (f"worst ratio {max(targeted):.3f}" if targeted else "n/a") +
                (f"; over the limit: {', '.join(over)}" if over else ""),
                None if not targeted else not over)]
    return text, targets


def icount_section(results, plots):
    docs = {label: read_json(os.path.join(results, f"icount-{label}.json"))
            for label in ("host", "mipsel")}
    docs = {k: v for k, v in docs.items() if v}
    if not docs:
        return ["### Instruction counts", "", "Not measured in this run.", ""], []
    per = {label: {r["scenario"]: r["instructions_per_op"] for r in d["results"]}
           for label, d in docs.items()}
    labels = list(per)
    names = {"host": "x86-64 (callgrind)", "mipsel": "mipsel (qemu-user plugin)"}
    text = ["### Instruction counts per operation", ""]
    kinds = [("load", "per option loaded"), ("lookup", "per lookup"),
             ("extended_last", "`@interface[-1]`"), ("extended_middle", "`@interface[N/2]`"),
             ("count_sections", "rova_count_sections"), ("set", "one set"),
             ("commit", "commit"), ("set1000_commit", "1,000 sets and a commit")]
    header = ["sections"] + [f"{title} ({' / '.join(labels)})" for _, title in kinds]
    rows = []
    for n in SIZES:
        row = [f"{n:,}"]
        for kind, _ in kinds:
            cells = []
            for label in labels:
                v = per[label].get(f"{kind}/{n}")
                if v is not None and kind == "load":
                    v /= n * 8
                cells.append(fmt(v) if v is not None else "n/a")
            row.append(" / ".join(cells))
        rows.append(row)
    text += [table(header, rows), ""]
    cases = sorted({s.split("/", 1)[1] for label in labels for s in per[label]
                    if s.startswith(("rova/", "raw/"))})
    if cases:
        header = ["case"] + [f"{side}, {label}" for label in labels for side in ("librova", "raw")] \
            + [f"ratio, {label}" for label in labels]
        rows = []
        for c in cases:
            row, ratios = [f"`{c}`"], []
            for label in labels:
                a, b = per[label].get(f"rova/{c}"), per[label].get(f"raw/{c}")
                row += [fmt(a) if a is not None else "n/a", fmt(b) if b is not None else "n/a"]
                ratios.append(f"{a / b:.3f}" if a and b else "n/a")
            rows.append(row + ratios)
        text += ["Entry points, instructions per call:", "", table(header, rows), ""]
    series = []
    for label in labels:
        series.append((f"per lookup, {names[label]}",
                       {n: per[label].get(f"lookup/{n}") for n in SIZES}))
        series.append((f"per option loaded, {names[label]}",
                       {n: per[label][f"load/{n}"] / (n * 8) for n in SIZES
                        if f"load/{n}" in per[label]}))
    if line_chart(os.path.join(results, "instructions.svg"),
                  "Instructions per lookup and per option loaded", "instructions", series):
        plots.append(("instructions.svg", "Instruction counts"))

    # The same targets counted in instructions, which the machine's load
    # does not disturb.
    targets = []
    for label in labels:
        d = per[label]
        ratios = {c: d[f"rova/{c}"] / d[f"raw/{c}"] for c in cases
                  if d.get(f"rova/{c}") and d.get(f"raw/{c}") and not c.endswith(":in_place")}
        over = [f"{c} {r:.2f}" for c, r in sorted(ratios.items(), key=lambda i: -i[1])
                if r > OVERHEAD_LIMIT]
        if ratios:
            targets.append((f"librova's overhead within 10%, in instructions ({names[label]})",
                            f"worst ratio {max(ratios.values()):.3f}" +
                            (f"; over the limit: {', '.join(over)}" if over else ""),
                            not over))
        load_per = {n: d[f"load/{n}"] / (n * 8) for n in SIZES if f"load/{n}" in d}
        lookup_per = {n: d[f"lookup/{n}"] for n in SIZES if f"lookup/{n}" in d}
        for what, values in (("lookup", lookup_per), ("option loaded", load_per)):
            if len(values) >= 2:
                spread = max(values.values()) / min(values.values())
                targets.append((f"instructions per {what} within 2× from 10 to 50,000 "
                                f"sections ({names[label]})",
                                f"largest / smallest = {spread:.2f}", spread <= FLATNESS_LIMIT))
        ratio = {n: d[f"commit/{n}"] / d[f"load/{n}"] for n in SIZES
                 if n >= 1000 and f"commit/{n}" in d and f"load/{n}" in d}
        if ratio:
            targets.append((f"a commit within 2× of a load, in instructions ({names[label]})",
                            ", ".join(f"{n:,}: {v:.2f}" for n, v in sorted(ratio.items())),
                            max(ratio.values()) <= COMMIT_TO_LOAD))
    return text, targets


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    results, report = sys.argv[1], sys.argv[2]
    scaling = read_json(os.path.join(results, "engine_scaling.json"))
    comparison = read_json(os.path.join(results, "rova_vs_raw.json"))
    memory = gbench_runs(read_json(os.path.join(results, "memory.json")))
    plots = []
    text, targets = [], []
    context = (scaling or comparison or {}).get("context", {})
    cpu = ""
    if os.path.exists(os.path.join(results, "cpu.txt")):
        cpu = open(os.path.join(results, "cpu.txt")).read().strip()
    text += [f"Run of {context.get('date', 'unknown date')}: {cpu or 'unknown CPU'}, "
             f"{context.get('num_cpus', '?')} CPUs, load average "
             f"{', '.join(f'{v:.1f}' for v in context.get('load_avg', [])) or 'n/a'} "
             f"at the start, build type {context.get('library_build_type', '?')} of the "
             "benchmark library; the engine and librova in Release.", ""]
    s_text, s_targets = scaling_section(results, gbench_runs(scaling), memory, plots)
    c_text, c_targets = comparison_section(results, gbench_runs(comparison), memory, plots)
    i_text, i_targets = icount_section(results, plots)
    targets = c_targets + s_targets + (i_targets or [])
    text += ["### Targets", "",
             table(["target", "measured", "verdict"],
                   [[t, m, verdict(ok)] for t, m, ok in targets]), ""]
    text += s_text + c_text + i_text
    rel = os.path.relpath(results, os.path.dirname(os.path.abspath(report)))
    if plots:
        text += ["### Plots", ""]
        text += [f"![{alt}]({rel}/{name})" for name, alt in plots]
        text += [""]
    with open(report) as f:
        doc = f.read()
    begin, end = "<!-- figures:begin -->", "<!-- figures:end -->"
    if begin not in doc or end not in doc:
        print(f"{report} lacks the {begin} and {end} lines", file=sys.stderr)
        return 1
    head, rest = doc.split(begin, 1)
    _, tail = rest.split(end, 1)
    with open(report, "w") as f:
        f.write(head + begin + "\n" + "\n".join(text) + "\n" + end + tail)
    print(f"{report}: {len(targets)} targets, {len(plots)} plots")
    return 0


if __name__ == "__main__":
    sys.exit(main())
