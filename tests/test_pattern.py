import ctypes
import itertools
import random

import pytest

import _kvl
from _kvl import (
    CycleMatch,
    DomainGraph,
    FindPath,
    LogicParameter,
    MatchingGraph,
    MatchingRelation,
    MorseDecomposition,
    MorseGraph,
    Network,
    OrderParameter,
    Parameter,
    PathMatch,
    Pattern,
    PatternGraph,
    Poset,
    QueryCycleMatch,
    QueryPathMatch,
    SearchGraph,
)

NONE = 2**64 - 1


def lines(*rows):
    return "".join(row + "\n" for row in rows)


def parameter(spec, codes):
    """A parameter built by hand: one logic code per node, one-element orders."""
    net = Network(spec)
    logic = [LogicParameter(len(net.inputs(d)), 1, code) for d, code in enumerate(codes)]
    return Parameter(logic, [OrderParameter(1, 0) for _ in codes], net)


TOGGLE = ("X : ~Y\nY : ~X", ["1", "1"])
# The cycle 0 -> 1 -> 3 -> 2 -> 0 through all four domains.
NEGATIVE_LOOP = ("X : ~Y\nY : X", ["1", "2"])
# The X, Y oscillation at both levels of Z; Z has no inputs and rises.
CYCLE_WITH_RISING_Z = ("X : ~Y\nY : X\nZ : ", ["1", "2", "1"])


def domain_graph(network):
    return DomainGraph(parameter(*network))


def worked_pattern():
    """Event 0 (variable 0) before event 1 (variable 1); finally X decreasing, Y increasing."""
    return Pattern(Poset([[1], []]), [0, 1], 9, 2)


def pattern_graph(edges, events, label, dimension):
    return PatternGraph(Pattern(Poset(edges), events, label, dimension))


PATTERN_ENTRIES = [
    "MatchingGraph",
    "MatchingRelation",
    "Pattern",
    "PatternGraph",
    "QueryCycleMatch",
    "QueryPathMatch",
    "CycleMatch",
    "PathMatch",
    "FindPath",
    "SearchGraph",
]


def test_registration_order():
    names = [n for n in vars(_kvl) if not n.startswith("_")]
    first = names.index("MatchingGraph")
    assert names[first - 1] == "DomainGraph"
    assert names[first : first + len(PATTERN_ENTRIES)] == PATTERN_ENTRIES
    assert names.index("NFA") > first + len(PATTERN_ENTRIES) - 1


# --------------------------------------------------------------------------- labels


@pytest.mark.parametrize(
    "dimension,word,vertex,edge",
    [
        (2, 9, "DI", "Mm"),
        (2, 6, "ID", "mM"),
        (2, 0, "**", "--"),
        (2, 1, "D*", "M-"),
        (2, 8, "*I", "-m"),
        (2, 5, "D*", "*-"),
        (2, 15, "DD", "**"),
        (0, 0, "", ""),
        (0, 2**64 - 1, "", ""),
        (1, 4, "*", "-"),
        (1, 7, "D", "*"),
        (1, 2, "I", "m"),
        (32, 2**63, "*" * 31 + "I", "-" * 31 + "m"),
        (32, 2**63 + 2**31, "*" * 31 + "D", "-" * 31 + "*"),
    ],
)
def test_label_strings(dimension, word, vertex, edge):
    relation = MatchingRelation(dimension)
    assert relation.dimension() == dimension
    assert (relation.vertex_labelstring(word), relation.edge_labelstring(word)) == (vertex, edge)


def test_matching_relation_dimension():
    relation = MatchingRelation()
    assert relation.dimension() == 0 and relation.vertex_labelstring(3) == ""
    relation.assign(1)
    assert relation.edge_labelstring(1) == "M"
    for bad in (lambda: MatchingRelation(33), lambda: relation.assign(2**40)):
        with pytest.raises(ValueError, match="dimension"):
            bad()
    assert relation.dimension() == 1


# --------------------------------------------------------------------------- Pattern

WORKED_TEXT = '{"poset":[[1],[]],"events":[0,1],"label":1,"dimension":2}'


def test_pattern_parts_and_text():
    p = Pattern(Poset([[1], []]), [0, 1], 1, 2)
    assert p.stringify() == WORKED_TEXT
    assert (p.label(), p.dimension(), p.event(0), p.event(1)) == (1, 2, 0, 1)
    assert p.poset().stringify() == "[[1],[]]"
    empty = Pattern()
    assert empty.stringify() == '{"poset":[],"events":[],"label":0,"dimension":0}'
    for call in (lambda: p.event(2), lambda: empty.event(0)):
        with pytest.raises(IndexError):
            call()


@pytest.mark.parametrize(
    "text,expected",
    [
        (WORKED_TEXT, WORKED_TEXT),
        (
            '{"poset":[[1,2],[2],[]],"events":[0,1,0],"label":1,"dimension":2}',
            '{"poset":[[1],[2],[]],"events":[0,1,0],"label":1,"dimension":2}',
        ),
        (
            '\n{ "dimension" : 2,\n  "label": 1, "extra": [true],\n "events": [0, 1], "poset": [[1], []] }\n',
            WORKED_TEXT,
        ),
        (
            '{"poset":[[]],"events":3,"label":1,"dimension":4}',
            '{"poset":[[]],"events":[3],"label":1,"dimension":4}',
        ),
        (
            '{"poset":[],"events":[],"label":1,"dimension":2}',
            '{"poset":[],"events":[],"label":1,"dimension":2}',
        ),
        (
            '{"poset":[],"events":null,"label":1,"dimension":2}',
            '{"poset":[],"events":[],"label":1,"dimension":2}',
        ),
        ('{"label":1,"dimension":2}', '{"poset":[],"events":[],"label":1,"dimension":2}'),
        # An object gives its values in byte-wise key order: "10" before "9".
        ('{"poset":[[1],[]],"events":{"9":1,"10":0},"label":1,"dimension":2}', WORKED_TEXT),
        ('{"poset":[[1],[]],"events":[0.9,1.2],"label":1.7,"dimension":2.5}', WORKED_TEXT),
    ],
    ids=[
        "round-trip",
        "transitive-edge-reduced",
        "blanks-and-key-order",
        "single-number",
        "empty-events",
        "null-events",
        "missing-poset-and-events",
        "object-events",
        "fractions",
    ],
)
def test_pattern_parse(text, expected):
    p = Pattern()
    p.parse(text)
    assert p.stringify() == expected


@pytest.mark.parametrize(
    "text,error,message",
    [
        (
            '{"poset":[[1],[]],"events":[0,1],"dimension":2}',
            ValueError,
            "type must be number, but is null",
        ),
        (
            '{"poset":[[1],[]],"events":[0,1],"label":"1","dimension":2}',
            ValueError,
            "type must be number, but is string",
        ),
        (
            '{"poset":[[]],"events":["a"],"label":1,"dimension":2}',
            ValueError,
            "type must be number, but is string",
        ),
        ('{"poset":[[1],[]],"events":[0,1],"label":1', ValueError, "parse error - unexpected '"),
        ("[1, 2]", ValueError, "cannot use operator\\[\\] with array"),
        (
            '{"poset":{"a":[1]},"label":1,"dimension":2}',
            ValueError,
            "cannot use operator\\[\\] with object",
        ),
        (
            '{"poset":[["x"]],"label":1,"dimension":2}',
            ValueError,
            "type must be number, but is string",
        ),
        ('{"poset":[[5]],"events":[0],"label":1,"dimension":2}', IndexError, "5"),
    ],
)
def test_pattern_parse_errors_leave_the_pattern(text, error, message):
    p = Pattern(Poset([[1], []]), [0, 1], 1, 2)
    with pytest.raises(error, match=message):
        p.parse(text)
    assert p.stringify() == WORKED_TEXT


def test_pattern_load(tmp_path):
    path = tmp_path / "pattern.json"
    path.write_text(WORKED_TEXT + "\n")
    p = Pattern()
    p.load(str(path))
    assert p.stringify() == WORKED_TEXT
    missing = str(tmp_path / "no such file.json")
    with pytest.raises(RuntimeError) as info:
        p.load(missing)
    assert str(info.value) == "Problem loading pattern specification file " + missing
    assert p.stringify() == WORKED_TEXT
    # Names with NUL and files that never end are refused, the pattern unchanged.
    for name, error in [(str(path) + "\0.x", "NUL"), ("/dev/zero", "longer than")]:
        with pytest.raises(ValueError, match=error):
            p.load(name)
        assert p.stringify() == WORKED_TEXT


def test_pattern_keeps_its_order_when_the_poset_is_reparsed():
    poset = Poset([[1], []])
    p = Pattern(poset, [0, 1], 1, 2)
    poset.parse("[[],[0]]")  # installs a new body in `poset` only
    assert p.poset().stringify() == "[[1],[]]"


# --------------------------------------------------------------------------- PatternGraph

WORKED_PATTERN_DOT = lines(
    "digraph {",
    '0[label="0:DI(leaf)"];',
    '1[label="1:DD"];',
    '2[label="2:ID(root)"];',
    '0 -> 0 [label="--"];',
    '1 -> 0 [label="-m"];',
    '1 -> 1 [label="--"];',
    '2 -> 1 [label="M-"];',
    '2 -> 2 [label="--"];',
    "}",
)


def test_pattern_graph_worked_example():
    g = PatternGraph(worked_pattern())
    assert (g.root(), g.leaf(), g.size(), g.dimension()) == (2, 0, 3, 2)
    assert [g.label(v) for v in range(3)] == [9, 3, 6]
    assert (g.consume(2, 1), g.consume(1, 8), g.consume(2, 8), g.consume(0, 0)) == (
        1,
        0,
        NONE,
        NONE,
    )
    assert g.graphviz() == g.graphviz_with_highlighted_path([]) == WORKED_PATTERN_DOT
    marked = g.graphviz_with_highlighted_path([2, 1, 0])
    assert marked == WORKED_PATTERN_DOT.replace('DI(leaf)"', 'DI(leaf)" color=red').replace(
        'DD"]', 'DD" color=red]'
    ).replace('ID(root)"', 'ID(root)" color=red').replace('"-m"]', '"-m" color = red]').replace(
        '"M-"]', '"M-" color = red]'
    )
    loop = g.graphviz_with_highlighted_path([1, 1])
    assert '1 -> 1 [label="--" color = red];' in loop and loop.count("color = red") == 1


def test_pattern_graph_discovery_numbering():
    # Event 0 before event 1, event 2 unrelated; three variables, so every
    # stage has its own label: the final label with the masks of the events
    # not yet happened.
    final, D = 0b100110, 3
    g = pattern_graph([[1], [], []], [0, 1, 2], final, D)
    mask = [9, 18, 36]
    stages = [{0, 1, 2}, {0, 2}, {0, 1}, {0}, set(), {2}]
    expected = [final ^ sum(mask[x] for x in range(3) if x not in s) for s in stages]
    assert (g.root(), g.leaf(), g.size()) == (4, 0, 6)
    assert [g.label(v) for v in range(6)] == expected


def test_pattern_graph_without_events():
    g = PatternGraph(Pattern(Poset(), [], 6, 2))
    assert (g.root(), g.leaf(), g.size(), g.label(0)) == (0, 0, 1, 6)
    assert g.graphviz() == lines(
        "digraph {", '0[label="0:ID(root)(leaf)"];', '0 -> 0 [label="--"];', "}"
    )


def test_default_pattern_graph():
    g = PatternGraph()
    assert (g.root(), g.leaf(), g.size(), g.dimension()) == (0, 0, 0, 0)
    assert g.graphviz() == "digraph {\n}\n"
    for call in (lambda: g.label(0), lambda: g.consume(0, 0)):
        with pytest.raises(IndexError):
            call()


def test_pattern_graph_keeps_every_successor_under_a_key():
    # Events 0 and 1 are both variable 0 and unordered; event 0 comes before
    # event 2.  From the root both events 0 and 1 are minima of variable 0
    # (key 4): both stages must stay reachable.
    g = pattern_graph([[2], [], []], [0, 0, 1], 9, 2)
    assert (g.root(), g.size()) == (5, 6)
    dot = g.graphviz()
    assert '5 -> 4 [label="m-"];\n5 -> 3 [label="m-"];\n' in dot
    assert '4 -> 2 [label="M-"];\n4 -> 1 [label="-m"];\n' in dot
    assert g.consume(5, 4) == 3  # the last one written


def down_sets(n, before):
    """Every down-closed set of events, `before[x]` being all events before x."""
    return [
        frozenset(s)
        for r in range(n + 1)
        for s in itertools.combinations(range(n), r)
        if all(before[x] <= set(s) for x in s)
    ]


def closure(n, edges):
    """before[x]: the events from which x is reachable along `edges`."""
    after = [set() for _ in range(n)]
    for a, b in edges:
        after[a].add(b)
    for _ in range(n):
        for a in range(n):
            for b in list(after[a]):
                after[a] |= after[b]
    return [{a for a in range(n) if x in after[a]} for x in range(n)]


def random_label(rng, dimension):
    """Mostly one direction per variable, sometimes both or none."""
    word = 0
    for var in range(dimension):
        bits = rng.choices([1, 2, 3, 0], weights=[4, 4, 1, 1])[0]
        word |= (bits & 1) << var | (bits >> 1) << (dimension + var)
    return word


def walk_labels(rng, dimension, length):
    """Labels along a trajectory whose variables turn often."""
    rising = [rng.random() < 0.5 for _ in range(dimension)]
    labels = []
    for _ in range(length):
        word = 0
        for var in range(dimension):
            if rng.random() < 0.5:
                rising[var] = not rising[var]
            bits = rng.choices([2 if rising[var] else 1, 0, 3], weights=[10, 1, 1])[0]
            word |= (bits & 1) << var | (bits >> 1) << (dimension + var)
        labels.append(word)
    return labels


def random_pattern(rng, dimension, max_events, variables=None):
    """A random pattern over the given variables (all by default); the
    others may go either way in every stage."""
    variables = range(dimension) if variables is None else variables
    n = rng.randint(0, max_events)
    edges = [(a, b) for a in range(n) for b in range(a + 1, n) if rng.random() < 0.35]
    events = [rng.choice(variables) for _ in range(n)]
    label = random_label(rng, dimension)
    for var in set(range(dimension)) - set(variables):
        label |= (1 << var) | (1 << (dimension + var))
    adjacency = [[b for a2, b in edges if a2 == a] for a in range(n)]
    return n, edges, events, label, Pattern(Poset(adjacency), events, label, dimension)


def stage_label(final, events, done, dimension):
    word = final
    for x, var in enumerate(events):
        if x not in done:
            word ^= (1 << var) | (1 << (dimension + var))
    return word


@pytest.mark.parametrize("seed", range(6))
def test_pattern_graph_has_every_stage(seed):
    rng = random.Random(seed)
    for _ in range(25):
        D = rng.randint(1, 3)
        n, edges, events, final, pattern = random_pattern(rng, D, 6)
        g = PatternGraph(pattern)
        stages = down_sets(n, closure(n, edges))
        assert g.size() == len(stages)
        assert sorted(g.label(v) for v in range(g.size())) == sorted(
            stage_label(final, events, s, D) for s in stages
        )
        assert g.label(g.root()) == stage_label(final, events, set(), D)
        assert g.label(g.leaf()) == final


def antichain_walk(n, edges, events, final, dimension):
    """The stages numbered as found by walking antichains: the maximal events
    of the stage, each removed in ascending order (replaced by its immediate
    predecessors), the most recently numbered stage expanded first.  Returns
    the root, the labels in vertex order and the transitions (vertex, key,
    list of later stages in the order written)."""
    before = closure(n, edges)
    parents = [
        {a for a in before[x] if not any(a in before[b] for b in before[x])} for x in range(n)
    ]

    def maximal(events_set):
        return tuple(sorted(x for x in events_set if not any(x in before[y] for y in events_set)))

    labels, moves = [final], {}
    first = maximal(range(n))
    vertex, stack = {first: 0}, [first]
    while stack:
        antichain = stack.pop()
        v = vertex[antichain]
        for x in antichain:
            earlier = maximal(set(antichain) - {x} | parents[x])
            if earlier not in vertex:
                vertex[earlier] = len(labels)
                stack.append(earlier)
                labels.append(0)
            u = vertex[earlier]
            mask = (1 << events[x]) | (1 << (dimension + events[x]))
            labels[u] = labels[v] ^ mask
            moves.setdefault((u, mask & labels[v]), []).append(v)
    return vertex[()], labels, moves


@pytest.mark.parametrize("seed", range(4))
def test_pattern_graph_numbering_follows_the_antichain_walk(seed):
    # Orders whose event numbers are shuffled against the order itself.
    rng = random.Random(50 + seed)
    for _ in range(40):
        D, n = rng.randint(1, 3), rng.randint(0, 6)
        rank = rng.sample(range(n), n)
        edges = [
            (a, b) for a in range(n) for b in range(n) if rank[a] < rank[b] and rng.random() < 0.35
        ]
        events = [rng.randrange(D) for _ in range(n)]
        final = random_label(rng, D)
        g = pattern_graph([[b for a2, b in edges if a2 == a] for a in range(n)], events, final, D)
        root, labels, moves = antichain_walk(n, edges, events, final, D)
        assert (g.root(), g.size()) == (root, len(labels))
        assert [g.label(v) for v in range(g.size())] == labels
        for v in range(g.size()):
            for key in range(4**D):
                assert g.consume(v, key) == moves.get((v, key), [2**64 - 1])[-1]
        edge_lines = [
            f'{u} -> {t} [label="{key}"]'
            for u in range(g.size())
            for k in range(2 * D)
            for t in moves.get((u, 1 << k), [])
            for key in [MatchingRelation(D).edge_labelstring(1 << k)]
        ]
        dot = [
            line
            for line in g.graphviz().splitlines()
            if "->" in line and not line.startswith(f"{line.split()[0]} -> {line.split()[0]} ")
        ]
        assert [line.rstrip(";") for line in dot] == edge_lines


def test_chain_and_antichain_sizes():
    assert PatternGraph(Pattern(Poset([[1], [2], [3], []]), [0, 1, 0, 1], 5, 2)).size() == 5
    assert PatternGraph(Pattern(Poset([[], [], [], []]), [0, 1, 0, 1], 5, 2)).size() == 16


@pytest.mark.parametrize(
    "edges,events,label,dimension,message",
    [
        ([[1], []], [0], 9, 2, "1 events for a poset of 2"),
        ([[]], [0, 1], 9, 2, "2 events for a poset of 1"),
        ([[1], []], [0, 2], 9, 2, "event 1 is variable 2, not below the dimension 2"),
        ([[]], [0], 1, 33, "dimension 33 is above 32"),
        ([[1], [0, 2], []], [0, 1, 0], 9, 2, "cycle"),
        ([[0]], [0], 1, 1, "cycle"),
        ([[1], [0]], [0, 1], 9, 2, "cycle"),
    ],
    ids=[
        "fewer-events",
        "more-events",
        "event-not-below-dimension",
        "dimension-33",
        "cycle-not-reaching-empty",
        "self-loop",
        "two-cycle",
    ],
)
def test_pattern_graph_refuses_unsound_patterns(edges, events, label, dimension, message):
    with pytest.raises(ValueError, match=message):
        pattern_graph(edges, events, label, dimension)


def test_pattern_graph_refuses_too_many_stages():
    # 21 unordered events have 2^21 down-closed sets.
    with pytest.raises(ValueError, match="more than 1048576 stages"):
        pattern_graph([[] for _ in range(21)], [0] * 21, 1, 1)
    # Width 3 and 8 events (chains 0-1-2-3, 4-5, 6-7): 5 * 3 * 3 stages.
    assert pattern_graph([[1], [2], [3], [], [5], [], [7], []], [0] * 8, 1, 1).size() == 45


@pytest.mark.parametrize(
    "final,root_label,key,search_labels,path",
    [
        (0, 3, 0, [1, 0], [(0, 1), (1, 0)]),  # neither bit afterwards: key 0
        (3, 0, 3, [0, 3], [(0, 1), (1, 0)]),  # both bits afterwards: key 3
    ],
    ids=["key-0", "key-with-both-bits"],
)
def test_keys_that_are_not_single_bits(final, root_label, key, search_labels, path):
    g = pattern_graph([[]], [0], final, 1)
    assert (g.root(), g.label(1), g.consume(1, key)) == (1, root_label, 0)
    assert g.graphviz() == lines(
        "digraph {",
        '0[label="0:%s(leaf)"];' % MatchingRelation(1).vertex_labelstring(final),
        '1[label="1:%s(root)"];' % MatchingRelation(1).vertex_labelstring(root_label),
        '0 -> 0 [label="-"];',
        '1 -> 1 [label="-"];',
        "}",
    )
    assert PathMatch(MatchingGraph(SearchGraph(search_labels, 1), g)) == path


def test_pattern_graph_dimension_32():
    g = pattern_graph([[]], [31], 2**31, 32)
    assert (g.size(), g.label(g.root()), g.consume(g.root(), 2**31)) == (2, 2**63, 0)
    assert '1 -> 0 [label="' + "-" * 31 + 'M"];' in g.graphviz()


# --------------------------------------------------------------------------- SearchGraph


def test_search_graph_path_of_labels():
    g = SearchGraph([1, 2], 1)
    assert (g.size(), g.dimension(), g.adjacencies(0), g.adjacencies(1)) == (2, 1, [1], [])
    assert (g.event(0, 1), g.event(1, 0), g.event(0, 0)) == (2, 0, 0)
    assert g.edgeInformation(0, 1) == lines(
        "Transition from 0 to 1 in searchgraph.",
        "0 has label D(1)",
        "1 has label I(2)",
        "(0, 1) has label m(2)",
    )
    assert g.edgeInformation(1, 0).endswith("(1, 0) has label -(0)\n")
    assert g.vertexInformation(0) == "[Vertex 0; Label 1]"
    assert g.graphviz() == lines(
        "digraph {", '0[label="0:D"];', '1[label="1:I"];', '0 -> 1 [label="m"];', "}"
    )
    assert g.graphviz_with_highlighted_path([0, 1]) == lines(
        "digraph {",
        '0[label="0:D" color=red];',
        '1[label="1:I" color=red];',
        '0 -> 1 [label="m" color=red];',
        "}",
    )


@pytest.mark.parametrize(
    "labels,dimension,events",
    [
        ([], 0, []),
        ([5], 1, []),
        ([6, 3, 9], 2, [1, 8]),
        ([4, 1, 4], 1, [1, 4]),
        ([0, 3, 0], 1, [3, 0]),
    ],
)
def test_search_graph_path_edges(labels, dimension, events):
    g = SearchGraph(labels, dimension)
    assert g.size() == len(labels)
    assert [g.label(v) for v in range(g.size())] == labels
    assert [g.event(i, i + 1) for i in range(len(labels) - 1)] == events
    assert [g.adjacencies(v) for v in range(g.size())] == [
        [v + 1] for v in range(len(labels) - 1)
    ] + [[]] * bool(labels)


def test_search_graph_of_all_domains():
    g = SearchGraph(domain_graph(TOGGLE))
    # Domains 1 and 2 hold only their self-loops, which are dropped.
    assert g.graphviz() == lines(
        "digraph {",
        '0[label="0:II"];',
        '1[label="1:**"];',
        '2[label="2:**"];',
        '3[label="3:DD"];',
        '0 -> 1 [label="-M"];',
        '0 -> 2 [label="M-"];',
        '3 -> 1 [label="m-"];',
        '3 -> 2 [label="-m"];',
        "}",
    )
    assert (g.dimension(), g.event(0, 1), g.event(0, 2), g.event(0, 3)) == (2, 2, 1, 0)


def test_search_graph_ignoring_variables():
    dg = domain_graph(CYCLE_WITH_RISING_Z)
    full, without_y = SearchGraph(dg), SearchGraph(dg, ["Y"])
    D, y = 3, 1
    for v in range(8):
        assert without_y.label(v) == full.label(v) & ~((1 << y) | (1 << (D + y)))
        assert without_y.adjacencies(v) == full.adjacencies(v)
        for t in full.adjacencies(v):
            expected = 0 if dg.regulator(v, t) == y else full.event(v, t)
            assert without_y.event(v, t) == expected
    assert full.event(0, 1) == 1 << (D + y) and without_y.event(0, 1) == 0
    with pytest.raises(RuntimeError, match="^Invalid variable name: Q$"):
        SearchGraph(dg, ["X", "Q"])


NEGATIVE_LOOP_EDGE_TEXT = lines(
    "Transition from 1 to 2 in searchgraph.",
    "1 is domain 1 with coordinates (1.5, 0.5)",
    "  and label *I",
    "2 is domain 3 with coordinates (1.5, 1.5)",
    "  and label D*",
    "The direction variable is 1",
    "The regulator variable is 0",
    "(1, 2) has label M-(1)",
)


def test_search_graph_of_a_morse_set():
    dg = domain_graph(NEGATIVE_LOOP)
    g = SearchGraph(dg, 0)  # Morse set [0, 1, 3, 2]
    assert [g.label(v) for v in range(4)] == [4, 8, 1, 2]
    assert [g.adjacencies(v) for v in range(4)] == [[1], [2], [3], [0]]
    assert [g.vertexInformation(v) for v in range(4)] == [
        "(0.5, 0.5)",
        "(1.5, 0.5)",
        "(1.5, 1.5)",
        "(0.5, 1.5)",
    ]
    assert g.edgeInformation(1, 2) == NEGATIVE_LOOP_EDGE_TEXT
    self_text = g.edgeInformation(0, 0)
    assert (
        "The direction variable is 2\nThe regulator variable is 2\n(0, 0) has label --(0)\n"
        in self_text
    )
    masked = SearchGraph(dg, 0, ["X"])
    assert [masked.label(v) for v in range(4)] == [0, 8, 0, 2]
    assert [masked.event(v, masked.adjacencies(v)[0]) for v in range(4)] == [8, 0, 2, 0]


def test_information_outlives_the_creating_handle():
    pg = PatternGraph(Pattern(Poset(), [], 15, 2))
    mg = MatchingGraph(SearchGraph(domain_graph(NEGATIVE_LOOP), 0), pg)
    path = MatchingGraph(SearchGraph([1, 2], 1), PatternGraph(Pattern(Poset(), [], 3, 1)))
    assert mg.searchgraph().edgeInformation(1, 2) == NEGATIVE_LOOP_EDGE_TEXT
    assert path.searchgraph().vertexInformation(1) == "[Vertex 1; Label 2]"


class MallInfo2(ctypes.Structure):
    _fields_ = [
        (name, ctypes.c_size_t)
        for name in (
            "arena",
            "ordblks",
            "smblks",
            "hblks",
            "hblkhd",
            "usmblks",
            "fsmblks",
            "uordblks",
            "fordblks",
            "keepcost",
        )
    ]


def heap_in_use():
    """Bytes the C heap has handed out and not taken back (glibc)."""
    mallinfo2 = ctypes.CDLL(None).mallinfo2
    mallinfo2.restype = MallInfo2
    info = mallinfo2()
    return info.uordblks + info.hblkhd


def test_search_graphs_with_information_are_freed():
    # The text functions read the graph through a weak reference: a graph
    # that held a share of itself would never be freed.
    labels = [1, 2] * 10000
    base = heap_in_use()
    kept = SearchGraph(labels, 1)
    one = heap_in_use() - base
    for _ in range(30):
        g = SearchGraph(labels, 1)
        assert g.vertexInformation(1) == "[Vertex 1; Label 2]"
        del g
    if one == 0:
        pytest.skip("the allocator keeps no accounting (a sanitizer's allocator)")
    assert one > 10**6
    assert heap_in_use() - base < 5 * one  # 30 graphs kept would take 31 times one
    del kept


def test_search_graph_of_a_single_domain_morse_set():
    dg = domain_graph(TOGGLE)
    with_loop, without = SearchGraph(dg, 1), SearchGraph(dg, 1, [])
    assert (with_loop.size(), with_loop.adjacencies(0), with_loop.event(0, 0)) == (1, [0], 0)
    assert with_loop.graphviz() == lines(
        "digraph {", '0[label="0:**"];', '0 -> 0 [label="--"];', "}"
    )
    assert (without.size(), without.adjacencies(0)) == (1, [])


def test_morse_set_numbers_are_those_of_the_decomposition():
    dg = domain_graph(TOGGLE)
    decomposition = MorseDecomposition(dg.digraph())
    assert [decomposition.morseset(k) for k in range(2)] == [[1], [2]]
    mg = MorseGraph(dg)
    assert mg.permutation() == [1, 0]
    # The Morse graph's set 0 (FP { 0, 1 }) is Morse set 1 of the decomposition.
    k = mg.permutation().index(0)
    assert list(mg.annotation(0)) == ["FP { 0, 1 }"]
    assert SearchGraph(dg, k).vertexInformation(0) == "(0.5, 1.5)"


def test_search_graph_overload_order():
    dg = domain_graph(CYCLE_WITH_RISING_Z)
    assert SearchGraph(dg, 1).size() == 4  # a Morse set, not names
    assert SearchGraph(dg, ["Z"]).size() == 8
    assert SearchGraph(dg, 1, ["Z"]).label(0) == 8
    assert SearchGraph([3, 4], 2).size() == 2
    assert SearchGraph().size() == SearchGraph().dimension() == 0


@pytest.mark.parametrize(
    "make",
    [
        lambda dg: SearchGraph(),
        lambda dg: SearchGraph(dg),
        lambda dg: SearchGraph(dg, ["X"]),
        lambda dg: SearchGraph(dg, 0, []),
    ],
    ids=["empty", "all-domains", "ignoring", "morse-set-ignoring"],
)
def test_information_missing(make):
    g = make(domain_graph(NEGATIVE_LOOP))
    for call in (lambda: g.vertexInformation(0), lambda: g.edgeInformation(0, 1)):
        with pytest.raises(RuntimeError):
            call()


def test_search_graph_bad_input():
    dg = domain_graph(NEGATIVE_LOOP)
    morse, path = SearchGraph(dg, 0), SearchGraph([1, 2], 1)
    calls = [
        lambda: path.label(2),
        lambda: path.adjacencies(2),
        lambda: path.event(2, 0),
        lambda: path.event(0, 2),
        lambda: path.vertexInformation(2),
        lambda: path.edgeInformation(0, 5),
        lambda: morse.vertexInformation(4),
        lambda: morse.edgeInformation(4, 0),
        lambda: SearchGraph(dg, 1),
        lambda: SearchGraph(dg, 1, ["X"]),
        lambda: SearchGraph(dg, 1, ["Q"]),
        lambda: SearchGraph().label(0),
    ]
    for call in calls:
        with pytest.raises(IndexError):
            call()
    with pytest.raises(ValueError, match="dimension 33"):
        SearchGraph([1], 33)


@pytest.mark.parametrize(
    "edit,morse_set_refused",
    [
        (lambda g: g.resize(2), True),
        (lambda g: g.add_edge(0, 9), True),
        (lambda g: g.resize(5), False),
    ],
    ids=["fewer-vertices-than-targets", "target-outside", "more-vertices-than-domains"],
)
def test_search_graph_of_an_edited_domain_graph(edit, morse_set_refused):
    dg = domain_graph(NEGATIVE_LOOP)
    edit(dg.digraph())  # the domain graph shares its digraph
    makes = [lambda: SearchGraph(dg), lambda: SearchGraph(dg, ["X"])]
    if morse_set_refused:
        makes += [lambda: SearchGraph(dg, 0), lambda: SearchGraph(dg, 0, ["X"])]
    else:  # the extra vertex 4 is no Morse set; Morse set 0 is unchanged
        assert SearchGraph(dg, 0).size() == SearchGraph(dg, 0, ["X"]).size() == 4
    for make in makes:
        with pytest.raises(IndexError):
            make()


# --------------------------------------------------------------------------- matching


def worked_matching_graph():
    return MatchingGraph(SearchGraph([6, 3, 9], 2), PatternGraph(worked_pattern()))


WORKED_MATCHING_DOT = lines(
    "digraph {",
    '0[label="(0,2)"];',
    '1[label="(1,1)"];',
    '2[label="(2,0)"];',
    "0 -> 1;",
    "1 -> 2;",
    "}",
)


def test_matching_worked_example():
    mg = worked_matching_graph()
    assert PathMatch(mg) == [(0, 2), (1, 1), (2, 0)]
    assert QueryPathMatch(mg) is True
    assert (CycleMatch(mg), QueryCycleMatch(mg)) == ([], False)
    assert mg.roots() == [(0, 2)]
    # (1, 2) is no vertex: label 3 of domain 1 is not within label 6 of stage 2.
    assert mg.adjacencies((0, 2)) == [(1, 1)]
    assert mg.graphviz() == WORKED_MATCHING_DOT
    assert mg.graphviz_with_highlighted_path(PathMatch(mg)) == lines(
        "digraph {",
        '0[label="(0,2)" color=red];',
        '1[label="(1,1)" color=red];',
        '2[label="(2,0)" color=red];',
        "0 -> 1 [color=red];",
        "1 -> 2 [color=red];",
        "}",
    )
    assert mg.graphviz_with_highlighted_path([(0, 2), (2, 0)]).count("color=red") == 2
    assert (mg.domain((4, 7)), mg.position((4, 7)), mg.vertex(4, 7)) == (4, 7, (4, 7))
    assert mg.searchgraph().size() == 3 and mg.patterngraph().root() == 2


def test_matching_advances_to_every_successor():
    mg = MatchingGraph(SearchGraph([3, 6, 12, 9], 2), pattern_graph([[2], [], []], [0, 0, 1], 9, 2))
    assert PathMatch(mg) == [(0, 5), (1, 4), (2, 1), (3, 0)]
    assert mg.adjacencies((0, 5)) == [(1, 3), (1, 4)]


def test_matching_dimensions_must_agree():
    with pytest.raises(ValueError, match="dimension 3 but the pattern graph has dimension 2"):
        MatchingGraph(SearchGraph([6, 3, 9], 3), PatternGraph(worked_pattern()))
    with pytest.raises(ValueError, match="dimension 0 but the pattern graph has dimension 2"):
        MatchingGraph(SearchGraph(), PatternGraph(worked_pattern()))
    mg = MatchingGraph(SearchGraph(), PatternGraph())
    assert (mg.roots(), PathMatch(mg), QueryCycleMatch(mg)) == ([], [], False)
    assert MatchingGraph().graphviz() == "digraph {\n}\n"


@pytest.mark.parametrize("dimension", [0, 1, 2])
def test_matching_with_the_default_pattern_graph(dimension):
    # The default pattern graph has no vertices: it pairs with a search graph
    # of any dimension and matches nothing.
    mg = MatchingGraph(SearchGraph([1, 2], dimension), PatternGraph())
    assert (mg.query((0, 0)), mg.roots()) == (False, [])
    assert (PathMatch(mg), QueryPathMatch(mg), CycleMatch(mg), QueryCycleMatch(mg)) == (
        [],
        False,
        [],
        False,
    )
    assert mg.graphviz() == "digraph {\n}\n"


def test_pattern_without_events():
    # Root and leaf coincide: the first domain agreeing with the label matches.
    mg = MatchingGraph(SearchGraph([2, 1, 1], 1), PatternGraph(Pattern(Poset(), [], 1, 1)))
    assert (PathMatch(mg), CycleMatch(mg), QueryPathMatch(mg), QueryCycleMatch(mg)) == (
        [(1, 0)],
        [(1, 0)],
        True,
        True,
    )


def test_no_domain_agrees_with_the_root():
    mg = MatchingGraph(SearchGraph([9, 9], 2), PatternGraph(worked_pattern()))
    assert (mg.roots(), PathMatch(mg), CycleMatch(mg), QueryPathMatch(mg)) == ([], [], [], False)
    assert mg.graphviz() == "digraph {\n}\n"


def test_matches_around_a_morse_set():
    # Around the cycle (labels I*, *I, D*, *D) Y has a minimum, X a maximum,
    # Y a maximum and X a minimum.
    sg = SearchGraph(domain_graph(NEGATIVE_LOOP), 0)
    # X's maximum before Y's, both decreasing afterwards: along a path, but no
    # domain agrees with both the first and the last stage.
    chain = MatchingGraph(sg, pattern_graph([[1], []], [0, 1], 3, 2))
    assert PathMatch(chain) == [(0, 2), (1, 2), (2, 1), (3, 0)]
    assert (CycleMatch(chain), QueryCycleMatch(chain)) == ([], False)
    # Y's maximum while X may go either way: around the cycle from domain 0.
    one = MatchingGraph(sg, pattern_graph([[]], [1], 7, 2))
    assert CycleMatch(one) == [(0, 1), (1, 1), (2, 1), (3, 0), (0, 0)]
    assert QueryCycleMatch(one) is True


def test_query_and_adjacencies_outside_the_graphs():
    mg = worked_matching_graph()
    assert (mg.query((3, 0)), mg.query((0, 3)), mg.query((2**64 - 1, 0))) == (False, False, False)
    assert (mg.query((0, 2)), mg.query((0, 0))) == (True, False)
    for call in (
        lambda: mg.adjacencies((3, 0)),
        lambda: mg.adjacencies((0, 3)),
        lambda: FindPath(mg, (0, 3), lambda s, v: True),
        lambda: FindPath(mg, (5, 0), lambda s, v: True),
    ):
        with pytest.raises(IndexError):
            call()


def test_find_path_predicates():
    mg = worked_matching_graph()
    seen = []

    def never(start, v):
        seen.append((start, v))
        return False

    assert FindPath(mg, (0, 2), lambda s, v: True) == [(0, 2)]
    assert FindPath(mg, (0, 2), never) == []
    assert seen == [((0, 2), (0, 2)), ((0, 2), (1, 1)), ((0, 2), (2, 0))]
    assert all(type(s) is tuple and type(v) is tuple for s, v in seen)
    assert FindPath(mg, (1, 1), lambda s, v: v == (2, 0)) == [(1, 1), (2, 0)]
    # The result is read as a bool.
    assert FindPath(mg, (0, 2), lambda s, v: None) == []
    assert FindPath(mg, (0, 2), lambda s, v: int(v[1] == 0)) == [(0, 2), (1, 1), (2, 0)]
    assert FindPath(mg, (0, 2), lambda s, v: [v] if v[1] == 0 else []) == [(0, 2), (1, 1), (2, 0)]


def test_find_path_predicate_exception_reaches_the_caller():
    class Stop(Exception):
        pass

    calls = []

    def predicate(start, v):
        calls.append(v)
        if len(calls) == 2:
            raise Stop("enough")
        return False

    with pytest.raises(Stop, match="enough"):
        FindPath(worked_matching_graph(), (0, 2), predicate)
    assert len(calls) == 2

    class Undecided:
        def __bool__(self):
            raise Stop("no truth value")

    with pytest.raises(Stop, match="no truth value"):
        FindPath(worked_matching_graph(), (0, 2), lambda s, v: Undecided())


def test_find_path_survives_a_predicate_that_drops_the_graph():
    holder = {"mg": worked_matching_graph()}

    def predicate(start, v):
        holder.pop("mg", None)
        return v[1] == 0

    assert FindPath(holder["mg"], (0, 2), predicate) == [(0, 2), (1, 1), (2, 0)]


# --------------------------------------------------------------------------- cross-check


def reference_reach(labels, successors, event, n, edges, events, final, dimension):
    """For every domain d that agrees with the first stage, the pairs (domain,
    set of happened events) reachable from (d, no event), found by a
    breadth-first search with the pattern read directly from its order."""
    before = closure(n, edges)

    def label(done):
        return stage_label(final, events, done, dimension)

    def agrees(d, done):
        return labels[d] & label(done) == labels[d]

    def steps(d, done):
        for t in successors[d]:
            if agrees(t, done):
                yield t, done
            for x in range(n):
                if x in done or not before[x] <= done:
                    continue
                later = done | {x}
                mask = (1 << events[x]) | (1 << (dimension + events[x]))
                if event[(d, t)] == mask & label(later) and agrees(t, later):
                    yield t, later

    reach = {}
    for d in range(len(labels)):
        if agrees(d, frozenset()):
            seen, frontier = {(d, frozenset())}, [(d, frozenset())]
            while frontier:
                frontier = [w for v in frontier for w in steps(*v) if w not in seen]
                seen.update(frontier)
            reach[d] = seen
    return reach


def check_against_reference(sg, rng, dimension, max_events, variables=None):
    n, edges, events, final, pattern = random_pattern(rng, dimension, max_events, variables)
    pg = PatternGraph(pattern)
    mg = MatchingGraph(sg, pg)
    size = sg.size()
    successors = [sg.adjacencies(d) for d in range(size)]
    event = {(d, t): sg.event(d, t) for d in range(size) for t in successors[d]}
    labels = [sg.label(d) for d in range(size)]
    reach = reference_reach(labels, successors, event, n, edges, events, final, dimension)
    everything = frozenset(range(n))
    path_roots = [d for d, seen in reach.items() if any(done == everything for _, done in seen)]
    cycle_roots = [d for d, seen in reach.items() if (d, everything) in seen]
    assert [d for d, _ in mg.roots()] == list(reach)
    # Stages are the down-closed sets of events, so the product reachable from
    # every root has as many pairs as the reference found.
    largest, last = 0, None
    for d, seen in reach.items():
        visits = []
        assert FindPath(mg, (d, pg.root()), lambda s, v: visits.append(v)) == []
        assert len(visits) == len(set(visits)) == len(seen)
        if len(seen) > largest:
            largest, last = len(seen), visits[-1]
    if last is not None:
        # The path to the last pair of the largest search runs along product edges.
        start = (max(reach, key=lambda d: len(reach[d])), pg.root())
        found = FindPath(mg, start, lambda s, v: v == last)
        assert (found[0], found[-1]) == (start, last)
        for a, b in zip(found, found[1:]):
            assert b in mg.adjacencies(a)
    path, cycle = PathMatch(mg), CycleMatch(mg)
    # The matches are the first successful searches from the roots in order.
    leaf = pg.leaf()
    searches = [FindPath(mg, root, lambda s, v: v[1] == leaf) for root in mg.roots()]
    assert path == next((p for p in searches if p), [])
    cycles = [
        FindPath(mg, root, lambda s, v: v == (s[0], leaf))
        for root in mg.roots()
        if mg.query((root[0], leaf))
    ]
    assert cycle == next((p for p in cycles if p), [])
    assert QueryPathMatch(mg) == bool(path_roots) == bool(path)
    assert QueryCycleMatch(mg) == bool(cycle_roots) == bool(cycle)
    for found, roots, end in ((path, path_roots, None), (cycle, cycle_roots, "cycle")):
        if not found:
            continue
        assert found[0] == (roots[0], pg.root())
        assert found[-1][1] == pg.leaf()
        if end:
            assert found[-1][0] == found[0][0]
        for a, b in zip(found, found[1:]):
            assert b in mg.adjacencies(a)
    return largest


@pytest.mark.parametrize("seed", range(8))
def test_matches_agree_with_a_reference_search_on_paths(seed):
    rng = random.Random(1000 + seed)
    for _ in range(60):
        D = rng.randint(1, 3)
        labels = (
            walk_labels(rng, D, rng.randint(1, 9))
            if _ % 3
            else [rng.randrange(4**D) for _ in range(rng.randint(1, 7))]
        )
        check_against_reference(SearchGraph(labels, D), rng, D, 4)


@pytest.mark.parametrize(
    "network",
    [TOGGLE, NEGATIVE_LOOP, CYCLE_WITH_RISING_Z],
    ids=["toggle", "negative-loop", "cycle-with-rising-z"],
)
def test_matches_agree_with_a_reference_search_on_domain_graphs(network):
    rng = random.Random(len(network[0]))
    dg = domain_graph(network)
    graphs = [SearchGraph(dg)] + [
        SearchGraph(dg, k) for k in range(MorseDecomposition(dg.digraph()).poset().size())
    ]
    for _ in range(40):
        for sg in graphs:
            check_against_reference(sg, rng, dg.dimension(), 4)


def test_matches_agree_with_a_reference_search_on_a_larger_product():
    # The negative loop X0 -| X2 <- X1 <- X0 beside five rising nodes without
    # inputs: 256 domains; patterns on X0..X2.  Searches that visit many pairs
    # (256 and more) keep their sets in arrays, the others in hash tables;
    # both must agree with the reference.
    lines = ["X0 : ~X2", "X1 : X0", "X2 : X1"] + ["Z%d : " % i for i in range(5)]
    dg = domain_graph(("\n".join(lines), ["1", "2", "2"] + ["1"] * 5))
    sg = SearchGraph(dg)
    rng = random.Random(4)
    largest = [check_against_reference(sg, rng, 8, 3, [0, 1, 2]) for _ in range(5)]
    assert max(largest) >= 256 > min(largest)


@pytest.mark.parametrize(
    "make",
    [
        lambda: _kvl.SearchGraph(),
        lambda: _kvl.SearchGraph(
            _kvl.DomainGraph(_kvl.ParameterGraph(_kvl.Network("X : ~X")).parameter(0))
        ),
    ],
)
def test_information_of_a_search_graph_without_texts_says_which_have_them(make):
    graph = make()
    for ask in (lambda: graph.vertexInformation(0), lambda: graph.edgeInformation(0, 1)):
        with pytest.raises(
            RuntimeError,
            match="keeps no .* texts; only a search graph of one "
            "Morse set or of a list of labels has them",
        ):
            ask()
