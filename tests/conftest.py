import os
import sys

import pytest

# An incremental developer build (scripts/dev-build.sh) takes precedence over
# the installed module when KVL_BUILD_DIR names it.
_build = os.environ.get("KVL_BUILD_DIR")
if _build:
    sys.path.insert(0, os.path.abspath(_build))
# The pure-Python package and the tests' own helpers.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "python"))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))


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


def folder_writer(root, folder, render):
    """A writer of files into root/folder (created here): write(name, content)
    stores render(content) as text.  The writer's `root` is root."""
    (root / folder).mkdir()

    def write(name, content):
        (root / folder / name).write_text(render(content))
    write.root = root
    return write
