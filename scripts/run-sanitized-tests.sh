#!/usr/bin/env bash
# Builds the project with AddressSanitizer and UndefinedBehaviorSanitizer into
# its own environment (.venv-asan, an editable install like .venv) and its own
# build folder (build/asan, incremental on later runs), and runs the whole test
# suite in that environment.  Any sanitizer report fails the run, also one
# raised in a child process that a test started: the reports are written to
# files, and the run fails when any such file exists afterwards.
#
#   bash scripts/run-sanitized-tests.sh            # whole suite
#   bash scripts/run-sanitized-tests.sh -k Poset   # extra arguments go to pytest
#
# The Python interpreter itself is not instrumented, so the sanitizer runtime
# (which must come first among the loaded libraries) and libstdc++ are
# preloaded into it.  Leak detection is off: the interpreter keeps memory
# until exit by design.  An allocation too large to serve fails the way it
# does without the sanitizer (malloc returns null, C++ throws bad_alloc,
# Python raises MemoryError) instead of aborting the process, since refusing
# such requests cleanly is behaviour the tests check.  Tests capture only
# Python's own streams (--capture=sys): a report that the runtime writes to
# the standard error stream instead of its log file (undefined-behaviour
# reports in a combined build do) stays visible when it ends the interpreter.
# KVL_SANITIZED=1 tells the tests that they run under the sanitizers (tests
# that are deliberately heavy may shorten or skip).
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
BUILD_DIR=${SANITIZE_BUILD_DIR:-build/asan}
VENV_DIR=${SANITIZE_VENV:-.venv-asan}

CXX=${CXX:-g++}
ASAN_LIB=$($CXX -print-file-name=libasan.so)
STDCXX_LIB=$($CXX -print-file-name=libstdc++.so)
for lib in "$ASAN_LIB" "$STDCXX_LIB"; do
  [ -f "$lib" ] || { echo "sanitized tests: runtime library not found: $lib" >&2; exit 1; }
done

SAN_FLAGS="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"
# CMake reads CXXFLAGS and LDFLAGS when it configures the folder the first time.
CXXFLAGS="$SAN_FLAGS -O1 -g" LDFLAGS="-fsanitize=address,undefined" \
  VENV="$VENV_DIR" BUILD_DIR="$BUILD_DIR" BUILD_TYPE=Debug \
  SETUP_PRELOAD="$ASAN_LIB $STDCXX_LIB" ASAN_OPTIONS=detect_leaks=0 bash scripts/setup.sh

REPORTS=$(mktemp -d)
trap 'rm -rf "$REPORTS"' EXIT

status=0
env LD_PRELOAD="$ASAN_LIB $STDCXX_LIB" \
    ASAN_OPTIONS="detect_leaks=0:allocator_may_return_null=1:halt_on_error=1:abort_on_error=0:log_path=$REPORTS/asan" \
    UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1:log_path=$REPORTS/ubsan" \
    PYTHONMALLOC=malloc \
    KVL_SANITIZED=1 \
    "$VENV_DIR/bin/python" -m pytest -q -p no:cacheprovider --capture=sys tests "$@" || status=$?

# Every log is shown; one that holds an error report fails the run.  (A log
# may hold only the warning that an oversized allocation was refused.)
failed=0
if compgen -G "$REPORTS/*" >/dev/null; then
  echo "sanitized tests: sanitizer logs:" >&2
  for report in "$REPORTS"/*; do
    echo "==== $(basename "$report")" >&2
    cat "$report" >&2
    if grep -qE 'ERROR: (Address|UndefinedBehavior|Leak)Sanitizer|runtime error:|^SUMMARY:' "$report"; then
      failed=1
    fi
  done
fi
[ "$failed" -eq 0 ] || { echo "sanitized tests: sanitizer errors reported" >&2; exit 1; }
exit "$status"
