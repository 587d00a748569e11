#!/usr/bin/env bash
# Runs every benchmark and regenerates docs/performance.md and its plots:
#
#   1. a Release build with -DROVA_BUILD_BENCH=ON;
#   2. the Google Benchmark suites (engine scaling, librova against raw
#      libuci, heap counts), JSON into the results directory;
#   3. instruction counts: the host build under valgrind's callgrind, and a
#      mipsel cross build under qemu-mipsel with bench/qemu_insn_count.c,
#      each stage skipped with a note when its tools are missing;
#   4. scripts/plot_bench.py: SVG plots and the figures in the report.
#
#   scripts/bench.sh [--no-icount] [--report-only] [--jobs N]
#
# Build trees go under $ROVA_BUILD_ROOT (default: build/ in the checkout);
# results go to docs/performance/ unless $BENCH_RESULTS is set.  Package
# files are generated under /dev/shm (or $BENCH_TMPDIR).  Figures depend on
# the machine and on its load: run it on an otherwise idle machine.
set -euo pipefail

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
root=${ROVA_BUILD_ROOT:-$src/build}
results=${BENCH_RESULTS:-$src/docs/performance}
jobs=4
icount=1
measure=1
while [ $# -gt 0 ]; do
	case "$1" in
	--no-icount) icount=0 ;;
	--report-only) measure=0; icount=0 ;;
	--jobs) jobs=$2; shift ;;
	-h | --help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
	*) echo "unknown argument: $1" >&2; exit 2 ;;
	esac
	shift
done
mkdir -p "$results"

host=$root/bench-release
if [ "$measure" = 1 ]; then
	cmake -S "$src" -B "$host" -DCMAKE_BUILD_TYPE=Release -DROVA_BUILD_BENCH=ON \
		-DROVA_BUILD_TESTS=OFF >/dev/null
	cmake --build "$host" -j"$jobs" --target engine_scaling_bench rova_vs_raw_bench \
		memory_bench icount

	bench=$host/bench
	grep -m1 "model name" /proc/cpuinfo | cut -d: -f2- | sed 's/^ *//' >"$results/cpu.txt" || true
	# Medians of 3 repetitions: other work on the machine shows up as outliers.
	"$bench/engine_scaling_bench" --benchmark_min_time=0.2 --benchmark_repetitions=3 \
		--benchmark_report_aggregates_only=true \
		--benchmark_out="$results/engine_scaling.json" --benchmark_out_format=json
	# Small differences are the point here: repeat, interleave, take medians.
	"$bench/rova_vs_raw_bench" --benchmark_min_time=0.2 --benchmark_repetitions=7 \
		--benchmark_enable_random_interleaving=true --benchmark_report_aggregates_only=true \
		--benchmark_out="$results/rova_vs_raw.json" --benchmark_out_format=json
	"$bench/memory_bench" \
		--benchmark_out="$results/memory.json" --benchmark_out_format=json
fi

if [ "$icount" = 1 ]; then
	if command -v valgrind >/dev/null; then
		python3 "$src/scripts/bench_icount.py" callgrind "$host/bench/icount" \
			"$results/icount-host.json" --jobs "$jobs"
	else
		echo "valgrind not found: host instruction counts skipped (apt-get install valgrind)" >&2
	fi

	cross=$root/bench-mipsel
	if command -v mipsel-linux-gnu-g++ >/dev/null && command -v qemu-mipsel >/dev/null; then
		cmake -S "$src" -B "$cross" -DCMAKE_BUILD_TYPE=Release -DROVA_BUILD_BENCH=ON \
			-DROVA_BUILD_TESTS=OFF \
			-DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-mipsel-linux-gnu.cmake" >/dev/null
		cmake --build "$cross" -j"$jobs" --target icount
		cc -O2 -shared -fPIC -Wall -Wextra -o "$cross/qemu_insn_count.so" \
			"$src/bench/qemu_insn_count.c"
		python3 "$src/scripts/bench_icount.py" qemu "$cross/bench/icount" \
			"$results/icount-mipsel.json" --qemu qemu-mipsel \
			--sysroot /usr/mipsel-linux-gnu --plugin "$cross/qemu_insn_count.so" --jobs "$jobs"
	else
		echo "mipsel-linux-gnu-g++ or qemu-mipsel not found: mipsel counts skipped" \
			"(apt-get install g++-mipsel-linux-gnu qemu-user)" >&2
	fi
fi

python3 "$src/scripts/plot_bench.py" "$results" "$src/docs/performance.md"
