#!/usr/bin/env python3
"""Figures, target verdicts and SVG plots from the benchmark results.

  plot_bench.py RESULTS_DIR REPORT.md

Reads the JSON written by scripts/bench.sh into RESULTS_DIR (router.json,
router-memory-*.json, naive_parse.json, engine_scaling.json,
rova_vs_raw.json, memory.json, icount-*.json; each one optional), compares
the router workload with the baseline kept beside the report
(performance/router-baseline.json), draws the plots with matplotlib as SVG
into the report's performance/ directory, and replaces the text between
the lines "<!-- figures:begin -->" and "<!-- figures:end -->" of REPORT.md
with the tables.  Without matplotlib (Debian's python3-matplotlib) the
tables are written and the plots kept as they were.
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
ARCHES = ["x86_64", "mipsel"]

# The router workload: engine over the reference libuci before this work,
# in instructions (x86_64, mipsel), as measured side by side elsewhere, and
# the targets in the engine's own terms (its baseline as 1.0) that bring
# each operation to its target against the reference.
ROUTER_OPS = [("load", "load all four packages"),
              ("reads", "12 typical reads, 3 of them `@type[k]`"),
              ("host250", "`rova_get_option_cfg` of `@host[250]`"),
              ("set_commit", "set one host's address, `rova_commit` of dhcp")]
ROUTER_REFERENCE = {"load": ("0.66", "0.56"), "reads": ("1.02-1.12", "1.18"),
                    "host250": ("1.04-1.14", "1.21"), "set_commit": ("1.09", "0.95")}
ROUTER_TARGET = {"x86_64": {"load": 0.76, "reads": 0.71, "host250": 0.70, "set_commit": 0.73},
                 "mipsel": {"load": 0.89, "reads": 0.68, "host250": 0.66, "set_commit": 0.84}}
HEAP_TARGET = 0.88
PLOTS = [("router.svg", "Router workload against the baseline"),
         ("lookup.svg", "Time per lookup"), ("load.svg", "Load time per option"),
         ("commit.svg", "Commit and load time"),
         ("rova_vs_raw.svg", "librova against raw libuci"),
         ("instructions.svg", "Instruction counts")]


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


# ---------------------------------------------------------------- plots

def pyplot():
    """matplotlib's pyplot on a file-only backend, or None without it."""
    try:
        import matplotlib
    except ImportError:
        return None
    matplotlib.use("svg")
    # The same figures give the same file: no date, fixed ids.
    matplotlib.rcParams["svg.hashsalt"] = "rova-bench"
    matplotlib.rcParams["svg.fonttype"] = "none"
    import matplotlib.pyplot as plt
    return plt


def save(plt, fig, path):
    fig.tight_layout()
    fig.savefig(path, format="svg", metadata={"Date": None})
    plt.close(fig)


def line_chart(path, title, ylabel, series, ylog=False, xlabel="named sections in the package"):
    """series: [(label, {x: y})]; x on a log scale."""
    plt = pyplot()
    series = [(label, {x: y for x, y in data.items() if y}) for label, data in series]
    if not plt or not any(data for _, data in series):
        return False
    fig, ax = plt.subplots(figsize=(7, 4.2))
    for label, data in series:
        if data:
            xs = sorted(data)
            ax.plot(xs, [data[x] for x in xs], marker="o", label=label)
    ax.set_xscale("log")
    if ylog:
        ax.set_yscale("log")
    else:
        ax.set_ylim(bottom=0)
    ax.set(title=title, xlabel=xlabel, ylabel=ylabel)
    ax.grid(True, color="#ddd")
    ax.legend()
    save(plt, fig, path)
    return True


def bar_chart(path, title, bars, limit, xlabel, targets=None):
    """bars: [(label, ratio)], horizontal, with lines at 1 and at LIMIT (or
    at each bar's own target, from TARGETS {label: target})."""
    plt = pyplot()
    if not plt or not bars:
        return False
    fig, ax = plt.subplots(figsize=(7, 0.8 + 0.28 * len(bars)))
    labels = [b[0] for b in bars]
    ratios = [b[1] for b in bars]
    bound = [targets.get(l, limit) if targets else limit for l in labels]
    colours = ["#1f77b4" if r <= t else "#d62728" for r, t in zip(ratios, bound)]
    ys = range(len(bars))
    ax.barh(ys, ratios, color=colours)
    ax.set_yticks(list(ys), labels)
    ax.invert_yaxis()
    for y, r in zip(ys, ratios):
        ax.text(r, y, f" {r:.2f}", va="center", fontsize=8)
    ax.axvline(1.0, color="#444", linestyle="--", linewidth=1)
    if targets:
        for y, t in zip(ys, bound):
            ax.plot([t, t], [y - 0.4, y + 0.4], color="#d62728", linewidth=1.5)
    else:
        ax.axvline(limit, color="#d62728", linestyle="--", linewidth=1)
    ax.set_xlim(min([0.8] + [r - 0.1 for r in ratios]) if not targets else 0,
                max([1.3] + [r + 0.15 for r in ratios]))
    ax.set(title=title, xlabel=xlabel)
    save(plt, fig, path)
    return True


# ---------------------------------------------------------------- sections

def scaling_section(plots_dir, runs, memory, plots):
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

    if line_chart(os.path.join(plots_dir, "lookup.svg"), "Time per lookup against package size",
                  "ns per lookup", [("uci_lookup_ptr by names", lookup_per),
                                    ("rova_get_option (value copied)", get_per)]):
        plots.append(("lookup.svg", "Time per lookup"))
    if line_chart(os.path.join(plots_dir, "load.svg"), "Load time per option against package size",
                  "ns per option loaded", [("uci_load", load_per_option)]):
        plots.append(("load.svg", "Load time per option"))
    if line_chart(os.path.join(plots_dir, "commit.svg"), "Commit and load time against package size",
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


def comparison_section(plots_dir, runs, memory, plots):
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
    if bar_chart(os.path.join(plots_dir, "rova_vs_raw.svg"), "librova against raw libuci",
                 bars, OVERHEAD_LIMIT, "librova time / raw libuci time (median)"):
        plots.append(("rova_vs_raw.svg", "librova against raw libuci"))
    targeted = [r for c, r in bars if not c.endswith(":in_place")]
    targets = [("librova's overhead over the raw API within 10% on every entry point",
                (f"worst ratio {max(targeted):.3f}" if targeted else "n/a") +
                (f"; over the limit: {', '.join(over)}" if over else ""),
                None if not targeted else not over)]
    return text, targets


def icount_section(results, plots_dir, plots):
    docs = {label: read_json(os.path.join(results, f"icount-{label}.json"))
            for label in ARCHES}
    docs = {k: v for k, v in docs.items() if v}
    if not docs:
        return ["### Instruction counts", "", "Not measured in this run.", ""], []
    per = {label: {r["scenario"]: r["instructions_per_op"] for r in d["results"]}
           for label, d in docs.items()}
    labels = list(per)
    names = {label: f"{label} (qemu-user plugin)" for label in labels}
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
    if line_chart(os.path.join(plots_dir, "instructions.svg"),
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


def router_section(results, report_dir, plots_dir, plots):
    base = read_json(os.path.join(report_dir, "performance", "router-baseline.json"))
    if not base:
        return ["### Router workload", "", "No baseline kept.", ""], []
    counts = {}
    for arch in ARCHES:
        doc = read_json(os.path.join(results, f"icount-{arch}.json"))
        if doc:
            counts[arch] = {r["scenario"].split("/", 1)[1]: r["instructions_per_op"]
                            for r in doc["results"] if r["scenario"].startswith("router/")}
    text = ["### Router workload", "",
            "Instructions per operation (the twelve reads together), today against the "
            "baseline (the engine before this work, same benchmark), with the ratio the "
            "targets ask for.", ""]
    rows, targets, bars, bar_targets = [], [], [], {}
    for op, title in ROUTER_OPS:
        row = [title]
        for arch in ARCHES:
            b = base["instructions"].get(arch, {}).get(op)
            n = counts.get(arch, {}).get(op)
            goal = ROUTER_TARGET[arch][op]
            if b and n:
                r = n / b
                row += [fmt(b), fmt(n), f"{r:.3f}", f"{goal:.2f}", verdict(r <= goal)]
                targets.append((f"router, {title}, {arch}: at most {goal:.2f}x the baseline's "
                                "instructions", f"{r:.3f}", r <= goal))
                label = f"{op}, {arch}"
                bars.append((label, r))
                bar_targets[label] = goal
            else:
                row += ["n/a"] * 5
        rows.append(row)
    header = ["operation"] + [f"{h}, {arch}" for arch in ARCHES
                              for h in ("baseline", "now", "now / baseline", "target", "verdict")]
    text += [table(header, rows), ""]

    timed = gbench_runs(read_json(os.path.join(results, "router.json")))
    names = {"load": "BM_RouterLoad/manual_time", "reads": "BM_RouterReads",
             "host250": "BM_RouterHost250", "set_commit": "BM_RouterSetCommit"}
    rows = []
    for op, title in ROUTER_OPS:
        b = base.get("time_ns", {}).get(op)
        run = timed.get(names[op])
        now = ns(run) if run else None
        rows.append([title, fmt_time(b), fmt_time(now),
                     f"{now / b:.3f}" if b and now else "n/a"])
    text += ["In time (median of 5 runs; the baseline was timed on the same machine):", "",
             table(["operation", "baseline", "now", "now / baseline"], rows), ""]

    rows = []
    keys = [("load_live_bytes", "heap kept after loading all four (bytes)"),
            ("load_allocations", "heap blocks allocated by that load"),
            ("commit_allocations", "heap blocks allocated by the set and commit"),
            ("commit_peak_heap_bytes", "peak heap of the set and commit (bytes)"),
            ("load_peak_rss_bytes", "peak resident size growth, load (bytes)"),
            ("commit_peak_rss_bytes", "peak resident size growth, set and commit (bytes)")]
    for key, title in keys:
        row = [title]
        for arch in ARCHES:
            if "rss" in key and arch != "x86_64":
                row += ["n/a"] * 3  # qemu-user's own resident size
                continue
            b = base["memory"].get(arch, {}).get(key)
            doc = read_json(os.path.join(results, f"router-memory-{arch}.json")) or {}
            n = doc.get(key)
            row += [fmt(b, 4) if b else "n/a", fmt(n, 4) if n else "n/a",
                    f"{n / b:.3f}" if b and n else "n/a"]
            if key == "load_live_bytes" and b and n and arch == "x86_64":
                targets.append((f"router, heap after loading all four, {arch}: at most "
                                f"{HEAP_TARGET:.2f}x the baseline's", f"{n / b:.3f}",
                                n / b <= HEAP_TARGET))
                bars.append((f"heap, {arch}", n / b))
                bar_targets[f"heap, {arch}"] = HEAP_TARGET
        rows.append(row)
    header = ["memory"] + [f"{h}, {arch}" for arch in ARCHES
                           for h in ("baseline", "now", "now / baseline")]
    text += ["Memory (heap counted by the benchmark's allocator wrappers, usable block "
             "sizes):", "", table(header, rows), ""]

    naive = read_json(os.path.join(results, "naive_parse.json"))
    b = base.get("naive_parse")
    if naive:
        text += [f"An {naive['text_bytes'] / 1048576:.1f} MiB package of {naive['sections']:,} "
                 f"sections loads in {fmt_time(naive['load_ns'])}; a naive parse of the same "
                 f"text that mallocs every node takes {fmt_time(naive['naive_ns'])}: "
                 f"**{naive['ratio']:.2f}x**" +
                 (f" (baseline {b['ratio']:.2f}x)." if b else "."), ""]
        targets.append(("an 8 MB load within the time of the naive malloc-per-node parse",
                        f"{naive['ratio']:.2f}x", naive["ratio"] <= 1.0))
    if bar_chart(os.path.join(plots_dir, "router.svg"),
                 "Router workload against the baseline", bars, 1.0,
                 "now / baseline (instructions; heap in bytes); red marks: targets",
                 bar_targets):
        plots.append(("router.svg", "Router workload against the baseline"))
    return text, targets


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    results, report = sys.argv[1], sys.argv[2]
    report_dir = os.path.dirname(os.path.abspath(report))
    plots_dir = os.path.join(report_dir, "performance")
    scaling = read_json(os.path.join(results, "engine_scaling.json"))
    comparison = read_json(os.path.join(results, "rova_vs_raw.json"))
    memory = gbench_runs(read_json(os.path.join(results, "memory.json")))
    plots = []
    text, targets = [], []
    context = (scaling or comparison or read_json(os.path.join(results, "router.json"))
               or {}).get("context", {})
    cpu = ""
    if os.path.exists(os.path.join(results, "cpu.txt")):
        cpu = open(os.path.join(results, "cpu.txt")).read().strip()
    text += [f"Run of {context.get('date', 'unknown date')}: {cpu or 'unknown CPU'}, "
             f"{context.get('num_cpus', '?')} CPUs, load average "
             f"{', '.join(f'{v:.1f}' for v in context.get('load_avg', [])) or 'n/a'} "
             f"at the start, build type {context.get('library_build_type', '?')} of the "
             "benchmark library; the engine and librova in Release.", ""]
    r_text, r_targets = router_section(results, report_dir, plots_dir, plots)
    s_text, s_targets = scaling_section(plots_dir, gbench_runs(scaling), memory, plots)
    c_text, c_targets = comparison_section(plots_dir, gbench_runs(comparison), memory, plots)
    i_text, i_targets = icount_section(results, plots_dir, plots)
    targets = r_targets + c_targets + s_targets + (i_targets or [])
    text += ["### Targets", "",
             table(["target", "measured", "verdict"],
                   [[t, m, verdict(ok)] for t, m, ok in targets]), ""]
    text += r_text + s_text + c_text + i_text
    rel = os.path.relpath(plots_dir, report_dir)
    if not pyplot():
        print("matplotlib not found (python3-matplotlib): plots kept as they were",
              file=sys.stderr)
        plots = [(name, alt) for name, alt in PLOTS if os.path.exists(os.path.join(plots_dir, name))]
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
