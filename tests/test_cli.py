import csv
import hashlib
import io
import json
import os
import shutil
import socket
import sqlite3
import subprocess
import sys
import threading

import pytest

import _kvl
import kavel  # noqa: F401  (adds _repr_svg_)
from kavel import cli
from kavel.results import store

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

EXAMPLE = os.path.join(ROOT, "examples", "network.txt")
TOGGLE = "X : ~Y\nY : ~X"
# Three nodes with three inputs each in one sum (the repressor first): 8000 parameters.
CIRCUIT = "X : ~Z + X + Y\nY : ~X + Y + Z\nZ : ~Y + Z + X"
# The circuit and a self-repressing node it drives: 48000 parameters.
# Six nodes with five inputs each: more parameters than 64 bits count.
BEYOND_64_BITS = "\n".join(
    "%s : %s" % (x, " + ".join(y for y in "ABCDEF" if y != x)) for x in "ABCDEF"
)
ENV = dict(os.environ)


def kavel_command(*args):
    return [sys.executable, "-m", "kavel"] + [str(a) for a in args]


def kavel_run(*args, status=0):
    done = subprocess.run(
        kavel_command(*args), capture_output=True, text=True, env=ENV, timeout=300
    )
    assert done.returncode == status, done.stderr
    return done


def query(db, *args):
    """The JSON answer of `kavel query`, asked in this process."""
    out = io.StringIO()
    assert cli.main(["query", str(db)] + [str(a) for a in args] + ["--json"], out=out) == 0
    return json.loads(out.getvalue())


def digest(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def morse_graph(spec, index):
    graph = _kvl.ParameterGraph(_kvl.Network(spec))
    return _kvl.MorseGraph(_kvl.DomainGraph(graph.parameter(index)))


def test_sweep_then_query_the_bundled_example(tmp_path):
    db = tmp_path / "example.db"
    out = kavel_run("sweep", EXAMPLE, "-o", db, "--workers", "2", "--chunk-size", "100").stdout
    assert "Swept 324 parameters" in out
    assert "Nothing to do" in kavel_run("sweep", EXAMPLE, "-o", db).stdout
    summary = kavel_run("query", db).stdout
    assert "Parameters: 324 of 324 stored" in summary and "Network: 4 nodes (X, Y, Z, W)" in summary
    data = query(db, "summary", "--top", "3")
    assert data["stored"] == 324 and len(data["top"]) == 3
    # Dynamics (invariant keys) and digests (SHA-256) counted alike everywhere.
    assert 0 < data["dynamics"] == len(query(db, "counts")) <= data["digests"]
    assert "Dynamics: %d (%d digests)" % (data["dynamics"], data["digests"]) in summary
    assert "with %d dynamics (%d digests)" % (data["dynamics"], data["digests"]) in out


def test_queries_agree_with_each_other_and_the_library(tmp_path):
    db = tmp_path / "c.db"
    kavel_run("sweep", CIRCUIT, "-o", db, "--workers", "1", "--quiet")
    counts = query(db, "counts")
    assert sum(e["count"] for e in counts) == 8000
    assert [e["count"] for e in counts] == sorted((e["count"] for e in counts), reverse=True)
    # One parameter: the library's Morse graph.
    one = query(db, "parameter", "4321")
    assert one["sha256"] == morse_graph(CIRCUIT, 4321).SHA256()
    # The parameters of one Morse graph, named by a key prefix or a SHA-256 prefix.
    by_key = query(db, "graph", one["key"][:10].lower())
    by_digest = query(db, "graph", one["sha256"][:12])
    assert by_key == by_digest and 4321 in by_key["parameters"]
    assert sum(d["count"] for d in by_key["by_digest"]) == by_key["count"]
    assert one["sha256"] in [d["sha256"] for d in by_key["by_digest"]]
    assert (
        by_key["count"]
        == len(by_key["parameters"])
        == next(e["count"] for e in counts if e["key"] == one["key"])
    )
    # Multistability and cyclic attractors, checked parameter by parameter.
    for question, test in [
        (["multistable", "-k", "2"], lambda e: e["fixed_points"] >= 2),
        (["cyclic"], lambda e: e["cyclic"] >= 1),
    ]:
        found = query(db, *question)
        assert found["count"] == sum(e["count"] for e in counts if test(e)) > 0
        for index in found["parameters"][:: max(1, found["count"] // 10)]:
            assert test(query(db, "parameter", index))
    table = kavel_run("query", db, "multistable", "--limit", "3").stdout
    assert "... and %d more" % (found_count(db, "multistable") - 3) in table


def found_count(db, question):
    return query(db, question)["count"]


def test_a_morse_graph_without_morse_sets_says_what_holds_the_flow(tmp_path):
    # X represses itself and needs Y: at parameter 8 every domain leaves
    # through the wall where X is held at its threshold.
    db = tmp_path / "e.db"
    kavel_run("sweep", "X : (~X)(Y)\nY : Y", "-o", db, "--quiet")
    text = kavel_run("query", db, "parameter", "8").stdout
    assert "no Morse sets: " in text and "held at" in text and "threshold" in text


# Stopping a sweep (Ctrl-C, SIGTERM, kill -9) and resuming it: test_interrupts.py.


def assert_every_parameter_once(db, spec):
    """The database holds every parameter once, with the library's Morse graph."""
    graph = _kvl.ParameterGraph(_kvl.Network(spec))
    with store.Store.open(str(db)) as s:
        digest_of = dict(s.db.execute("SELECT id, sha256 FROM morse_graphs"))
        assert [digest_of[g] for _, ids in s.runs() for g in ids] == [
            _kvl.MorseGraph(_kvl.DomainGraph(graph.parameter(i))).SHA256()
            for i in range(graph.size())
        ]
    assert sum(e["count"] for e in query(db, "counts")) == graph.size()


def test_a_repressor_behind_an_activator_sweeps_with_the_default_resources(tmp_path):
    # A reads B before its repressor C; B reads its repressor A first.
    spec = "A : (B)(~C)\nB : (~A)(C)\nC : A"
    db = tmp_path / "r.db"
    out = kavel_run("sweep", spec, "-o", db, "--workers", "2", "--chunk-size", "40").stdout
    assert "Swept 108 parameters" in out
    assert_every_parameter_once(db, spec)


@pytest.fixture(scope="module")
def toggle_db(tmp_path_factory):
    """The toggle switch swept once, for tests that read it (copy it to write)."""
    db = tmp_path_factory.mktemp("toggle") / "toggle.db"
    kavel_run("sweep", TOGGLE, "-o", db, "--quiet")
    return db


@pytest.mark.parametrize(
    "picture, source, extra",
    [
        ("network", "network", []),
        ("morse-graph", "network", ["--parameter", "4"]),
        ("domain-graph", "network", ["--parameter", "4"]),
        ("network", "db", []),
        ("morse-graph", "db", ["--parameter", "4"]),
        ("morse-graph", "db", ["--graph", "BCEA97"]),
        ("domain-graph", "db", ["--parameter", "8"]),
    ],
)
@pytest.mark.parametrize("suffix, magic", [(".svg", b"<?xml"), (".png", b"\x89PNG")])
def test_draw(tmp_path, toggle_db, picture, source, extra, suffix, magic):
    source = toggle_db if source == "db" else TOGGLE
    out = tmp_path / ("picture" + suffix)
    assert cli.main(["draw", picture, str(source)] + extra + ["-o", str(out)]) == 0
    with open(out, "rb") as f:
        assert f.read().startswith(magic)


def test_objects_show_as_svg_in_jupyter():
    network = _kvl.Network(TOGGLE)
    domain_graph = _kvl.DomainGraph(_kvl.ParameterGraph(network).parameter(4))
    for thing, text in [
        (network, ">X<"),
        (_kvl.MorseGraph(domain_graph), "FP { 0, 1 }"),
        (domain_graph, "(1,0)"),
        (domain_graph, "domains: (X, Y)"),  # the order of the coordinates
    ]:
        svg = thing._repr_svg_()
        assert svg.lstrip().startswith("<?xml") and text in svg


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)
    return path


@pytest.fixture(scope="module")
def listeners():
    """Addresses where something other than a Dask scheduler listens: one
    that answers in another protocol and hangs up, one that never answers."""

    def serve(server, answer):
        held = []
        while True:
            connection, _ = server.accept()
            if answer:
                connection.sendall(answer)
                connection.close()
            else:
                held.append(connection)

    addresses = {}
    for name, answer in [("garbage", b"HTTP/1.1 400 Bad Request\r\n" * 8), ("silent", b"")]:
        server = socket.create_server(("127.0.0.1", 0))
        threading.Thread(target=serve, args=(server, answer), daemon=True).start()
        addresses[name] = "127.0.0.1:%d" % server.getsockname()[1]
    return addresses


@pytest.mark.parametrize(
    "setup, args, message",
    [
        (
            None,
            ["sweep", "X : ~Q", "-o", "{db}"],
            "node X (line 1) reads Q, which is not a node of the network",
        ),
        (None, ["sweep", "A : ~B\nB : ~A\nA : B", "-o", "{db}"], "node A is defined twice"),
        (None, ["sweep", ". a comment: no node\n", "-o", "{db}"], "the text defines no node"),
        (None, ["sweep", " ", "-o", "{db}"], "the network text is empty"),
        (None, ["sweep", "IFN_g : T\nT : IFNg", "-o", "{db}"], "(did you mean IFN_g?)"),
        (None, ["sweep", "{tmp}/missing.txt", "-o", "{db}"], "no such network file"),
        (
            None,
            ["sweep", BEYOND_64_BITS, "-o", "{db}", "--range", "0:10"],
            "parameters, beyond 64-bit indices (largest nodes: A 7581",
        ),
        ("toggle", ["sweep", "X : ~Y\nY : X", "-o", "{db}"], "holds the sweep of another network"),
        ("toggle", ["sweep", TOGGLE, "-o", "{db}", "--range", "0:100"], "lies outside"),
        ("toggle", ["sweep", TOGGLE, "-o", "{db}", "--range", "5:2"], "range 5:2 is reversed"),
        (None, ["sweep", TOGGLE, "-o", "{db}", "--range", "3:3"], "range 3:3 holds no parameter"),
        ("text", ["sweep", TOGGLE, "-o", "{db}"], "is not a kavel result database"),
        (None, ["sweep", TOGGLE, "-o", "{tmp}"], "is a folder: name the database file"),
        ("sqlite", ["sweep", TOGGLE, "-o", "{db}"], "is not a kavel result database"),
        ("text", ["query", "{db}"], "is not a kavel result database"),
        ("format 1", ["query", "{db}"], "holds results in the format 'kavel results 1'"),
        ("format 1", ["sweep", TOGGLE, "-o", "{db}"], "sweep into a new database"),
        ("toggle", ["sweep", "{db}", "-o", "{tmp}/y.db"], "x.db is a database, not a network file"),
        # Control characters of a file read as a network do not reach the terminal.
        ("escape", ["draw", "network", "{db}"], "reads Y\\x1b[31m, which is not a node"),
        (
            "toggle",
            ["draw", "network", "{db}", "-o", "{tmp}/pic.jpg"],
            "pictures are SVG or PNG, not jpg",
        ),
        (None, ["query", "{db}"], "no such database"),
        ("toggle", ["query", "{db}", "parameter", "9"], "lies outside the parameter graph"),
        ("toggle", ["query", "{db}", "graph", "XYZ"], "hexadecimal digits"),
        ("toggle", ["query", "{db}", "graph", "0123456789ABCDEF"], "no Morse graph"),
        ("part", ["query", "{db}", "parameter", "8"], "not swept yet (the database holds 0:4)"),
        ("toggle", ["draw", "domain-graph", "{db}", "--parameter", "9"], "lies outside"),
        # Schedulers that cannot be reached fail at once, not after the connect timeout.
        (
            None,
            ["sweep", TOGGLE, "-o", "{db}", "--scheduler", "tcp://127.0.0.1:9"],
            "cannot reach the scheduler at tcp://127.0.0.1:9: Connection refused",
        ),
        (
            None,
            ["sweep", TOGGLE, "-o", "{db}", "--scheduler", "tcp://no-such-host.invalid:8786"],
            "cannot reach the scheduler at tcp://no-such-host.invalid:8786",
        ),
        (
            None,
            ["sweep", TOGGLE, "-o", "{db}", "--scheduler", "scheduler:port"],
            "'scheduler:port' is not a scheduler address such as tcp://HOST:8786",
        ),
        (None, ["sweep", TOGGLE, "-o", "{db}", "--scheduler", ""], "is not a scheduler address"),
        (
            None,
            ["sweep", TOGGLE, "-o", "{db}", "--scheduler", "tcp://{garbage}"],
            "does not speak Dask's protocol",
        ),
        (
            None,
            [
                "sweep",
                TOGGLE,
                "-o",
                "{db}",
                "--scheduler",
                "tcp://{silent}",
                "--connect-timeout",
                "0.5",
            ],
            "nothing came back within 0.5 s",
        ),
    ],
)
def test_bad_input_is_one_line_and_leaves_the_database_alone(
    tmp_path, toggle_db, listeners, setup, args, message
):
    db = tmp_path / "x.db"
    if setup == "toggle":
        shutil.copy(toggle_db, db)
    elif setup == "format 1":
        shutil.copy(toggle_db, db)
        with sqlite3.connect(db) as con:
            con.execute("UPDATE meta SET value = 'kavel results 1' WHERE name = 'format'")
        con.close()
    elif setup == "part":
        kavel_run("sweep", TOGGLE, "-o", db, "--quiet", "--range", "0:4")
    elif setup == "text":
        write(db, b"X : ~Y\n")
    elif setup == "escape":
        write(db, b"X : ~Y\x1b[31m\nY : ~X\n")
    elif setup == "sqlite":
        con = sqlite3.connect(db)
        con.execute("CREATE TABLE other (x)")
        con.close()
    before = digest(db) if db.exists() else None
    args = [a.format(db=db, tmp=tmp_path, **listeners) for a in args]
    done = kavel_run(*args, status=1)
    assert done.stderr.startswith("kavel: error: ") and done.stderr.count("\n") == 1
    assert message in done.stderr
    assert (digest(db) if db.exists() else None) == before


def test_a_large_domain_graph_is_announced(tmp_path, capsys, monkeypatch):
    from kavel import draw

    monkeypatch.setattr(draw, "LARGE_DOMAIN_GRAPH", 3)
    out = str(tmp_path / "d.svg")
    assert cli.main(["draw", "domain-graph", TOGGLE, "--parameter", "4", "-o", out]) == 0
    assert "kavel: 4 domains to lay out: dot may take minutes" in capsys.readouterr().err


GOLDEN = os.path.join(ROOT, "tests", "data", "golden-results.db")


@pytest.fixture(scope="module")
def golden_copy(tmp_path_factory):
    """A copy of the golden database, for the questions that store answers."""
    path = tmp_path_factory.mktemp("golden") / "golden.db"
    shutil.copy(GOLDEN, path)
    return str(path)


def answer(*args):
    """What `kavel ARGS` prints, asked in this process."""
    out = io.StringIO()
    assert cli.main([str(a) for a in args], out=out) == 0
    return out.getvalue()


@pytest.mark.parametrize(
    "question, entries",
    [
        (["query", "DB", "counts"], lambda data: data),
        (["query", "DB", "counts", "--top", "2"], lambda data: data),
        (["query", "DB", "census"], lambda data: data["rows"]),  # a class name holds a comma
        (["query", "DB", "census", "--where", "fixedpoints >= 1"], lambda data: data["rows"]),
        (["basins", "DB", "--quiet"], lambda data: data["attractors"]),
        (["perturb", "DB", "--fix", "X=0", "--quiet"], lambda data: data["attractors"]),
        (
            ["control", "DB", "--from", "fixedpoints >= 1", "--to", "attractor(X=1)", "--quiet"],
            lambda data: data["controls"],
        ),
    ],
)
def test_a_table_as_csv_holds_the_fields_of_the_json_answer(golden_copy, question, entries):
    question = [golden_copy if word == "DB" else word for word in question]
    rows = list(csv.DictReader(io.StringIO(answer(*question, "--csv"))))
    expected = entries(json.loads(answer(*question, "--json")))
    assert len(rows) == len(expected) > 0
    for row, entry in zip(rows, expected):
        assert row == {name: str(entry[name]) for name in row}, row
    assert len(rows[0]) >= 3


@pytest.mark.parametrize(
    "question",
    [
        ["query", "DB", "counts"],
        ["query", "DB", "census"],
        ["query", "DB", "where", "fixedpoints >= 1"],
        ["basins", "DB"],
        ["perturb", "DB", "--fix", "X=0"],
    ],
)
def test_json_and_csv_together_are_refused_in_one_line(golden_copy, capsys, question):
    question = [golden_copy if word == "DB" else word for word in question]
    assert cli.main(question + ["--csv", "--json"], out=io.StringIO()) == 1
    assert capsys.readouterr().err == "kavel: error: choose one of --json and --csv\n"
