"""kavel attractors: a model's own rules of any width and function, a network
under a rule file or a parameter index, through the bit-set engine."""

import io
import json

import pytest
from brute_attractors import brute_force

from kavel import attractors, cli, expressions, reduce
from kavel.query import Results

# A (7 inputs) and B (6 inputs) under rules no logic resource serves: an odd
# parity, and a majority read against a repressor; C represses itself.
WIDE = """targets, factors
A, B ^ C ^ D ^ E ^ F ^ G ^ A
B, (A & C & !D) | (D & E & F & !G) | (!A & !C)
C, !C & A | G
D, A | E
E, !B & F
F, F | D & !G
G, E ^ B
"""


def answer(*args, status=0):
    out = io.StringIO()
    assert cli.main([str(a) for a in args], out=out) == status
    return out.getvalue()


@pytest.mark.parametrize("semantics", ["domain", "boolean"])
def test_wide_pinned_rules_give_the_brute_force_attractors(tmp_path, semantics):
    path = tmp_path / "wide.bnet"
    path.write_text(WIDE)
    found = json.loads(answer("attractors", path, "--semantics", semantics, "--json"))
    names, trees = reduce.read(str(path))
    inputs, tables = [], []
    for name in names:
        read = sorted(expressions.names(trees[name]), key=names.index)
        inputs.append([names.index(r) for r in read])
        tables.append(attractors.table_of_tree(trees[name], read))
    assert [len(i) for i in inputs[:2]] == [7, 6]
    want = brute_force(inputs, tables, semantics == "boolean")
    got = sorted(tuple(a["bounds"]) + (a["size"],) for a in found["attractors"])
    assert got == want and want


def test_a_network_under_rules_says_which_signs_have_no_effect():
    text = answer("attractors", "X : ~Y\nY : ~X", "X = Y\nY = !X | X & !X")
    assert text.splitlines() == [
        "note: the rule of X is not decreasing in Y: the sign of that regulation has no "
        "effect on these attractors",
        "1 attractor: 0 fixed points, 1 cyclic",
        "  FC X=* Y=*  (4 domains)",
    ]


def test_a_parameter_index_gives_the_attractors_of_the_sweep(tmp_path):
    db = tmp_path / "toggle.db"
    answer("sweep", "X : ~Y\nY : ~X", "-o", db, "--quiet")
    stored = json.loads(answer("query", db, "parameter", "4", "--json"))
    minimal = sorted(s["text"] for s in stored["states"]["morse_sets"] if s["attractor"])
    found = json.loads(answer("attractors", "X : ~Y\nY : ~X", "4", "--json"))
    assert (
        sorted(a["text"] for a in found["attractors"])
        == minimal
        == [
            "FP X=0 Y=1",
            "FP X=1 Y=0",
        ]
    )


# D's rule is constant in some parameters (1 or 0) while E, which D feeds,
# represses itself: at D's constant the flow ends at E's walls, so the cycle
# of A and C at D's other value is an attractor the reduced model lacks.
DEAD_ENDS = "A : (~C)(D)\nC : A\nD : (A)(E)\nE : (D)(~E)"


@pytest.mark.parametrize("semantics", ["domain", "boolean"])
def test_every_parameter_of_a_database_as_it_holds(tmp_path, semantics):
    db = tmp_path / "dead_ends.db"
    answer("sweep", DEAD_ENDS, "-o", db, "--semantics", semantics, "--quiet")
    with Results(str(db)) as results:
        for index in range(results.parameter_graph().size()):
            stored = results.parameter(index)["states"]
            found = json.loads(answer("attractors", db, index, "--semantics", semantics, "--json"))
            assert sorted(a["text"] for a in found["attractors"]) == sorted(
                s["text"] for s in stored["morse_sets"] if s["attractor"]
            ), index
            assert [t["text"] for t in found["threshold_states"]] == [
                t["text"] for t in stored["threshold_states"]
            ], index


def test_a_model_too_large_to_compute_whole_says_so(tmp_path, monkeypatch):
    # Parameter 208 has D = 1 and walls of E: the reduced model misses the
    # cycle at D = 0, and the answer says that it is the reduced model's.
    monkeypatch.setattr(attractors, "WHOLE", 0)
    shown = answer("attractors", DEAD_ENDS, "208")
    assert "(attractors and threshold states of the reduced model:" in shown
    monkeypatch.undo()
    assert "reduced model" not in answer("attractors", DEAD_ENDS, "208")


@pytest.mark.parametrize(
    "args, message",
    [
        (["MODEL", "X = 1"], "a model brings its own rules: give RULES or INDEX with a network"),
        (["X : ~X"], "give the rules of the network: a rule file or a parameter index"),
        (["X : ~X", "X = 1", "--fix", "Y=1"], "--fix names Y, which is not a node of the model"),
    ],
)
def test_refusals(tmp_path, capsys, args, message):
    model = tmp_path / "m.bnet"
    model.write_text("targets, factors\nX, !X\n")
    args = [str(model) if a == "MODEL" else a for a in args]
    answer("attractors", *args, status=1)
    assert capsys.readouterr().err == "kavel: error: %s\n" % message
