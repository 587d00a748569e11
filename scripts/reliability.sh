#!/usr/bin/env bash
# Runs the reliability tests of a host build with heavy counts: thousands of
# killed commits, a save and a commit interrupted at every system call, 16
# concurrent writers, 16 threads, 20 rounds of the link race of two users, a
# 100 MB config file and a 10 MB line.  ctest runs the same tests with small counts.
#
#   scripts/reliability.sh BUILD_DIR [CTEST_ARGS...]
#
# Needs about 2 GB of memory (the commit of the 100 MB file).
set -eu
build=${1:?usage: reliability.sh BUILD_DIR [CTEST_ARGS...]}
shift
export ROVA_RELIAB_CRASH_ROUNDS=${ROVA_RELIAB_CRASH_ROUNDS:-2000}
export ROVA_RELIAB_WRITERS=${ROVA_RELIAB_WRITERS:-16}
export ROVA_RELIAB_COMMITS=${ROVA_RELIAB_COMMITS:-100}
export ROVA_RELIAB_THREADS=${ROVA_RELIAB_THREADS:-16}
export ROVA_RELIAB_THREAD_ROUNDS=${ROVA_RELIAB_THREAD_ROUNDS:-100}
export ROVA_RELIAB_BIG_FILE_MB=${ROVA_RELIAB_BIG_FILE_MB:-100}
export ROVA_RELIAB_LONG_LINE_MB=${ROVA_RELIAB_LONG_LINE_MB:-10}
export ROVA_RELIAB_SWEEP_STEP=${ROVA_RELIAB_SWEEP_STEP:-1}
export ROVA_RELIAB_LINK_ROUNDS=${ROVA_RELIAB_LINK_ROUNDS:-20}
cd "$build"
exec ctest -L reliability --timeout 1200 --output-on-failure "$@"
