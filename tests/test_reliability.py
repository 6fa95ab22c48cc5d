"""The tool under hostile conditions: damaged databases and their repair,
read-only places, concurrent sweeps, a closed standard output, scripts
without the main guard, and answers independent of the sweep's history."""

import json
import os
import sqlite3
import subprocess
import sys
import zlib

import pytest

from kavel.results import store

CIRCUIT = "X : (~X)(Y)\nY : X + Z\nZ : ~Y\n"


def kavel(*args, **kwargs):
    return subprocess.run(
        [sys.executable, "-m", "kavel", *map(str, args)],
        capture_output=True,
        text=True,
        timeout=300,
        **kwargs,
    )


def swept(path, *extra):
    run = kavel("sweep", CIRCUIT, "-o", path, "--quiet", "--workers", "1", *extra)
    assert run.returncode == 0, run.stderr
    return path


def answers(path):
    """What the queries print about a database, as data."""
    out = {}
    for question in (["counts"], ["summary"], ["parameter", "5"], ["multistable", "-k", "1"]):
        run = kavel("query", path, "--json", *question)
        assert run.returncode == 0, run.stderr
        out[question[0]] = json.loads(run.stdout)
    return out


@pytest.fixture(scope="module")
def reference(tmp_path_factory):
    path = swept(tmp_path_factory.mktemp("ref") / "ref.db")
    return path, answers(path)


def flip_blob(column):
    def damage(con):
        start, blob = con.execute(
            "SELECT start, %s FROM chunks ORDER BY start LIMIT 1" % column
        ).fetchone()
        data = bytearray(blob)
        data[len(data) // 2] ^= 0x10
        con.execute("UPDATE chunks SET %s = ? WHERE start = ?" % column, (bytes(data), start))

    return damage


def short_ids(con):
    start, blob = con.execute("SELECT start, ids FROM chunks ORDER BY start LIMIT 1").fetchone()
    con.execute(
        "UPDATE chunks SET ids = ? WHERE start = ?",
        (zlib.compress(zlib.decompress(blob)[:-4]), start),
    )


def update(statement):
    return lambda con: con.execute(statement)


@pytest.mark.parametrize(
    "damage, message",
    [
        (flip_blob("ids"), "the chunk of parameters 0:"),
        (flip_blob("graphs"), "the chunk of parameters 0:"),
        (short_ids, "holds .* numbers"),
        (
            update("UPDATE morse_graphs SET json = substr(json, 2) WHERE id = 1"),
            "Morse graph 1 has a JSON text that does not read",
        ),
        (
            update(
                'UPDATE morse_graphs SET json = \'{"poset":[[1]],"annotations":[["FC"]]}\' '
                "WHERE id = 1"
            ),
            "Morse graph 1 has a JSON text that is no Morse graph",
        ),
        (
            update("UPDATE morse_graphs SET key = 'A' || substr(key, 2) WHERE id = 1"),
            "Morse graph 1 has a key that is not the invariant key",
        ),
        (
            update("UPDATE morse_graphs SET sha256 = '0' || substr(sha256, 2) WHERE id = 1"),
            "Morse graph 1 has a SHA-256 that is not the digest",
        ),
        (
            update("UPDATE morse_graphs SET parameters = parameters + 1 WHERE id = 1"),
            "its Morse graphs count .* parameters, and its chunks hold",
        ),
    ],
)
def test_damage_is_named_in_one_line_and_repaired(tmp_path, reference, damage, message):
    db = swept(tmp_path / "d.db")
    with sqlite3.connect(db) as con:
        damage(con)
    con.close()
    failures = [
        kavel("query", db, "--json", *q)
        for q in (["counts"], ["parameter", "0"], ["multistable", "-k", "0"])
    ]
    assert any(run.returncode == 1 for run in failures)
    for run in failures:
        assert "Traceback" not in run.stderr
        if run.returncode:
            assert run.stderr.count("\n") == 1, run.stderr
            assert "is damaged: " in run.stderr and "--repair" in run.stderr
    assert any(__import__("re").search(message, run.stderr) for run in failures), [
        run.stderr for run in failures
    ]
    run = kavel("sweep", "-o", db, "--repair", "--workers", "1")
    assert run.returncode == 0, run.stderr
    assert run.stdout.startswith("Repaired: ") and (
        "were damaged" in run.stdout or "were corrected" in run.stdout
    )
    assert answers(db) == reference[1]


def test_repair_of_a_sound_database_changes_nothing(tmp_path, reference):
    db = swept(tmp_path / "s.db")
    run = kavel("sweep", "-o", db, "--repair")
    assert run.returncode == 0 and "Repaired: nothing was damaged." in run.stdout
    assert answers(db) == reference[1]


def test_answers_do_not_depend_on_the_sweep_s_history(tmp_path, reference):
    db = tmp_path / "h.db"
    for piece in ("70:", "30:70", ":30"):
        swept(db, "--range", piece, "--chunk-size", "8")
    assert answers(db) == reference[1]


@pytest.fixture
def read_only_folder(tmp_path):
    folder = tmp_path / "share"
    folder.mkdir()
    yield folder
    subprocess.run(["chattr", "-i", str(folder)], capture_output=True)


def test_a_finished_database_in_a_read_only_place_stays_readable(read_only_folder, reference):
    db = swept(read_only_folder / "r.db")
    assert sorted(os.listdir(read_only_folder)) == ["r.db"]  # no journal files left
    if subprocess.run(["chattr", "+i", str(read_only_folder)], capture_output=True).returncode:
        pytest.skip("chattr +i is not available here")
    if os.access(read_only_folder, os.W_OK):
        pytest.skip("the folder stays writable")
    assert answers(db) == reference[1]
    for args, message in [
        (("-o", db), "lies in a read-only place"),
        ((CIRCUIT, "-o", read_only_folder / "new.db"), "folder .* is read-only"),
    ]:
        run = kavel("sweep", *args)
        assert run.returncode == 1 and run.stderr.count("\n") == 1
        assert __import__("re").search(message, run.stderr), run.stderr


def test_two_sweeps_creating_one_database_at_once(tmp_path, reference):
    db = tmp_path / "c.db"
    command = [
        sys.executable,
        "-m",
        "kavel",
        "sweep",
        CIRCUIT,
        "-o",
        str(db),
        "--quiet",
        "--workers",
        "1",
        "--chunk-size",
        "50",
    ]
    runs = [subprocess.Popen(command, stderr=subprocess.PIPE, text=True) for _ in range(2)]
    errors = [run.communicate(timeout=300)[1] for run in runs]
    for run, error in zip(runs, errors):
        assert "already exists" not in error and "Traceback" not in error
        assert run.returncode == 0 or "another sweep is writing" in error, error
    swept(db)
    assert answers(db) == reference[1]


def test_closed_standard_output_and_huge_top(tmp_path):
    db = swept(tmp_path / "o.db")
    run = subprocess.run(
        "%s -m kavel query %s >&-" % (sys.executable, db),
        shell=True,
        capture_output=False,
        stderr=subprocess.PIPE,
        text=True,
        timeout=60,
    )
    assert run.returncode == 1 and "standard output is closed" in run.stderr
    assert "Traceback" not in run.stderr
    run = kavel("query", db, "counts", "--top", 2**63)
    assert run.returncode == 0 and run.stdout.count("\n") > 1, run.stderr


def test_a_script_sweeps_with_workers_with_or_without_the_main_guard(tmp_path):
    # The workers are threads of the script's process: nothing imports the script again.
    script = tmp_path / "sweeping.py"
    for name, body in [
        ("u.db", "sweep(%r, %r, workers=2, chunk_size=8, progress='none')\n"),
        (
            "g.db",
            "if __name__ == '__main__':\n    sweep(%r, %r, workers=2, chunk_size=8, progress='none')\n",
        ),
    ]:
        script.write_text(
            "from kavel.sweep import sweep\n" + body % (CIRCUIT, str(tmp_path / name))
        )
        run = subprocess.run(
            [sys.executable, str(script)], capture_output=True, text=True, timeout=300
        )
        assert run.returncode == 0, run.stderr
        with store.Store.open(str(tmp_path / name)) as s:
            assert s.stored_count() == s.size()


@pytest.mark.parametrize("delay", [0.0, 0.1, 0.2, 0.4])
def test_ctrl_c_while_workers_start_prints_one_line(tmp_path, delay):
    # Ctrl-C on a terminal interrupts the whole process group, workers too.
    import signal
    import time

    big = "X : ~Z + X + Y\nY : ~X + Y + Z\nZ : ~Y + Z + X"
    process = subprocess.Popen(
        [
            sys.executable,
            "-m",
            "kavel",
            "sweep",
            big,
            "-o",
            str(tmp_path / "c.db"),
            "--workers",
            "2",
            "--quiet",
            "--chunk-size",
            "100",
        ],
        stdout=subprocess.PIPE,
        stderr=subprocess.PIPE,
        text=True,
        start_new_session=True,
    )
    # Past the tool's own start-up (its database exists), while workers start.
    deadline = time.monotonic() + 60
    while not (tmp_path / "c.db").exists() and time.monotonic() < deadline:
        time.sleep(0.005)
    time.sleep(delay)
    os.killpg(process.pid, signal.SIGINT)
    _, err = process.communicate(timeout=120)
    assert "Traceback" not in err and "KeyboardInterrupt" not in err, err
    assert process.returncode in (0, 130)
    if process.returncode == 130:
        assert err.count("\n") == 1 and "run the same command again to resume" in err


def test_losing_the_scheduler_is_one_line(tmp_path):
    import socket
    import time

    pytest.importorskip("distributed")
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        port = s.getsockname()[1]
    address = "tcp://127.0.0.1:%d" % port
    dask = [sys.executable, "-m", "distributed.cli.dask_%s"]
    scheduler = subprocess.Popen(
        [
            dask[0],
            "-m",
            "distributed.cli.dask_scheduler",
            "--host",
            "127.0.0.1",
            "--port",
            str(port),
            "--dashboard-address",
            ":0",
        ],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    worker = subprocess.Popen(
        [
            dask[0],
            "-m",
            "distributed.cli.dask_worker",
            address,
            "--nthreads",
            "1",
            "--nworkers",
            "1",
            "--no-dashboard",
        ],
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
    )
    db = tmp_path / "lost.db"
    big = "X : ~Z + X + Y\nY : ~X + Y + Z\nZ : ~Y + Z + X"
    try:
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline:  # until the scheduler listens
            try:
                socket.create_connection(("127.0.0.1", port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.1)
        sweep = subprocess.Popen(
            [
                sys.executable,
                "-m",
                "kavel",
                "sweep",
                big,
                "-o",
                str(db),
                "--scheduler",
                address,
                "--chunk-size",
                "50",
                "--quiet",
                "--connect-timeout",
                "60",
            ],
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE,
            text=True,
        )
        deadline = time.monotonic() + 120
        while time.monotonic() < deadline and sweep.poll() is None:
            try:
                with sqlite3.connect("file:%s?mode=ro" % db, uri=True) as con:
                    if con.execute("SELECT COUNT(*) FROM chunks").fetchone()[0] >= 1:
                        break
            except sqlite3.Error:
                pass
            time.sleep(0.01)
        scheduler.kill()
        _, err = sweep.communicate(timeout=120)
    finally:
        for process in (scheduler, worker):
            process.kill()
            process.wait()
    if sweep.returncode == 0:
        pytest.skip("the sweep finished before the scheduler was lost")
    assert sweep.returncode == 1 and err.count("\n") == 1, err
    assert "Traceback" not in err and "run the same command again to resume" in err, err


def test_a_quiet_sweep_needs_no_standard_output(tmp_path):
    db = tmp_path / "q.db"
    run = subprocess.run(
        "%s -m kavel sweep 'X : ~X' -o %s --quiet >&-" % (sys.executable, db),
        shell=True,
        stderr=subprocess.PIPE,
        text=True,
        timeout=60,
    )
    assert run.returncode == 0 and run.stderr == ""
    with store.Store.open(str(db)) as s:
        assert s.stored_count() == 3
