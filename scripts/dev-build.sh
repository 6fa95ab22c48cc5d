#!/usr/bin/env bash
# Incremental developer build: compiles only what changed into BUILD_DIR
# (default build/dev) without reinstalling anything.  Use the result with
#   PYTHONPATH=build/dev .venv/bin/python -m pytest tests
# Run scripts/setup.sh once first (it creates .venv with the build tools).
set -euo pipefail
cd "$(dirname "$0")/.."
BUILD_DIR=${BUILD_DIR:-build/dev}
PY="$(pwd)/.venv/bin/python"
export PATH="$(pwd)/.venv/bin:$PATH"
if [ ! -f "$BUILD_DIR/CMakeCache.txt" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-Release}" \
    -DPython_EXECUTABLE="$PY" -Dpybind11_DIR="$($PY -m pybind11 --cmakedir)" >/dev/null
fi
cmake --build "$BUILD_DIR" -j "${JOBS:-2}"
