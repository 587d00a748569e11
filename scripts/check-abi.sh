#!/usr/bin/env bash
# Checks the binary interface of the libraries in a configured and built
# build tree: the version scripts against the public headers, exported
# names against the version scripts, needed libraries, librova's soname and
# file names, the 64-bit file functions on 32-bit targets, and that
# include/rova.h compiles on its own as C99 -pedantic and as C++.  The
# binutils and compilers are those the build used, so a cross build is
# checked with the cross tools.
#
#   scripts/check-abi.sh BUILD_DIR
#
# Ends with "N passed, N failed" and exits non-zero when a check failed.
set -u

if [ $# -ne 1 ]; then
	echo "usage: $0 BUILD_DIR" >&2
	exit 2
fi
src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
build=$(cd "$1" && pwd) || exit 2
cache="$build/CMakeCache.txt"
[ -f "$cache" ] || { echo "not a configured build tree: $build" >&2; exit 2; }

cache_get() { sed -n "s/^$1:[A-Z]*=//p" "$cache" | head -n 1; }
readelf=$(cache_get CMAKE_READELF)
nm=$(cache_get CMAKE_NM)
# the compilers as CMake resolved them (a toolchain file sets no cache entry)
compiler_of() { sed -n "s/^set($1 \"\(.*\)\")$/\1/p" "$build"/CMakeFiles/*/CMake"$2"Compiler.cmake | head -n 1; }
cc=$(compiler_of CMAKE_C_COMPILER C)
cxx=$(compiler_of CMAKE_CXX_COMPILER CXX)
uci_mode=$(cache_get ROVA_UCI)
if [ "$uci_mode" = system ]; then
	uci_include=$(cache_get SystemUci_INCLUDE_DIR)
else
	uci_include="$src/uci/include"
fi
: "${readelf:=readelf}" "${nm:=nm}"

tmp=$(mktemp -d -t rova-abi.XXXXXX) || exit 2
trap 'rm -rf "$tmp"' EXIT

pass=0
fail=0
check() { # NAME: runs the rest of the command line, counts and reports it
	local name=$1
	shift
	if "$@" >"$tmp/out" 2>&1; then
		pass=$((pass + 1))
		echo "ok   $name"
	else
		fail=$((fail + 1))
		echo "FAIL $name"
		sed 's/^/     /' "$tmp/out"
	fi
}

# the names a version script makes global, sorted
map_names() { sed -n '/global:/,/local:/p' "$1" | grep -v -e 'global:' -e 'local:' | tr -d ' \t;' | grep . | LC_ALL=C sort; }
# the names a shared object exports (defined dynamic symbols), sorted
exported() { "$nm" -D --defined-only "$1" | awk '{ print $NF }' | sed 's/@.*//' | LC_ALL=C sort -u; }
needed() { "$readelf" -d "$1" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p'; }
soname() { "$readelf" -d "$1" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p'; }

# the functions and variables a header declares extern, sorted: functions
# from the compiler's record of the prototypes it saw in that header,
# variables from their one-line declarations
declared() { # HEADER
	local header=$1
	printf '#include "%s"\n' "$header" >"$tmp/declared.c"
	"$cc" -std=c99 -I"$src/include" -I"$uci_include" -fsyntax-only -aux-info "$tmp/aux" "$tmp/declared.c" || return 1
	{
		grep -F "/* $header:" "$tmp/aux" | grep -E ':NC \*/ extern ' | sed -E 's/ \(.*//; s/.*[ *]//'
		sed -nE 's/^extern [^(]*[ *]([A-Za-z_][A-Za-z0-9_]*)(\[[^]]*\])?;$/\1/p' "$header"
	} | LC_ALL=C sort -u
}

map_matches_header() { # MAP HEADER EXPECTED_COUNT (empty: any)
	local names
	names=$(declared "$2") || return 1
	diff -u --label "$(basename "$2") declares" --label "$(basename "$1") exports" \
		<(echo "$names") <(map_names "$1") || return 1
	[ -z "$3" ] || [ "$(echo "$names" | wc -l)" = "$3" ] || { echo "$(echo "$names" | wc -l) names, not $3"; return 1; }
}

exports_exactly() { # LIBRARY MAP
	[ -f "$1" ] || { echo "missing $1"; return 1; }
	diff -u --label "$(basename "$2")" --label "exported by $(basename "$1")" \
		<(map_names "$2") <(exported "$1")
}

needs_only_uci_and_libc() { # LIBRARY
	[ -f "$1" ] || { echo "missing $1"; return 1; }
	local list
	list=$(needed "$1" | LC_ALL=C sort)
	echo "NEEDED: $(echo $list)"
	[ "$(echo "$list" | grep -c '^libuci\.so')" = 1 ] || { echo "libuci is not needed exactly once"; return 1; }
	[ "$(echo "$list" | grep -E -c '^libc\.so(\.|$)')" = 1 ] || { echo "libc is not needed"; return 1; }
	[ "$(echo "$list" | grep -E -v -c -e '^libuci\.so' -e '^libc\.so(\.|$)')" = 0 ] || { echo "needs more than libuci and libc"; return 1; }
}

needs_only_libc() { # LIBRARY
	[ -f "$1" ] || { echo "missing $1"; return 1; }
	local list
	list=$(needed "$1" | LC_ALL=C sort)
	echo "NEEDED: $(echo $list)"
	[ "$(echo "$list" | grep -E -c '^libc\.so(\.|$)')" = 1 ] || { echo "libc is not needed"; return 1; }
	[ "$(echo "$list" | grep -E -v -c '^libc\.so(\.|$)')" = 0 ] || { echo "needs more than libc"; return 1; }
}

versioned_soname() { # DIRECTORY
	local dir=$1 real
	[ -L "$dir/librova.so" ] || { echo "no development link librova.so"; return 1; }
	[ -L "$dir/librova.so.1" ] || { echo "no soname link librova.so.1"; return 1; }
	real=$(readlink -f "$dir/librova.so")
	case "$(basename "$real")" in
	librova.so.1.*) ;;
	*) echo "librova.so resolves to $(basename "$real"), not a versioned file name"; return 1 ;;
	esac
	[ "$(soname "$real")" = librova.so.1 ] || { echo "soname is '$(soname "$real")'"; return 1; }
}

# On a 32-bit target, file functions with 32-bit offsets, sizes or inode
# numbers fail on large files and large inode numbers: every object must
# use their 64-bit forms (_FILE_OFFSET_BITS=64).
narrow_file_functions="readdir readdir_r scandir alphasort stat fstat lstat fstatat open openat creat
lseek ftruncate truncate fopen freopen tmpfile fseeko ftello fgetpos fsetpos mmap pread pwrite
statfs fstatfs statvfs fstatvfs glob ftw nftw posix_fallocate lockf"
uses_64bit_file_functions() { # OBJECT...
	local object found status=0
	for object in "$@"; do
		[ -f "$object" ] || { echo "missing $object"; status=1; continue; }
		found=$("$nm" -D --undefined-only "$object" | awk '{ print $NF }' | sed 's/@.*//' |
			grep -x -F -f <(echo $narrow_file_functions | tr ' ' '\n') | LC_ALL=C sort -u)
		if [ -n "$found" ]; then
			echo "$(basename "$object") uses the 32-bit forms of:" $found
			status=1
		fi
	done
	return $status
}

header_compiles() { # COMPILER FLAGS...
	local compiler=$1
	shift
	"$compiler" "$@" -Wall -Wextra -Werror -I"$src/include" -I"$uci_include" -fsyntax-only "$tmp/only-rova.h.c"
}
printf '#include <rova.h>\n' >"$tmp/only-rova.h.c"

rova_lib=$(find "$build" -name 'librova.so.1.*' -type f -not -path '*/CMakeFiles/*' | head -n 1)
rova_dir=$(dirname "${rova_lib:-$build/src/librova.so}")
check "src/rova.map names the eighteen functions of rova.h" map_matches_header "$src/src/rova.map" "$src/include/rova.h" 18
check "librova exports exactly src/rova.map" exports_exactly "${rova_lib:-$build/src/librova.so}" "$src/src/rova.map"
check "librova needs libuci and libc only" needs_only_uci_and_libc "${rova_lib:-$build/src/librova.so}"
check "librova has soname librova.so.1 and a versioned file" versioned_soname "$rova_dir"
if [ "$uci_mode" != system ]; then
	check "uci/uci.map names what uci.h declares extern" map_matches_header "$src/uci/uci.map" "$uci_include/uci.h" ""
	uci_lib=$(find "$build" -name 'libuci.so' -not -path '*/CMakeFiles/*' | head -n 1)
	check "libuci exports exactly uci/uci.map" exports_exactly "${uci_lib:-$build/uci/libuci.so}" "$src/uci/uci.map"
	check "libuci needs libc only" needs_only_libc "${uci_lib:-$build/uci/libuci.so}"
fi
if "$readelf" -h "${rova_lib:-$build/src/librova.so}" 2>/dev/null | grep -q 'Class:[[:space:]]*ELF32'; then
	check "32-bit build uses the 64-bit file functions" uses_64bit_file_functions \
		"${rova_lib:-$build/src/librova.so}" $([ "$uci_mode" != system ] && echo "${uci_lib:-$build/uci/libuci.so}") "$build/tools/rova"
fi
check "rova.h alone as C99 -pedantic" header_compiles "$cc" -x c -std=c99 -pedantic
check "rova.h alone as C++" header_compiles "$cxx" -x c++ -std=c++11 -pedantic

echo "$pass passed, $fail failed"
[ $fail -eq 0 ]
