import functools
import hashlib
import itertools
import json
import os
import pickle
import random

import pytest

import _kvl
import kavel
from _kvl import (
    Annotation,
    Components,
    DomainGraph,
    LogicParameter,
    MorseDecomposition,
    MorseGraph,
    Network,
    OrderParameter,
    Parameter,
    Poset,
)


def parameter(spec, codes):
    """A parameter built by hand: one logic code per node (one output), one-element orders."""
    net = Network(spec)
    logic = [LogicParameter(len(net.inputs(d)), 1, code) for d, code in enumerate(codes)]
    order = [OrderParameter(1, 0) for _ in codes]
    return Parameter(logic, order, net)


def annotation(*lines):
    a = Annotation()
    for line in lines:
        a.append(line)
    return a


def component(vertices, count):
    """A Component holding exactly `vertices`, out of the vertex numbers below `count`."""
    others = [v for v in range(count) if v not in vertices]
    starts = [True] + [False] * (len(others) - 1) if others else []
    starts += [True] + [False] * (len(vertices) - 1)
    parts = list(Components(others + list(vertices), starts, [False] * (starts.count(True))))
    return parts[-1]


def blank_morse_graph():
    """An instance as unpickling creates it, before __setstate__ runs."""
    return MorseGraph.__new__(MorseGraph)


def sha(text):
    return hashlib.sha256(text.encode()).hexdigest().upper()


TOGGLE = ("X : ~Y\nY : ~X", ["1", "1"])
NEGATIVE_LOOP = ("X : ~Y\nY : X", ["1", "2"])
# The X, Y oscillation at both levels of Z; Z has no inputs and rises.
CYCLE_WITH_RISING_Z = ("X : ~Y\nY : X\nZ : ", ["1", "2", "1"])

# (network, codes, labelling, adjacency lists, Morse graph JSON, Graphviz lines of the Morse graph)
SMALL_NETWORKS = [
    pytest.param(
        ".:",
        [],
        [0],
        [[0]],
        '{"poset":[[]],"annotations":[["FP {  }"]]}',
        ['0[label="FP {  }"];'],
        id="no-nodes-one-domain",
    ),
    pytest.param(
        "X : ~X",
        ["1"],
        [2, 1],
        [[], []],
        '{"poset":[],"annotations":[]}',
        [],
        id="negative-self-loop-no-edges",
    ),
    pytest.param(
        "X : ~X",
        ["0"],
        [0, 1],
        [[0], [0]],
        '{"poset":[[]],"annotations":[["FP { 0 }"]]}',
        ['0[label="FP { 0 }"];'],
        id="negative-self-loop-held-low",
    ),
    pytest.param(
        *TOGGLE,
        [12, 0, 0, 3],
        [[1, 2], [1], [2], [1, 2]],
        '{"poset":[[],[]],"annotations":[["FP { 0, 1 }"],["FP { 1, 0 }"]]}',
        ['0[label="FP { 0, 1 }"];', '1[label="FP { 1, 0 }"];'],
        id="toggle-switch",
    ),
    pytest.param(
        *NEGATIVE_LOOP,
        [4, 8, 2, 1],
        [[1], [3], [0], [2]],
        '{"poset":[[]],"annotations":[["FC"]]}',
        ['0[label="FC"];'],
        id="negative-loop",
    ),
    pytest.param(
        *CYCLE_WITH_RISING_Z,
        [40, 48, 34, 33, 8, 16, 2, 1],
        [[1, 4], [3, 5], [0, 6], [2, 7], [5], [7], [4], [6]],
        '{"poset":[[1],[]],"annotations":[["PC {X, Y}"],["PC {X, Y}"]]}',
        ['0[label="PC {X, Y}"];', '1[label="PC {X, Y}"];', "0 -> 1;"],
        id="cycle-with-rising-z",
    ),
]


@pytest.mark.parametrize("spec,codes,labels,lists,json_text,dot_lines", SMALL_NETWORKS)
def test_small_networks_end_to_end(spec, codes, labels, lists, json_text, dot_lines):
    p = parameter(spec, codes)
    dg = DomainGraph(p)
    assert dg.dimension() == len(codes)
    assert [dg.label(i) for i in range(len(labels))] == labels
    g = dg.digraph()
    assert [g.adjacencies(i) for i in range(g.size())] == lists
    assert str(dg) == dg.graphviz() == g.graphviz()
    mg = MorseGraph(dg)
    assert mg.stringify() == str(mg) == json_text
    dot = "digraph {\n" + "".join(line + "\n" for line in dot_lines) + "}\n"
    assert mg.graphviz() == dot
    assert mg.SHA256() == sha(dot)


def test_domain_graph_is_a_typed_object():
    dg = DomainGraph(parameter(*TOGGLE))
    assert isinstance(dg, _kvl.TypedObject)
    assert dg.type() == "DomainGraph"
    assert dg.parameter().stringify() == parameter(*TOGGLE).stringify()
    empty = DomainGraph()
    assert (empty.dimension(), empty.digraph().size(), empty.graphviz()) == (0, 0, "digraph {\n}\n")


def test_coordinates_direction_regulator_and_wall_labels():
    dg = DomainGraph(parameter(*CYCLE_WITH_RISING_Z))
    assert dg.coordinates(5) == [1, 0, 1]
    assert dg.coordinates(13) == [1, 0, 1]  # digits of the number modulo 8
    for s in (0, 5):
        assert (dg.direction(s, s), dg.regulator(s, s), dg.label(s, s)) == (3, 3, 0)
    assert [dg.direction(0, 4), dg.direction(4, 0), dg.direction(6, 2), dg.direction(0, 3)] == [
        2,
        2,
        2,
        0,
    ]
    # X regulates Y (activating), Y regulates X (repressing), Z regulates nothing.
    assert [dg.regulator(0, 1), dg.regulator(2, 0), dg.regulator(0, 4)] == [1, 0, 3]
    assert dg.label(0, 1) == 1 << (3 + 1)  # up across X's threshold, activating edge to Y
    assert dg.label(1, 0) == 1 << 1
    assert dg.label(0, 2) == 1 << 0  # up across Y's threshold, repressing edge to X
    assert dg.label(2, 0) == 1 << (3 + 0)
    assert dg.label(0, 4) == 0  # Z has no out-edge
    loop = DomainGraph(parameter("X : ~X", ["1"]))
    assert (loop.regulator(0, 1), loop.label(0, 1)) == (0, 0)  # X regulates itself


def test_annotate():
    dg = DomainGraph(parameter(*CYCLE_WITH_RISING_Z))
    cases = {
        (5,): "FP { 1, 0, 1 }",
        (0, 1, 2, 3): "PC {X, Y}",
        (4, 6): "PC {Y}",
        (0, 7): "FC",
        (1, 2): "PC {X, Y}",
    }
    for vertices, text in cases.items():
        result = dg.annotate(component(vertices, 8))
        assert list(result) == [text]
    assert list(dg.annotate(_kvl.Component())) == ["FC"]
    assert list(DomainGraph().annotate(_kvl.Component())) == ["FP {  }"]
    one = DomainGraph(parameter("X : ~X", ["0"]))
    assert list(one.annotate(component((1,), 2))) == ["FP { 1 }"]


def test_domain_numbers_beyond_the_grid():
    dg = DomainGraph(parameter(*TOGGLE))
    calls = [
        lambda: dg.label(4),
        lambda: dg.label(0, 4),
        lambda: dg.label(4, 0),
        lambda: dg.regulator(4, 0),
        lambda: dg.regulator(1, 5),
        lambda: dg.annotate(component((1, 4), 5)),
        lambda: DomainGraph().label(0),
        lambda: DomainGraph().annotate(component((0,), 1)),
    ]
    for call in calls:
        with pytest.raises(IndexError):
            call()
    assert dg.coordinates(6) == [0, 1]


def test_more_than_32_nodes_is_refused():
    spec = "\n".join("X%d : " % i for i in range(33))
    with pytest.raises(ValueError, match="32"):
        DomainGraph(Parameter(Network(spec)))


def random_parameter(rng, size):
    names = ["N%d" % i for i in range(size)]
    lines = []
    for name in names:
        inputs = rng.sample(names, rng.randint(0, min(3, size)))
        terms = [("~" if rng.random() < 0.5 else "") + s for s in inputs]
        lines.append(name + " : " + rng.choice([" + ", " "]).join(terms))
    net = Network("\n".join(lines))
    codes = ["%X" % rng.getrandbits(1 << len(net.inputs(d))) for d in range(size)]
    return parameter("\n".join(lines), codes)


def reference_lists(labels, D):
    mask = (1 << D) - 1
    lists = []
    for i, L in enumerate(labels):
        out = {i} if (L & mask) == (L >> D) else set()
        for j in range(D):
            up, down = i + (1 << j), i - (1 << j)
            if L >> (D + j) & 1 and not labels[up] >> j & 1:
                out.add(up)
            if L >> j & 1 and not labels[down] >> (D + j) & 1:
                out.add(down)
        lists.append(sorted(out))
    return lists


def reachable(lists, start):
    seen, stack = set(start), list(start)
    while stack:
        for w in lists[stack.pop()]:
            if w not in seen:
                seen.add(w)
                stack.append(w)
    return seen


def expected_annotation(vertices, net):
    D = net.size()
    low = [min((v >> d) & 1 for v in vertices) for d in range(D)]
    varying = [d for d in range(D) if low[d] != max((v >> d) & 1 for v in vertices)]
    if not varying:
        return "FP { " + ", ".join(map(str, low)) + " }"
    if len(varying) == D:
        return "FC"
    return "PC {" + ", ".join(net.name(d) for d in varying) + "}"


@pytest.mark.parametrize("seed", range(12))
def test_random_networks_against_reference(seed):
    rng = random.Random(seed)
    p = random_parameter(rng, 1 + seed % 6)
    net = p.network()
    D = net.size()
    labels = p.labelling()
    dg = DomainGraph(p)
    g = dg.digraph()
    lists = [g.adjacencies(i) for i in range(g.size())]
    assert lists == reference_lists(labels, D)
    assert [dg.label(i) for i in range(1 << D)] == labels

    # Morse sets, their annotations and their order, against a search in Python.
    md = MorseDecomposition(g)
    mg = MorseGraph(dg)
    perm = mg.permutation()
    n = md.poset().size()
    assert sorted(perm) == list(range(n)) and mg.poset().size() == n
    sets = [md.morseset(k) for k in range(n)]
    for k in range(n):
        assert list(mg.annotation(perm[k])) == [expected_annotation(sets[k], net)]
        after = reachable(lists, sets[k])
        for j in range(n):
            if j != k:
                assert mg.poset().compare(perm[k], perm[j]) == (sets[j][0] in after)
                if sets[j][0] in after:
                    assert perm[k] < perm[j]
    assert MorseGraph(md, dg).stringify() == mg.stringify()


def test_morse_graph_argument_checks():
    dg = DomainGraph(parameter(*CYCLE_WITH_RISING_Z))
    md = MorseDecomposition(dg.digraph())
    assert (
        MorseGraph(dg, md).stringify()
        == MorseGraph(md, dg).stringify()
        == MorseGraph(dg).stringify()
    )
    cases = [
        ((md, md), "MorseGraph: Unsupported argument type"),
        ((dg, dg), "MorseGraph: A MorseDecomposition argument is required"),
        ((md,), "MorseGraph: Constructor requires either a DomainGraph or WallGraph"),
    ]
    for args, message in cases:
        with pytest.raises(ValueError, match="^" + message + "$"):
            MorseGraph(*args)
        if len(args) == 2:
            with pytest.raises(ValueError, match="^" + message + "$"):
                MorseGraph().assign(*args)
    mg = MorseGraph()
    mg.assign(md, dg)
    assert mg.stringify() == MorseGraph(dg).stringify()
    # A decomposition of another graph: its Morse sets hold domains beyond this grid.
    with pytest.raises(IndexError):
        MorseGraph(DomainGraph(parameter(*TOGGLE)), md)


TIE_BROKEN_CASES = [
    # (cover relation, annotations, permutation)
    pytest.param([[], []], [["FP { 1, 0 }"], ["FC"]], [1, 0], id="annotation-text"),
    pytest.param([[1], []], [["FP { 1, 0 }"], ["FC"]], [0, 1], id="reachability-first"),
    pytest.param([[], [0]], [["FC"], ["FP { 1, 0 }"]], [1, 0], id="reachability-reversed"),
    pytest.param([[], [], [1]], [["A"], ["A"], ["A"]], [0, 2, 1], id="parents-then-descendants"),
    pytest.param([[], []], [["A", "B"], ["Z"]], [1, 0], id="fewer-strings-first"),
    pytest.param([[], []], [["FP"], ["F"]], [1, 0], id="prefix-first"),
    pytest.param([[], []], [["FC"], ["FC"]], [0, 1], id="full-tie"),
]


@pytest.mark.parametrize("cover,notes,expected", TIE_BROKEN_CASES)
def test_tie_broken_order(cover, notes, expected):
    mg = MorseGraph(Poset(cover), {k: annotation(*lines) for k, lines in enumerate(notes)})
    assert mg.permutation() == expected
    renumbered = [[] for _ in cover]
    for v, children in enumerate(cover):
        renumbered[expected[v]] = sorted(expected[c] for c in children)
    assert mg.poset().stringify() == Poset(renumbered).stringify()
    for k, lines in enumerate(notes):
        assert list(mg.annotation(expected[k])) == lines


def reference_less(poset, notes):
    def less(x, y):
        if x == y:
            return False
        if poset.compare(x, y):
            return True
        if poset.compare(y, x):
            return False
        for relation in (poset.parents, poset.ancestors, poset.descendants, poset.children):
            if len(relation(x)) != len(relation(y)):
                return len(relation(x)) < len(relation(y))
        a, b = [s.encode() for s in notes[x]], [s.encode() for s in notes[y]]
        if len(a) != len(b):
            return len(a) < len(b)
        return a < b if a != b else x < y

    return less


@pytest.mark.parametrize("seed", range(40))
def test_tie_broken_order_random_posets(seed):
    rng = random.Random(seed)
    n = rng.randint(1, 10) if seed % 4 else rng.randint(17, 24)  # long lists take the merge
    density = rng.choice([0.1, 0.2, 0.4])
    cover = [[b for b in range(a + 1, n) if rng.random() < density] for a in range(n)]
    notes = [[rng.choice(["FC", "FP { 0 }", "FP { 1 }"])] for _ in range(n)]
    poset = Poset(cover)
    mg = MorseGraph(poset, {k: annotation(*notes[k]) for k in range(n)})
    perm = mg.permutation()
    assert sorted(perm) == list(range(n))
    less = reference_less(poset, notes)
    consistent = all(
        not (less(x, y) and less(y, z)) or less(x, z)
        for x, y, z in itertools.permutations(range(n), 3)
    )
    if consistent:  # a strict total order: the numbering is fixed
        order = sorted(range(n), key=functools.cmp_to_key(lambda x, y: -1 if less(x, y) else 1))
        assert perm == [order.index(v) for v in range(n)]


def test_tie_broken_order_without_a_consistent_order():
    # 3 is below 4 by reachability, yet 7 falls after 4 (more parents) and
    # before 3 (fewer parents): the comparator is no strict weak ordering.
    cover = [[3], [3], [3], [4], [], [7], [7], []]
    notes = [["FC"]] * 8
    poset = Poset(cover)
    less = reference_less(poset, notes)
    assert less(3, 4) and less(4, 7) and less(7, 3)
    for size in (8, 40):  # the long list goes through the merge
        cover_n = [[c + 8 * (v // 8) for c in cover[v % 8]] for v in range(size)]
        mg = MorseGraph(Poset(cover_n), {k: annotation("FC") for k in range(size)})
        assert sorted(mg.permutation()) == list(range(size))
        again = MorseGraph(Poset(cover_n), {k: annotation("FC") for k in range(size)})
        assert again.permutation() == mg.permutation()


def test_empty_morse_graph():
    mg = MorseGraph()
    assert mg.stringify() == '{"poset":[],"annotations":[]}'
    assert mg.graphviz() == "digraph {\n}\n"
    assert mg.permutation() == []
    assert mg.SHA256() == sha("digraph {\n}\n")


def test_annotations_must_match_the_morse_sets():
    two = Poset([[], []])
    for notes in (
        {0: annotation("FC")},
        {0: annotation("FC"), 2: annotation("FC")},
        {0: annotation("FC"), 1: annotation("FC"), 2: annotation("FC")},
    ):
        with pytest.raises(ValueError):
            MorseGraph(two, notes)
        with pytest.raises(ValueError):
            blank_morse_graph().__setstate__((two, notes))
    mg = MorseGraph(two, {0: annotation("FC"), 1: annotation("FC")})
    for k in (2, 2**64 - 1):
        with pytest.raises(IndexError):
            mg.annotation(k)


DEEP = 10**6


def test_parse_round_trip_and_failures():
    mg = MorseGraph(DomainGraph(parameter(*CYCLE_WITH_RISING_Z)))
    copy = MorseGraph()
    assert copy.parse(str(mg)) is copy
    assert (copy.stringify(), copy.graphviz(), copy.SHA256()) == (
        mg.stringify(),
        mg.graphviz(),
        mg.SHA256(),
    )
    assert copy.permutation() == []  # parse leaves the numbering alone
    assert mg.poset().compare(0, 0) and not copy.poset().compare(0, 0)

    alias = copy.poset()
    copy.parse('{"poset":[[]],"annotations":[["FC"]]}')  # in place: every handle sees it
    assert copy.stringify() == '{"poset":[[]],"annotations":[["FC"]]}'
    assert alias.size() == 2  # a poset fetched before keeps its own body
    assert MorseGraph().parse("{}").stringify() == '{"poset":[],"annotations":[]}'

    before = copy.stringify()
    failures = [
        ("{", "parse error - unexpected"),
        ("[1]", "cannot use operator\\[\\] with array"),
        ('{"poset":[[]],"annotations":"FC"}', "cannot use operator\\[\\] with string"),
        ('{"poset":[[]],"annotations":[[1]]}', "type must be string, but is number"),
        ('{"poset":[["x"]],"annotations":[]}', "type must be number, but is string"),
        ('{"poset":[[],[]],"annotations":[["FC"]]}', "do not match"),
        ('{"poset":[[]],"annotations":[]}', "do not match"),
        # deep nesting is refused by the readers, not by a stack overflow
        ('{"poset":' + "[" * DEEP + "]" * DEEP + "}", "type must be number, but is array"),
        (
            '{"poset":[[]],"annotations":[' + "[" * DEEP + "]" * DEEP + "]}",
            "type must be string, but is array",
        ),
    ]
    for text, message in failures:
        with pytest.raises(ValueError, match=message):
            copy.parse(text)
        assert copy.stringify() == before
        assert copy.SHA256() == sha(copy.graphviz())


def test_pickling_renumbers_in_tie_broken_order():
    mg = MorseGraph(Poset([[], [0]]), {0: annotation("FC"), 1: annotation("FP { 1, 0 }")})
    assert mg.permutation() == [1, 0]
    state = mg.__getstate__()
    assert isinstance(state, tuple) and len(state) == 2
    assert sorted(state[1]) == [0, 1] and isinstance(state[0], Poset)
    restored = pickle.loads(pickle.dumps(mg))
    assert restored.stringify() == mg.stringify()
    assert restored.permutation() == [0, 1]
    with pytest.raises(RuntimeError, match="^Unpickling MorseGraph object: Invalid state!$"):
        blank_morse_graph().__setstate__((mg.poset(),))
    with pytest.raises(TypeError):
        blank_morse_graph().__setstate__([mg.poset(), {}])


def test_shared_bodies():
    dg = DomainGraph(parameter(*TOGGLE))
    first, second = dg.digraph(), dg.digraph()
    first.add_edge(1, 0)
    assert second.adjacencies(1) == [1, 0]
    assert "1 -> 0;" in dg.graphviz()

    mg = MorseGraph(DomainGraph(parameter(*TOGGLE)))
    digest, dot = mg.SHA256(), mg.graphviz()
    mg.annotation(0).append("extra")
    assert list(mg.annotation(0)) == ["FP { 0, 1 }", "extra"]
    assert mg.graphviz() == dot.replace('"FP { 0, 1 }"', '"FP { 0, 1 }, extra"')
    assert mg.SHA256() != digest and mg.SHA256() == sha(mg.graphviz())
    assert len(mg.SHA256()) == 64 and set(mg.SHA256()) <= set("0123456789ABCDEF")


@pytest.mark.parametrize(
    "build",
    [
        lambda cover, notes: MorseGraph(Poset(cover), notes),
        lambda cover, notes: blank_morse_graph().__setstate__((Poset(cover), notes)),
        lambda cover, notes: MorseGraph().parse(
            json.dumps({"poset": cover, "annotations": [list(notes[k]) for k in sorted(notes)]})
        ),
    ],
)
@pytest.mark.parametrize("cover", [[[1], [0]], [[1], [2], [0]], [[], [2], [1]]])
def test_morse_graph_order_must_be_acyclic(build, cover):
    notes = {k: annotation("x%d" % k) for k in range(len(cover))}
    with pytest.raises(ValueError, match="cycle"):
        build(cover, notes)
    # A Poset alone keeps any digraph; a failed parse leaves the graph as it was.
    order = Poset(cover)
    assert any(
        order.compare(a, b) and order.compare(b, a)
        for a, b in itertools.combinations(range(len(cover)), 2)
    )
    mg = MorseGraph(Poset([[1], []]), {0: annotation("a"), 1: annotation("b")})
    before = mg.stringify()
    with pytest.raises(ValueError):
        mg.parse('{"poset":[[1],[0]],"annotations":[["a"],["b"]]}')
    assert mg.stringify() == before


def _budget():
    return os.sysconf("SC_PHYS_PAGES") // 2 * os.sysconf("SC_PAGESIZE")


@pytest.mark.parametrize("nodes", [30, 32])
def test_domain_graph_too_large_for_memory_is_refused_before_work(nodes):
    # About 130 bytes per domain: 2^30 domains need far more than half of
    # any ordinary machine's memory, although their label words alone fit.
    if 2**nodes * 130 <= _budget():
        pytest.skip("this machine could hold the graph")
    spec = "\n".join("X%d : X%d" % (i, i) for i in range(nodes))
    par = parameter(spec, ["2"] * nodes)
    with pytest.raises(MemoryError, match="DomainGraph of %d nodes" % nodes):
        DomainGraph(par)


def test_recorded_morse_graph_digests():
    import main_road_fixture as fixture

    if not os.path.isdir(fixture.RESOURCES + "/logic"):
        pytest.skip("default logic resources not installed")
    with kavel.logic_path(fixture.RESOURCES):
        computed = fixture.record(_kvl)
    with open(fixture.FIXTURE) as f:
        assert computed == json.load(f)
