#!/usr/bin/env bash
# Builds and tests everything, as CI does:
#
#   style     every C and C++ source in the project's one format
#             (clang-format --dry-run -Werror against .clang-format), and
#             the engine's include directions (scripts/check-includes.sh)
#   host      host build, every test under ctest (conformance, ABI, install);
#             a Python test that skips fails it
#   valgrind  host build whose tests run under valgrind memcheck
#   asan      ASan+UBSan build and its tests
#   mipsel    cross build for mipsel-linux-gnu, tests under qemu-mipsel
#   musl      build against musl libc (cmake/toolchain-x86_64-linux-musl.cmake)
#             and the tests that need no C++ runtime
#   system    the bundled engine installed into a prefix, then librova built
#             against it as a system libuci (-DROVA_UCI=system) and tested
#   reference librova, the tool, the examples and the Python module on the
#             real libuci of ../shared/reference-libuci (x86_64), and
#             librova's tests on its mipsel build under qemu-mipsel;
#             skipped, naming the path, where it is absent
#   tsan      ThreadSanitizer build of the thread tests, which it runs
#   fuzz      each libFuzzer harness for $ROVA_FUZZ_SECONDS (default 60)
#             seconds (scripts/fuzz.sh), from the seed $ROVA_FUZZ_SEED
#             (default 1; "random" for a new seed each run)
#   reliability  the host build's reliability tests with heavy counts
#             (scripts/reliability.sh)
#
#   scripts/test.sh [--host-only] [--stages "STAGE..."] [--jobs N]
#
# Run as root, it first installs the Debian packages it needs; otherwise it
# checks for them and says what to install.  Build trees go under
# $ROVA_BUILD_ROOT (default: build/ in the checkout).  Every stage runs even
# after another failed.  Each stage's line counts its tests passed, failed
# and skipped (a test skipped for something absent, such as the shared
# conformance suite); the last line sums passed and failed over all stages
# as "N passed, N failed", the line before it the skipped ones, and the exit
# status is non-zero when anything failed.
set -u

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
root=${ROVA_BUILD_ROOT:-$src/build}
jobs=$(nproc 2>/dev/null || echo 2)
all_stages="style host valgrind asan mipsel musl system reference tsan fuzz reliability"
stages=$all_stages

usage() { # MESSAGE: the message and the usage on stderr, exit status 2
	echo "test.sh: $1" >&2
	echo "usage: scripts/test.sh [--host-only] [--stages \"STAGE...\"] [--jobs N]" >&2
	echo "stages: $all_stages" >&2
	exit 2
}
while [ $# -gt 0 ]; do
	case "$1" in
	--host-only) stages=host ;;
	--stages | --jobs)
		[ $# -ge 2 ] || usage "$1 needs a value"
		if [ "$1" = --stages ]; then
			stages=$2
		else
			jobs=$2
		fi
		shift
		;;
	-h | --help) sed -n '2,/^set -u$/p' "$0" | sed '$d' | sed 's/^# \{0,1\}//'; exit 0 ;;
	*) usage "unknown argument '$1'" ;;
	esac
	shift
done
case "$jobs" in
'' | *[!0-9]* | 0*) usage "--jobs takes a whole number of at least 1, not '$jobs'" ;;
esac
[ -n "${stages// /}" ] || usage "no stage named"
for s in $stages; do
	case " $all_stages " in
	*" $s "*) ;;
	*) usage "unknown stage '$s'" ;;
	esac
done
has_stage() { case " $stages " in *" $1 "*) return 0 ;; *) return 1 ;; esac; }

# ---- packages --------------------------------------------------------------
packages="cmake make g++ gcc googletest pkg-config python3 mandoc python3-pytest python3-venv python3-setuptools python3-wheel"
has_stage valgrind && packages="$packages valgrind"
# strace interrupts a save and a commit at each system call (reliability tests)
{ has_stage host || has_stage valgrind || has_stage asan || has_stage reliability; } && packages="$packages strace"
has_stage style && packages="$packages clang-format git"
# clang and its runtime build the fuzz harnesses
has_stage fuzz && packages="$packages clang libclang-rt-14-dev"
{ has_stage mipsel || has_stage reference; } && packages="$packages gcc-mipsel-linux-gnu g++-mipsel-linux-gnu binutils-mipsel-linux-gnu libc6-dev-mipsel-cross qemu-user"
has_stage musl && packages="$packages musl-tools musl-dev"

# The interpreter that the packages above provision (pytest, venv,
# setuptools and wheel for it): every stage's CMake uses it, whichever
# python3 comes first on PATH.
python=/usr/bin/python3

log_dir="$root/logs"
mkdir -p "$log_dir" || exit 2
if [ "$(id -u)" = 0 ]; then
	echo "== installing packages: $packages"
	export DEBIAN_FRONTEND=noninteractive
	installed=no
	for attempt in 1 2 3; do # a mirror can fail for a moment
		if { apt-get update -q && apt-get install -y -q --no-install-recommends $packages; } >"$log_dir/apt.log" 2>&1; then
			installed=yes
			break
		fi
		sleep $((attempt * 10))
	done
	if [ $installed = no ]; then
		tail -n 30 "$log_dir/apt.log"
		echo "package installation failed" >&2
		echo "0 passed, 1 failed"
		exit 1
	fi
else
	missing=""
	for p in $packages; do
		dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing="$missing $p"
	done
	if [ -n "$missing" ]; then
		echo "missing packages; install them with:" >&2
		echo "  sudo apt-get install -y$missing" >&2
		echo "0 passed, 1 failed"
		exit 1
	fi
fi

# ---- bookkeeping -----------------------------------------------------------
total_pass=0
total_fail=0
total_skip=0
summary=()

# Counts of the "N% tests passed, F tests failed out of T" lines of a log
# (one per ctest run of the stage, summed), or else of its last "N passed,
# N failed" line, into stage_pass, stage_fail and stage_skip.  ctest counts
# a skipped test among the passed ones; here it is counted apart, from the
# "(Skipped)" entries that ctest lists after its summary line.  A line
# "== skipped: REASON" counts one skipped part of a stage (a directory it
# needs is absent).  A log with none of these lines, or one that ran
# nothing, counts as 1 failure.
count_results() { # LOG
	local counts line
	stage_pass=0 stage_fail=1 stage_skip=0
	counts=$(awk '
		/^[0-9]+% tests passed, [0-9]+ tests? failed out of [0-9]+$/ {
			runs++; n = split($0, word, " "); total += word[n]; failed += word[4]
			after = 1; next }
		after && /^[[:space:]]+[0-9]+ - .* \(Skipped\)$/ { skipped++ }
		END { if (runs) print total - failed - skipped, failed, skipped + 0 }' "$1")
	if [ -n "$counts" ]; then
		read -r stage_pass stage_fail stage_skip <<<"$counts"
	else
		line=$(grep -E '^[0-9]+ passed, [0-9]+ failed' "$1" | tail -n 1)
		if [ -n "$line" ]; then
			stage_pass=${line%% passed*}
			stage_fail=$(echo "$line" | sed -E 's/.* ([0-9]+) failed.*/\1/')
		elif grep -q '^== skipped: ' "$1"; then
			stage_fail=0
		fi
	fi
	stage_skip=$((stage_skip + $(grep -c '^== skipped: ' "$1")))
	if [ "$stage_pass" = 0 ] && [ "$stage_fail" = 0 ] && [ "$stage_skip" = 0 ]; then
		stage_fail=1
	fi
}

# Runs one stage function, times it and records its outcome; a stage that
# fails without a failed test (a broken build, say) counts one failure.
stage() { # NAME
	local name=$1 start status
	start=$(date +%s)
	echo
	echo "== stage $name"
	"stage_$name" 2>&1 | tee "$log_dir/$name.log"
	status=${PIPESTATUS[0]}
	count_results "$log_dir/$name.log"
	if [ "$status" != 0 ] && [ "$stage_fail" = 0 ]; then
		stage_fail=1
	fi
	total_pass=$((total_pass + stage_pass))
	total_fail=$((total_fail + stage_fail))
	total_skip=$((total_skip + stage_skip))
	summary+=("$(printf '%-11s %-4s %5ss  %s passed, %s failed, %s skipped' "$name" \
		"$([ "$status" = 0 ] && [ "$stage_fail" = 0 ] && echo ok || echo FAIL)" \
		$(($(date +%s) - start)) "$stage_pass" "$stage_fail" "$stage_skip")")
}

configure_and_build() { # DIR CMAKE_ARGS...
	local dir=$1
	shift
	cmake -S "$src" -B "$dir" -DPython3_EXECUTABLE="$python" "$@" || return 1
	cmake --build "$dir" -j "$jobs" || return 1
}

# Each test that sets no TIMEOUT of its own gets test_timeout seconds, so a
# hang fails that test instead of using up CI's time.  The stages that run
# programs under valgrind or qemu raise it.
test_timeout=300

# Runs ctest in a build tree, then prints why each skipped test was skipped
# (its "skipped: ..." line, which ctest keeps in its log only).
run_ctest() { # DIR CTEST_ARGS...
	local dir=$1 status
	shift
	(cd "$dir" && ctest -j "$jobs" --timeout "$test_timeout" --output-on-failure "$@")
	status=$?
	grep -h '^skipped: ' "$dir/Testing/Temporary/LastTest.log" 2>/dev/null | LC_ALL=C sort -u
	return $status
}

# ---- stages ----------------------------------------------------------------
# Files under a directory with a .clang-format of its own follow that one
# (uci/include keeps libuci's header layout).
# The engine's include directions are checked here too
# (scripts/check-includes.sh).
stage_style() {
	local files count includes
	files=$(cd "$src" && git ls-files '*.c' '*.cpp' '*.h') || return 1
	count=$(echo "$files" | wc -l)
	if ! (cd "$src" && clang-format --dry-run -Werror $files); then
		echo "0 passed, 1 failed"
		return 1
	fi
	if ! includes=$("$src/scripts/check-includes.sh"); then
		echo "$includes"
		echo "$count passed, 1 failed"
		return 1
	fi
	echo "$((count + 1)) passed, 0 failed"
}

# A Python test that would skip here (pytest or pip missing, a case
# skipped) fails the stage: this stage provisions what they need.
stage_host() {
	configure_and_build "$root/host" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROVA_BUILD_BENCH=ON \
		-DROVA_REQUIRE_PYTHON_TESTS=ON || return 1
	run_ctest "$root/host"
}

# Every test program under valgrind memcheck (scripts/memcheck.sh as the
# tests' emulator): a memory error or a definite/indirect leak fails the test.
stage_valgrind() {
	configure_and_build "$root/valgrind" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CROSSCOMPILING_EMULATOR="$src/scripts/memcheck.sh" || return 1
	test_timeout=900 run_ctest "$root/valgrind"
}

stage_asan() {
	local flags="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer -O1"
	configure_and_build "$root/asan" -DCMAKE_BUILD_TYPE=Debug \
		-DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
		-DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
		-DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=address,undefined" || return 1
	# The engine's invariants are asserted: this stage runs with them on.
	if grep -q -- -DNDEBUG "$root/asan/uci/CMakeFiles/uci_objects.dir/flags.make"; then
		echo "asan: the engine was built with NDEBUG, without its assertions" >&2
		return 1
	fi
	# No strict_string_checks: it makes every string call scan its whole
	# argument, and the engine's tests of megabyte values then take minutes.
	# CFLAGS reaches the conformance runner, whose driver must link the
	# sanitizer runtime to load the instrumented engine (AddressSanitizer
	# only: the driver itself is not ours to hold to UBSan).
	CFLAGS="-fsanitize=address" \
	ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1 \
	UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		run_ctest "$root/asan"
}

stage_mipsel() {
	configure_and_build "$root/mipsel" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-mipsel-linux-gnu.cmake" || return 1
	mipsel-linux-gnu-size "$root/mipsel/src/librova.so.1.0.0" "$root/mipsel/uci/libuci.so" 2>/dev/null
	test_timeout=900 run_ctest "$root/mipsel"
}

# musl libc: the engine, librova, the tool and the examples built against
# it, and every test that needs no C++ runtime (the conformance suite
# compiled with musl-gcc, the C test of librova's entry points, the tool's
# and the examples' tests, the ABI and install checks).
stage_musl() {
	configure_and_build "$root/musl" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-x86_64-linux-musl.cmake" || return 1
	run_ctest "$root/musl"
}

# The engine alone installed into a prefix stands in for a system libuci.
stage_system() {
	local prefix="$root/system-uci"
	[ -f "$root/host/CMakeCache.txt" ] || configure_and_build "$root/host" -DCMAKE_BUILD_TYPE=RelWithDebInfo || return 1
	rm -rf "$prefix"
	cmake --install "$root/host" --component engine --prefix "$prefix" || return 1
	configure_and_build "$root/system" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DROVA_UCI=system -DUCI_ROOT="$prefix" || return 1
	LD_LIBRARY_PATH="$prefix/lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" run_ctest "$root/system"
}

# A real libuci beside the checkout, with no header of its own: librova,
# the tool, the C test, the examples and the Python module built against
# the project's uci/include/uci.h and linked with it, and every test that
# holds on it (ROVA_TEST_UCI=reference: its known faults expected, the
# engine-only tests not registered) run with it on the loader path; then
# the mipsel build's librova tests under qemu-mipsel on its mipsel build.
stage_reference() {
	local real="$src/../shared/reference-libuci" status=0 lib
	lib="$real/x86_64/lib"
	if [ -f "$lib/libuci.so" ]; then
		configure_and_build "$root/reference" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
			-DROVA_UCI=system -DROVA_TEST_UCI=reference \
			-DSystemUci_INCLUDE_DIR="$src/uci/include" -DSystemUci_LIBRARY="$lib/libuci.so" || return 1
		LD_LIBRARY_PATH="$lib${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" run_ctest "$root/reference" || status=1
	else
		echo "== skipped: no real libuci at $lib/libuci.so"
	fi
	lib="$real/mipsel/lib"
	if [ -f "$lib/libuci.so" ]; then
		cmake -S "$src" -B "$root/reference-mipsel" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
			-DCMAKE_TOOLCHAIN_FILE="$src/cmake/toolchain-mipsel-linux-gnu.cmake" \
			-DROVA_UCI=system -DROVA_TEST_UCI=reference \
			-DSystemUci_INCLUDE_DIR="$src/uci/include" -DSystemUci_LIBRARY="$lib/libuci.so" || return 1
		cmake --build "$root/reference-mipsel" -j "$jobs" --target rova_test rova_c_test || return 1
		# The loader path is the guest's alone: qemu itself keeps the host's.
		QEMU_SET_ENV="LD_LIBRARY_PATH=$lib" test_timeout=900 run_ctest "$root/reference-mipsel" -L '^rova$' || status=1
	else
		echo "== skipped: no real libuci at $lib/libuci.so"
	fi
	return $status
}

# ThreadSanitizer: the thread tests only, with the address space laid out
# without randomisation, which some kernels' settings make TSan refuse.
stage_tsan() {
	local flags="-fsanitize=thread -fno-omit-frame-pointer -O1"
	cmake -S "$src" -B "$root/tsan" -DPython3_EXECUTABLE="$python" -DCMAKE_BUILD_TYPE=Debug \
		-DCMAKE_C_FLAGS="$flags" -DCMAKE_CXX_FLAGS="$flags" \
		-DCMAKE_EXE_LINKER_FLAGS=-fsanitize=thread -DCMAKE_SHARED_LINKER_FLAGS=-fsanitize=thread || return 1
	cmake --build "$root/tsan" -j "$jobs" --target reliability_threads || return 1
	(cd "$root/tsan" && TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
		setarch "$(uname -m)" -R ctest -j "$jobs" --timeout "$test_timeout" --output-on-failure \
		-R '^reliability\.threads$')
}

stage_fuzz() {
	local seed=${ROVA_FUZZ_SEED:-1}
	[ "$seed" = random ] && seed=
	ROVA_BUILD_ROOT="$root" FUZZ_JOBS="$jobs" FUZZ_SEED="$seed" "$src/scripts/fuzz.sh" "${ROVA_FUZZ_SECONDS:-60}"
}

stage_reliability() {
	[ -f "$root/host/CMakeCache.txt" ] || configure_and_build "$root/host" -DCMAKE_BUILD_TYPE=RelWithDebInfo || return 1
	"$src/scripts/reliability.sh" "$root/host" -j "$jobs"
}

for s in $stages; do
	stage "$s"
done

echo
echo "== summary (logs in $log_dir)"
printf '%s\n' "${summary[@]}"
echo "$total_skip skipped"
echo "$total_pass passed, $total_fail failed"
[ "$total_fail" = 0 ]
