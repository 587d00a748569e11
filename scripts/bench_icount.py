#!/usr/bin/env python3
"""Instruction counts of the benchmark scenarios, per operation.

Runs the icount driver (bench/icount.cpp) for every scenario twice, with N
repetitions and with none, under an instruction counter, and writes the
difference divided by the operations done as JSON:

  bench_icount.py callgrind DRIVER OUT.json
  bench_icount.py qemu DRIVER OUT.json --qemu qemu-mipsel --sysroot DIR \
      --plugin qemu_insn_count.so

callgrind counts the host build's instructions (valgrind's Ir); qemu counts
the guest instructions of a cross build through the plugin.
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

SIZES = [10, 100, 1000, 10000, 50000]
OPTIONS_PER_SECTION = 8


def repetitions(scenario):
    """Repetitions for one scenario, and the operations each one performs."""
    kind, _, arg = scenario.partition("/")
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


def count_callgrind(driver, scenario, reps, _args):
    cmd = ["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
           driver, scenario, str(reps)]
    run = subprocess.run(cmd, capture_output=True, text=True, check=False)
    found = re.search(r"Collected\s*:\s*(\d+)", run.stderr)
    if run.returncode != 0 or not found:
        raise RuntimeError(f"{' '.join(cmd)} failed:\n{run.stderr[-2000:]}")
    return int(found.group(1))


def count_qemu(driver, scenario, reps, args):
    with tempfile.NamedTemporaryFile(prefix="icount-", suffix=".txt") as out:
        cmd = [args.qemu, "-L", args.sysroot, "-plugin", f"{args.plugin},out={out.name}",
               driver, scenario, str(reps)]
        run = subprocess.run(cmd, capture_output=True, text=True, check=False)
        text = open(out.name).read().strip()
        if run.returncode != 0 or not text:
            raise RuntimeError(f"{' '.join(cmd)} failed:\n{run.stderr[-2000:]}")
        return int(text)


def measure(counter, driver, scenario, args):
    reps, ops = repetitions(scenario)
    with_ops = counter(driver, scenario, reps, args)
    setup = counter(driver, scenario, 0, args)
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
    parser.add_argument("runner", choices=["callgrind", "qemu"])
    parser.add_argument("driver")
    parser.add_argument("out")
    parser.add_argument("--qemu", default="qemu-mipsel")
    parser.add_argument("--sysroot", default="/usr/mipsel-linux-gnu")
    parser.add_argument("--plugin")
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--filter", default="", help="only scenarios matching this regex")
    args = parser.parse_args()
    if args.runner == "qemu" and not args.plugin:
        parser.error("--plugin is required with qemu")
    counter = count_callgrind if args.runner == "callgrind" else count_qemu
    launcher = [] if args.runner == "callgrind" else [args.qemu, "-L", args.sysroot]
    listed = subprocess.run(launcher + [args.driver, "list"], capture_output=True, text=True,
                            check=True).stdout.split()
    scenarios = [s for s in listed if re.search(args.filter, s)]
    results, failures = [], []
    with concurrent.futures.ThreadPoolExecutor(max_workers=args.jobs) as pool:
        futures = {pool.submit(measure, counter, args.driver, s, args): s for s in scenarios}
        for future in concurrent.futures.as_completed(futures):
            try:
                results.append(future.result())
            except RuntimeError as err:
                failures.append(futures[future])
                print(err, file=sys.stderr)
    order = {s: i for i, s in enumerate(scenarios)}
    results.sort(key=lambda r: order[r["scenario"]])
    machine = os.uname().machine if args.runner == "callgrind" else "mipsel (qemu-user)"
    with open(args.out, "w") as f:
        json.dump({"runner": args.runner, "machine": machine, "failed": failures,
                   "results": results}, f, indent=1)
    print(f"{len(results)} scenarios counted, {len(failures)} failed -> {args.out}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
