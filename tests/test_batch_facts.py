"""The batch sweep's results beyond the Morse graph: the facts of every
result (which node values each Morse set fixes, the threshold states of
self-regulating nodes), the asynchronous Boolean semantics and sweeps of a
space restricted to some logic codes, each against a brute force over the
library's own objects."""

import array
import json
import os

import pytest

import _kvl
import kavel
from kavel import _batch, compute

from brute_results import attractors, bits, boolean_lists, brute_result
from python_sweeper import PythonSweeper

DEFAULT = "/usr/local/share/KAVEL/logic"

needs_default = pytest.mark.skipif(
    not os.path.isdir(DEFAULT + "/logic"), reason="default resources not installed"
)

# Small spaces, swept whole: self-repression, self-activation, fan-out, an
# essential input (": E") and two self-repressing nodes.
NETWORKS = {
    "self-repression": "X : ~X + Y\nY : X",
    "repressed-pair": "A : ~A\nB : (~B)(A)",
    "fan-out": "X : ~Z + X\nY : X\nZ : X + Y",
    "essential": "P : ~R + P : E\nQ : P : E\nR : Q + P",
    # X held at its threshold beside nodes that hold themselves: walls that
    # touch but that no flow on the wall joins.
    "held walls": "X : (~X)(Y + Z)\nY : Y\nZ : (Z)(~X)",
    "four": "A : ~D + A\nB : (~A)(C)\nC : B + D\nD : (~C)(~B) + A",
}


def graph_of(spec):
    with kavel.logic_path(DEFAULT):
        return _kvl.ParameterGraph(_kvl.Network(spec))


def results(sweeper, start=0, stop=None):
    """(SHA-256, facts, JSON) of every parameter start .. stop-1."""
    stop = sweeper.size() if stop is None else stop
    ids, new = sweeper.run(start, stop)
    table = {number: (digest, facts, text) for number, text, digest, facts in new}
    return [table[i] for i in array.array("I", ids)]


@needs_default
@pytest.mark.parametrize("name", list(NETWORKS))
@pytest.mark.parametrize("semantics", ["domain", "boolean"])
def test_facts_and_texts_match_a_brute_force(name, semantics):
    spec = NETWORKS[name]
    graph = graph_of(spec)
    found = results(_batch.Sweeper(spec, DEFAULT, semantics))
    assert len(found) == graph.size()
    boolean = semantics == "boolean"
    for index, (digest, facts, text) in enumerate(found):
        assert (digest, json.loads(facts), text) == brute_result(graph, index, boolean), index
        assert facts == json.dumps(json.loads(facts), separators=(",", ":"))
    # The pure-Python sweep hands out the same results in the same order.
    assert results(PythonSweeper(spec, DEFAULT, semantics)) == found


@needs_default
def test_threshold_states_tell_apart_equal_morse_graphs():
    """Under the default semantics a self-repressing node gives parameters
    whose Morse graphs are equal while their threshold states differ: they
    are distinct results.  Under the Boolean semantics there are none."""
    spec = NETWORKS["self-repression"]
    found = results(_batch.Sweeper(spec, DEFAULT))
    with_states = [r for r in found if json.loads(r[1])["ts"]]
    assert with_states
    digests = {}
    for digest, facts, _ in found:
        digests.setdefault(digest, set()).add(facts)
    assert any(len(f) > 1 for f in digests.values())
    assert all(
        json.loads(f)["ts"] == [] for _, f, _ in results(_batch.Sweeper(spec, DEFAULT, "boolean"))
    )


@needs_default
@pytest.mark.parametrize("name", ["repressed-pair", "fan-out", "four"])
def test_boolean_minimal_morse_sets_are_the_attractors(name):
    spec = NETWORKS[name]
    graph = graph_of(spec)
    nodes = graph.dimension()
    for index, (_, facts, text) in enumerate(results(_batch.Sweeper(spec, DEFAULT, "boolean"))):
        domain_graph = _kvl.DomainGraph(graph.parameter(index))
        lists = boolean_lists([domain_graph.label(x) for x in range(2**nodes)], nodes)
        found = attractors(lists)
        expected = sorted(
            (
                bits([domain_graph.coordinates(v) for v in a], all),
                bits([domain_graph.coordinates(v) for v in a], any),
            )
            for a in found
        )
        document = json.loads(text)
        sets = json.loads(facts)["sets"]
        minimal = [k for k, children in enumerate(document["poset"]) if not children]
        assert sorted(tuple(sets[k]) for k in minimal) == expected, index
        # The fixed points are the one-domain attractors, annotated FP.
        assert sum(document["annotations"][k][0].startswith("FP") for k in minimal) == sum(
            len(a) == 1 for a in found
        )


@needs_default
@pytest.mark.parametrize(
    "name, codes",
    [
        ("four", [[0, 2], None, [1], None]),
        ("four", [None, [1, 0], None, [2, 0, 1]]),
        ("fan-out", [[1], [0], None]),
        ("essential", None),
    ],
)
def test_restricted_space_is_a_slice_of_the_full_one(name, codes):
    spec = NETWORKS[name]
    graph = graph_of(spec)
    full = _batch.Sweeper(spec, DEFAULT)
    whole = results(full)
    nodes = graph.dimension()
    logic = [range(graph.logicsize(d)) for d in range(nodes)]
    admitted = [
        set(logic[d]) if codes is None or codes[d] is None else set(codes[d]) for d in range(nodes)
    ]
    place, digits = 1, []
    for d in range(nodes):
        digits.append(place)
        place *= graph.logicsize(d)
    slice_ = [
        i
        for i in range(graph.size())
        if all(i // digits[d] % graph.logicsize(d) in admitted[d] for d in range(nodes))
    ]
    for sweeper in (
        _batch.Sweeper(spec, DEFAULT, "domain", codes),
        PythonSweeper(spec, DEFAULT, "domain", codes),
    ):
        assert sweeper.size() == len(slice_) == compute.space_size(graph, codes)
        assert [sweeper.full_index(i) for i in range(sweeper.size())] == slice_
        assert results(sweeper) == [whole[i] for i in slice_]
        with pytest.raises(IndexError):
            sweeper.full_index(sweeper.size())


@needs_default
@pytest.mark.parametrize("kind", ["batch", "python"])
@pytest.mark.parametrize(
    "semantics, codes",
    [
        ("synchronous", None),
        ("domain", [None, None]),
        ("domain", [[0], None, None, []]),
        ("domain", [[0, 0], None, None, None]),
        ("domain", [[99], None, None, None]),
    ],
)
def test_bad_semantics_and_codes_are_refused(kind, semantics, codes):
    make = _batch.Sweeper if kind == "batch" else PythonSweeper
    with pytest.raises(ValueError):
        make(NETWORKS["four"], DEFAULT, semantics, codes)


@pytest.mark.parametrize("nodes", [27, 32])
def test_sweeper_refuses_what_memory_cannot_hold_before_building(nodes):
    need, budget = _batch.memory_need(nodes), _batch.memory_budget()
    if not budget or need <= budget:
        pytest.skip("this machine holds %d bytes" % budget)
    cycle = "\n".join("N%d : N%d" % (i, (i - 1) % nodes) for i in range(nodes))
    with pytest.raises(MemoryError, match="needs about %d bytes" % need):
        _batch.Sweeper(cycle, DEFAULT)


# Whole spaces, both kernels: fan-out (X drives Y, Z and W), self-repression,
# an essential input, and larger grids of seven, eight and nine nodes where a
# domain set takes two, four and eight words.  Under the boolean semantics,
# "many cyclic" has up to 128 cyclic Morse sets: Z repressing itself alone
# makes one of every strong component of the rest.
KERNEL_NETWORKS = dict(
    NETWORKS,
    **{
        "fan-out four": "X : ~X + W\nY : X\nZ : ~X\nW : (Y)(Z)",
        "seven": "A : ~G + A\nB : A\nC : ~B\nD : C + D\nE : ~D\nF : E : E\nG : (F)(~G)",
        "eight": "N0 : ~N7 + N0\nN1 : N0\nN2 : ~N1\nN3 : N2\nN4 : ~N3 + N4\nN5 : N4\n"
        "N6 : ~N5\nN7 : (N6)(~N2)",
        "nine": "N0 : ~N8\nN1 : N0\nN2 : ~N1\nN3 : N2\nN4 : ~N3\nN5 : N4\n"
        "N6 : ~N5\nN7 : N6 + N7\nN8 : N7 : E",
        "many cyclic": "Z : ~Z\nA : A\nB : A\nC : ~B + A\nD : C\nE : D\nF : E + B\nG : ~F",
    },
)


@needs_default
@pytest.mark.parametrize("name", list(KERNEL_NETWORKS))
@pytest.mark.parametrize("semantics", ["domain", "boolean"])
def test_bit_parallel_kernel_equals_the_full_pipeline(name, semantics):
    """Ids, texts, digests and facts of every parameter, swept in pieces of
    uneven length so that keys are met again across calls."""
    spec = KERNEL_NETWORKS[name]
    fast = _batch.Sweeper(spec, DEFAULT, semantics)
    full = _batch.Sweeper(spec, DEFAULT, semantics, bit_parallel=False)
    size = fast.size()
    assert size == full.size() <= 60000
    cuts = sorted({0, size, size // 3, size // 3 + 1, 2 * size // 3})
    for start, stop in zip(cuts, cuts[1:]):
        assert fast.run(start, stop) == full.run(start, stop)
    assert full.statistics()["keyed"] == 0
    statistics = fast.statistics()
    assert statistics["full"] + statistics["keyed"] + statistics["walked"] == size
    if size > 1000:
        assert statistics["keyed"] > statistics["full"]


# Windows of larger spaces where many kernel keys are tie-broken (Morse sets
# that the tie-broken order tells apart by their numbering alone), both those
# whose ties fall into classes and those where the numbering of every Morse
# set counts.
TIED_WINDOWS = {
    "six": (
        "G0 : ~G0 + G4\nG1 : (G5 + G4)(G2)\nG2 : (~G3 + G4)(G2)\nG3 : (G0)(G4)\n"
        "G4 : ~G1 + G2\nG5 : (G2)(G5)(G1)",
        316353,
        30000,
    ),
    "six, self-activating": (
        "G0 : G3 + G4\nG1 : (~G3)(G0 + G2)\nG2 : G2\nG3 : (G4 + G1)(G0)\nG4 : G4\nG5 : ~G1 + G5",
        10611,
        20000,
    ),
    "eight": (
        "G0 : G3\nG1 : (G3)(G7)\nG2 : G6 + G4\nG3 : (~G5)(G1)\nG4 : G3 + G5\n"
        "G5 : (G3)(G1)\nG6 : (G1)(G0)\nG7 : (~G2)(~G6)(~G4)",
        1656009,
        12000,
    ),
    "nine": (
        "G0 : ~G4\nG1 : ~G8\nG2 : (~G6 + G4)(G7)\nG3 : G1 + G3\nG4 : ~G0\n"
        "G5 : ~G0 + G4 + G2\nG6 : ~G5 + G8 + G0\nG7 : ~G5 + G7\nG8 : ~G8",
        16624042,
        3000,
    ),
    "ten": (
        "G0 : ~G5\nG1 : G3\nG2 : G1\nG3 : G2\nG4 : (~G7)(~G4)\nG5 : (~G8)(G9)(G5)\n"
        "G6 : G2\nG7 : (~G1)(G7 + G4)\nG8 : ~G0 + G1\nG9 : ~G6",
        8312021,
        3000,
    ),
}


@needs_default
@pytest.mark.parametrize("name", list(TIED_WINDOWS))
@pytest.mark.parametrize("semantics", ["domain", "boolean"])
def test_bit_parallel_kernel_on_windows_with_many_ties(name, semantics):
    spec, start, count = TIED_WINDOWS[name]
    fast = _batch.Sweeper(spec, DEFAULT, semantics)
    full = _batch.Sweeper(spec, DEFAULT, semantics, bit_parallel=False)
    cuts = [start, start + count // 3, start + count // 3 + 1, start + count]
    for a, b in zip(cuts, cuts[1:]):
        assert fast.run(a, b) == full.run(a, b)
    statistics = fast.statistics()
    assert statistics["walked"] > 0
    assert statistics["tie_broken"] > statistics["tie_classes"] > 0


@needs_default
def test_bit_parallel_kernel_on_a_restricted_space():
    spec = KERNEL_NETWORKS["seven"]
    codes = [[0, 2], None, None, [1], None, None, None]
    fast = _batch.Sweeper(spec, DEFAULT, "domain", codes)
    full = _batch.Sweeper(spec, DEFAULT, "domain", codes, bit_parallel=False)
    assert fast.size() == full.size()
    assert fast.run(5, fast.size()) == full.run(5, full.size())


@needs_default
@pytest.mark.parametrize("make", [_batch.Sweeper, PythonSweeper])
def test_a_sweeper_that_forgets_numbers_chunks_the_same(make):
    spec = NETWORKS["four"]
    kept, forgetful = make(spec, DEFAULT), make(spec, DEFAULT)
    for start in range(0, 4320, 1000):
        stop = min(start + 1000, 4320)
        assert forgetful.run_chunk(start, stop) == kept.run_chunk(start, stop)
        assert forgetful.held() > 0
        forgetful.forget()
        assert forgetful.held() == 0
    assert kept.held() > 0
