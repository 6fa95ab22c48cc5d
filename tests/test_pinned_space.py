"""Spaces numbered by their own logic codes: pinned nodes of any width and
any function, and spaces whose whole parameter graph lies beyond 64-bit
numbers, swept and asked about like any other."""

import io
import json

import pytest
from brute_attractors import brute_force

from kavel import _batch, cli, rules
from kavel.query import Results

# A (7 inputs) and B (6 inputs) have no logic resource; the pinned rules of
# B and D are not monotone in some inputs, and B's ignores E; C, E and G
# range over their codes.
WIDE = """A : (A)(B)(C)(D)(E)(F)(G)
B : (A)(~C)(D)(E)(F)(~G)
C : (A)(~G)
D : (~B)(C)
E : B
F : (D)(~E)
G : ~A
"""
WIDE_PINS = """A = A & B & C & D | E & F & G
B = (A & !C & D) | (F & !G) | (!A & !D)
D = B ^ C
F = D & !E
"""


def answer(*args, status=0):
    out = io.StringIO()
    assert cli.main([str(a) for a in args], out=out) == status
    return out.getvalue()


def attractor_texts(found):
    return sorted(s["text"] for s in found)


@pytest.fixture(scope="module", params=["domain", "boolean"])
def wide(request, tmp_path_factory):
    folder = tmp_path_factory.mktemp("wide")
    (folder / "wide.txt").write_text(WIDE)
    (folder / "pins.txt").write_text(WIDE_PINS)
    db = folder / "wide.db"
    text = answer(
        "sweep",
        folder / "wide.txt",
        "--pin",
        folder / "pins.txt",
        "-o",
        db,
        "--semantics",
        request.param,
        "--workers",
        "2",
    )
    return folder, db, request.param, text


def test_pinned_wide_and_non_monotone_rules_sweep_as_a_brute_force(wide):
    folder, db, semantics, text = wide
    assert text.splitlines()[:5] == [
        "the sign of %s has no effect on the dynamics: %s is pinned" % (edge, edge[-1])
        for edge in ("A -> B", "D -> B", "E -> B", "B -> D", "C -> D")
    ]
    assert text.splitlines()[5].startswith("Swept 54 parameters in ")
    with Results(str(db)) as results:
        network = results.network()
        assert results.store.size() == 54  # C 6, E 3, G 3 codes; A, B, D, F pinned
        inputs = [list(network.inputs(i)) for i in range(network.size())]
        seen = set()
        for index in range(results.store.size()):
            node_rules = results.rules(index)
            seen.add(tuple(node_rules.values()))
            tables = [
                rules.table_of_rule(network, i, node_rules[network.name(i)])
                for i in range(network.size())
            ]
            want = brute_force(inputs, tables, semantics == "boolean")
            stored = [s for s in results.parameter(index)["states"]["morse_sets"] if s["attractor"]]
            found = json.loads(
                answer(
                    "attractors",
                    folder / "wide.txt",
                    rules.format_rules(node_rules),
                    "--semantics",
                    semantics,
                    "--json",
                )
            )["attractors"]
            assert sorted(tuple(a["bounds"]) + (a["size"],) for a in found) == want
            assert attractor_texts(stored) == attractor_texts(found)
            assert results.index_of_rules(node_rules) == index
        assert len(seen) == 54


def test_questions_on_a_space_of_its_own_codes(wide):
    folder, db, semantics, _ = wide
    entry = json.loads(answer("query", db, "parameter", "7", "--json"))
    assert entry["parameter"] == 7 and "full_index" not in entry
    assert entry["rules"]["D"] == "(B & !C) | (!B & C)"
    assert answer("index", db, answer("rules", db, "7")) == "7\n"
    outside = dict(entry["rules"], D="B & C")
    answer("index", db, rules.format_rules(outside), status=1)
    model = folder / ("p7-%s.bnet" % semantics)
    answer("export", "--format", "bnet", db, "7", "-o", model)
    found = [
        [
            line
            for line in answer("attractors", *where, "--semantics", semantics).splitlines()
            if not line.startswith("note:")
        ]
        for where in ([model], [folder / "wide.txt", answer("rules", db, "7")], [db, "7"])
    ]
    assert found[0] == found[1] == found[2]
    basins = json.loads(answer("basins", db, "--json", "--quiet"))
    assert basins["asked"] == 54 and sum(row["parameters"] for row in basins["attractors"]) >= 54
    held = json.loads(answer("perturb", db, "--fix", "E=1", "--json", "--quiet"))
    assert held["asked"] == 54 and all(
        "E=1" in row["state"] for row in held["attractors"] if row["kept"] + row["gained"]
    )
    control = json.loads(
        answer(
            "control", db, "--from", "attractor(E=0)", "--to", "attractor(E=1)", "--json", "--quiet"
        )
    )
    shares = {row["fix"]: row["parameters"] for row in control["controls"]}
    assert shares["E=1"] == control["asked"] > 0
    neighbours = json.loads(answer("query", db, "neighbours", "7", "--json"))
    assert neighbours["neighbours"] and all(
        n["node"] in ("C", "E", "G") for n in neighbours["neighbours"]
    )
    answer("report", db, "-o", folder / ("report-%s.html" % semantics))


def test_a_space_beyond_64_bits_sweeps_what_is_pinned_away(tmp_path):
    # Six nodes of five inputs: 7581^6 * 3 parameters in all, beyond 2^64;
    # five of them pinned leave U (7581 codes) and X (3) to sweep.
    names = ["P", "Q", "R", "S", "T", "U"]
    others = {n: [m for m in names if m != n] for n in names}
    lines = ["%s : %s" % (n, "".join("(%s)" % m for m in others[n])) for n in names]
    network = tmp_path / "wide.txt"
    network.write_text("\n".join(lines) + "\nX : P\n")
    pins = "".join("%s = %s\n" % (n, " & ".join(others[n])) for n in names[:5])
    answer("sweep", network, "-o", tmp_path / "full.db", status=1)
    db = tmp_path / "pinned.db"
    assert answer("sweep", network, "--pin", pins, "-o", db, "--quiet") == ""
    with Results(str(db)) as results:
        assert results.numbered_by_itself() and results.store.size() == 3 * 7581
        assert results.index_of_rules(results.rules(12345)) == 12345
        assert results.parameter(12345)["rules"]["P"] == "Q & R & S & T & U"
    # Every node pinned: a space of one parameter.
    every = pins + "U = P & Q | R & S & T\nX = P\n"
    one = tmp_path / "one.db"
    answer("sweep", network, "--pin", every, "-o", one, "--quiet")
    assert answer("index", one, every) == "0\n"
    summary = json.loads(answer("query", one, "--json"))
    assert summary["size"] == summary["stored"] == 1


def test_a_pin_against_the_sign_is_kept_and_said(tmp_path):
    db = tmp_path / "toggle.db"
    text = answer("sweep", "X : ~Y\nY : ~X", "--pin", "X = Y", "-o", db)
    assert text.splitlines()[0] == "the sign of Y -> X has no effect on the dynamics: X is pinned"
    with Results(str(db)) as results:
        assert results.numbered_by_itself() and results.store.size() == 3
        assert {results.rules(i)["X"] for i in range(3)} == {"Y"}


def test_import_of_a_wide_model_gives_the_index_with_its_wide_nodes_pinned(tmp_path):
    model = tmp_path / "wide.bnet"
    model.write_text(
        "targets, factors\nA, B & C & D & E & F & G\nB, A\nC, B\nD, C\nE, D\nF, E\nG, !F\n"
    )
    text = answer("import", model, "-o", tmp_path / "wide.txt", "--rules", tmp_path / "r.txt")
    line = next(line for line in text.splitlines() if "parameter" in line)
    index = int(line.split("parameter ", 1)[1].split()[0])
    assert "with A pinned" in line
    db = tmp_path / "wide.db"
    answer(
        "sweep", tmp_path / "wide.txt", "--pin", "A = B & C & D & E & F & G", "-o", db, "--quiet"
    )
    assert answer("index", db, tmp_path / "r.txt") == "%d\n" % index
    assert answer("index", tmp_path / "wide.txt", tmp_path / "r.txt").splitlines() == [
        str(index),
        "(in the space with A pinned to its rule, as kavel sweep --pin sweeps it)",
    ]


@pytest.mark.parametrize("semantics", ["domain", "boolean"])
def test_the_bit_kernel_and_the_full_pipeline_agree_on_explicit_codes(tmp_path, semantics):
    db = tmp_path / "wide.db"
    (tmp_path / "wide.txt").write_text(WIDE)
    answer("sweep", tmp_path / "wide.txt", "--pin", WIDE_PINS, "-o", db, "--quiet")
    with Results(str(db)) as results:
        graph = results.parameter_graph()
        spec = results.store.meta("network")
    lists = [graph.factorgraph(d) for d in range(graph.dimension())]
    runs = []
    for bit_parallel in (True, False):
        sweeper = _batch.Sweeper(spec, "", semantics, None, bit_parallel, logic=lists)
        ids, graphs = sweeper.run_chunk(0, sweeper.size())
        runs.append((ids, [g[:3] for g in graphs], sweeper.statistics()["full"]))
    assert runs[0][:2] == runs[1][:2]
    assert runs[0][2] < 54 == runs[1][2]  # the kernel keyed some, the pipeline all
