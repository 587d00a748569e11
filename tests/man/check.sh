#!/bin/sh
# Checks the built manual pages: no warnings from mandoc's lint (or, without
# mandoc, from groff), rova(1) describes every command that the tool's help
# lists, and librova(3) every function that rova.h declares.
#
#   check.sh MAN_DIR HEADER TOOL [EMULATOR...]
set -u
man_dir=$1
header=$2
shift 2
status=0

if command -v mandoc >/dev/null; then
	mandoc -T lint -W warning "$man_dir/rova.1" "$man_dir/librova.3" || status=1
elif command -v groff >/dev/null; then
	warnings=$(groff -ww -z -man "$man_dir/rova.1" "$man_dir/librova.3" 2>&1)
	[ -z "$warnings" ] || { echo "$warnings"; status=1; }
else
	echo "skipped: neither mandoc nor groff is installed (Debian: mandoc)"
	exit 0
fi

# The tool runs last in "$@", after its emulator, if any.
commands=$("$@" --help | sed -n 's/^  \([a-z][a-z-]*\) .*/\1/p; s/^  \([a-z][a-z-]*\)$/\1/p')
[ -n "$commands" ] || { echo "no commands in the tool's help"; exit 1; }
for name in $commands; do
	escaped=$(printf '%s' "$name" | sed 's/-/\\\\-/g')
	grep -q "^\.B $escaped " "$man_dir/rova.1" || { echo "rova.1 does not describe $name"; status=1; }
done

functions=$(grep -oE '\b(rova_[a-z_]+|uci_init|uci_cleanup|cli_perror)\(' "$header" | tr -d '(')
for name in $functions; do
	grep -qE "^\.BR $name |[\" ]$name \(\)" "$man_dir/librova.3" ||
		{ echo "librova.3 does not describe $name"; status=1; }
done
[ $status = 0 ] && echo "manual pages: lint clean, $(echo "$commands" | wc -l) commands and $(echo "$functions" | wc -l) functions described"
exit $status
