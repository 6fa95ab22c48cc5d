"""One import path: the kavel package is read from the source tree through the
editable installation, the compiled modules from the environment, and nothing
else on the module search path stands in for either."""

import os
import pwd
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import uuid

import pytest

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


# --- a user's pip install, without root and without the shared resources ------
USER = "kavel-install-test"


def readme_blocks(language):
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        return re.findall(r"^```%s\n(.*?)^```$" % language, f.read(), re.S | re.M)


def readme_commands():
    """The `kavel ...` lines of README.md's shell blocks, in order."""
    lines = []
    for block in readme_blocks("sh"):
        for line in block.splitlines():
            line = line.split(" #")[0].strip()
            if line.startswith("kavel "):
                lines.append(line)
    return lines


def _install_tools_missing():
    if os.environ.get("KVL_SANITIZED"):
        return "a packaging test: the sanitized run checks the compiled code, not the wheel"
    if os.geteuid() != 0:
        return "needs root to add a user and hide the shared resources in a mount namespace"
    missing = [t for t in ("useradd", "userdel", "unshare", "setpriv") if not shutil.which(t)]
    if missing:
        return "%s not installed" % ", ".join(missing)
    probe = subprocess.run(
        ["unshare", "--mount", "--propagation", "private", "true"], capture_output=True
    )
    if probe.returncode != 0:
        return "mount namespaces are not allowed here: %s" % probe.stderr.decode().strip()
    return None


@pytest.mark.skipif(_install_tools_missing() is not None, reason=str(_install_tools_missing()))
def test_a_users_pip_install_runs_the_readme_without_root_or_shared_resources():
    wheels = tempfile.mkdtemp(prefix="kavel-wheel-")
    work = tempfile.mkdtemp(prefix="kavel-user-", dir="/tmp")
    made_user = subprocess.run(["id", USER], capture_output=True).returncode != 0
    try:
        built = subprocess.run(
            [
                sys.executable,
                "-m",
                "pip",
                "wheel",
                ROOT,
                "--no-deps",
                "--no-build-isolation",
                "-q",
                "-w",
                wheels,
            ],
            capture_output=True,
            text=True,
            timeout=1800,
        )
        assert built.returncode == 0, built.stderr[-3000:]
        (wheel,) = [n for n in os.listdir(wheels) if n.endswith(".whl")]
        if made_user:
            subprocess.run(["useradd", "--system", "--no-create-home", USER], check=True)
        uid, gid = pwd.getpwnam(USER).pw_uid, pwd.getpwnam(USER).pw_gid
        shutil.copy(os.path.join(wheels, wheel), work)
        shutil.copytree(os.path.join(ROOT, "examples"), os.path.join(work, "examples"))
        os.makedirs(os.path.join(work, "home"))
        os.makedirs(os.path.join(work, "python"))
        python_blocks = readme_blocks("python")
        with open(os.path.join(work, "readme.py"), "w") as f:
            f.write("\n".join(python_blocks))
        with open(os.path.join(work, "steps.sh"), "w") as f:
            f.write(
                STEPS
                % {
                    "wheel": wheel,
                    "commands": "\n".join(
                        ["run %s" % line for line in readme_commands()] + ["run python readme.py"]
                    ),
                }
            )
        for folder, dirs, files in os.walk(work):
            for name in [folder] + [os.path.join(folder, n) for n in dirs + files]:
                if not name.endswith("/python"):
                    os.chown(name, uid, gid)
        env = {k: v for k, v in os.environ.items() if k.startswith("PIP_") or "proxy" in k.lower()}
        python = os.path.join(work, "python")
        env.update(
            HOME=os.path.join(work, "home"),
            PATH="%s/venv/bin:%s/bin:/usr/bin:/bin" % (work, python),
            LD_LIBRARY_PATH=os.path.join(python, "lib"),
            PYTHON=os.path.join(python, "bin", "python3.12"),
            LANG="C.UTF-8",
        )
        # Root sets up a mount namespace of this test alone: the shared logic
        # resources hidden under an empty folder, this interpreter's
        # installation where the user can read it; then the user runs the steps.
        setup = (
            "mount -t tmpfs none /usr/local/share/KAVEL && "
            "mount --bind %s %s && "
            "exec setpriv --reuid=%d --regid=%d --clear-groups env -i %s sh %s/steps.sh"
            % (
                shlex.quote(sys.base_prefix),
                shlex.quote(python),
                uid,
                gid,
                " ".join(shlex.quote("%s=%s" % kv) for kv in env.items()),
                shlex.quote(work),
            )
        )
        run = subprocess.run(
            ["unshare", "--mount", "--propagation", "private", "sh", "-c", setup],
            capture_output=True,
            text=True,
            timeout=3000,
            cwd=work,
        )
        log = run.stdout + run.stderr
        assert run.returncode == 0, log[-6000:]
        assert "user 1: uid %d" % uid in log
        assert "shared resources: none" in log
        # The missing shapes were written once, to the user's own cache.
        assert log.count("kavel: writing the logic resources of") == 1, log[-6000:]
        assert os.path.join(work, "home", ".cache", "kavel") in log
        for line in readme_commands() + ["python readme.py"]:
            assert "== %s: exit 0" % " ".join(shlex.split(line)) in log, log[-6000:]
        for shown in re.findall(r"#\s*-> (.*)$", "\n".join(python_blocks), re.M):
            assert shown in log
    finally:
        shutil.rmtree(wheels, ignore_errors=True)
        shutil.rmtree(work, ignore_errors=True)
        if made_user:
            subprocess.run(["userdel", USER], capture_output=True)


STEPS = r"""set -u
cd "$(dirname "$0")"
echo "user $(id -u | grep -c -v '^0$'): uid $(id -u)"
shared=$(ls -A /usr/local/share/KAVEL)
echo "shared resources: ${shared:-none}"
"$PYTHON" -m venv venv || exit 1
venv/bin/python -m pip install -q --disable-pip-version-check %(wheel)s || exit 1
run() {
  "$@" > out.txt 2>&1
  status=$?
  cat out.txt
  echo "== $*: exit $status"
}
%(commands)s
"""
