#!/usr/bin/env bash
# Installs a build tree into a scratch prefix and runs the installed tool,
# then builds the outside program consumer/ against the installed tree twice,
# once with the flags of rova.pc and once with find_package(rova), and runs
# both.  The program runs with only the prefix's library directory on the
# loader path, so it uses the installed libraries and not the build tree's.
#
#   run.sh BUILD_DIR WORK_DIR
#
# Environment: CC (the build's C compiler), CFLAGS and LDFLAGS (the build's
# flags, e.g. sanitizers), EMULATOR (command that runs target programs),
# TOOLCHAIN (CMake toolchain file of a cross build).
set -eu

build=$1
work=$2
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
cc=${CC:-cc}
emulator=${EMULATOR:-}

rm -rf "$work"
mkdir -p "$work"
prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

libdir=$(dirname "$(find "$prefix" -name 'librova.so' | head -n 1)")
pcdir="$libdir/pkgconfig"
[ -f "$pcdir/rova.pc" ] || { echo "rova.pc not installed"; exit 1; }
[ -f "$prefix/include/rova.h" ] || { echo "rova.h not installed"; exit 1; }
for page in man1/rova.1 man3/librova.3; do
	[ -f "$prefix/share/man/$page" ] || { echo "$page not installed"; exit 1; }
done

run_consumer() { # NAME PROGRAM
	mkdir -p "$work/$1.conf" "$work/$1.save"
	LD_LIBRARY_PATH="$libdir${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" $emulator "$2" "$work/$1.conf" "$work/$1.save"
}

echo "-- the installed tool, which finds librova in its own prefix"
version=$($emulator "$prefix/bin/rova" --version) || { echo "installed rova does not run"; exit 1; }
[ "$version" = "rova $(sed -n 's/^Version: //p' "$pcdir/rova.pc")" ] || { echo "rova --version: $version"; exit 1; }
echo "$version"

echo "-- with pkg-config"
flags=$(PKG_CONFIG_PATH="$pcdir" PKG_CONFIG_LIBDIR="$pcdir" pkg-config --cflags --libs rova)
echo "rova.pc: $flags"
# shellcheck disable=SC2086 # the flags are words
$cc ${CFLAGS:-} -std=c99 -Wall -Wextra -Werror -o "$work/consumer-pc" "$here/consumer/consumer.c" \
	$flags ${LDFLAGS:-}
run_consumer pc "$work/consumer-pc"

echo "-- with find_package"
cmake -S "$here/consumer" -B "$work/cmake-build" \
	-DCMAKE_PREFIX_PATH="$prefix" -Drova_DIR="$libdir/cmake/rova" \
	-DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${CFLAGS:-}" -DCMAKE_EXE_LINKER_FLAGS="${LDFLAGS:-}" \
	${TOOLCHAIN:+-DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"} >"$work/cmake-configure.log" ||
	{ cat "$work/cmake-configure.log"; exit 1; }
cmake --build "$work/cmake-build" >"$work/cmake-build.log" || { cat "$work/cmake-build.log"; exit 1; }
run_consumer cmake "$work/cmake-build/consumer"
