import gc
import pickle
import random

import pytest

import _kvl
from _kvl import (
    Annotation,
    Component,
    ComponentContainer,
    ComponentIterator,
    Components,
    Digraph,
    MorseDecomposition,
    Poset,
    StrongComponents,
)

# ---------------------------------------------------------------------------
# Small references in plain Python


def ref_strong_components(lists):
    """Tarjan's search in the library's visiting order; returns the component
    vertex lists and their recurrence flags."""
    n = len(lists)
    index = [None] * n
    assigned = [False] * n
    self_loop = [False] * n
    counter = 0
    order, boundary, recurrence = [], [], []
    links, trail = [-1], []
    for root in range(n):
        if index[root] is not None:
            continue
        pending = [root + 1]
        while pending:
            e = pending.pop()
            if e > 0:
                v = e - 1
                if index[v] is not None:
                    continue
                pending.append(-e)
                index[v] = low = counter
                counter += 1
                for w in lists[v]:
                    if w == v:
                        self_loop[v] = True
                    if index[w] is not None and not assigned[w]:
                        low = min(low, index[w])
                    if index[w] is None:
                        pending.append(w + 1)
                links.append(low)
                trail.append(v)
            else:
                v = -e - 1
                link = links.pop()
                if link == index[v]:
                    recurrence.append(trail[-1] != v or self_loop[v])
                    while True:
                        t = trail.pop()
                        order.append(t)
                        boundary.append(False)
                        assigned[t] = True
                        if t == v:
                            break
                    boundary[-1] = True
                links[-1] = min(links[-1], link)
    order.reverse()
    boundary.reverse()
    recurrence.reverse()
    components = []
    for v, start in zip(order, boundary):
        if start:
            components.append([])
        components[-1].append(v)
    return components, recurrence


def reachable(lists, v):
    """Vertices reachable from v by zero or more edges."""
    seen = {v}
    stack = [v]
    while stack:
        for w in lists[stack.pop()]:
            if w not in seen:
                seen.add(w)
                stack.append(w)
    return seen


def ref_closure(lists):
    n = len(lists)
    result = []
    for b in range(n):
        found = set()
        for u in lists[b]:
            found |= reachable(lists, u)
        if b not in lists[b]:
            found.discard(b)
        result.append(sorted(found))
    return result


def ref_reduction(lists):
    r = [sorted(x) for x in lists]
    for v in range(len(r)):
        s = {v}
        for u in r[v]:
            if u != v:
                s.update(w for w in r[u] if w != u)
        r[v] = [w for w in r[v] if w not in s]
    return r


def random_lists(rng, n, edges, loops=0):
    lists = [[] for _ in range(n)]
    for _ in range(edges):
        lists[rng.randrange(n)].append(rng.randrange(n))
    for _ in range(loops):
        v = rng.randrange(n)
        lists[v].append(v)
    return lists


def adjacency(graph):
    return [graph.adjacencies(v) for v in range(graph.size())]


def components_lists(components):
    return [list(c) for c in components]


# ---------------------------------------------------------------------------
# Digraph


def test_digraph_building_and_editing():
    g = Digraph([[1, 0, 1], []])
    assert adjacency(g) == [[0, 1, 1], []]
    assert g.stringify() == "[[0,1,1],[]]"
    g.add_edge(0, 0)
    assert g.adjacencies(0) == [0, 1, 1, 0]
    g.finalize()
    assert g.adjacencies(0) == [0, 0, 1, 1]
    assert g.add_vertex() == 2
    g.add_edge(2, 7)
    assert g.size() == 3 and g.adjacencies(2) == [7]
    g.resize(1)
    assert g.stringify() == "[[0,0,1,1]]"
    g.resize(3)
    assert g.stringify() == "[[0,0,1,1],[],[]]"
    assert Digraph().size() == 0 and Digraph().stringify() == "[]"
    assert Digraph([[]]).stringify() == "[[]]"


def test_digraph_edits_interleaved_with_reads():
    g = Digraph([[], [], []])
    for source, target in [(0, 2), (2, 1), (0, 1), (1, 0), (2, 2), (0, 0)]:
        g.add_edge(source, target)
        assert g.size() == 3
    assert adjacency(g) == [[2, 1, 0], [0], [1, 2]]  # stored order until finalize
    g.add_edge(1, 2)
    assert g.adjacencies(1) == [0, 2]
    assert g.transpose().stringify() == "[[0,1],[0,2],[0,1,2]]"
    g.add_vertex()
    g.add_edge(3, 3)
    g.add_edge(0, 3)
    assert g.stringify() == "[[2,1,0,3],[0,2],[1,2],[3]]"
    g.finalize()
    assert g.stringify() == "[[0,1,2,3],[0,2],[1,2],[3]]"


@pytest.mark.parametrize(
    "lists, method, expected",
    [
        ([[1, 2], [], [1]], "transpose", [[], [0, 2], [0]]),
        ([[1, 1], [0]], "transpose", [[1], [0, 0]]),
        ([[1], [0]], "transitive_closure", [[1], [0]]),
        ([[1], [2], []], "transitive_closure", [[1, 2], [2], []]),
        ([[0, 1], [2], []], "transitive_closure", [[0, 1, 2], [2], []]),
        ([[1, 1, 2], [], []], "transitive_closure", [[1, 2], [], []]),
        ([[1, 2], [2], []], "transitive_reduction", [[1], [2], []]),
        ([[0, 1], [1]], "transitive_reduction", [[1], []]),
        ([], "transitive_reduction", []),
    ],
)
def test_digraph_transforms(lists, method, expected):
    g = Digraph(lists)
    assert adjacency(getattr(g, method)()) == expected
    assert adjacency(g) == [sorted(x) for x in lists]  # the source is unchanged


def test_digraph_permute():
    assert adjacency(Digraph([[1], [2], []]).permute([2, 0, 1])) == [[1], [], [0]]
    assert adjacency(Digraph([[1], []]).permute([1, 0, 7])) == [[], [0]]  # extra entries unused


@pytest.mark.parametrize("seed", range(12))
def test_closure_and_reduction_match_reference(seed):
    rng = random.Random(seed)
    n = rng.randrange(1, 25)
    lists = random_lists(rng, n, rng.randrange(0, 3 * n), loops=rng.randrange(3))
    g = Digraph(lists)
    assert adjacency(g.transitive_closure()) == ref_closure(lists)
    assert adjacency(g.transitive_reduction()) == ref_reduction(lists)
    closure = g.transitive_closure()
    assert adjacency(closure.transitive_reduction()) == ref_reduction(ref_closure(lists))


def test_digraph_text_forms():
    g = Digraph()
    g.parse("[[1],[0]]")
    assert g.graphviz() == "digraph {\n0;\n1;\n0 -> 1;\n1 -> 0;\n}\n"
    assert Digraph().graphviz() == "digraph {\n}\n"
    for text in ("[]", "null", "{}"):
        g.parse(text)
        assert g.size() == 0
    g.parse("[3, null, [1.7, -1], [2, 0, 2]]")
    assert adjacency(g) == [[3], [], [1, 2**64 - 1], [0, 2, 2]]
    big = Digraph([[5, 3], [], [0]])
    h = Digraph()
    h.parse(big.stringify())
    assert h.stringify() == big.stringify() == "[[3,5],[],[0]]"


@pytest.mark.parametrize(
    "text, message, left",
    [
        ("[[1],", "parse error - unexpected '", "[[0]]"),
        ('{"a": [1]}', "cannot use operator[] with object", "[[]]"),
        ("5", "cannot use operator[] with number", "[[]]"),
        ('[[1], ["x"], [2]]', "type must be number, but is string", "[[1],[],[]]"),
        ("[[[1]]]", "type must be number, but is array", "[[]]"),
    ],
)
def test_digraph_parse_failures(text, message, left):
    g = Digraph([[0]])
    with pytest.raises(ValueError) as info:
        g.parse(text)
    assert str(info.value).startswith(message)
    assert g.stringify() == left


@pytest.mark.parametrize("bad", [9, 2])  # 2 is the first number past the graph
def test_half_parsed_graph_is_checked_later(bad):
    g = Digraph()
    with pytest.raises(ValueError):
        g.parse('[[%d, 1], "x"]' % bad)
    assert g.stringify() == "[[%d,1],[]]" % bad  # unsorted, with a target beyond the graph
    for call in (
        g.transpose,
        g.transitive_closure,
        g.transitive_reduction,
        lambda: g.permute([1, 0]),
        lambda: StrongComponents(g),
        lambda: MorseDecomposition(g),
        lambda: Poset(g),
    ):
        with pytest.raises(IndexError, match="vertex %d is out of range" % bad):
            call()
    with pytest.raises(ValueError, match="outside"):
        MorseDecomposition(g, Components([0, 1], [True, True], [False, False]))
    assert g.graphviz() == "digraph {\n0;\n1;\n0 -> %d;\n0 -> 1;\n}\n" % bad


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda g: g.adjacencies(3), IndexError),
        (lambda g: g.add_edge(3, 0), IndexError),
        (lambda g: g.permute([0, 1]), IndexError),
        (lambda g: g.permute([0, 1, 3]), IndexError),
        (lambda g: g.permute([0, 1, 1]), ValueError),
        (lambda g: g.adjacencies(-1), TypeError),
    ],
)
def test_digraph_rejects_bad_vertices(call, error):
    g = Digraph([[1], [2], []])
    with pytest.raises(error):
        call(g)
    assert g.stringify() == "[[1],[2],[]]"


# ---------------------------------------------------------------------------
# Strong components


@pytest.mark.parametrize(
    "lists, text, recurrent",
    [
        ([], "[]", []),
        ([[]], "[[0]]", [False]),
        ([[0]], "[[0]]", [True]),
        ([[1], [2], [1]], "[[0],[1,2]]", [False, True]),
        ([[], [0]], "[[1],[0]]", [False, False]),
        ([[1, 2], [], []], "[[0],[1],[2]]", [False, False, False]),
        ([[2], [0], [1]], "[[0,2,1]]", [True]),
        ([[1], [0], []], "[[2],[0,1]]", [False, True]),
    ],
)
def test_strong_components_examples(lists, text, recurrent):
    c = StrongComponents(Digraph(lists))
    assert str(c) == text
    assert c.size() == len(recurrent)
    assert [c.isRecurrent(i) for i in range(c.size())] == recurrent
    assert [list(x) for x in c.recurrentComponents()] == [
        comp for comp, flag in zip(components_lists(c), recurrent) if flag
    ]
    for i, comp in enumerate(components_lists(c)):
        assert all(c.whichComponent(v) == i for v in comp)


def check_components(lists, c):
    """Partition, topological numbering and recurrence against reachability."""
    n = len(lists)
    comps = components_lists(c)
    assert sorted(v for comp in comps for v in comp) == list(range(n))
    reach = [reachable(lists, v) for v in range(n)]
    for comp in comps:
        for v in comp:
            assert {w for w in comp} == {w for w in reach[v] if v in reach[w]}
        assert c.isRecurrent(c.whichComponent(comp[0])) == (
            len(comp) > 1 or comp[0] in lists[comp[0]]
        )
    for v in range(n):
        for w in lists[v]:
            assert c.whichComponent(v) <= c.whichComponent(w)


@pytest.mark.parametrize("seed", range(30))
def test_strong_components_match_reference(seed):
    rng = random.Random(seed)
    n = rng.randrange(1, 60)
    # Dense cases make the pending stack grow past twice the vertex count.
    lists = random_lists(rng, n, rng.choice([n // 2, n, 2 * n, 8 * n]), loops=rng.randrange(4))
    g = Digraph(lists)
    c = StrongComponents(g)
    stored = adjacency(g)
    comps, recurrence = ref_strong_components(stored)
    assert components_lists(c) == comps
    assert [c.isRecurrent(i) for i in range(c.size())] == recurrence
    check_components(stored, c)


def test_strong_components_long_path_needs_no_recursion():
    n = 200000
    lists = [[v + 1] for v in range(n - 1)] + [[0]]
    c = StrongComponents(Digraph(lists))
    assert c.size() == 1 and c.isRecurrent(0)
    comp = next(iter(c))
    assert comp.size() == n and list(comp)[:3] == [0, 1, 2]


def test_components_from_lists():
    c = Components([0, 1], [True, False], [True])
    assert str(c) == "[[0,1]]" and c.isRecurrent(0) and c.whichComponent(1) == 0
    c = Components([2, 0, 1], [True, True, False], [False, True])
    assert str(c) == "[[2],[0,1]]"
    assert [c.whichComponent(v) for v in range(3)] == [1, 1, 0]
    empty = Components()
    assert empty.size() == 0 and str(empty) == "[]" and list(empty) == []
    assert empty.recurrentComponents().size() == 0


@pytest.mark.parametrize(
    "vertices, starts, recurrent",
    [
        ([0, 1], [True], [True]),
        ([0, 1], [True, True], [True]),
        ([0, 1], [False, True], [True]),
        ([0, 0], [True, False], [True]),
        ([0, 2], [True, False], [True]),
        ([], [], [True]),
    ],
)
def test_components_reject_inconsistent_lists(vertices, starts, recurrent):
    with pytest.raises(ValueError):
        Components(vertices, starts, recurrent)


def test_components_index_checks():
    c = StrongComponents(Digraph([[1], [2], [1]]))
    with pytest.raises(IndexError):
        c.isRecurrent(2)
    with pytest.raises(IndexError):
        c.whichComponent(3)


def test_component_types():
    c = StrongComponents(Digraph([[1], [2], [1]]))
    assert isinstance(c.begin(), ComponentIterator) and isinstance(c.end(), ComponentIterator)
    comps = list(c)
    assert all(isinstance(x, Component) for x in comps)
    assert [x.size() for x in comps] == [1, 2]
    with pytest.raises(TypeError):
        comps[1].begin()
    with pytest.raises(TypeError):
        comps[1].end()
    rec = c.recurrentComponents()
    assert isinstance(rec, ComponentContainer) and rec.size() == 1
    assert isinstance(rec.begin(), ComponentIterator)
    assert [list(x) for x in rec] == [[1, 2]]
    assert Component().size() == 0 and list(Component()) == []
    assert ComponentContainer().size() == 0 and list(ComponentContainer()) == []


def test_component_values_outlive_every_handle():
    g = Digraph([[1], [0, 2], [2]])
    c = StrongComponents(g)
    first = next(iter(c))
    rec = c.recurrentComponents()
    begin = c.begin()
    it = iter(c)
    rec_it = iter(c.recurrentComponents())
    md = MorseDecomposition(g)
    md_rec = md.recurrent()
    del c, md
    gc.collect()
    Digraph([[5] * 50 for _ in range(200)])  # reuse freed memory if it was freed
    assert list(first) == [0, 1]
    assert [list(x) for x in rec] == [[0, 1], [2]]
    assert [list(x) for x in it] == [[0, 1], [2]]
    assert [list(x) for x in rec_it] == [[0, 1], [2]]
    assert [list(x) for x in md_rec] == [[0, 1], [2]]
    assert isinstance(begin, ComponentIterator)
    vertex_it = iter(StrongComponents(Digraph([[1], [0]])).recurrentComponents())
    comp = next(vertex_it)
    del vertex_it
    gc.collect()
    assert list(comp) == [0, 1]


# ---------------------------------------------------------------------------
# Poset


def relations(p):
    return [
        (p.descendants(v), p.children(v), p.ancestors(v), p.parents(v)) for v in range(p.size())
    ]


@pytest.mark.parametrize("lists", [[[1], [2], []], [[1, 2], [2], []]])
def test_poset_chain(lists):
    p = Poset(lists)
    assert p.size() == 3
    assert p.descendants(0) == [1, 2] and p.children(0) == [1]
    assert p.ancestors(2) == [0, 1] and p.parents(2) == [1]
    assert p.compare(0, 2) and not p.compare(2, 0) and not p.compare(0, 0)
    assert p.maximal({0, 1, 2}) == {2} and p.maximal({0, 1}) == {1} and p.maximal(set()) == set()
    assert p.stringify() == "[[1],[2],[]]"
    assert p.graphviz() == "digraph {\n0;\n1;\n2;\n0 -> 1;\n1 -> 2;\n}\n"
    assert relations(Poset(Digraph(lists))) == relations(p)


def test_poset_self_loop_and_empty():
    p = Poset([[0]])
    assert p.compare(0, 0) and p.maximal({0}) == set()
    assert p.descendants(0) == [0] and p.ancestors(0) == [0]
    assert p.children(0) == [] and p.parents(0) == []
    assert Poset().size() == 0 and Poset().stringify() == "[]"


def test_poset_permute():
    p = Poset([[1], [2], []])
    q = p.permute([2, 0, 1])
    assert q.children(2) == [0] and q.children(0) == [1]
    assert relations(q) == relations(Poset([[1], [], [0]]))
    assert q.compare(2, 1) and not q.compare(1, 2)
    with pytest.raises(IndexError):
        p.permute([0, 1])
    with pytest.raises(ValueError):
        p.permute([0, 0, 1])


@pytest.mark.parametrize(
    "seed, n, acyclic",
    [(0, 5, True), (1, 30, False), (2, 70, True), (3, 130, True), (4, 90, False), (5, 1, False)],
)
def test_poset_relations_match_reference(seed, n, acyclic):
    # Rows of more than one word, cycles, self-loops and their permutations.
    rng = random.Random(seed)
    lists = random_lists(rng, n, rng.randrange(0, 2 * n), loops=rng.randrange(3))
    if acyclic:
        lists = [[w for w in out if w > v or w == v] for v, out in enumerate(lists)]
    closure = ref_closure(lists)
    cover = ref_reduction(closure)

    def transpose(ls):
        return [[a for a in range(n) if b in ls[a]] for b in range(n)]

    expected = [
        (closure[v], cover[v], transpose(closure)[v], transpose(cover)[v]) for v in range(n)
    ]
    p = Poset(lists)
    assert relations(p) == expected
    assert all(p.compare(a, b) == (b in closure[a]) for a in range(n) for b in range(n))
    perm = list(range(n))
    rng.shuffle(perm)
    moved = [[] for _ in range(n)]
    for v in range(n):
        moved[perm[v]] = [perm[w] for w in lists[v]]
    q = p.permute(perm)
    assert relations(q) == relations(Poset(moved))
    assert all(q.compare(perm[a], perm[b]) == p.compare(a, b) for a in range(n) for b in range(n))
    assert relations(p) == expected  # the original is untouched


def test_poset_too_large_for_memory_is_refused():
    # Two million elements take 512 GB of rows: refused before allocating.
    g = Digraph()
    g.resize(1 << 21)
    with pytest.raises(MemoryError):
        Poset(g)


def test_poset_parse_and_pickle():
    p = Poset([[1, 2], [2], [], [0]])
    q = Poset()
    assert q.parse(p.stringify()) is q
    assert relations(q) == relations(p)
    with pytest.raises(ValueError, match="^parse error - unexpected '"):
        q.parse("[[1")
    with pytest.raises(ValueError, match="type must be number, but is string"):
        q.parse('[["a"]]')
    assert relations(q) == relations(p)  # the old body stays
    r = pickle.loads(pickle.dumps(p))
    assert relations(r) == relations(p) and r.stringify() == p.stringify()
    assert p.__getstate__() == (p.stringify(),)
    with pytest.raises(RuntimeError, match="^Unpickling Poset object: Invalid state!$"):
        Poset.__new__(Poset).__setstate__(())
    with pytest.raises(TypeError):
        Poset.__new__(Poset).__setstate__(["[]"])


@pytest.mark.parametrize(
    "call",
    [
        lambda p: p.parents(3),
        lambda p: p.children(3),
        lambda p: p.ancestors(3),
        lambda p: p.descendants(3),
        lambda p: p.compare(3, 0),
        lambda p: p.compare(0, 3),
        lambda p: p.maximal({0, 3}),
    ],
)
def test_poset_rejects_bad_elements(call):
    with pytest.raises(IndexError):
        call(Poset([[1], [2], []]))


# ---------------------------------------------------------------------------
# Morse decomposition


def test_morse_decomposition_examples():
    md = MorseDecomposition(Digraph([[1], [0, 2], [2]]))
    assert md.type() == "MorseDecomposition" and isinstance(md, _kvl.TypedObject)
    assert md.morseset(0) == [0, 1] and md.morseset(1) == [2]
    p = md.poset()
    assert p.children(0) == [1] and p.descendants(0) == [0, 1]
    assert p.compare(0, 1) and not p.compare(1, 0) and p.compare(1, 1)
    assert p.maximal({0, 1}) == set()
    assert md.graphviz() == 'digraph {\n0[label="0, 1"];\n1[label="2"];\n0 -> 1;\n}\n'
    assert [list(x) for x in md.recurrent()] == [[0, 1], [2]]

    between = MorseDecomposition(Digraph([[0, 1], [2], [2]]))
    assert between.morseset(0) == [0] and between.morseset(1) == [2]
    assert between.poset().compare(0, 1)

    none = MorseDecomposition(Digraph([[]]))
    assert none.poset().size() == 0 and none.graphviz() == "digraph {\n}\n"
    assert MorseDecomposition().poset().size() == 0
    assert MorseDecomposition().components().size() == 0
    md3 = MorseDecomposition(Digraph([[2], [0], [1]]))
    assert md3.graphviz() == 'digraph {\n0[label="0, 2, 1"];\n}\n'


def test_morse_decomposition_shares_components():
    g = Digraph([[1], [0, 2], [2]])
    c = StrongComponents(g)
    md = MorseDecomposition(g, c)
    assert md.components().ptr() == c.ptr() == md.components().ptr()
    assert md.poset().stringify() == md.poset().stringify()
    assert str(MorseDecomposition(g).components()) == str(c)
    assert StrongComponents(g).ptr() != c.ptr()


def test_morse_decomposition_rejects_bad_input():
    g = Digraph([[1], [0, 2], [2]])
    md = MorseDecomposition(g)
    with pytest.raises(IndexError):
        md.morseset(2)
    with pytest.raises(ValueError, match="cover 2 vertices"):
        MorseDecomposition(g, StrongComponents(Digraph([[1], [0]])))
    with pytest.raises(ValueError):
        MorseDecomposition(Digraph([[1], [0]]), StrongComponents(g))


@pytest.mark.parametrize(
    "seed, n, morse_sets", [(1, 40, 10), (2, 120, 100), (3, 300, 150), (4, 60, 0), (5, 700, 400)]
)
def test_morse_order_matches_reachability(seed, n, morse_sets):
    rng = random.Random(seed)
    lists = random_lists(rng, n, n // 2 if n < 500 else n, loops=morse_sets)
    g = Digraph(lists)
    md = MorseDecomposition(g)
    stored = adjacency(g)
    c = StrongComponents(g)
    sets = [list(x) for x in c.recurrentComponents()]
    assert [md.morseset(k) for k in range(len(sets))] == sets
    p = md.poset()
    assert p.size() == len(sets)
    if morse_sets >= 150:
        assert p.size() > 64 * (seed - 2)
    reach = [reachable(stored, s[0]) for s in sets]
    for k in range(len(sets)):
        for j in range(len(sets)):
            expected = k == j or sets[j][0] in reach[k]
            assert p.compare(k, j) == expected, (k, j)
            if expected and k != j:
                assert k < j


@pytest.mark.parametrize("n", [130, 300])
def test_morse_order_across_blocks_of_64(n):
    # A chain of Morse sets: every one reaches all later ones.
    lists = [[v, v + 1] for v in range(n - 1)] + [[n - 1]]
    p = MorseDecomposition(Digraph(lists)).poset()
    assert p.size() == n
    assert p.descendants(0) == list(range(n))
    assert p.children(63) == [64] and p.parents(64) == [63]
    assert p.compare(1, 129) and not p.compare(129, 1)


def ref_morse_order(lists, comps, recurrent):
    """The Morse sets and, per Morse set, the Morse sets its bit reaches in
    one pass over the components in their numbering, 64 Morse sets a time."""
    which = {v: c for c, comp in enumerate(comps) for v in comp}
    morse = [c for c in range(len(comps)) if recurrent[c]]
    reached = [[] for _ in morse]
    for block in range(0, len(morse), 64):
        word = [0] * len(comps)
        for i, c in enumerate(morse[block : block + 64]):
            word[c] = 1 << i
        for x, comp in enumerate(comps):
            for v in comp:
                for w in lists[v]:
                    word[which[w]] |= word[x]
        for j, c in enumerate(morse):
            for i in range(64):
                if word[c] >> i & 1:
                    reached[block + i].append(j)
    return [comps[c] for c in morse], reached


def back_and_forth(n):
    """A path in both directions whose even vertices have self-loops."""
    return [
        [w for w in (v - 1, v, v + 1) if 0 <= w < n and (w != v or v % 2 == 0)] for v in range(n)
    ]


@pytest.mark.parametrize(
    "lists, descendants",
    [
        ([[0], [0, 1]], [[0], [0, 1]]),  # set 1 reaches set 0, numbered before it
        ([[0, 1], [1]], [[0, 1], [1]]),  # in topological order: as for the strong components
        (back_and_forth(600), None),  # hundreds of Morse sets: blocks of different widths
        (back_and_forth(1200), None),
    ],
)
def test_morse_order_of_components_out_of_topological_order(lists, descendants):
    # Every vertex is given as its own component, numbered by vertex, whatever
    # the edges: the components need not be the strong components.
    n = len(lists)
    recurrent = [v in lists[v] for v in range(n)]
    md = MorseDecomposition(Digraph(lists), Components(list(range(n)), [True] * n, recurrent))
    sets, reached = ref_morse_order(lists, [[v] for v in range(n)], recurrent)
    assert [md.morseset(k) for k in range(len(sets))] == sets
    assert relations(md.poset()) == relations(Poset(reached))
    if descendants is not None:
        assert [md.poset().descendants(k) for k in range(n)] == descendants


# ---------------------------------------------------------------------------
# Annotation


def test_annotation_basics():
    a = Annotation()
    assert a.size() == 0 and a.stringify() == "[]" and a.str() == "{}"
    a.append("FC")
    a.append("FP { 0, 1 }")
    assert list(a) == ["FC", "FP { 0, 1 }"] and a[1] == "FP { 0, 1 }" and a.size() == 2
    assert a.stringify() == '["FC","FP { 0, 1 }"]'
    assert a.str() == '{"FC", "FP { 0, 1 }"}'
    with pytest.raises(IndexError):
        a[2]
    with pytest.raises(TypeError):
        a.begin()
    with pytest.raises(TypeError):
        a.end()


def test_annotation_parse():
    a = Annotation()
    assert a.parse('"FC"') is a and list(a) == ["FC"]
    a.parse("null")
    assert a.size() == 0
    a.parse('{"b": "y", "a": "x"}')
    assert list(a) == ["x", "y"]
    with pytest.raises(ValueError, match="^parse error - unexpected '"):
        a.parse('["z"')
    assert list(a) == ["x", "y"]
    with pytest.raises(ValueError, match="^type must be string, but is number$"):
        a.parse('["FC", 3, "FP"]')
    assert list(a) == ["FC"]


def test_annotation_escapes_what_would_not_read_back():
    a = Annotation()
    strings = ['say "hi"', "back\\slash", "tab\tnew\nline\x01", "plain { 0, 1 }", "été"]
    for s in strings:
        a.append(s)
    assert a.stringify() == (
        '["say \\"hi\\"","back\\\\slash","tab\\tnew\\nline\\u0001","plain { 0, 1 }","été"]'
    )
    assert list(Annotation().parse(a.stringify())) == strings
    assert a.str() == '{"say "hi"", "back\\slash", "tab\tnew\nline\x01", "plain { 0, 1 }", "été"}'
    assert list(pickle.loads(pickle.dumps(a))) == strings


def test_annotation_pickle_and_iteration_safety():
    a = Annotation()
    a.append("FC")
    a.append("FP { 0, 1 }")
    b = pickle.loads(pickle.dumps(a))
    assert b.stringify() == a.stringify() and a.__getstate__() == (a.stringify(),)
    with pytest.raises(RuntimeError, match="^Unpickling Annotation object: Invalid state!$"):
        Annotation.__new__(Annotation).__setstate__(("[]", "[]"))
    seen = []
    for s in a:  # growing the list while iterating is safe
        seen.append(s)
        if len(seen) < 4:
            a.append("x%d" % len(seen))
    assert seen == ["FC", "FP { 0, 1 }", "x1", "x2", "x3"]
    it = iter(a)
    a.parse("[]")
    assert list(it) == []


@pytest.mark.parametrize(
    "call",
    [
        lambda a: a.append(b"\xff"),
        lambda a: a.append(b"x\xc0\x80"),  # overlong encoding
        lambda a: a.append(b"\xed\xa0\x80"),  # surrogate
        lambda a: a.parse(b'["ok","\xff"]'),
        lambda a: a.__setstate__((b'["\xff"]',)),
    ],
)
def test_annotation_refuses_text_that_is_not_utf8(call):
    a = Annotation()
    a.append("FC")
    with pytest.raises(ValueError):
        call(a)
    assert list(a) == ["FC"] and a.stringify() == '["FC"]'
    a.append("é \u2603 \U0001f600".encode())
    assert a[1] == "é \u2603 \U0001f600"


@pytest.mark.parametrize(
    "lists, as_stringify",
    [
        ([[1], [2], []], True),
        ([[1, 2], [2], [], [0]], True),
        ([[0]], False),
        ([[0, 1], [1], []], False),  # self-loops
        ([[1], [2], [0]], False),
        ([[1], [2], [0, 3], []], False),  # cycles
        ([[1], [0]], True),  # a two-cycle is its own cover relation
    ],
)
def test_poset_pickle_keeps_every_relation(lists, as_stringify):
    # Self-loops and cycles are part of the order; the cover relation alone
    # would lose them, so the pickled text keeps what it needs.  A strict
    # order pickles as the text of stringify().
    p = Poset(lists)
    copy = pickle.loads(pickle.dumps(p))
    assert relations(copy) == relations(p)
    assert [copy.compare(a, b) for a in range(len(lists)) for b in range(len(lists))] == [
        p.compare(a, b) for a in range(len(lists)) for b in range(len(lists))
    ]
    assert copy.__getstate__() == p.__getstate__()
    assert (p.__getstate__() == (p.stringify(),)) == as_stringify


@pytest.mark.parametrize("make", [Digraph, Poset, Annotation, _kvl.MorseGraph])
def test_numbers_too_large_for_json_are_a_value_error(make):
    obj = make()
    with pytest.raises(ValueError, match="^parse error - unexpected '1e999'; number overflow$"):
        obj.parse("[1e999]")
    assert obj.stringify() in ("[]", '{"poset":[],"annotations":[]}')
