#!/usr/bin/env bash
# The developer build: recompiles what changed (in the kept CMake build folder
# under build/) and reinstalls the project editable into .venv, so that tests,
# benchmarks and the `kavel` command use it at once:
#   bash scripts/dev-build.sh && .venv/bin/python -m pytest -q tests
# Python files need no rebuild: the environment reads them from python/kavel.
# Runs scripts/setup.sh when there is no environment yet.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -x .venv/bin/python ] || ! .venv/bin/python -c 'import kavel' >/dev/null 2>&1; then
  exec bash scripts/setup.sh
fi
export CMAKE_BUILD_PARALLEL_LEVEL=${JOBS:-2}
exec .venv/bin/python -m pip --disable-pip-version-check -q install --no-build-isolation \
  --no-deps --config-settings="cmake.define.KVL_WERROR=${KVL_WERROR:-OFF}" -e .
