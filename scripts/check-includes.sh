#!/usr/bin/env bash
# Checks that the engine's sources (uci/src) include only their own layer
# or the layers below it, so that no include runs back up the data flow.
# Every source file must belong to a layer: a new file is placed here.
#
#   scripts/check-includes.sh
#
# Ends with "N passed, N failed" and exits non-zero when a file includes a
# higher layer or belongs to none.
set -u

src=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)

# Lowest first; a file's name without its folder and .cpp/.h places it.
names=(util tree change delta_file delta store interface)
layers=(
	"fd_io file_lock atomic_file resolved_file content_hash text_buffer holders system_log paths hash list index exported" # system helpers (util/)
	"names generated_name error tree context parser writer origin commit_record"         # the tree and its text
	"change import delta_line"                                                  # changes, config and delta text
	"delta_file delta_base"                                                     # delta files: opened safely, their bases
	"delta_replay delta_save"                                                   # delta files: replay and save
	"store lookup revert commit"                                                # packages on disk
	"api api_change api_commit"                                                 # the C interface
)

declare -A layer_of
for i in "${!layers[@]}"; do
	for name in ${layers[$i]}; do
		layer_of[$name]=$i
	done
done

passed=0 failed=0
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
	[ "${layer_of[$own]}" = 0 ] && [ "$own" != exported ] && helper=yes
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
		fi
	done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$path")
	if [ $ok = 1 ]; then
		passed=$((passed + 1))
	else
		failed=$((failed + 1))
	fi
done
echo "$passed passed, $failed failed"
[ $failed -eq 0 ]
