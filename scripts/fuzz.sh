#!/usr/bin/env bash
# Builds the libFuzzer harnesses with clang, assertions on, and runs each for
# a bounded time:
#
#   scripts/fuzz.sh [SECONDS]        (default 60 per harness)
#
# Harnesses run side by side, at most $FUZZ_JOBS at once (default: the number
# of cores).  Each one starts from its seeds in tests/fuzz/corpus/ and saved
# crash inputs in tests/fuzz/regressions/, and keeps what it finds in a
# working corpus under the build root, so that later runs go on from there.
# Build tree, corpora, crash inputs and logs go under $ROVA_BUILD_ROOT
# (default: build/ in the checkout).  $FUZZ_HARNESSES picks harnesses
# (default: all).  $FUZZ_SEED fixes libFuzzer's random seed, so that a run
# from a fresh build root repeats the same inputs (CI uses it: a run that is
# cut short by time is then a prefix of one that was checked).
#
# Prints executions and coverage per harness; a crash input is copied to
# the artifacts directory and replayed once so that its log shows what
# failed.  Then the differential test runs a long random run against a real
# libuci.  The last line reads "N passed, N failed" (one per harness, and
# one for the differential run) and
# the exit status is non-zero when any harness found something.
set -u

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
root=${ROVA_BUILD_ROOT:-$src/build}
seconds=${1:-60}
jobs=${FUZZ_JOBS:-$(nproc 2>/dev/null || echo 2)}
harnesses=${FUZZ_HARNESSES:-"parse lookup delta rova merge writers"}
build="$root/fuzz"
out="$root/fuzz-results"
case "$seconds" in '' | *[!0-9]*) echo "usage: $0 [SECONDS]" >&2; exit 2 ;; esac

for tool in clang clang++ cmake; do
	command -v "$tool" >/dev/null || { echo "$tool is needed (apt-get install clang libclang-rt-14-dev cmake)" >&2; exit 2; }
done

echo "== building the harnesses in $build"
generator=()
command -v ninja >/dev/null && generator=(-G Ninja)
if ! { CC=clang CXX=clang++ cmake -S "$src" -B "$build" "${generator[@]}" \
	-DCMAKE_BUILD_TYPE=RelWithDebInfo -DROVA_BUILD_FUZZ=ON \
	-DCMAKE_C_FLAGS_RELWITHDEBINFO="-O2 -g" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g" >/dev/null &&
	cmake --build "$build" --target fuzz uci_differential_driver -j "$jobs"; }; then
	echo "fuzz build failed" >&2
	echo "0 passed, 1 failed"
	exit 1
fi

# Scratch files of the harnesses on tmpfs when there is one: commits sync.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
	export TMPDIR=/dev/shm
fi

run_one() { # HARNESS
	local h=$1 corpus="$out/corpus/$1" art="$out/artifacts/$1/" log="$out/logs/$1.log"
	local inputs=("$src/tests/fuzz/corpus/$h")
	[ -d "$src/tests/fuzz/regressions/$h" ] && inputs+=("$src/tests/fuzz/regressions/$h")
	rm -rf "$art" # crash inputs of earlier runs belong in tests/fuzz/regressions
	mkdir -p "$corpus" "$art"
	# stdout and stderr of the code under test are closed (cli_perror and
	# friends print on every failed lookup); libFuzzer keeps its own.
	timeout $((seconds + 300)) "$build/tests/fuzz/fuzz_$h" \
		-max_total_time="$seconds" ${FUZZ_SEED:+-seed="$FUZZ_SEED"} -timeout=30 -rss_limit_mb=2048 -close_fd_mask=3 \
		-print_final_stats=1 -dict="$src/tests/fuzz/uci.dict" -artifact_prefix="$art" \
		"$corpus" "${inputs[@]}" >"$log" 2>&1
	local status=$?
	for crash in "$art"*; do
		[ -f "$crash" ] || continue
		echo "== replay of $crash" >>"$log"
		"$build/tests/fuzz/fuzz_$h" "$crash" >>"$log" 2>&1
	done
	return $status
}

mkdir -p "$out/logs"
echo "== running ${harnesses} for ${seconds}s each, ${jobs} at a time"
pids=()
names=()
for h in $harnesses; do
	while [ "$(jobs -rp | wc -l)" -ge "$jobs" ]; do
		wait -n
	done
	run_one "$h" &
	pids+=($!)
	names+=("$h")
done

passed=0
failed=0
for i in "${!pids[@]}"; do
	h=${names[$i]}
	wait "${pids[$i]}"
	status=$?
	log="$out/logs/$h.log"
	# The last status line: DONE, or the one before a crash.
	done_line=$(grep -E '^#[0-9]+[[:space:]].*cov: ' "$log" | tail -n 1)
	runs=$(grep -E '^stat::number_of_executed_units:' "$log" | tail -n 1 | awk '{print $2}')
	[ -n "$runs" ] || runs=$(echo "$done_line" | sed -nE 's/^#([0-9]+).*/\1/p')
	cov=$(echo "$done_line" | sed -nE 's/.*cov: ([0-9]+).*/\1/p')
	ft=$(echo "$done_line" | sed -nE 's/.*ft: ([0-9]+).*/\1/p')
	corp=$(echo "$done_line" | sed -nE 's/.*corp: ([0-9]+).*/\1/p')
	crashes=$(find "$out/artifacts/$h" -type f | wc -l)
	if [ "$status" = 0 ] && [ "$crashes" = 0 ]; then
		verdict=ok
		passed=$((passed + 1))
	else
		verdict=FAIL
		failed=$((failed + 1))
	fi
	printf '%-7s %-4s execs %s, cov %s, ft %s, corpus %s, crash inputs %s\n' "$h" "$verdict" \
		"${runs:-?}" "${cov:-?}" "${ft:-?}" "${corp:-?}" "$crashes"
	if [ "$verdict" = FAIL ]; then
		grep -E 'ERROR|SUMMARY|fuzz finding|Test unit written' "$log" | head -n 10 | sed 's/^/    /'
		echo "    log: $log"
	fi
done
# The differential test against a real libuci (tests/differential) with
# many cases: $ROVA_DIFFERENTIAL_CASES (default 20000), from $FUZZ_SEED or a
# random seed.  It skips where ../shared/reference-libuci is absent.
reference="$src/../shared/reference-libuci/x86_64/lib"
log="$out/logs/differential.log"
python3 "$src/tests/differential/differential.py" --driver "$build/tests/differential/uci_differential_driver" \
	--engine "$build/uci" --reference "$reference" --cases "${ROVA_DIFFERENTIAL_CASES:-20000}" \
	--seed "${FUZZ_SEED:-random}" >"$log" 2>&1
status=$?
if [ "$status" = 0 ] || [ "$status" = 77 ]; then
	passed=$((passed + 1))
	echo "differential $([ "$status" = 0 ] && echo ok || echo skipped): $(head -n 1 "$log")"
else
	failed=$((failed + 1))
	echo "differential FAIL: $(head -n 1 "$log")"
	echo "    log: $log"
fi
echo "$passed passed, $failed failed"
[ "$failed" = 0 ]
