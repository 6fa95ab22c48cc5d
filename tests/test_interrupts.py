"""Stopping a sweep: Ctrl-C (to the process or its whole group), SIGTERM (a
service stop) and kill -9, fired at known points of the sweep by a driver
around the tool, never after a sleep: the sweep stops, keeps every committed
chunk, says so in one line, and a second run completes it."""

import sqlite3
import subprocess
import sys
import textwrap

import pytest

import _kvl
from kavel import executor
from kavel.results import store

CIRCUIT = "X : (~X)(Y)\nY : X + Z\nZ : ~Y\nW : (X)(~W)"

# Runs the tool as `kavel sweep ...` with a stop fired at one point:
#   commit  after the first transaction that stores chunks,
#   pool    while the worker threads start,
#   load    while the tool's modules load.
DRIVER = textwrap.dedent(
    """
    import importlib.abc, os, signal, sys

    def main():
        how, where, group = getattr(signal, sys.argv[1]), sys.argv[2], sys.argv[3] == "group"
        # Ctrl-C as a terminal delivers it, even where the test runner was
        # started in the background (which leaves SIGINT ignored).
        signal.signal(signal.SIGINT, signal.default_int_handler)

        def fire():
            os.killpg(0, how) if group else os.kill(os.getpid(), how)

        if where == "commit":
            from kavel.results import store
            flush = store.Store.flush
            def flush_and_fire(self):
                had = bool(self._staged)
                flush(self)
                if had:
                    fire()
            store.Store.flush = flush_and_fire
        elif where == "pool":
            from kavel import executor
            start = executor.Threads.__init__
            def start_and_fire(self, *args, **kwargs):
                fire()
                start(self, *args, **kwargs)
            executor.Threads.__init__ = start_and_fire
        elif where == "load":
            class Fire(importlib.abc.MetaPathFinder):
                def find_spec(self, name, path, target=None):
                    if name == "kavel.cli":
                        sys.meta_path.remove(self)
                        fire()
                    return None
            sys.meta_path.insert(0, Fire())
        import kavel.__main__
        sys.argv = ["kavel"] + sys.argv[4:]
        sys.exit(kavel.__main__.run())

    if __name__ == "__main__":
        main()
    """
)


SIZE = _kvl.ParameterGraph(_kvl.Network(CIRCUIT)).size()


def stopped_sweep(tmp_path, how, where, group, *args):
    driver = tmp_path / "driver.py"
    driver.write_text(DRIVER)
    return subprocess.run(
        [sys.executable, str(driver), how, where, "group" if group else "self", "sweep"]
        + [str(a) for a in args],
        capture_output=True,
        text=True,
        timeout=300,
        start_new_session=True,  # the process group of the sweep and its workers only
    )


def stored(db):
    con = sqlite3.connect("file:%s?mode=ro" % db, uri=True)
    try:
        return con.execute("SELECT COALESCE(SUM(stop - start), 0) FROM chunks").fetchone()[0]
    finally:
        con.close()


def assert_every_parameter_once(db):
    graph = _kvl.ParameterGraph(_kvl.Network(CIRCUIT))
    with store.Store.open(str(db)) as s:
        digest_of = dict(s.db.execute("SELECT id, sha256 FROM morse_graphs"))
        found = [digest_of[g] for _, ids in s.runs() for g in ids]
    wanted = [
        _kvl.MorseGraph(_kvl.DomainGraph(graph.parameter(i))).SHA256() for i in range(graph.size())
    ]
    assert found == wanted


# (signal, point, to the process group, workers, chunk size, exit status)
STOPS = [
    ("SIGINT", "commit", False, 1, 16, 130),
    ("SIGINT", "commit", True, 2, 16, 130),
    ("SIGTERM", "commit", True, 2, 16, 143),
    ("SIGTERM", "commit", False, 1, 16, 143),
    ("SIGKILL", "commit", False, 2, 16, -9),
    ("SIGINT", "pool", True, 2, 16, 130),
    ("SIGTERM", "pool", True, 2, 16, 143),
]


@pytest.mark.parametrize("how, where, group, workers, chunk, status", STOPS)
def test_a_stopped_sweep_keeps_what_it_committed_and_resumes(
    tmp_path, how, where, group, workers, chunk, status
):
    db = tmp_path / "s.db"
    run = stopped_sweep(
        tmp_path,
        how,
        where,
        group,
        CIRCUIT,
        "-o",
        db,
        "--workers",
        workers,
        "--chunk-size",
        chunk,
        "--quiet",
    )
    assert run.returncode == status, run.stderr
    assert "Traceback" not in run.stderr and "leaked" not in run.stderr, run.stderr
    if status > 0:
        assert run.stderr.count("\n") == 1, run.stderr
        assert "every finished chunk is kept: run the same command again" in run.stderr
    kept = stored(db) if db.exists() else 0
    assert kept < SIZE and (kept > 0 or where != "commit")
    again = subprocess.run(
        [sys.executable, "-m", "kavel", "sweep", CIRCUIT, "-o", str(db), "--workers", "2"],
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert again.returncode == 0, again.stderr
    assert "Swept %d parameters" % (SIZE - kept) in again.stdout
    assert_every_parameter_once(db)


@pytest.mark.parametrize(
    "how, status, said", [("SIGINT", 130, "interrupted"), ("SIGTERM", 143, "terminated")]
)
def test_a_stop_while_the_tool_loads_is_one_line(tmp_path, how, status, said):
    run = stopped_sweep(tmp_path, how, "load", False, CIRCUIT, "-o", tmp_path / "l.db")
    assert (run.returncode, run.stderr) == (status, "kavel: %s\n" % said)
    assert not (tmp_path / "l.db").exists()


class _Bar:
    def update(self, n):
        pass

    def close(self):
        pass


def _broken_by_interrupt(*args):
    try:
        raise KeyboardInterrupt()
    except KeyboardInterrupt:
        raise SystemError("returned a result with an exception set")  # noqa: B904


def _broken(*args):
    raise SystemError("returned a result with an exception set")


@pytest.mark.parametrize(
    "function, raised",
    [(_broken_by_interrupt, KeyboardInterrupt), (_broken, executor.KavelError)],
)
def test_an_interrupt_inside_a_compiled_call_is_an_interrupt(function, raised):
    # An interrupt that breaks into a compiled call surfaces as SystemError
    # with the interrupt as its context.
    with pytest.raises(raised):
        executor.drive(executor.InProcess(), function, (), [(0, 1)], print, len, _Bar(), True)


class _Clock:
    now = 0.0


class _TimedStore:
    """A store whose transactions take `cost(n)` seconds of a fake clock
    (n: the commits so far); it records when each commit ended and when the
    first chunk it wrote came in."""

    def __init__(self, clock, cost):
        self.clock, self.cost = clock, cost
        self.waiting = []
        self.commits = []

    def stage_chunk(self, chunk):
        self.waiting.append(self.clock.now)

    def staged(self):
        return len(self.waiting)

    def staged_results(self):
        return 0

    def flush(self):
        if self.waiting:
            self.clock.now += self.cost(len(self.commits))
            self.commits.append((self.waiting[0], self.clock.now))
            self.waiting = []


@pytest.mark.parametrize(
    "arrival, cost",
    [
        (0.05, lambda n: 0.01),
        (0.05, lambda n: min(8.0, 0.2 * n)),  # transactions grow with the database
        (1.5, lambda n: min(9.0, 1.2**n / 50)),
        (4.0, lambda n: 3.0),
        (25.0, lambda n: 1.0),  # chunks slower than the longest wait
    ],
)
def test_a_commit_ends_at_most_the_longest_wait_after_the_last(monkeypatch, arrival, cost):
    clock = _Clock()
    monkeypatch.setattr(executor.time, "monotonic", lambda: clock.now)
    timed = _TimedStore(clock, cost)
    writer = executor.Writer(timed)
    while clock.now < 2000:
        arrives = clock.now + arrival
        while clock.now + executor.POLL_SECONDS < arrives:
            clock.now += executor.POLL_SECONDS
            writer.idle()
        clock.now = max(clock.now, arrives)
        writer(None)
    writer.flush()
    ended = 0.0
    for first, end in timed.commits:
        # What waited is written at most the longest wait after the last
        # commit ended (or after it came in, when nothing waited before).
        assert end - max(ended, first) <= executor.LONGEST_FLUSH_SECONDS + 1e-9
        ended = end
    assert len(timed.commits) > 10
