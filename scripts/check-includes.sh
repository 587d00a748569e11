#!/usr/bin/env bash
# Checks that the engine's sources (uci/src) include only their own layer
# or the layers below it, so that no include runs back up the data flow,
# and that no two modules of one layer include each other, directly or
# through others of that layer: the modules form no include cycle.
# Every source file must belong to a layer: a new file is placed here.
#
#   scripts/check-includes.sh
#
# Ends with "N passed, N failed" and exits non-zero when a file includes a
# higher layer or belongs to none, or modules of a layer form a cycle.
set -u

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Lowest first; a file's name without its folder and .cpp/.h places it.
# A module is x.h with x.cpp (or x.h alone).
names=(memory files state tree text change delta_file delta store interface)
layers=(
	"holders list hash index arena text_buffer exported"                 # util/: blocks, lists, hashes, the name index, arenas
	"paths fd_io file_lock atomic_file resolved_file content_hash system_log" # util/: files and the system
	"names generated_name context_state error"                           # name rules, generated names, a context's state and errors
	"tree"                                                               # the records: packages, sections, options, deltas
	"parser writer origin context"                                       # the tree read from and written to text, its origin, contexts
	"change list_deletions import delta_line"                            # changes, config and delta text
	"commit_record delta_file delta_base"                                # the commit record; delta files opened safely, their bases
	"delta_replay delta_save"                                            # delta files: replay and save
	"store lookup revert commit"                                         # packages on disk, lookups, reverts, commits
	"api api_change api_commit"                                          # the C interface
)

declare -A layer_of
for i in "${!layers[@]}"; do
	for name in ${layers[$i]}; do
		layer_of[$name]=$i
	done
done

passed=0 failed=0
same_layer= # "module included" for each include within one layer
for path in "$src"/uci/src/*.cpp "$src"/uci/src/*.h "$src"/uci/src/util/*.cpp "$src"/uci/src/util/*.h; do
	file=${path##*/}
	own=${file%.*}
	if [ -z "${layer_of[$own]+set}" ]; then
		echo "check-includes: $file belongs to no layer" >&2
		failed=$((failed + 1))
		continue
	fi
	ok=1
	in_util=no helper=no
	case "$path" in */uci/src/util/*) in_util=yes ;; esac
	[ "${layer_of[$own]}" -le 1 ] && [ "$own" != exported ] && helper=yes
	if [ $in_util != $helper ]; then
		echo "check-includes: $file: the system helpers, and they alone, live in uci/src/util" >&2
		ok=0
	fi
	while read -r inc; do
		name=${inc#util/}
		name=${name%.h}
		if [ -z "${layer_of[$name]+set}" ]; then
			echo "check-includes: $file includes $inc, which belongs to no layer" >&2
			ok=0
		elif [ "${layer_of[$name]}" -gt "${layer_of[$own]}" ]; then
			echo "check-includes: $file (${names[${layer_of[$own]}]}) includes $inc (${names[${layer_of[$name]}]}), a higher layer" >&2
			ok=0
		elif [ "${layer_of[$name]}" = "${layer_of[$own]}" ] && [ "$name" != "$own" ]; then
			same_layer+="$own $name"$'\n'
		fi
	done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$path")
	if [ $ok = 1 ]; then
		passed=$((passed + 1))
	else
		failed=$((failed + 1))
	fi
done
# Modules of one layer in a cycle: peel off, again and again, the modules
# that include no other module left or that none left includes; those that
# remain lie on a cycle.
declare -A includes_of
while read -r own name; do
	[ -n "$own" ] && includes_of[$own]+=" $name"
done <<<"$same_layer"
left=" ${!includes_of[*]} "
while :; do
	peeled=no
	for own in $left; do
		leaf=yes root=yes
		for name in ${includes_of[$own]}; do
			case "$left" in *" $name "*) leaf=no ;; esac
		done
		for other in $left; do
			case "${includes_of[$other]} " in *" $own "*) root=no ;; esac
		done
		[ $root = yes ] && leaf=yes
		if [ $leaf = yes ]; then
			left=${left/ $own / }
			peeled=yes
		fi
	done
	[ $peeled = no ] && break
done
for own in $left; do
	echo "check-includes: $own (${names[${layer_of[$own]}]}) lies on an include cycle:${includes_of[$own]}" >&2
	failed=$((failed + 1))
done

echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
