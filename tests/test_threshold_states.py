"""Threshold states under the default semantics and attractors under the
Boolean one, against brute force written here: the asynchronous Boolean
state transition graph from the domains' labels, and the mutually pointing
pairs of domains across the threshold of a node that regulates itself."""

import json
import random
import sqlite3
import subprocess
import sys

import pytest

import _kvl
from kavel import attractors, describe, dynamics, query
from kavel.cli.attractors import network_rules
from kavel.errors import KavelError
from kavel.results import format as results_format
from kavel.results import store
from kavel.sweep import sweep

from brute_results import threshold_groups

NEGSELF = "X : (~X)(Y)\nY : Y\n"


def kavel(*args):
    return subprocess.run(
        [sys.executable, "-m", "kavel", *map(str, args)],
        capture_output=True,
        text=True,
        timeout=300,
    )


# --- brute force -------------------------------------------------------------------
def labels(parameter):
    graph = _kvl.DomainGraph(parameter)
    return [graph.label(x) for x in range(2 ** graph.dimension())], graph.dimension()


def boolean_attractors(parameter):
    """(AND, OR) of the domains of every attractor (bottom strongly connected
    set) of the asynchronous Boolean state transition graph, sorted."""
    label, d = labels(parameter)
    n = 2**d
    step = []
    for x in range(n):
        targets = [x ^ (1 << j) for j in range(d) if label[x] >> j & 1 or label[x] >> (d + j) & 1]
        step.append(targets or [x])
    reach = []
    for x in range(n):
        seen, stack = {x}, [x]
        while stack:
            for y in step[stack.pop()]:
                if y not in seen:
                    seen.add(y)
                    stack.append(y)
        reach.append(seen)
    found = set()
    for x in range(n):
        if all(x in reach[y] for y in reach[x]):
            members = reach[x]
            conjunction, disjunction = n - 1, 0
            for y in members:
                conjunction &= y
                disjunction |= y
            found.add((conjunction, disjunction))
    return sorted(found)


def mutual_pairs(parameter, network):
    """The threshold states of a parameter by brute force over its labels."""
    label, d = labels(parameter)
    return threshold_groups(label, d, network)


def random_network(rng):
    """Two or three nodes, at least one of which represses itself."""
    names = ["A", "B", "C"][: rng.choice((2, 3))]
    lines = []
    for k, name in enumerate(names):
        inputs = [n for n in names if rng.random() < 0.5]
        if k == 0 and name not in inputs:
            inputs.append(name)
        inputs = inputs[:2] or [names[(k + 1) % len(names)]]
        signed = [("~" if (n == name and k == 0) or rng.random() < 0.4 else "") + n for n in inputs]
        logic = "".join("(%s)" % s for s in signed) if rng.random() < 0.5 else "+".join(signed)
        lines.append("%s : %s" % (name, logic))
    return "\n".join(lines) + "\n"


def stored_facts(path):
    """Per parameter, its stored facts (dict)."""
    with store.Store.open(str(path)) as s:
        facts = dict(s.db.execute("SELECT id, facts FROM morse_graphs"))
        return [json.loads(facts[g]) for _, ids in s.runs() for g in ids]


# --- tests ---------------------------------------------------------------------------
@pytest.mark.parametrize("seed", range(6))
def test_random_networks_match_brute_force_under_both_semantics(tmp_path, seed):
    rng = random.Random(seed)
    text = random_network(rng)
    network = _kvl.Network(text)
    graph = _kvl.ParameterGraph(network)
    sweep(text, str(tmp_path / "d.db"), workers=1, progress="none")
    sweep(text, str(tmp_path / "b.db"), workers=1, progress="none", semantics="boolean")
    domain, boolean = stored_facts(tmp_path / "d.db"), stored_facts(tmp_path / "b.db")
    assert len(domain) == len(boolean) == graph.size()
    with query.Results(str(tmp_path / "b.db")) as results:
        for index in range(graph.size()):
            parameter = graph.parameter(index)
            assert domain[index]["ts"] == mutual_pairs(parameter, network), (text, index)
            assert boolean[index]["ts"] == []
            entry = results.parameter(index)
            attractors = sorted(
                tuple(boolean[index]["sets"][s["number"]])
                for s in entry["states"]["morse_sets"]
                if s["attractor"]
            )
            assert attractors == boolean_attractors(parameter), (text, index)
            # The single-parameter helper gives what the sweep stored.
            assert dynamics.facts(parameter) == domain[index]
            assert dynamics.facts(parameter, "boolean") == boolean[index]


def test_the_helper_keeps_the_library_s_graph_by_default():
    graph = _kvl.ParameterGraph(_kvl.Network(NEGSELF))
    for index in range(graph.size()):
        parameter = graph.parameter(index)
        assert (
            dynamics.morse_graph(parameter).stringify()
            == _kvl.MorseGraph(_kvl.DomainGraph(parameter)).stringify()
        )
    with pytest.raises(Exception, match='"domain" or "boolean"'):
        dynamics.morse_graph(graph.parameter(0), "async")


@pytest.mark.parametrize(
    "semantics, index, expected",
    [
        # X represses itself: the domain graph holds it at its threshold where Y = 1.
        ("domain", 7, ["0: FP X=0 Y=0  (attractor)", "TS X=theta Y=1"]),
        (
            "domain",
            8,
            [
                "no Morse sets: the flow is held at thresholds (the threshold states below)",
                # Y = Y holds Y: no flow on the wall joins Y = 0 and Y = 1.
                "TS X=theta Y=0",
                "TS X=theta Y=1",
            ],
        ),
        ("boolean", 7, ["0: FP X=0 Y=0  (attractor)", "1: PC X=* Y=1  (attractor)"]),
        ("boolean", 8, ["0: PC X=* Y=1  (attractor)", "1: PC X=* Y=0  (attractor)"]),
    ],
)
def test_the_reproducers_name_their_states(tmp_path, semantics, index, expected):
    db = tmp_path / "negself.db"
    assert kavel("sweep", NEGSELF, "-o", db, "--quiet", "--semantics", semantics).returncode == 0
    run = kavel("query", db, "parameter", index)
    assert run.returncode == 0, run.stderr
    lines = [line.strip() for line in run.stdout.splitlines()]
    assert (
        lines[
            lines.index("Morse sets: %d" % sum("(attractor)" in e or "->" in e for e in expected))
            + 1 :
        ]
        == expected
    )
    data = json.loads(kavel("query", db, "--json", "parameter", index).stdout)
    ts = data["states"]["threshold_states"]
    assert [t["text"] for t in ts] == [e for e in expected if e.startswith("TS")]
    summary = json.loads(kavel("query", db, "--json").stdout)
    assert summary["semantics"] == semantics
    assert summary["threshold_states"] == (
        0 if semantics == "boolean" else sum(1 for facts in stored_facts(db) if facts["ts"])
    )


def test_a_database_keeps_its_semantics(tmp_path):
    db = tmp_path / "b.db"
    assert (
        kavel(
            "sweep", NEGSELF, "-o", db, "--quiet", "--semantics", "boolean", "--range", "0:4"
        ).returncode
        == 0
    )
    # Resuming without the option keeps the database's semantics ...
    assert kavel("sweep", NEGSELF, "-o", db, "--quiet").returncode == 0
    with sqlite3.connect(db) as con:
        assert con.execute("SELECT value FROM meta WHERE name = 'semantics'").fetchone() == (
            "boolean",
        )
    # ... and the other one is refused in one line.
    run = kavel("sweep", NEGSELF, "-o", db, "--semantics", "domain")
    assert run.returncode == 1 and run.stderr.count("\n") == 1
    assert "under the boolean semantics, not the domain one" in run.stderr


def test_pictures_mark_attractors_and_threshold_states(tmp_path):
    db = tmp_path / "negself.db"
    kavel("sweep", NEGSELF, "-o", db, "--quiet")
    for source in (db, NEGSELF):
        run = kavel("draw", "morse-graph", source, "--parameter", "7", "-o", tmp_path / "m.svg")
        assert run.returncode == 0, run.stderr
        svg = (tmp_path / "m.svg").read_text()
        assert "X=theta" in svg and "FP" in svg and svg.count("<ellipse") == 2  # double border
    run = kavel(
        "draw",
        "morse-graph",
        NEGSELF,
        "--parameter",
        "7",
        "--semantics",
        "boolean",
        "-o",
        tmp_path / "b.svg",
    )
    svg = (tmp_path / "b.svg").read_text()
    assert run.returncode == 0 and "PC" in svg and "theta" not in svg


def test_a_dynamics_with_several_presentations_says_so(tmp_path):
    db = tmp_path / "negself.db"
    kavel("sweep", NEGSELF, "-o", db, "--quiet")
    entries = json.loads(kavel("query", db, "counts", "--json").stdout)
    with sqlite3.connect(db) as con:
        rows = dict(con.execute("SELECT key, COUNT(*) FROM morse_graphs GROUP BY key"))
    assert {e["key"]: e["states"]["presentations"] for e in entries} == rows
    assert max(rows.values()) > 1  # TS X=theta with Y=0, Y=1 or Y=* under one key
    text = kavel("query", db, "counts").stdout
    assert text.count("presentations: node values can differ") == sum(
        1 for n in rows.values() if n > 1
    )


def test_an_older_database_of_touching_walls_stays_readable_but_takes_no_more(tmp_path):
    """A database swept before threshold states were grouped by the flow on
    the wall (no "walls" meta) is read as it is, and a sweep into it is
    refused, since it would group the new parameters otherwise."""

    path = str(tmp_path / "old.db")
    sweep(NEGSELF, path, parameters="0:9", workers=1, progress="none")
    db = sqlite3.connect(path)
    db.execute("DELETE FROM meta WHERE name = 'walls'")
    db.commit()
    db.close()
    with query.Results(path) as results:
        assert results.parameter(7)["states"]["threshold_states"][0]["text"] == "TS X=theta Y=1"
    with pytest.raises(KavelError, match="groups its threshold states by the touching faces"):
        sweep(NEGSELF, path, workers=1, progress="none")
    # Networks where both groupings agree record nothing and need nothing.
    assert results_format.walls_meta(_kvl.Network("X : ~X + Y\nY : (X)(~Y)"), "domain") == {}
    assert results_format.walls_meta(_kvl.Network(NEGSELF), "boolean") == {}


HELD_WALLS = "X : (~X)(Y + Z)\nY : Y\nZ : (Z)(~X)"


def held(groups, node, values):
    """Whether some threshold state holds `node` and meets {node: 0, 1 or *}."""
    for held_node, conjunction, disjunction in groups:
        if held_node != node:
            continue
        if all(
            (value == "*") == bool((conjunction ^ disjunction) >> n & 1)
            and (value == "*" or conjunction >> n & 1 == value)
            for n, value in values.items()
        ):
            return True
    return False


@pytest.mark.parametrize(
    "expression, reference",
    [
        ("thresholds >= 1", lambda g: len(g) >= 1),
        ("thresholds == 2", lambda g: len(g) == 2),
        ("threshold(X=theta, Y=1)", lambda g: held(g, 0, {1: 1})),
        ("threshold(X=theta, Z=*)", lambda g: held(g, 0, {2: "*"})),
        ("threshold(X=theta, Y=*, Z=0)", lambda g: held(g, 0, {1: "*", 2: 0})),
        (
            "thresholds(X=theta, Z=1) >= 1 and not threshold(X=theta, Y=0)",
            lambda g: held(g, 0, {2: 1}) and not held(g, 0, {1: 0}),
        ),
        (
            "not thresholds(X=theta, Y=1) < 1 or threshold(X=theta, Y=0)",
            lambda g: held(g, 0, {1: 1}) or held(g, 0, {1: 0}),
        ),
    ],
)
def test_threshold_state_questions_against_a_brute_force(tmp_path_factory, expression, reference):
    path = tmp_path_factory.getbasetemp() / "held-walls.db"
    if not path.exists():
        sweep(HELD_WALLS, str(path), workers=1, progress="none")
    network = _kvl.Network(HELD_WALLS)
    graph = _kvl.ParameterGraph(network)
    groups = [mutual_pairs(graph.parameter(i), network) for i in range(graph.size())]
    expected = [i for i in range(graph.size()) if reference(groups[i])]
    assert 0 < len(expected) < graph.size()
    with query.Results(str(path)) as results:
        assert results.where(expression, limit=None)["parameters"] == expected


def test_census_counts_threshold_states_and_names_its_classes(tmp_path):
    path = str(tmp_path / "negself.db")
    sweep(NEGSELF, path, workers=1, progress="none")
    network = _kvl.Network(NEGSELF)
    graph = _kvl.ParameterGraph(network)
    with query.Results(path) as results:
        census = results.census()
        expected = {}
        for i in range(graph.size()):
            entry = results.parameter(i)
            attractors = [s for s in entry["states"]["morse_sets"] if s["attractor"]]
            fixed = sum(s["kind"] == "FP" for s in attractors)
            kind = (fixed, len(attractors) - fixed, len(mutual_pairs(graph.parameter(i), network)))
            expected[kind] = expected.get(kind, 0) + 1
        rows = census["rows"]
        assert {
            (r["fixed_points"], r["cyclic"], r["threshold_states"]): r["count"] for r in rows
        } == expected
        names = {(r["fixed_points"], r["cyclic"], r["threshold_states"]): r["class"] for r in rows}
        assert names[0, 0, 2] == "2 threshold states only"
        assert names[1, 0, 1] == "monostable, 1 threshold state"
    # Rows of different counts never share a name.
    kinds = [(f, c, t) for f in range(4) for c in range(4) for t in range(3)]
    assert len({query.stability(*kind) for kind in kinds}) == len(kinds)
    assert [
        query.stability(*kind)
        for kind in [(0, 1, 0), (0, 2, 0), (1, 1, 0), (0, 0, 0), (1, 2, 0), (2, 1, 1)]
    ] == [
        "cyclic",
        "bistable, all cyclic",
        "bistable, mixed",
        "no attractor",
        "tristable, 2 cyclic",
        "tristable, 1 cyclic, 1 threshold state",
    ]


def test_like_and_digest_pick_the_dynamics_of_a_parameter(tmp_path):
    path = str(tmp_path / "held.db")
    sweep(HELD_WALLS, path, workers=1, progress="none")
    with query.Results(path) as results:
        entries = [results.parameter(i) for i in range(results.store.size())]
        for n in (0, 17, 200):
            for atom, field in (("like", "key"), ("digest", "sha256")):
                found = results.where("%s(%d)" % (atom, n), limit=None)["parameters"]
                assert found == [i for i, e in enumerate(entries) if e[field] == entries[n][field]]
        for text, message in [
            ("like(999)", "parameter 999 lies outside"),
            ("like(X)", "expected a parameter number"),
            ("attractor(X=theta)", "a Morse set holds no node at its threshold"),
            ("threshold(X=2)", "expected 0, 1, \\* or theta"),
        ]:
            with pytest.raises(KavelError, match=message):
                results.where(text)


def test_threshold_questions_see_a_database_that_grew_while_open(tmp_path):
    path = str(tmp_path / "growing.db")
    sweep(HELD_WALLS, path, parameters="0:100", workers=1, progress="none")
    network = _kvl.Network(HELD_WALLS)
    graph = _kvl.ParameterGraph(network)
    with query.Results(path) as results:
        before = results.where("thresholds >= 1", limit=None)["parameters"]
        sweep(HELD_WALLS, path, workers=1, progress="none")
        after = results.where("thresholds >= 1", limit=None)["parameters"]
    expected = [i for i in range(graph.size()) if mutual_pairs(graph.parameter(i), network)]
    assert before == [i for i in expected if i < 100] and after == expected


@pytest.mark.parametrize("text", [NEGSELF, random_network(random.Random(3))])
def test_attractors_query_and_census_give_the_brute_force_walls(tmp_path, text):
    # NEGSELF has walls whose faces the flow on the wall leaves: parameter 2
    # (Y = 0) slides from Y = 1 to Y = 0, parameter 1 (X = !X & Y, Y = 0)
    # leaves its only face as Y falls; the reduction removes Y in both.
    path = str(tmp_path / "walls.db")
    sweep(text, path, workers=1, progress="none")
    network = _kvl.Network(text)
    graph = _kvl.ParameterGraph(network)
    names = [network.name(i) for i in range(network.size())]
    counts = {}
    with query.Results(path) as results:
        for index in range(graph.size()):
            want = describe.threshold_states(
                names, {"ts": mutual_pairs(graph.parameter(index), network)}
            )
            shown = results.parameter(index)["states"]["threshold_states"]
            assert [t["text"] for t in shown] == [w["text"] for w in want], (text, index)
            found = attractors.of_model(*network_rules(text, str(index))[:2])
            assert [t["text"] for t in found["threshold_states"]] == [w["text"] for w in want]
            assert found["threshold_state_count"] == len(want)
            counts[len(want)] = counts.get(len(want), 0) + 1
        census = {}
        for row in results.census()["rows"]:
            census[row["threshold_states"]] = census.get(row["threshold_states"], 0) + row["count"]
    assert census == counts


@pytest.mark.parametrize(
    "index, fixed, expected",
    [
        # A fixed node is held: its other value is no face of the wall.
        (2, {"Y": 1}, ["TS X=theta Y=1"]),
        (8, {"Y": 0}, ["TS X=theta Y=0"]),
        (8, {"X": 0}, []),
        # Y = 0 not fixed: the flow on the wall takes Y = 1 to Y = 0.
        (14, {"Y": 1}, ["TS X=theta Y=1"]),
        (2, {}, ["TS X=theta Y=*"]),
    ],
)
def test_the_walls_of_attractors_keep_fixed_nodes_at_their_values(index, fixed, expected):
    found = attractors.of_model(*network_rules(NEGSELF, str(index))[:2], fixed)
    assert [t["text"] for t in found["threshold_states"]] == expected
