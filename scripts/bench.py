#!/usr/bin/env python3
"""Builds the benchmark at -Os, measures it and prints the tables of docs/performance.md.

  scripts/bench.py [--filter REGEX] [--jobs N] [--no-build] [--report] [--plot FILE.png]

Both architectures are built as routers build them (MinSizeRel, -Os): the
host's under build/bench-x86_64, the mipsel cross build under
build/bench-mipsel.  Every "count" case of bench/bench.cpp runs twice, with
its repetitions and with none; the difference over the operations done is
its instruction count per operation (callgrind on x86_64, qemu-mipsel with
bench/qemu_insn_count.c on mipsel).  The router cases also run against the
reference libuci in ../shared/reference-libuci/ARCH/lib, put on the loader
path in place of the engine (skipped with a note where it is absent).
"time" cases are timed on the host (best of five), "heap" cases report the
heap bytes in use.  Results go to build/bench-results.json; --report prints
the tables from it again, --plot draws the scaling cases (matplotlib).
"""
import argparse
import concurrent.futures
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

SRC = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BUILD = os.path.join(SRC, "build")
RESULTS = os.path.join(BUILD, "bench-results.json")
REFERENCE = os.path.join(os.path.dirname(SRC), "shared", "reference-libuci")
SYSROOT = "/usr/mipsel-linux-gnu"
PLUGIN = os.path.join(BUILD, "qemu_insn_count.so")


def build(arch):
    tree = os.path.join(BUILD, f"bench-{arch}")
    flags = ["-DCMAKE_BUILD_TYPE=MinSizeRel", "-DROVA_BUILD_BENCH=ON", "-DROVA_BUILD_TESTS=OFF"]
    if arch == "mipsel":
        flags.append(f"-DCMAKE_TOOLCHAIN_FILE={SRC}/cmake/toolchain-mipsel-linux-gnu.cmake")
    subprocess.run(["cmake", "-S", SRC, "-B", tree] + flags, check=True, stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", tree, "-j6", "--target", "bench"], check=True,
                   stdout=subprocess.DEVNULL)
    return tree


def runner(arch, tree, lib, plugin_out=None):
    """The command prefix that runs the benchmark of TREE with LIB's libuci."""
    libdir = os.path.join(tree, "uci") if lib == "engine" else os.path.join(REFERENCE, arch, "lib")
    prefix, env = [], {"LD_LIBRARY_PATH": libdir}
    if arch == "mipsel":
        prefix = ["qemu-mipsel", "-L", SYSROOT, "-E", f"LD_LIBRARY_PATH={libdir}"]
        if plugin_out:
            prefix += ["-plugin", f"{PLUGIN},out={plugin_out}"]
        env = {}
    elif plugin_out:
        prefix = ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"]
    return prefix + [os.path.join(tree, "bench", "bench")], env


def instructions(arch, tree, lib, case, reps):
    with tempfile.NamedTemporaryFile(prefix="bench-count-") as out:
        cmd, env = runner(arch, tree, lib, out.name)
        run = subprocess.run(cmd + [case, str(reps)], capture_output=True, text=True, env=env)
        if run.returncode != 0:
            raise RuntimeError(f"{' '.join(cmd)} {case} failed:\n{run.stderr[-1500:]}")
        if arch == "mipsel":
            # A forked child writes its count too: setup, which cancels out.
            return sum(int(n) for n in open(out.name).read().split())
        return sum(int(n) for n in re.findall(r"Collected : (\d+)", run.stderr))


def measure(arch, tree, lib, case, ops, reps, kind):
    cmd, env = runner(arch, tree, lib)
    if kind == "heap":
        out = subprocess.run(cmd + ["--heap", case], capture_output=True, text=True, env=env,
                             check=True).stdout
        return int(out)
    if kind == "time":
        return min(float(subprocess.run(cmd + ["--time", case, str(reps)], capture_output=True,
                                        text=True, env=env, check=True).stdout)
                   for _ in range(5))
    full = instructions(arch, tree, lib, case, reps)
    return (full - instructions(arch, tree, lib, case, 0)) / (reps * ops)


def collect(args):
    results = {}
    for arch in ("x86_64", "mipsel"):
        if arch == "mipsel" and not (shutil.which("qemu-mipsel") and shutil.which("mipsel-linux-gnu-g++")):
            print("mipsel skipped: apt-get install g++-mipsel-linux-gnu qemu-user", file=sys.stderr)
            continue
        tree = os.path.join(BUILD, f"bench-{arch}") if args.no_build else build(arch)
        libs = ["engine"]
        if os.path.exists(os.path.join(REFERENCE, arch, "lib", "libuci.so")):
            libs.append("reference")
        else:
            print(f"{REFERENCE}/{arch}/lib/libuci.so absent: reference skipped", file=sys.stderr)
        cmd, env = runner(arch, tree, "engine")
        listed = subprocess.run(cmd + ["list"], capture_output=True, text=True, env=env,
                                check=True).stdout.split("\n")
        jobs = []
        for line in filter(None, listed):
            case, ops, reps, kind = line.split()
            if not re.search(args.filter, case) or (kind == "time" and arch != "x86_64"):
                continue
            for lib in libs if case.startswith("router/") else ["engine"]:
                jobs.append((arch, tree, lib, case, int(ops), int(reps), kind))
        # Timed cases run alone, after the counts.
        counted = [j for j in jobs if j[6] != "time"]
        with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
            for job, value in zip(counted, pool.map(lambda j: measure(*j), counted)):
                results[f"{job[0]} {job[2]} {job[3]}"] = value
        for job in (j for j in jobs if j[6] == "time"):
            results[f"{job[0]} {job[2]} {job[3]}"] = measure(*job)
        # Peak resident size, on the host alone (under qemu it is the emulator's).
        for case in (f"scale/{op}/{n}" for op in ("load", "merge") for n in (1000, 10000, 50000)):
            if arch == "x86_64" and re.search(args.filter, case):
                cmd, env = runner(arch, tree, "engine")
                results[f"{arch} engine peak:{case}"] = int(subprocess.run(
                    cmd + ["--peak", case, "1"], capture_output=True, text=True, env=env,
                    check=True).stdout)
    return results


def fmt(v):
    return "n/a" if v is None else f"{v:,.0f}" if v >= 100 else f"{v:.2f}"


def print_tables(r):
    get = r.get

    def ratio(a, b):
        return None if get(a) is None or not get(b) else get(a) / get(b)

    print("| case | " + " | ".join(f"{a} engine | {a} reference | {a} ratio"
                                  for a in ("x86_64", "mipsel")) + " |")
    print("|---|" + "---|" * 6)
    for case in sorted({k.split(" ", 2)[2] for k in r if k.split()[2].startswith("router/")}):
        cells = []
        for a in ("x86_64", "mipsel"):
            e, f = f"{a} engine {case}", f"{a} reference {case}"
            cells += [fmt(get(e)), fmt(get(f)), fmt(ratio(e, f))]
        print(f"| {case} | " + " | ".join(cells) + " |")

    targets = []
    for a in ("x86_64", "mipsel"):
        ref = lambda c: ratio(f"{a} engine router/{c}", f"{a} reference router/{c}")
        ent = lambda x, y: ratio(f"{a} engine entry/rova:{x}", f"{a} engine entry/raw:{y}")
        targets += [
            (f"load of the four packages / reference, {a}", ref("load"), 0.45),
            (f"reads by section name / reference, {a}", ref("named_reads"), 0.7),
            (f"rova_get_option_cfg by names / raw path lookup, {a}",
             ent("get_option_cfg:names", "get_option_cfg:names"), 1.10),
            (f"rova_get_option_int / in-place parse, {a}",
             ent("get_option_int", "get_option_int:in_place"), 1.10),
            (f"rova_get_option_long / in-place parse, {a}",
             ent("get_option_long", "get_option_long:in_place"), 1.10),
            (f"daemon loop @host[499], @host[17] / named cfg read, {a}",
             ratio(f"{a} engine router/daemon_reads", f"{a} engine router/named_cfg_reads"), 1.10),
            (f"first change after a load / reference, {a}", ref("first_change"), 1.0),
        ]
        merges = [ratio(f"{a} engine scale/merge/{n}", f"{a} engine scale/load/{n}")
                  for n in (1000, 10000, 50000)]
        targets.append((f"commit merging another writer's file / load, largest of 1k-50k, {a}",
                        max(merges) if all(merges) else None, 1.5))
        if a == "x86_64":
            # The caller's package is held before a merge starts: its peak
            # is the load's plus what the merge raised it by.
            peaks = [None if get(f"{a} engine peak:scale/load/{n}") is None else
                     1 + get(f"{a} engine peak:scale/merge/{n}", 0) /
                     get(f"{a} engine peak:scale/load/{n}") for n in (1000, 10000, 50000)]
            targets.append((f"commit merging: peak resident size / a load's, largest of 1k-50k, {a}",
                            max(peaks) if all(peaks) else None, 2.2))
        for op in ("load", "lookup", "commit"):
            vals = [get(f"{a} engine scale/{op}/{n}") for n in (10, 100, 1000, 10000, 50000)]
            flat = max(vals) / min(vals) if all(vals) else None
            targets.append((f"{op} per option, 50k over 10 sections (max/min), {a}", flat, 2.0))
    targets += [
        ("heap after loading the router / reference, mipsel",
         ratio("mipsel engine router/heap", "mipsel reference router/heap"), 0.9),
        ("8 MB load / naive getline parse, time, x86_64",
         ratio("x86_64 engine big/load_8mb", "x86_64 engine big/naive_8mb"), 1.0),
        ("1M sections `config t`: heap / file size, x86_64",
         None if get("x86_64 engine big/sections_1m") is None
         else get("x86_64 engine big/sections_1m") / 9e6, 24),
        ("100k list deletions replayed: per deletion / at 10k, time, x86_64",
         ratio("x86_64 engine big/list_deletions_100k", "x86_64 engine big/list_deletions_10k"),
         2.0),
    ]
    print("\n| target | measured | limit | verdict |\n|---|---|---|---|")
    for name, value, limit in targets:
        verdict = "n/a" if value is None else "met" if value <= limit else "**not met**"
        print(f"| {name} | {fmt(value)} | {limit} | {verdict} |")

    print("\n| entry point | rova x86_64 | raw x86_64 | ratio | rova mipsel | raw mipsel | ratio |")
    print("|---|---|---|---|---|---|---|")
    names = sorted({k.split(":", 1)[1] for k in r if " entry/rova:" in k})
    for n in names:
        cells = []
        for a in ("x86_64", "mipsel"):
            x, y = f"{a} engine entry/rova:{n}", f"{a} engine entry/raw:{n}"
            cells += [fmt(get(x)), fmt(get(y)), fmt(ratio(x, y))]
        print(f"| {n} | " + " | ".join(cells) + " |")

    print("\n| per option | " + " | ".join(str(n) for n in (10, 100, 1000, 10000, 50000)) + " |")
    print("|---|" + "---|" * 5)
    for a in ("x86_64", "mipsel"):
        for op in ("load", "lookup", "commit", "merge"):
            print(f"| {op}, {a} | " + " | ".join(
                fmt(get(f"{a} engine scale/{op}/{n}")) for n in (10, 100, 1000, 10000, 50000)) + " |")

    print("\n| big input (ns per operation, or heap bytes) | value |\n|---|---|")
    for k in sorted(k for k in r if " big/" in k):
        print(f"| {k.split(' ', 2)[2]} ({k.split()[0]}) | {fmt(r[k])} |")


def plot(r, path):
    try:
        import matplotlib
    except ImportError:
        sys.exit("--plot needs matplotlib: apt-get install python3-matplotlib")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    sizes = [10, 100, 1000, 10000, 50000]
    for key in sorted({k.rsplit("/", 1)[0] for k in r if " scale/" in k}):
        ys = [r.get(f"{key}/{n}") for n in sizes]
        plt.plot(sizes, ys, marker="o", label=key)
    plt.xscale("log")
    plt.xlabel("sections")
    plt.ylabel("instructions per option")
    plt.legend()
    plt.savefig(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--filter", default="")
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--no-build", action="store_true")
    parser.add_argument("--report", action="store_true", help="tables from the saved results")
    parser.add_argument("--plot", help="draw the scaling cases into this PNG")
    args = parser.parse_args()
    if args.report:
        results = json.load(open(RESULTS))
    else:
        if not shutil.which("valgrind"):
            sys.exit("valgrind is needed: apt-get install valgrind")
        os.makedirs(BUILD, exist_ok=True)
        if shutil.which("qemu-mipsel"):
            subprocess.run(["cc", "-O2", "-shared", "-fPIC", "-o", PLUGIN,
                            os.path.join(SRC, "bench", "qemu_insn_count.c")], check=True)
        results = collect(args)
        if args.filter and os.path.exists(RESULTS):
            results = {**json.load(open(RESULTS)), **results}
        json.dump(results, open(RESULTS, "w"), indent=1, sort_keys=True)
    print_tables(results)
    if args.plot:
        plot(results, args.plot)


if __name__ == "__main__":
    main()
