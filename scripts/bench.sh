#!/usr/bin/env bash
# Runs every benchmark and regenerates docs/performance.md and its plots:
#
#   1. a Release build with -DROVA_BUILD_BENCH=ON;
#   2. the Google Benchmark suites (router workload, engine scaling, librova
#      against raw libuci, heap counts), the router's heap and resident
#      size, and the 8 MB load against a naive parse;
#   3. instruction counts, one way for both architectures: the host build
#      and a mipsel cross build under qemu-user with the counting plugin
#      bench/qemu_insn_count.c (skipped with a note when a tool is missing);
#   4. scripts/plot_bench.py: the tables in docs/performance.md and the SVG
#      plots in docs/performance/ (matplotlib).
#
#   scripts/bench.sh [--no-icount] [--report-only] [--jobs N]
#
# Build trees go under $ROVA_BUILD_ROOT (default: build/ in the checkout);
# the raw results (JSON) go to $ROVA_BUILD_ROOT/bench-results, or to
# $BENCH_RESULTS, and are not kept in git.  Package files are generated
# under /dev/shm (or $BENCH_TMPDIR).  Figures depend on the machine and on
# its load: run it on an otherwise idle machine.
set -euo pipefail

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
root=${ROVA_BUILD_ROOT:-$src/build}
results=${BENCH_RESULTS:-$root/bench-results}
python=${PYTHON:-python3}
jobs=4
icount=1
measure=1
while [ $# -gt 0 ]; do
	case "$1" in
	--no-icount) icount=0 ;;
	--report-only) measure=0; icount=0 ;;
	--jobs) jobs=$2; shift ;;
	-h | --help) sed -n '2,21p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
	*) echo "unknown argument: $1" >&2; exit 2 ;;
	esac
	shift
done
mkdir -p "$results"

host=$root/bench-release
cross=$root/bench-mipsel
run_gbench() { # NAME ARGS...: one suite, JSON into the results
	local name=$1
	shift
	"$host/bench/${name}_bench" "$@" --benchmark_out="$results/$name.json" \
		--benchmark_out_format=json
}
if [ "$measure" = 1 ]; then
	cmake -S "$src" -B "$host" -DCMAKE_BUILD_TYPE=Release -DROVA_BUILD_BENCH=ON \
		-DROVA_BUILD_TESTS=OFF >/dev/null
	cmake --build "$host" -j"$jobs" --target router_bench engine_scaling_bench \
		rova_vs_raw_bench memory_bench router_memory naive_parse_bench icount

	grep -m1 "model name" /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//' >"$results/cpu.txt" || true
	# Medians of repetitions: other work on the machine shows up as outliers.
	run_gbench router --benchmark_min_time=0.3 --benchmark_repetitions=5 \
		--benchmark_report_aggregates_only=true
	run_gbench engine_scaling --benchmark_min_time=0.2 --benchmark_repetitions=3 \
		--benchmark_report_aggregates_only=true
	# Small differences are the point here: repeat, interleave, take medians.
	run_gbench rova_vs_raw --benchmark_min_time=0.2 --benchmark_repetitions=7 \
		--benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true
	"$host/bench/memory_bench" --benchmark_out="$results/memory.json" --benchmark_out_format=json
	"$host/bench/router_memory" >"$results/router-memory-$(uname -m).json"
	"$host/bench/naive_parse_bench" 8 >"$results/naive_parse.json"
fi

if [ "$icount" = 1 ]; then
	qemu_host=qemu-$(uname -m)
	plugin=$root/qemu_insn_count.so
	if command -v "$qemu_host" >/dev/null; then
		cc -O2 -shared -fPIC -Wall -Wextra -o "$plugin" "$src/bench/qemu_insn_count.c"
		"$python" "$src/scripts/bench_icount.py" "$host/bench/icount" \
			"$results/icount-$(uname -m).json" --qemu "$qemu_host" --plugin "$plugin" \
			--jobs "$jobs"
	else
		echo "$qemu_host not found: instruction counts skipped (apt-get install qemu-user)" >&2
	fi
	if command -v mipsel-linux-gnu-g++ >/dev/null && command -v qemu-mipsel >/dev/null; then
		cmake -S "$src" -B "$cross" -DCMAKE_BUILD_TYPE=Release -DROVA_BUILD_BENCH=ON \
			-DROVA_BUILD_TESTS=OFF \
			-DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-mipsel-linux-gnu.cmake" >/dev/null
		cmake --build "$cross" -j"$jobs" --target icount router_memory
		[ -f "$plugin" ] || cc -O2 -shared -fPIC -Wall -Wextra -o "$plugin" \
			"$src/bench/qemu_insn_count.c"
		"$python" "$src/scripts/bench_icount.py" "$cross/bench/icount" \
			"$results/icount-mipsel.json" --qemu qemu-mipsel \
			--sysroot /usr/mipsel-linux-gnu --plugin "$plugin" --jobs "$jobs"
		qemu-mipsel -L /usr/mipsel-linux-gnu "$cross/bench/router_memory" \
			>"$results/router-memory-mipsel.json"
	else
		echo "mipsel-linux-gnu-g++ or qemu-mipsel not found: mipsel counts skipped" \
			"(apt-get install g++-mipsel-linux-gnu qemu-user)" >&2
	fi
fi

"$python" "$src/scripts/plot_bench.py" "$results" "$src/docs/performance.md"
