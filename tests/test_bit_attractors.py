"""The bit-set engine for the attractors of one parameter against the full
pipeline (the library's Morse graph of the domain graph) on every parameter
of small networks, and against a brute-force asynchronous check on networks
with wide rules that are not monotone."""

import random
import re

import pytest
from brute_attractors import brute_force

import _kvl
from kavel import _batch, attractors, describe, dynamics
from kavel.errors import KavelError

# Small networks whose whole parameter space the full pipeline covers; self
# regulation gives threshold states, ': E' keeps the larger spaces small.
NETWORKS = [
    "X : ~X + Y\nY : (X)(~Y)",
    "X : (~X)(Y)\nY : Y",
    "A : (~A)(B) : E\nB : A + ~C\nC : (B)(~D) : E\nD : C + E : E\nE : ~D + ~E",
    "A : ~I : E\nB : (A)(~B) : E\nC : B + ~C\nD : (C)(~H) : E\nE : D : E\nF : (E)(G) : E\n"
    "G : ~F : E\nH : G + ~A\nI : (H)(~B) : E",
    "N0 : ~N11 + N0 : E\nN1 : (N0)(~N1) : E\nN2 : N1 + ~N5 : E\nN3 : (N2)(~N3) : E\n"
    "N4 : N3 : E\nN5 : (N4)(~N9) : E\nN6 : N5 : E\nN7 : ~N6 : E\nN8 : N7 : E\n"
    "N9 : N8 + ~N9 : E\nN10 : ~N4 : E\nN11 : N10 + ~N7 : E",
    # Where D's rule is constant the flow at its value ends at E's walls.
    "A : (~C)(D)\nC : A\nD : (A)(E)\nE : (D)(~E)",
    "A : (A)(~C)(D)\nC : (~C)(A)\nD : (~C)(A)(E)\nE : (D)(~E)",
]


def engine(inputs, tables, semantics, limit=1 << 30):
    names = ["N%d" % i for i in range(len(inputs))]
    return attractors.of_tables(names, inputs, tables, semantics, limit)


def bounds(found):
    return sorted(tuple(a["bounds"]) for a in found["attractors"])


@pytest.mark.parametrize("text", NETWORKS)
def test_every_parameter_as_the_full_pipeline(text):
    network = _kvl.Network(text)
    graph = _kvl.ParameterGraph(network)
    inputs = [list(network.inputs(i)) for i in range(network.size())]
    names = [network.name(i) for i in range(network.size())]
    for index in range(graph.size()):
        parameter = graph.parameter(index)
        tables = attractors.parameter_tables(graph, index)
        for semantics in dynamics.SEMANTICS:
            morse_graph = dynamics.morse_graph(parameter, semantics)
            sets = dynamics.facts(parameter, semantics)["sets"]
            poset = morse_graph.poset()
            want = sorted(tuple(sets[k]) for k in range(poset.size()) if not poset.children(k))
            found = attractors.of_tables(names, inputs, tables, semantics, 1 << 30)
            assert bounds(found) == want, (index, semantics)
            walls = dynamics.threshold_states(parameter, semantics)
            assert found["threshold_states"] == describe.threshold_states(names, {"ts": walls})
            assert found["threshold_state_count"] == len(walls)


def wide_network(n, seed):
    """Inputs and truth tables of n nodes: some read 6 or 7 nodes through a
    random function (rarely monotone), the others 1 to 3 through a threshold
    rule; a few regulate themselves."""
    rng = random.Random(seed)
    inputs, tables = [], []
    for d in range(n):
        if d % 5 == 0:
            k = 6 + d % 2
            chosen = rng.sample(range(n), k)
            table = rng.getrandbits(1 << k)
        else:
            k = rng.randint(1, 3)
            chosen = rng.sample(range(n), k)
            if d % 4 == 1 and d not in chosen:
                chosen[0] = d
            signs = [rng.choice((1, -1)) for _ in chosen]
            level = rng.randint(0, k)
            table = 0
            for c in range(1 << k):
                score = sum(s if c >> t & 1 else 0 for t, s in enumerate(signs))
                if score + signs.count(-1) >= level:
                    table |= 1 << c
        inputs.append(chosen)
        tables.append(table)
    return inputs, tables


@pytest.mark.parametrize("n, seed", [(7, 1), (8, 2), (11, 3), (14, 4), (17, 5), (20, 6)])
def test_wide_rules_as_a_brute_force(n, seed):
    inputs, tables = wide_network(n, seed)
    for semantics in dynamics.SEMANTICS:
        found = engine(inputs, tables, semantics)
        got = sorted(tuple(a["bounds"]) + (a["size"],) for a in found["attractors"])
        assert got == brute_force(inputs, tables, semantics == "boolean"), semantics


def test_exits_computed_word_by_word_give_the_same():
    # A limit that keeps no node's exits as a whole set.
    inputs, tables = wide_network(12, 7)
    packed = [t.to_bytes(max(1, (1 << len(i)) // 8), "little") for i, t in zip(inputs, tables)]
    for boolean in (False, True):
        kept = _batch.attractors(inputs, packed, boolean, 1 << 30, 10**6)
        need = _batch.attractor_memory(inputs)
        computed = _batch.attractors(inputs, packed, boolean, need, 10**6)
        assert (kept["cached"], computed["cached"]) == (12, 0)
        assert {**computed, "cached": 12} == kept


def test_rules_of_a_model_any_width():
    # A node of seven inputs and an exclusive or: no logic resource serves
    # either, the engine reads their truth tables.
    text = "\n".join(["A : B + C + D + E + F + G + H"] + ["%s : %s" % (c, c) for c in "BCDEFGH"])
    rules = "A = B ^ C ^ D ^ E ^ F ^ G ^ H\n" + "\n".join("%s = %s" % (c, c) for c in "BCDEFGH")
    found = attractors.of_rules(text, rules)
    assert found["fixed_points"] == 128 and found["cyclic"] == 0
    texts = {a["text"] for a in found["attractors"]}
    assert "FP A=1 B=1 C=0 D=0 E=0 F=0 G=0 H=0" in texts
    assert "FP A=0 B=1 C=1 D=0 E=0 F=0 G=0 H=0" in texts


def test_listing_is_bounded_and_counted():
    inputs = [[i] for i in range(12)]  # every node keeps its value
    found = attractors.of_tables(
        ["N%d" % i for i in range(12)], inputs, [2] * 12, limit=1 << 30, max_listed=10
    )
    assert found["fixed_points"] == 4096 and len(found["attractors"]) == 10
    assert not found["listed"]


@pytest.mark.parametrize(
    "nodes, limit, message",
    [
        (
            33,
            1 << 40,
            "the attractors of 33 nodes are beyond reach (at most 32): fix inputs or "
            "reduce the model first (kavel reduce MODEL",
        ),
        (
            22,
            1 << 20,
            "the attractors of 22 nodes need about 3 MB, more than the 1 MB this "
            "machine grants: fix inputs or reduce",
        ),
    ],
)
def test_refusals_name_the_reduction(nodes, limit, message):
    names = ["N%d" % i for i in range(nodes)]
    with pytest.raises(KavelError, match="^" + re.escape(message)):
        attractors.of_tables(names, [[i] for i in range(nodes)], [2] * nodes, limit=limit)
