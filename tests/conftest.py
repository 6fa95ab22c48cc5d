import os
import sys

# An incremental developer build (scripts/dev-build.sh) takes precedence over
# the installed module when KVL_BUILD_DIR names it.
_build = os.environ.get("KVL_BUILD_DIR")
if _build:
    sys.path.insert(0, os.path.abspath(_build))


import pytest  # noqa: E402


@pytest.fixture
def resource_root(tmp_path):
    """Points the shared configuration at a fresh resource directory and
    restores the previous path afterwards."""
    import _kvl
    shared = _kvl.configuration()
    saved = shared.get_path()
    shared.set_path(str(tmp_path))
    yield tmp_path
    shared.set_path(saved)
