#!/usr/bin/env bash
# Runs the whole test suite RUNS times in a row while another load keeps the
# machine busy, and stops at the first run that fails (its output is kept).
#
#   bash scripts/loaded-suite.sh [RUNS] [-- PYTEST ARGUMENTS]
#
# The pytest arguments (default: tests, the whole suite) can name a part of
# it, e.g. -- tests/test_interrupts.py tests/test_reliability.py.
# LOAD=busy (the default): one busy loop per core (LOAD_JOBS of them);
# LOAD=build: a parallel build of the project's C++ in a throwaway build
# folder, started again whenever it ends (make -j LOAD_JOBS).
# VENV: the Python environment with kavel installed (default .venv).
set -euo pipefail
cd "$(dirname "$0")/.."
runs=${1:-3}
[ $# -eq 0 ] || shift
[ "${1:-}" != "--" ] || shift
[ $# -gt 0 ] || set -- tests
VENV=${VENV:-$PWD/.venv}
LOAD=${LOAD:-busy}
LOAD_JOBS=${LOAD_JOBS:-$(nproc)}
case "$runs" in '' | *[!0-9]*) echo "loaded-suite: RUNS is a whole number, not '$runs'" >&2; exit 2 ;; esac

scratch=$(mktemp -d "${TMPDIR:-/tmp}/loaded-suite.XXXXXX")
loads=()
stop_load() {
  for pid in "${loads[@]}"; do kill -- "-$pid" 2>/dev/null || kill "$pid" 2>/dev/null || true; done
  for pid in "${loads[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$scratch/build"
}
trap stop_load EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

case "$LOAD" in
  busy)
    for _ in $(seq "$LOAD_JOBS"); do
      setsid "$VENV/bin/python" -c 'while True: pass' &
      loads+=($!)
    done
    ;;
  build)
    setsid bash -c '
      while true; do
        rm -rf "$1/build"
        cmake -S . -B "$1/build" -G "Unix Makefiles" -DCMAKE_BUILD_TYPE=Release \
          -Dpybind11_DIR="$("$2/bin/python" -m pybind11 --cmakedir)" >/dev/null 2>&1 || sleep 1
        make -C "$1/build" -j "$3" >/dev/null 2>&1 || true
      done' _ "$scratch" "$VENV" "$LOAD_JOBS" &
    loads+=($!)
    ;;
  *) echo "loaded-suite: LOAD is busy or build, not '$LOAD'" >&2; exit 2 ;;
esac
echo "[loaded-suite] $LOAD load with $LOAD_JOBS jobs; $runs runs of the suite"

for run in $(seq "$runs"); do
  log="$scratch/run-$run.log"
  began=$(date +%s)
  if "$VENV/bin/python" -m pytest -q -p no:cacheprovider "$@" >"$log" 2>&1; then
    echo "[loaded-suite] run $run of $runs passed in $(($(date +%s) - began)) s: $(tail -n 1 "$log")"
  else
    echo "[loaded-suite] run $run of $runs FAILED after $(($(date +%s) - began)) s; its output: $log"
    grep -E '^(FAILED|ERROR) ' "$log" || tail -n 30 "$log"
    exit 1
  fi
done
echo "[loaded-suite] all $runs runs passed"
rm -rf "$scratch"
