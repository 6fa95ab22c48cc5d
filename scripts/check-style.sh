#!/usr/bin/env bash
# Fails on any formatting or lint difference: clang-format (.clang-format) on
# the C++ sources, ruff (pyproject.toml) on the Python files.  The tools are
# the versions pinned in pyproject.toml's "style" group, installed into .venv
# by scripts/setup.sh.
#
#   bash scripts/check-style.sh          # check
#   bash scripts/check-style.sh --fix    # rewrite the files instead
set -euo pipefail
cd "$(dirname "$0")/.."
BIN=${VENV:-.venv}/bin
[ -x "$BIN/ruff" ] && [ -x "$BIN/clang-format" ] || bash scripts/setup.sh

mapfile -t cpp < <(git ls-files 'src/*.cpp' 'src/*.h')
python=(python tests benchmarks examples scripts)

if [ "${1:-}" = "--fix" ]; then
  "$BIN/clang-format" -i "${cpp[@]}"
  "$BIN/ruff" check --fix --quiet "${python[@]}"
  "$BIN/ruff" format --quiet "${python[@]}"
  exit 0
fi

status=0
"$BIN/clang-format" --dry-run -Werror "${cpp[@]}" || status=1
"$BIN/ruff" check --quiet "${python[@]}" || status=1
"$BIN/ruff" format --check --quiet "${python[@]}" || status=1
[ "$status" -eq 0 ] || echo "check-style: differences found; bash scripts/check-style.sh --fix applies them" >&2
exit "$status"
