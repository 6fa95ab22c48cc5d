import functools
import json
import os
import sys

import pytest

import _kvl
from kavel import _batch, compute, resources, sweep
from kavel.errors import KavelError
from kavel.results import store
from kavel.results.format import FORMAT, uint32_array

import dying_chunks
from brute_results import brute_result
from python_sweeper import PythonSweeper

TOGGLE = "X : ~Y\nY : ~X"
# Three nodes with three inputs each in one sum (the repressor first): 8000 parameters.
CIRCUIT = "X : ~Z + X + Y\nY : ~X + Y + Z\nZ : ~Y + Z + X"


def contents(path):
    """The Morse graph rows and every stored parameter's SHA-256, in order."""
    with store.Store.open(str(path)) as s:
        rows = s.db.execute(
            "SELECT id, sha256, key, json, morse_sets, annotations, fixed_points, cyclic, "
            "parameters FROM morse_graphs ORDER BY id"
        ).fetchall()
        digest = {row[0]: row[1] for row in rows}
        per_parameter = [digest[g] for _, ids in s.runs() for g in ids]
        # One row per result: the writer tells results apart.
        pairs = s.db.execute("SELECT sha256, facts FROM morse_graphs").fetchall()
        assert len(set(pairs)) == len(pairs)
    return rows, per_parameter


def direct(spec, start, stop):
    graph = _kvl.ParameterGraph(_kvl.Network(spec))
    return [
        _kvl.MorseGraph(_kvl.DomainGraph(graph.parameter(i))).SHA256() for i in range(start, stop)
    ]


def run(spec, path, **options):
    options.setdefault("progress", "none")
    return sweep.sweep(spec, str(path), **options)


def test_every_parameter_gets_its_morse_graph(tmp_path):
    report = run(TOGGLE, tmp_path / "t.db")
    assert (report.parameters, report.computed, report.stored) == (9, 9, 9)
    rows, per_parameter = contents(tmp_path / "t.db")
    assert per_parameter == direct(TOGGLE, 0, 9)
    # Rows are numbered in order of first appearance and count their parameters.
    assert [row[1] for row in rows] == list(dict.fromkeys(per_parameter))
    assert {row[1]: row[8] for row in rows} == {d: per_parameter.count(d) for d in per_parameter}
    graph = _kvl.ParameterGraph(_kvl.Network(TOGGLE))
    bistable = [row for row in rows if row[6] == 2]
    assert (
        len(bistable) == 1
        and bistable[0][3] == _kvl.MorseGraph(_kvl.DomainGraph(graph.parameter(4))).stringify()
    )
    with store.Store.open(str(tmp_path / "t.db")) as s:
        assert [s.graph_of(i) for i in range(9)] == [
            next(r[0] for r in rows if r[1] == d) for d in per_parameter
        ]
        assert s.graph_of(9) is None


SWEEPERS = [PythonSweeper, _batch.Sweeper]


@pytest.mark.parametrize("make", SWEEPERS)
def test_sweepers_number_morse_graphs_in_order_of_first_meeting(make):
    sweeper = make(CIRCUIT, _kvl.configuration().get_path())
    assert sweeper.size() == 8000
    graph = _kvl.ParameterGraph(_kvl.Network(CIRCUIT))
    number = {}
    for start, stop in [(0, 40), (30, 130), (7000, 7100), (5, 5)]:
        ids, new = sweeper.run(start, stop)
        expected_new = []
        expected_ids = []
        for i in range(start, stop):
            digest, facts, text = brute_result(graph, i)
            facts = json.dumps(facts, separators=(",", ":"))
            if (digest, facts) not in number:
                number[digest, facts] = len(number)
                expected_new.append((number[digest, facts], text, digest, facts))
            expected_ids.append(number[digest, facts])
        assert list(uint32_array(ids)) == expected_ids and len(ids) == 4 * (stop - start)
        assert [tuple(entry) for entry in new] == expected_new
    with pytest.raises(ValueError):
        sweeper.run(6, 5)
    with pytest.raises(IndexError):
        sweeper.run(0, 8001)


def test_workers_give_the_same_database(tmp_path):
    one = run(CIRCUIT, tmp_path / "one.db", workers=1, chunk_size=1000)
    two = run(CIRCUIT, tmp_path / "two.db", workers=2, chunk_size=1000)
    assert one.computed == two.computed == 8000
    assert contents(tmp_path / "one.db") == contents(tmp_path / "two.db")
    assert contents(tmp_path / "one.db")[1] == direct(CIRCUIT, 0, 8000)


def test_ranges_resume_with_what_is_missing(tmp_path):
    db = tmp_path / "r.db"
    assert run(CIRCUIT, db, parameters="1000:3000", chunk_size=500).computed == 2000
    assert run(CIRCUIT, db, parameters=":1500", chunk_size=300).computed == 1000
    with store.Store.open(str(db)) as s:
        assert s.missing(0, 8000) == [(3000, 8000)]
    report = run(CIRCUIT, db, workers=2, chunk_size=700)
    assert (report.computed, report.stored) == (5000, 8000)
    assert run(CIRCUIT, db).computed == 0
    # The same data as one pass, up to the order in which rows were first met.
    rows, per_parameter = contents(db)
    once = run(CIRCUIT, tmp_path / "once.db", workers=1)
    assert (once.computed, once.stored) == (8000, 8000)
    once_rows, once_per_parameter = contents(tmp_path / "once.db")
    assert per_parameter == once_per_parameter
    assert sorted(row[1:] for row in rows) == sorted(row[1:] for row in once_rows)
    # The network is read back from the database when none is given.
    assert sweep.sweep(None, str(db), progress="none").stored == 8000


def test_per_parameter_storage_stays_within_four_bytes(tmp_path):
    db = tmp_path / "s.db"
    run(CIRCUIT, db, chunk_size=256)
    with store.Store.open(str(db)) as s:
        blob_bytes = s.db.execute(
            "SELECT SUM(LENGTH(ids) + LENGTH(graphs)) FROM chunks"
        ).fetchone()[0]
    assert blob_bytes / 8000 <= 4


@pytest.mark.parametrize(
    "options, message",
    [
        (dict(parameters="0:10"), "range 0:10 lies outside the parameter graph of 9 parameters"),
        (dict(parameters="3"), "a range reads START:STOP"),
        (dict(parameters="a:b"), "a range reads START:STOP with whole numbers"),
        (dict(parameters="5:4"), "range 5:4 is reversed"),
        (dict(chunk_size=0), "the chunk size must be at least 1"),
        (dict(semantics="synchronous"), 'the semantics is "domain" or "boolean"'),
        (dict(codes=[None]), "admitted codes for 1 nodes given for a network of 2 nodes"),
        (dict(codes=[[], None]), "no logic code admitted for node X"),
        (dict(codes=[None, [0, 0]]), "a logic code is admitted twice for node Y"),
        (dict(codes=[[0, 3], None]), "node X has 3 logic codes \\(0 to 2\\), so no code 3"),
    ],
)
def test_bad_requests_leave_no_database(tmp_path, options, message):
    with pytest.raises(KavelError, match=message):
        run(TOGGLE, tmp_path / "x.db", **options)
    assert not (tmp_path / "x.db").exists()


def test_ranges_stay_within_the_databases_integers():
    # A parameter graph may count up to 2**64 - 1 parameters; SQLite's integers end at 2**63 - 1.
    assert sweep.parse_range("0:10", 2**64 - 1) == (0, 10)
    assert sweep.parse_range(":", 2**63 - 1) == (0, 2**63 - 1)
    for text in [None, "%d:%d" % (2**63 - 1, 2**63)]:
        with pytest.raises(KavelError, match="a result database holds parameters below"):
            sweep.parse_range(text, 2**64 - 1)


@pytest.fixture(scope="module")
def cluster():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(
        n_workers=2, threads_per_worker=1, processes=True, dashboard_address=":0", silence_logs=40
    ) as local:
        yield local


def test_a_dask_cluster_gives_the_same_database(tmp_path, cluster):
    local = run(CIRCUIT, tmp_path / "local.db", workers=1, chunk_size=500)
    remote = run(CIRCUIT, tmp_path / "dask.db", scheduler=cluster.scheduler_address, chunk_size=500)
    assert local.computed == remote.computed == 8000
    assert contents(tmp_path / "local.db") == contents(tmp_path / "dask.db")


def test_a_lost_workers_chunk_is_computed_again_once(tmp_path, cluster):
    import functools

    marker = str(tmp_path / "died")
    run(CIRCUIT, tmp_path / "local.db", workers=1, chunk_size=500)
    report = run(
        CIRCUIT,
        tmp_path / "dask.db",
        scheduler=cluster.scheduler_address,
        chunk_size=500,
        chunk_function=functools.partial(dying_chunks.dying_once, marker),
    )
    assert os.path.exists(marker) and report.stored == 8000
    assert contents(tmp_path / "local.db") == contents(tmp_path / "dask.db")


def test_a_workers_address_is_not_taken_for_the_scheduler(tmp_path, cluster):
    worker = next(iter(cluster.scheduler_info["workers"]))
    with pytest.raises(KavelError, match="is a Dask Worker, not a scheduler"):
        run(TOGGLE, tmp_path / "x.db", scheduler=worker)
    assert not (tmp_path / "x.db").exists()


def test_progress_lines_report_share_rate_and_time_left():
    import io

    from kavel.progress import Lines

    out = io.StringIO()
    lines = Lines(10, out, every=0)
    for _ in range(5):
        lines.update(2)
    text = out.getvalue().splitlines()
    assert len(text) == 4 and text[1].startswith("kavel: 4 of 10 parameters (40.0%), ")
    assert all("per second" in t and t.endswith(" left") for t in text)


def test_a_terminal_gets_a_bar_even_when_it_reports_no_size(monkeypatch):
    import pty
    import select

    from kavel.progress import progress

    master, slave = pty.openpty()  # a fresh pseudo-terminal reports 0 x 0
    with os.fdopen(slave, "w") as terminal:
        monkeypatch.setattr(sys, "stderr", terminal)
        bar = progress(10, "auto")
        bar.update(10)
        bar.close()
    shown = b""
    while select.select([master], [], [], 0.5)[0]:
        try:
            shown += os.read(master, 4096)
        except OSError:  # the terminal's other end is closed
            break
    os.close(master)
    shown = shown.decode()
    assert "100%|" in shown and "10.0/10.0" in shown


def test_a_database_killed_while_being_created_is_created_again(tmp_path):
    import sqlite3

    db = tmp_path / "half.db"
    con = sqlite3.connect(db, isolation_level=None)
    con.execute("PRAGMA journal_mode=WAL")
    con.execute("BEGIN IMMEDIATE")
    con.execute("CREATE TABLE meta (name, value)")  # never committed
    con.close()
    assert run(TOGGLE, db).stored == 9


SELF_REPRESSION = "X : ~X + Y\nY : X"


def test_results_are_stored_by_digest_and_facts(tmp_path):
    """Equal Morse graphs with other facts are other rows; the semantics is
    recorded, and a database of one semantics takes no sweep of the other."""
    spec = SELF_REPRESSION
    size = _kvl.ParameterGraph(_kvl.Network(spec)).size()
    run(spec, tmp_path / "d.db", workers=1, chunk_size=7)
    with store.Store.open(str(tmp_path / "d.db")) as s:
        assert s.meta("format") == FORMAT and s.meta("semantics") == "domain"
        rows = s.db.execute("SELECT sha256, facts, parameters FROM morse_graphs").fetchall()
        result_of = {
            i: (d, f) for i, d, f in s.db.execute("SELECT id, sha256, facts FROM morse_graphs")
        }
        stored = [result_of[g] for _, ids in s.runs() for g in ids]
    expected = [brute_result(_kvl.ParameterGraph(_kvl.Network(spec)), i) for i in range(size)]
    assert stored == [(d, json.dumps(f, separators=(",", ":"))) for d, f, _ in expected]
    assert len(rows) == len(set(stored)) and sum(r[2] for r in rows) == size
    assert len({r[0] for r in rows}) < len(rows)  # one digest, several facts
    with pytest.raises(
        KavelError, match="holds a sweep under the domain semantics, not the boolean one"
    ):
        run(spec, tmp_path / "d.db", semantics="boolean")
    report = run(spec, tmp_path / "b.db", semantics="boolean", workers=2, chunk_size=5)
    assert report.computed == size
    with store.Store.open(str(tmp_path / "b.db")) as s:
        assert s.meta("semantics") == "boolean"
        assert {
            json.loads(f)["ts"] == [] for (f,) in s.db.execute("SELECT facts FROM morse_graphs")
        } == {True}


def test_a_restricted_space_is_swept_and_kept_apart(tmp_path):
    codes = [[0, 2], None]
    graph = _kvl.ParameterGraph(_kvl.Network(TOGGLE))
    report = run(TOGGLE, tmp_path / "c.db", codes=codes, workers=1)
    assert report.parameters == report.stored == compute.space_size(graph, codes) == 6
    per_parameter = contents(tmp_path / "c.db")[1]
    full = direct(TOGGLE, 0, 9)
    assert per_parameter == [full[i] for i in range(9) if i % 3 in (0, 2)]
    with pytest.raises(KavelError, match="over other admitted logic codes"):
        run(TOGGLE, tmp_path / "c.db", codes=[[0], None])
    with pytest.raises(KavelError, match="over other admitted logic codes"):
        run(TOGGLE, tmp_path / "c.db")


@pytest.mark.parametrize(
    "workers, explicit, expected",
    [
        (1, True, 1),
        (2, True, 2),
        (
            3,
            True,
            "3 workers sweeping a network of 4 nodes need about 3.0 kB in total "
            "\\(1.0 kB each\\), more than the 2.5 kB this machine can hold "
            "\\(half of its memory\\); use --workers 2",
        ),
        (3, False, 2),
        (8, False, 2),
    ],
)
def test_workers_are_limited_to_what_memory_holds(monkeypatch, workers, explicit, expected):
    monkeypatch.setattr(compute, "memory_need", lambda nodes: 1000)
    monkeypatch.setattr(compute, "memory_budget", lambda: 2500)
    if isinstance(expected, str):
        with pytest.raises(KavelError, match=expected):
            sweep.check_memory(4, workers, explicit)
    else:
        assert sweep.check_memory(4, workers, explicit) == expected


@pytest.mark.parametrize("nodes", [27, 32])
def test_a_network_beyond_memory_is_refused_at_once(tmp_path, nodes):
    """Before any worker starts and before the database is made, naming the need."""
    if not compute.memory_budget() or compute.memory_need(nodes) <= compute.memory_budget():
        pytest.skip("this machine holds such a sweep")
    cycle = "\n".join("N%d : N%d" % (i, (i - 1) % nodes) for i in range(nodes))
    with pytest.raises(
        KavelError,
        match="sweeping a network of %d nodes needs about "
        "[0-9.]+ [GT]B per worker, more than the" % nodes,
    ):
        run(cycle, tmp_path / "big.db", parameters="0:1", workers=1)
    assert not (tmp_path / "big.db").exists()


def test_keys_sent_by_the_workers_are_the_invariant_keys(tmp_path):
    """The key and summary columns computed beside the chunks are those the
    writer would compute itself."""
    from kavel.keys import columns

    run(CIRCUIT, tmp_path / "k.db", workers=2, chunk_size=700)
    with store.Store.open(str(tmp_path / "k.db")) as s:
        rows = s.db.execute(
            "SELECT json, key, morse_sets, annotations, fixed_points, cyclic FROM morse_graphs"
        ).fetchall()
    assert len(rows) > 50
    for text, *stored in rows:
        assert tuple(stored) == columns(text)


def test_writers_sharing_a_database_keep_one_row_per_result(tmp_path):
    # Two writers on one database (two sweeps of different ranges): each
    # remembers the ids it met, and must notice the rows the other added.
    db = str(tmp_path / "shared.db")
    run(CIRCUIT, db, parameters=":1000")
    chunk = functools.partial(compute.compute_chunk, CIRCUIT, resources.current_logic_path())
    with store.Store.open(db, writable=True) as a, store.Store.open(db, writable=True) as b:
        a.commit_chunk(chunk(1000, 2000))
        b.commit_chunk(chunk(2000, 4000))
        # Staged chunks are written together, in one transaction.
        a.stage_chunk(chunk(4000, 6000))
        a.stage_chunk(chunk(6000, 8000))
        assert a.staged() == 4000 and a.stored_count() == 4000
        a.flush()
        assert a.staged() == 0
        # The other writer's chunks now overlap: refused, nothing written.
        b.stage_chunk(chunk(5000, 5500))
        with pytest.raises(KavelError, match="stored already"):
            b.flush()
        assert not b.db.in_transaction and b.staged() == 0
    rows, per_parameter = contents(db)
    assert per_parameter == direct(CIRCUIT, 0, 8000)
    assert sum(row[8] for row in rows) == 8000
    with store.Store.open(db) as s:
        s.check_counts()


def test_the_writer_gathers_longer_when_transactions_grow_slow(monkeypatch):
    clock = [100.0]
    monkeypatch.setattr(sweep.time, "monotonic", lambda: clock[0])

    class SlowStore:
        """A store whose transactions take the given seconds of the clock."""

        def __init__(self, takes):
            self.takes, self.staged, self.flushed = list(takes), [], []

        def stage_chunk(self, chunk):
            self.staged.append(chunk)

        def staged_results(self):
            return len(self.staged)

        def flush(self):
            clock[0] += self.takes.pop(0)
            self.flushed.append(list(self.staged))
            self.staged.clear()

    db = SlowStore([0.1, 1.0, 5.0, 0.1, 0.1, 0.1])
    writer = sweep.Writer(db, seconds=2.0, longest=10.0, results=3)
    # At least 2 s, at most 10 s, 5x the last flush; but started early enough
    # that the next commit ends at most 10 s after the last one ended (the
    # next transaction taken to last 1.5x the last, plus a poll).
    expected_waits = [(2.0, 2.0), (5.0, 5.0), (10.0, 2.0), (2.0, 2.0)]
    for chunk, (wait, due) in enumerate(expected_waits):
        writer(chunk)  # the first chunk at once, then one per wait
        assert db.flushed[-1] == [chunk] and writer.wait == wait
        clock[0] += due - 0.5
        writer("early")
        assert db.staged == ["early"]
        db.staged.clear()
        clock[0] += 0.5
    # Past `results` distinct results the writer writes at once.
    writer("due")
    assert db.flushed[-1] == ["due"]
    writer("a")
    writer("b")
    writer("c")
    assert db.flushed[-1] == ["a", "b", "c"] and db.staged == []
