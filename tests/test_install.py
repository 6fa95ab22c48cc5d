"""One import path: the kavel package is read from the source tree through the
editable installation, the compiled modules from the environment, and nothing
else on the module search path stands in for either."""

import os
import subprocess
import sys
import uuid

import _kvl
import kavel
from kavel import _batch

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE = os.path.join(ROOT, "python", "kavel")


def child_import(name):
    """Imports a module in a fresh interpreter of this environment, started
    outside the tree; returns (exit status, printed file name or error)."""
    code = (
        "import importlib\ntry:\n    print(importlib.import_module(%r).__file__)\n"
        "except ImportError as e:\n    print(type(e).__name__)\n    raise SystemExit(3)\n" % name
    )
    run = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, timeout=120, cwd="/"
    )
    return run.returncode, run.stdout.strip() or run.stderr.strip()


def test_package_from_the_tree_and_compiled_modules_from_the_environment():
    assert os.path.dirname(os.path.abspath(kavel.__file__)) == SOURCE
    for module in (_kvl, _batch):
        where = os.path.abspath(module.__file__)
        assert where.startswith(sys.prefix + os.sep), where
        assert not where.startswith(os.path.join(ROOT, "build") + os.sep), where
    # The editable installation may list the tree's python folder for static
    # tools, after the environment's own folders; no build folder is listed.
    entries = [os.path.abspath(e) for e in sys.path if e]
    for entry in entries:
        assert not entry.startswith(os.path.join(ROOT, "build") + os.sep), entry
    tree = [i for i, e in enumerate(entries) if e == os.path.join(ROOT, "python")]
    assert all(i > entries.index(os.path.dirname(os.path.abspath(_kvl.__file__))) for i in tree), (
        entries
    )


def test_a_module_deleted_from_the_tree_no_longer_imports():
    name = "_deleted_%s" % uuid.uuid4().hex[:12]
    path = os.path.join(SOURCE, name + ".py")
    try:
        with open(path, "w") as f:
            f.write("VALUE = 1\n")
        assert child_import("kavel." + name) == (0, path)
    finally:
        os.remove(path)
    assert child_import("kavel." + name) == (3, "ModuleNotFoundError")


def test_without_the_compiled_batch_sweep_the_product_does_not_import():
    # A broken build must not pass unnoticed behind a slower fallback.
    code = (
        "import sys\nsys.modules['kavel._batch'] = None\n"
        "try:\n    import kavel.sweep\nexcept ImportError as e:\n    print(e)\n"
        "else:\n    print('imported')\n"
    )
    run = subprocess.run(
        [sys.executable, "-c", code], capture_output=True, text=True, timeout=120, cwd="/"
    )
    assert run.stdout.startswith("import of kavel._batch halted"), run.stdout + run.stderr
