#!/usr/bin/env bash
# Installs what is missing (system packages, a Python 3.12 virtual environment,
# the dependencies declared in pyproject.toml), then builds the project and
# installs it editable into the environment: the kavel package is read from
# python/kavel, the compiled modules (_kvl, kavel._batch) from the environment.
# Safe to run again: every step checks first and skips what is already there,
# and the CMake build folder is kept, so running it again after a change is
# the incremental developer build.
#
# VENV (default .venv), BUILD_DIR (default build/{wheel_tag}) and BUILD_TYPE
# (default Release) select another environment, build folder and build type;
# the sanitized test run uses them for its own environment and build.  JOBS
# (default 2) compiler processes run at once; KVL_WERROR=ON makes compiler
# warnings errors.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
VENV=${VENV:-$ROOT/.venv}
case "$VENV" in /*) ;; *) VENV="$ROOT/$VENV" ;; esac

log() { printf '[setup] %s\n' "$*"; }

# --- system packages -------------------------------------------------------
need_pkgs=()
[ -f /usr/include/nlohmann/json.hpp ] || need_pkgs+=(nlohmann-json3-dev)
[ -f /usr/include/openssl/sha.h ] || need_pkgs+=(libssl-dev)
command -v g++ >/dev/null 2>&1 || need_pkgs+=(g++)
command -v make >/dev/null 2>&1 || need_pkgs+=(make)
command -v dot >/dev/null 2>&1 || need_pkgs+=(graphviz)
if [ ${#need_pkgs[@]} -gt 0 ]; then
  log "installing system packages: ${need_pkgs[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${need_pkgs[@]}"
fi

# --- Python 3.12 -----------------------------------------------------------
find_python() {
  local c
  for c in "${PYTHON:-}" python3.12 /usr/bin/python3.12 /usr/local/bin/python3.12 \
           "$HOME"/.pyenv/versions/3.12*/bin/python3.12 /root/.pyenv/versions/3.12*/bin/python3.12; do
    [ -n "$c" ] || continue
    if "$c" -c 'import sys; sys.exit(0 if sys.version_info[:2] == (3, 12) else 1)' >/dev/null 2>&1; then
      command -v "$c" 2>/dev/null || echo "$c"
      return 0
    fi
  done
  return 1
}

if [ ! -x "$VENV/bin/python" ] || ! "$VENV/bin/python" -c 'import sys; sys.exit(0 if sys.version_info[:2] == (3, 12) else 1)'; then
  PY=$(find_python) || {
    log "no Python 3.12 found; trying Debian's python3.12"
    apt-get install -y -qq python3.12 python3.12-venv python3.12-dev
    PY=$(find_python) || { log "ERROR: Python 3.12 is required"; exit 1; }
  }
  log "creating virtual environment with $PY"
  rm -rf "$VENV"
  "$PY" -m venv "$VENV"
fi
PIP=("$VENV/bin/python" -m pip --disable-pip-version-check -q)

# --- Python packages -------------------------------------------------------
# The runtime dependencies and the "dev" group of pyproject.toml (build, test
# and benchmark tools at the versions the suite runs against).
requirements="$VENV/.requirements.txt"
"$VENV/bin/python" - >"$requirements.new" <<'PY'
import tomllib

with open("pyproject.toml", "rb") as f:
    project = tomllib.load(f)
groups = project["dependency-groups"]


def group(name):
    for entry in groups[name]:
        if isinstance(entry, dict):
            yield from group(entry["include-group"])
        else:
            yield entry


print("\n".join(project["project"]["dependencies"] + list(group("dev"))))
PY
if [ ! -f "$requirements" ] || ! cmp -s "$requirements.new" "$requirements"; then
  log "installing Python packages (pyproject.toml: dependencies and the dev group)"
  "${PIP[@]}" install -r "$requirements.new"
  mv "$requirements.new" "$requirements"
else
  rm -f "$requirements.new"
fi

# --- build and install the project editable --------------------------------
# The build folder under build/ is kept between runs, so a rebuild only
# recompiles what changed.
log "building and installing kavel (editable)"
export CMAKE_BUILD_PARALLEL_LEVEL=${JOBS:-2}
# KVL_WERROR=ON (set by CI) turns compiler warnings into errors.
config=(--config-settings="cmake.define.KVL_WERROR=${KVL_WERROR:-OFF}")
[ -z "${BUILD_DIR:-}" ] || config+=(--config-settings="build-dir=$BUILD_DIR")
[ -z "${BUILD_TYPE:-}" ] || config+=(--config-settings="cmake.build-type=$BUILD_TYPE")
"${PIP[@]}" install --no-build-isolation --no-deps "${config[@]}" -e .
# SETUP_PRELOAD: libraries the compiled modules need preloaded (a sanitized build).
(cd / && env ${SETUP_PRELOAD:+LD_PRELOAD="$SETUP_PRELOAD"} \
   "$VENV/bin/python" -c 'import _kvl, kavel, kavel._batch') || {
  log "ERROR: the installed modules do not import"; exit 1; }

# --- default logic resources ----------------------------------------------
# The library reads the admissible logic codes of each node shape from
# $LOGIC_DIR/logic and the sampler's cell databases from $LOGIC_DIR/CAD; the
# generators write them.  They are rewritten only when a generator changed.
# Without root (and no writable /usr/local/share) nothing is written here:
# the tool writes what a network needs to the per-user cache on first use.
LOGIC_DIR=/usr/local/share/KAVEL/logic
gen=python/kavel/logic_resources.py
gen_stamp="$LOGIC_DIR/.generator.sha256"
want=$(cat "$gen" python/kavel/sampler_database.py | sha256sum | cut -d' ' -f1)
wrote_logic=""
if [ "$(id -u)" -ne 0 ] && [ ! -w "$(dirname "$(dirname "$LOGIC_DIR")")" ] && [ ! -w "$LOGIC_DIR" ]; then
  log "not root: the logic resources are written to the per-user cache on first use"
elif [ ! -f "$gen_stamp" ] || [ "$(cat "$gen_stamp")" != "$want" ]; then
  log "writing the default logic resources to $LOGIC_DIR/logic and $LOGIC_DIR/CAD"
  mkdir -p "$LOGIC_DIR"
  (cd / && env ${SETUP_PRELOAD:+LD_PRELOAD="$SETUP_PRELOAD"} \
     "$VENV/bin/python" -m kavel.logic_resources "$LOGIC_DIR")
  (cd / && env ${SETUP_PRELOAD:+LD_PRELOAD="$SETUP_PRELOAD"} \
     "$VENV/bin/python" -m kavel.sampler_database "$LOGIC_DIR")
  echo "$want" >"$gen_stamp"
  wrote_logic=yes
fi

# --- what is where ---------------------------------------------------------
cache=$(cd / && env ${SETUP_PRELOAD:+LD_PRELOAD="$SETUP_PRELOAD"} "$VENV/bin/python" -c 'from kavel import resources; print(resources.cache_root())')
log "ready; what set-up keeps, and how to remove it:"
[ ${#need_pkgs[@]} -eq 0 ] ||
  log "  Debian packages installed now: ${need_pkgs[*]} (apt-get remove ${need_pkgs[*]})"
log "  Python environment with kavel and its dependencies: $VENV (rm -rf $VENV)"
log "  build folder: ${BUILD_DIR:-$ROOT/build} (rm -rf ${BUILD_DIR:-$ROOT/build})"
if [ -d "$LOGIC_DIR" ]; then
  log "  logic resources${wrote_logic:+ (written now)}: $LOGIC_DIR (rm -rf $(dirname "$LOGIC_DIR"))"
fi
log "  per-user cache, filled on first use where those lack a file: $cache (rm -rf $cache)"
