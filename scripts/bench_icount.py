#!/usr/bin/env python3
"""Instruction counts of the benchmark scenarios, per operation.

Runs the icount driver (bench/icount.cpp) for every scenario twice, with N
repetitions and with none, under qemu-user with the counting plugin
(bench/qemu_insn_count.c), and writes the difference divided by the
operations done as JSON:

  bench_icount.py DRIVER OUT.json --qemu qemu-x86_64 --plugin qemu_insn_count.so
  bench_icount.py DRIVER OUT.json --qemu qemu-mipsel --sysroot /usr/mipsel-linux-gnu \
      --plugin qemu_insn_count.so

The same counter serves the host build (qemu-x86_64 runs it as it is) and
the cross build, so both architectures are counted alike.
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

SIZES = [10, 100, 1000, 10000, 50000]
OPTIONS_PER_SECTION = 8


def repetitions(scenario):
    """Repetitions for one scenario, and the operations each one performs."""
    kind, _, arg = scenario.partition("/")
    if kind == "router":
        return (10 if arg in ("load", "set_commit") else 200), 1
    if kind in ("rova", "raw"):
        commit = arg in ("commit", "logged_commit")
        return (5 if commit else 200), 1
    size = int(arg)
    if kind == "load":
        return max(1, 2000 // size), 1
    if kind == "lookup":
        return max(1, 200 // size), size * OPTIONS_PER_SECTION
    if kind in ("commit", "set1000_commit"):
        return max(1, 1000 // size), 1
    if kind == "set":
        return 500, 1
    return max(2, 20000 // size), 1  # extended lookups and section counting


def launcher(args):
    return [shutil.which(args.qemu) or args.qemu] + (["-L", args.sysroot] if args.sysroot else [])


# The driver runs with this environment alone: the size of the environment
# moves the stack and the heap, and with them some counts by up to a third.
FIXED_ENV = {k: v for k, v in os.environ.items() if k == "BENCH_TMPDIR"}


def count(driver, scenario, reps, args):
    with tempfile.NamedTemporaryFile(prefix="icount-", suffix=".txt") as out:
        cmd = launcher(args) + ["-plugin", f"{args.plugin},out={out.name}",
                                driver, scenario, str(reps)]
        run = subprocess.run(cmd, capture_output=True, text=True, check=False, env=FIXED_ENV)
        text = open(out.name).read().strip()
        if run.returncode != 0 or not text:
            raise RuntimeError(f"{' '.join(cmd)} failed:\n{run.stderr[-2000:]}")
        return int(text)


def measure(driver, scenario, args):
    reps, ops = repetitions(scenario)
    with_ops = count(driver, scenario, reps, args)
    setup = count(driver, scenario, 0, args)
    return {
        "scenario": scenario,
        "repetitions": reps,
        "operations": reps * ops,
        "instructions_total": with_ops,
        "instructions_setup": setup,
        "instructions_per_op": (with_ops - setup) / (reps * ops),
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("driver")
    parser.add_argument("out")
    parser.add_argument("--qemu", required=True, help="qemu-x86_64, qemu-mipsel, ...")
    parser.add_argument("--sysroot", default="", help="loader prefix of a cross build")
    parser.add_argument("--plugin", required=True)
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--filter", default="", help="only scenarios matching this regex")
    args = parser.parse_args()
    listed = subprocess.run(launcher(args) + [args.driver, "list"], capture_output=True, text=True,
                            check=True).stdout.split()
    scenarios = [s for s in listed if re.search(args.filter, s)]
    results, failures = [], []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(measure, args.driver, s, args): s for s in scenarios}
        for future in concurrent.futures.as_completed(futures):
            try:
                results.append(future.result())
            except RuntimeError as err:
                failures.append(futures[future])
                print(err, file=sys.stderr)
    order = {s: i for i, s in enumerate(scenarios)}
    results.sort(key=lambda r: order[r["scenario"]])
    machine = args.qemu.removeprefix("qemu-")
    with open(args.out, "w") as f:
        json.dump({"machine": machine, "failed": failures,
                   "results": results}, f, indent=1)
    print(f"{len(results)} scenarios counted, {len(failures)} failed -> {args.out}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
