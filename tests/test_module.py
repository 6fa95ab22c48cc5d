import glob
import os
import shutil
import subprocess

import pytest

import _kvl


def _other_interpreters():
    found = []
    for pattern in ("/root/.pyenv/versions/3.11*/bin/python3.11",
                    "/usr/bin/python3.11"):
        found.extend(glob.glob(pattern))
    return found


def test_module_identity():
    assert _kvl.__name__ == "_kvl"
    assert _kvl.__doc__ is None


def test_typed_object_has_no_constructor():
    with pytest.raises(TypeError):
        _kvl.TypedObject()
    assert hasattr(_kvl.TypedObject, "type")


@pytest.mark.skipif(not _other_interpreters(), reason="no Python 3.11 here")
def test_import_under_other_version_fails_with_message(tmp_path):
    shutil.copy(_kvl.__file__, tmp_path / "_kvl.so")
    python = _other_interpreters()[0]
    code = ("import sys\nsys.path.insert(0, %r)\n"
            "try:\n    import _kvl\nexcept ImportError as e:\n    print(e)\n") % str(tmp_path)
    out = subprocess.run([python, "-c", code], capture_output=True, text=True, timeout=60)
    version = subprocess.run([python, "-c", "import sys; print(sys.version)"],
                             capture_output=True, text=True).stdout.strip()
    assert out.stdout.strip() == (
        "Python version mismatch: module was compiled for Python 3.12, but the "
        "interpreter version is incompatible: %s." % version)
