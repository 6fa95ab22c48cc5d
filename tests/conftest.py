import os
import sys

# An incremental developer build (scripts/dev-build.sh) takes precedence over
# the installed module when KVL_BUILD_DIR names it.
_build = os.environ.get("KVL_BUILD_DIR")
if _build:
    sys.path.insert(0, os.path.abspath(_build))
