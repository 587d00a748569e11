#!/bin/sh
# Runs the shared conformance suite of libuci-compatible libraries:
#
#   run.sh SUITE_DIR INCLUDE_DIR LIB_DIR [CASE_DIR...]
#
# The suite lives beside the repository, not in it; where SUITE_DIR is
# absent the test is skipped (exit 77) with the path it looked for.
suite=$1
shift
if [ ! -x "$suite/run" ]; then
	echo "skipped: uci_conformance: no conformance suite at $suite (its runner $suite/run is missing)"
	exit 77
fi
exec "$suite/run" "$@"
