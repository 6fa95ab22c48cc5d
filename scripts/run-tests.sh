#!/usr/bin/env bash
# Sets up whatever is missing, builds, and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
# The report's browser test opens its page in Debian's Chromium; where it
# cannot be installed (no root, no package) that test says so and skips.
if ! command -v chromium >/dev/null 2>&1 && [ "$(id -u)" -eq 0 ]; then
  echo "[run-tests] installing chromium for the browser test"
  { apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq chromium; } ||
    echo "[run-tests] chromium could not be installed: the browser test skips"
fi
exec .venv/bin/python -m pytest -q tests "$@"
