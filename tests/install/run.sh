#!/usr/bin/env bash
# Builds the outside program consumer/ against the build tree, with the
# flags of rova-uninstalled.pc and with find_package(rova) on the build
# tree's rovaConfig.cmake, and runs both.  Then installs the build tree into
# a scratch prefix, runs the installed tool, and builds and runs consumer/
# against the installed tree the same two ways.  A program built with
# pkg-config's flags runs with only its tree's library directories on the
# loader path, so it uses the libraries of that tree; one built by CMake
# finds them by the run path CMake gives it.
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

run_consumer() { # NAME PROGRAM [LIBRARY_PATH]
	mkdir -p "$work/$1.conf" "$work/$1.save"
	if [ -n "${3:-}" ]; then
		LD_LIBRARY_PATH="$3${LD_LIBRARY_PATH:+:$LD_LIBRARY_PATH}" $emulator "$2" "$work/$1.conf" "$work/$1.save"
	else
		$emulator "$2" "$work/$1.conf" "$work/$1.save"
	fi
}

build_with_pkg_config() { # NAME PKG_CONFIG_DIR
	flags=$(PKG_CONFIG_PATH="$2" PKG_CONFIG_LIBDIR="$2" pkg-config --cflags --libs rova)
	echo "flags: $flags"
	# shellcheck disable=SC2086 # the flags are words
	$cc ${CFLAGS:-} -std=c99 -Wall -Wextra -Werror -o "$work/$1" "$here/consumer/consumer.c" \
		$flags ${LDFLAGS:-}
	# The -L directories, as a loader path.
	library_path=$(PKG_CONFIG_PATH="$2" PKG_CONFIG_LIBDIR="$2" pkg-config --libs-only-L rova |
		sed 's/^-L//; s/ *-L/:/g; s/ *$//')
}

build_with_cmake() { # NAME rova_DIR
	cmake -S "$here/consumer" -B "$work/$1" -Drova_DIR="$2" \
		-DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="${CFLAGS:-}" -DCMAKE_EXE_LINKER_FLAGS="${LDFLAGS:-}" \
		${TOOLCHAIN:+-DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"} >"$work/$1-configure.log" ||
		{ cat "$work/$1-configure.log"; exit 1; }
	cmake --build "$work/$1" >"$work/$1-build.log" || { cat "$work/$1-build.log"; exit 1; }
}

echo "-- against the build tree with pkg-config (rova-uninstalled.pc)"
build_with_pkg_config tree-pc "$build"
run_consumer tree-pc "$work/tree-pc" "$library_path"

echo "-- against the build tree with find_package"
build_with_cmake tree-cmake "$build"
run_consumer tree-cmake "$work/tree-cmake/consumer"

prefix="$work/prefix"
cmake --install "$build" --prefix "$prefix" >"$work/install.log"

libdir=$(dirname "$(find "$prefix" -name 'librova.so' | head -n 1)")
pcdir="$libdir/pkgconfig"
[ -f "$pcdir/rova.pc" ] || { echo "rova.pc not installed"; exit 1; }
[ -f "$prefix/include/rova.h" ] || { echo "rova.h not installed"; exit 1; }
for page in man1/rova.1 man3/librova.3; do
	[ -f "$prefix/share/man/$page" ] || { echo "$page not installed"; exit 1; }
done

echo "-- the installed tool, which finds librova in its own prefix"
version=$($emulator "$prefix/bin/rova" --version) || { echo "installed rova does not run"; exit 1; }
[ "$version" = "rova $(sed -n 's/^Version: //p' "$pcdir/rova.pc")" ] || { echo "rova --version: $version"; exit 1; }
echo "$version"

echo "-- against the installed tree with pkg-config"
build_with_pkg_config pc "$pcdir"
run_consumer pc "$work/pc" "$libdir"

echo "-- against the installed tree with find_package"
build_with_cmake cmake "$libdir/cmake/rova"
run_consumer cmake "$work/cmake/consumer" "$libdir"
