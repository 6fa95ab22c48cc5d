#!/usr/bin/env bash
# Sets up whatever is missing, builds, sweeps the bundled example (or the
# network given) into a result database and prints the query summary.
#   bash scripts/run-example.sh [NETWORK [DATABASE]]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
NETWORK=${1:-examples/network.txt}
if [ $# -ge 2 ]; then
  DATABASE=$2
elif [ -f "$NETWORK" ]; then
  DATABASE=build/results/$(basename "${NETWORK%.*}").db
else
  DATABASE=build/results/network-$(printf '%s' "$NETWORK" | sha256sum | cut -c1-12).db
fi
mkdir -p "$(dirname "$DATABASE")"
.venv/bin/kavel sweep "$NETWORK" -o "$DATABASE"
exec .venv/bin/kavel query "$DATABASE"
