"""Reduction: fixed and constant nodes percolated through a model's rules,
the reduced model written in every format, its attractors those of the full
model; and the commands that reduce (kavel reduce, kavel attractors --fix)."""

import io
import itertools
import json

import pytest
from brute_attractors import brute_force

from kavel import attractors, cli, expressions, reduce
from kavel.errors import KavelError

# Two inputs (EGF, TNF keep their values), a constant (K), a negative loop
# (P, X), a node that regulates itself (S) and a rule that is not monotone.
MODEL = """targets, factors
EGF, EGF
TNF, TNF
K, 0
R, EGF & !P | K
P, R | X
X, !P & TNF
S, !S & R | TNF
Y, EGF ^ X
Z, K | Y & S
"""
INPUTS = ("EGF", "TNF")


@pytest.fixture
def model(tmp_path):
    path = tmp_path / "model.bnet"
    path.write_text(MODEL)
    return str(path)


def full_attractors(names, trees, semantics):
    """(AND, OR, size) of the attractors of the model by brute force."""
    inputs, tables = [], []
    for name in names:
        read = sorted(expressions.names(trees[name]), key=names.index)
        inputs.append([names.index(r) for r in read])
        tables.append(attractors.table_of_tree(trees[name], read))
    return brute_force(inputs, tables, semantics == "boolean")


def test_attractors_under_every_fixed_input_are_the_full_models(model):
    names, trees = reduce.read(model)
    for semantics in ("domain", "boolean"):
        every = full_attractors(names, trees, semantics)
        for values in itertools.product((0, 1), repeat=len(INPUTS)):
            fixed = dict(zip(INPUTS, values))
            place = {name: names.index(name) for name in INPUTS}
            want = [
                (all_, any_)
                for all_, any_, _ in every
                if all(
                    all_ >> place[n] & 1 == v and any_ >> place[n] & 1 == v
                    for n, v in fixed.items()
                )
            ]
            found = attractors.of_model(names, trees, fixed, semantics)
            assert sorted(tuple(a["bounds"]) for a in found["attractors"]) == sorted(want)
            assert found["constants"]["K"] == 0 and found["constants"]["EGF"] == fixed["EGF"]


@pytest.mark.parametrize("fmt", ["bnet", "aeon", "sbml"])
def test_a_reduced_model_reads_back_in_every_format(model, tmp_path, fmt):
    names, trees = reduce.read(model)
    reduced = reduce.reduce(names, trees, {"EGF": 1})
    path = tmp_path / ("reduced." + fmt)
    path.write_text(reduce.model_text(reduced, fmt))
    back_names, back_trees = reduce.read(str(path))
    assert back_names == list(reduced.rules)
    for name in back_names:
        inputs = sorted(expressions.names(reduced.rules[name]))
        assert attractors.table_of_tree(back_trees[name], inputs) == attractors.table_of_tree(
            reduced.rules[name], inputs
        ), name
    found = attractors.of_model(names, trees, {"EGF": 1})
    again = attractors.of_model(back_names, back_trees)
    assert [{n: a["nodes"][n] for n in back_names} for a in found["attractors"]] == [
        a["nodes"] for a in again["attractors"]
    ]


@pytest.mark.parametrize(
    "rule, known, expected",
    [
        ("A & B", {"B": 0}, "0"),
        ("A & B", {"B": 1}, "A"),
        ("A | B | C", {"B": 0}, "A | C"),
        ("A | B", {"B": 1}, "1"),
        ("A ^ B", {"B": 1}, "!A"),
        ("A ^ B", {"B": 0}, "A"),
        ("A <=> B", {"B": 0}, "!A"),
        ("A => B", {"A": 1}, "B"),
        ("A => B", {"B": 0}, "!A"),
        ("A => B", {"A": 0}, "1"),
        ("!(!A & B)", {"B": 1}, "A"),
        ("(A | B) & !(C ^ D)", {}, "(A | B) & !(C ^ D)"),
    ],
)
def test_constants_fold_into_rules(rule, known, expected):
    assert reduce.rule_text(reduce.simplify(expressions.parse(rule), known)) == expected


def test_constants_percolate_until_nothing_changes():
    names = ["A", "B", "C", "D"]
    trees = {n: expressions.parse(r) for n, r in zip(names, ["A", "A & C", "!A | B", "D | B"])}
    reduced = reduce.reduce(names, trees, {"A": 0})
    # A=0 makes C=1, B stays 0 (A & C), D keeps D | 0 = D.
    assert reduced.constants == {"A": 0, "B": 0, "C": 1}
    assert {n: reduce.rule_text(t) for n, t in reduced.rules.items()} == {"D": "D"}


@pytest.mark.parametrize(
    "fix, message",
    [
        (["EGF=2"], "--fix takes NODE=0 or NODE=1, not 'EGF=2'"),
        (["EGF"], "--fix takes NODE=0 or NODE=1, not 'EGF'"),
        (["EGG=1"], "--fix names EGG, which is not a node of the model (did you mean EGF?)"),
        (["EGF=1", "EGF=0"], "--fix gives EGF both values"),
    ],
)
def test_fixes_are_checked(fix, message):
    with pytest.raises(KavelError) as error:
        reduce.parse_fixes(fix, ["EGF", "TNF"])
    assert str(error.value) == message


def run(*args):
    out = io.StringIO()
    assert cli.main([str(a) for a in args], out=out) == 0
    return out.getvalue()


def test_reduce_command_lists_what_it_removes_and_writes_the_rest(model, tmp_path, capsys):
    target = tmp_path / "reduced.aeon"
    text = run("reduce", model, "--fix", "TNF=0", "-o", target)
    assert text.splitlines() == [
        "removed 3 nodes: TNF=0 (fixed) K=0 X=0",
        "6 of 9 nodes left: %s" % target,
    ]
    names, trees = reduce.read(str(target))
    assert names == ["EGF", "R", "P", "S", "Y", "Z"]
    assert reduce.rule_text(trees["R"]) == "EGF & !P"
    everything = tmp_path / "none.bnet"
    text = run("reduce", model, "--fix", "EGF=0", "TNF=0", "-o", everything)
    assert text.splitlines() == [
        "removed 9 nodes: EGF=0 (fixed) TNF=0 (fixed) K=0 R=0 P=0 X=0 S=0 Y=0 Z=0",
        "every node is constant: the one attractor is FP EGF=0 TNF=0 K=0 R=0 P=0 X=0 S=0 Y=0 "
        "Z=0; nothing written",
    ]
    assert not everything.exists()
    assert cli.main(["reduce", model, "-o", str(tmp_path / "x.txt")]) == 1
    assert "written as .bnet, .aeon, .sbml or .xml" in capsys.readouterr().err


def test_attractors_command_maps_back_to_every_node(model):
    found = json.loads(run("attractors", model, "--fix", "EGF=1", "--json"))
    assert found["constants"] == {"EGF": 1, "K": 0}
    assert [(a["text"], a["size"]) for a in found["attractors"]] == [
        ("PC EGF=1 TNF=1 K=0 R=* P=* X=* S=1 Y=* Z=*", 32),
        ("PC EGF=1 TNF=0 K=0 R=* P=* X=0 S=0 Y=1 Z=0", 4),
    ]
    # The walls come from the whole model (EGF's rule the constant 1): the
    # flow on a wall reaches over the values the reduction removes.
    assert [t["text"] for t in found["threshold_states"]] == [
        "TS EGF=* TNF=0 K=* R=1 P=* X=* S=theta Y=* Z=*"
    ]
    text = run("attractors", model, "--fix", "EGF=0", "TNF=1")
    assert text.splitlines() == [
        "removed 5 nodes: EGF=0 (fixed) TNF=1 (fixed) K=0 R=0 S=1",
        "1 attractor: 0 fixed points, 1 cyclic",
        "  PC EGF=0 TNF=1 K=0 R=0 P=* X=* S=1 Y=* Z=*  (16 domains)",
        "  TS EGF=* TNF=0 K=* R=1 P=* X=* S=theta Y=* Z=*",
        "1 wall of threshold states",
    ]
