import itertools
import random
import re

import pytest

import _kvl

RANGE_ERROR = "LabelledMultidigraph::adjacencies: vertex out of range"
BLANK = " "


# --- helpers -----------------------------------------------------------------


def edges(graph):
    """All edges (source, label, target) of a graph."""
    return {
        (v, label, t)
        for v in range(graph.num_vertices())
        for label, targets in graph.adjacencies(v).items()
        for t in targets
    }


def shape(nfa):
    """The edges without blank self-loops, vertices named by role: 'i' the
    initial, 'f' the final, 'if' both, 'm' any other vertex."""

    def role(v):
        return ("i" if v == nfa.initial() else "") + ("f" if v == nfa.final() else "") or "m"

    return {(role(v), c, role(t)) for v, c, t in edges(nfa) if not (c == BLANK and v == t)}


def closure(nfa, states):
    """The states reached from `states` over blank (empty-word) edges."""
    seen, stack = set(states), list(states)
    while stack:
        for t in nfa.adjacencies(stack.pop()).get(BLANK, ()):
            if t not in seen:
                seen.add(t)
                stack.append(t)
    return frozenset(seen)


def language(nfa, alphabet, length):
    """The accepted words of at most `length` letters, the blank read as the
    empty word."""
    words = set()
    pending = [("", closure(nfa, {nfa.initial()}))]
    while pending:
        word, states = pending.pop()
        if nfa.final() in states:
            words.add(word)
        if len(word) < length:
            for c in alphabet:
                step = {t for v in states for t in nfa.adjacencies(v).get(c, ())}
                if step:
                    pending.append((word + c, closure(nfa, step)))
    return words


def all_words(alphabet, length):
    return ["".join(w) for n in range(length + 1) for w in itertools.product(alphabet, repeat=n)]


def re_language(pattern, alphabet, length):
    compiled = re.compile(pattern)
    return {w for w in all_words(alphabet, length) if compiled.fullmatch(w)}


def nfa_from(n, edge_list, initial=0, final=None, blank_loops=False):
    nfa = _kvl.NFA()
    for _ in range(n):
        nfa.add_vertex()
    for s, t, c in edge_list:
        nfa.add_edge(s, t, c)
    if blank_loops:
        for v in range(n):
            nfa.add_edge(v, v, BLANK)
    nfa.set_initial(initial)
    nfa.set_final(n - 1 if final is None else final)
    return nfa


# --- labelled multigraph and NFA ---------------------------------------------

GRAPH_CLASSES = [_kvl.LabelledMultidigraph, _kvl.NFA]


@pytest.mark.parametrize("cls", GRAPH_CLASSES)
def test_new_graph_is_empty(cls):
    g = cls()
    assert g.num_vertices() == 0
    assert g.graphviz() == "digraph G {\n}\n"
    for query in (g.adjacencies, g.unlabelled_adjacencies):
        with pytest.raises(ValueError, match="^" + RANGE_ERROR + "$"):
            query(0)


@pytest.mark.parametrize("cls", GRAPH_CLASSES)
def test_edges_are_sets_under_ordered_labels(cls):
    g = cls()
    assert [g.add_vertex() for _ in range(3)] == [0, 1, 2]
    g.add_edge(0, 1, "b")
    g.add_edge(0, 1, "a")
    g.add_edge(0, 1, "b")
    g.add_edge(0, 2, "b")
    g.add_edge(1, 1, "c")
    adj = g.adjacencies(0)
    assert list(adj) == ["a", "b"]
    assert adj == {"a": {1}, "b": {1, 2}}
    assert g.unlabelled_adjacencies(0) == {1, 2}
    assert g.unlabelled_adjacencies(2) == set()
    with pytest.raises(ValueError, match=RANGE_ERROR):
        g.adjacencies(3)


def test_multigraph_diagram():
    g = _kvl.LabelledMultidigraph()
    for _ in range(2):
        g.add_vertex()
    g.add_edge(1, 0, "z")
    g.add_edge(0, 1, "b")
    g.add_edge(0, 1, "a")
    g.add_edge(1, 1, BLANK)
    assert g.graphviz() == (
        'digraph G {\n0 [label="0"];\n1 [label="1"];\n'
        '0 -> 1[label="a"]\n0 -> 1[label="b"]\n'
        '1 -> 1[label=" "]\n1 -> 0[label="z"]\n}\n'
    )


def test_nfa_diagram_marks_and_hides_blank_loops():
    nfa = nfa_from(3, [(0, 1, BLANK), (1, 2, "x"), (2, 2, "y")], blank_loops=True)
    assert nfa.graphviz() == (
        'digraph G {\n0 [label="0(initial)"];\n1 [label="1"];\n'
        '2 [label="2(final)"];\n0 -> 1[label=" "]\n'
        '1 -> 2[label="x"]\n2 -> 2[label="y"]\n}\n'
    )
    single = nfa_from(1, [(0, 0, BLANK)])
    assert single.graphviz() == 'digraph G {\n0 [label="0(initial)(final)"];\n}\n'


def test_labels_cover_code_points_to_255_in_code_order():
    g = _kvl.LabelledMultidigraph()
    g.add_vertex()
    for c in ("\xff", "z", "\xe9", "\x00"):
        g.add_edge(0, 0, c)
    assert list(g.adjacencies(0)) == ["\x00", "z", "\xe9", "\xff"]
    assert '0 -> 0[label="\xe9"]\n' in g.graphviz()


@pytest.mark.parametrize("cls", GRAPH_CLASSES)
@pytest.mark.parametrize(
    "label, message",
    [
        ("", "Cannot convert empty string to a character"),
        ("ab", "Expected a character, but multi-character string found"),
        (None, "Cannot convert None to a character"),
        ("\u20ac", "Character code point not in range(0x100)"),
    ],
)
def test_label_must_be_one_character(cls, label, message):
    g = cls()
    g.add_vertex()
    with pytest.raises(ValueError, match=re.escape(message)):
        g.add_edge(0, 0, label)
    assert g.adjacencies(0) == {}


@pytest.mark.parametrize("cls", GRAPH_CLASSES)
def test_add_edge_source_must_be_a_vertex_target_is_stored(cls):
    g = cls()
    g.add_vertex()
    with pytest.raises(IndexError):
        g.add_edge(1, 0, "a")
    g.add_edge(0, 7, "a")
    assert g.adjacencies(0) == {"a": {7}}
    assert '0 -> 7[label="a"]' in g.graphviz()


def test_nfa_is_its_own_python_class_with_every_graph_method():
    nfa = _kvl.NFA()
    assert not isinstance(nfa, _kvl.LabelledMultidigraph)
    assert _kvl.NFA.__bases__ == (_kvl.LabelledMultidigraph.__bases__[0],)
    for name in (
        "add_vertex",
        "add_edge",
        "num_vertices",
        "adjacencies",
        "unlabelled_adjacencies",
        "graphviz",
    ):
        assert name in _kvl.NFA.__dict__
    nfa.set_initial(5)
    nfa.set_final(9)
    assert (nfa.initial(), nfa.final()) == (5, 9)


# --- regular-expression compilation ------------------------------------------


@pytest.mark.parametrize(
    "regex, vertices, expected",
    [
        ("a", 2, {("i", "a", "f")}),
        ("ab", 3, {("i", "a", "m"), ("m", "b", "f")}),
        ("a*", 1, {("if", "a", "if")}),
        ("a|b", 2, {("i", "a", "f"), ("i", "b", "f")}),
        ("a?", 2, {("i", "a", "f"), ("i", BLANK, "f")}),
        ("a+", 2, {("i", "a", "f"), ("f", BLANK, "i")}),
        ("(ab)*", 2, {("if", "a", "m"), ("m", "b", "if")}),
        ("*", 2, {("i", "*", "f")}),
        ("(*)", 2, {("i", "*", "f")}),
        ("(|)", 2, {("i", "|", "f")}),
        ("(", 2, {("i", "(", "f")}),
        ("a b", 3, {("i", "a", "m"), ("m", "b", "f")}),
        ("a|", 2, {("i", "a", "f")}),
    ],
)
def test_compiled_shapes(regex, vertices, expected):
    nfa = _kvl.CompileRegexToNFA(regex)
    assert nfa.num_vertices() == vertices
    assert shape(nfa) == expected
    for v in range(vertices):
        assert v in nfa.adjacencies(v)[BLANK]


@pytest.mark.parametrize("regex", ["", "()", "(a", "*a", "a|+b", "||", "a(b|)c(", "(()", "a|()"])
def test_invalid_expressions(regex):
    with pytest.raises(ValueError) as info:
        _kvl.CompileRegexToNFA(regex)
    assert str(info.value) == "ThompsonsConstruction constructor: invalid regex " + regex


# (our expression, the same language for Python's re, alphabet)
LANGUAGE_TABLE = [
    ("a+a| *", "a+a|", "ab"),
    ("a(ba)*| *", "a(ba)*|", "ab"),
    ("(a+a| *)*b", "(a+a|)*b", "ab"),
    ("(a|b)*a(a|b)(a|b)", "(a|b)*a(a|b)(a|b)", "ab"),
    ("(a*b*)*c", "(a*b*)*c", "abc"),
    ("(ab|a)*(ba|b)?", "(ab|a)*(ba|b)?", "ab"),
    ("a*|b*|(ab)+", "a*|b*|(ab)+", "ab"),
    ("(a|)(b||c)", "a(b|c)", "abc"),
    ("((a?)?b)+", "((a?)?b)+", "ab"),
    ("a.b", r"a\.b", "a.b"),
    ("a)[\\", r"a\)\[\\", "a)[\\"),
    ("( )a( |b)", "a(|b)", "ab"),
    (" *a| +b| ?", "a|b|", "ab"),
    ("(a|b+)(b+|a)", "(a|b+)(b+|a)", "ab"),
    ("(a*|b)c(a|b*)", "(a*|b)c(a|b*)", "abc"),
    ("(a*| )|(b|c*)*", "(a*|)|(b|c*)*", "abc"),
]


@pytest.mark.parametrize("regex, pattern, alphabet", LANGUAGE_TABLE)
def test_language_table(regex, pattern, alphabet):
    nfa = _kvl.CompileRegexToNFA(regex)
    assert language(nfa, alphabet, 5) == re_language(pattern, alphabet, 5)


def test_alternatives_with_the_empty_word_open_no_path():
    assert language(_kvl.CompileRegexToNFA("a+a| *"), "a", 3) == {"", "aa", "aaa"}
    assert "ba" not in language(_kvl.CompileRegexToNFA("a(ba)*| *"), "ab", 3)


def random_regex(rng, depth=0, quantified=0):
    """An expression in both syntaxes: (ours, Python's re).  Ours may hold
    blanks (the empty word) and empty alternatives, which re spells otherwise.
    At most two quantified groups nest, which keeps re's backtracking short."""
    alternatives = []
    for _ in range(rng.randint(1, 3 if depth < 2 else 2)):
        if rng.random() < 0.15:
            alternatives.append(("", None))  # an empty alternative, dropped
            continue
        seq_ours, seq_theirs = "", ""
        for _ in range(rng.randint(1, 3)):
            op = rng.choice(["", "", "*", "+", "?"])
            roll = rng.random()
            if roll < 0.2 and depth < 3:
                if op and quantified == 2:
                    op = ""
                inner_ours, inner_theirs = random_regex(rng, depth + 1, quantified + bool(op))
                atom_ours, atom_theirs = "(" + inner_ours + ")", "(" + inner_theirs + ")"
            elif roll < 0.3:
                atom_ours, atom_theirs = BLANK, "(?:)"
            else:
                atom_ours = atom_theirs = rng.choice("abc")
            seq_ours += atom_ours + op
            seq_theirs += atom_theirs + op
        alternatives.append((seq_ours, seq_theirs))
    if all(theirs is None for _, theirs in alternatives):
        alternatives.append(("a", "a"))
    rng.shuffle(alternatives)
    return (
        "|".join(ours for ours, _ in alternatives),
        "|".join(theirs for _, theirs in alternatives if theirs is not None),
    )


RANDOM_REGEXES = [random_regex(random.Random(seed)) for seed in range(400)]


def test_random_expressions_match_python_re():
    for regex, pattern in RANDOM_REGEXES:
        nfa = _kvl.CompileRegexToNFA(regex)
        assert language(nfa, "abc", 5) == re_language(pattern, "abc", 5), regex
        n = nfa.num_vertices()
        assert nfa.initial() < n and nfa.final() < n
        for v, c, t in edges(nfa):
            assert t < n
        assert all(v in nfa.adjacencies(v)[BLANK] for v in range(n)), regex


def test_deep_nesting_is_handled_without_recursion_limits():
    depth = 100000
    nested = _kvl.CompileRegexToNFA("(" * depth + "ab" + ")" * depth)
    assert shape(nested) == {("i", "a", "m"), ("m", "b", "f")}
    starred = _kvl.CompileRegexToNFA("(" * depth + "a" + ")*" * depth + "b")
    assert language(starred, "ab", 4) == {"b", "ab", "aab", "aaab"}
    with pytest.raises(ValueError, match="^ThompsonsConstruction constructor: invalid regex "):
        _kvl.CompileRegexToNFA("(" * depth + "a")


# --- intersection ----------------------------------------------------------------


def test_product_of_one_vertex_automata():
    one = nfa_from(1, [(0, 0, BLANK)])
    product, pairs = one.intersect(one)
    assert pairs == [(0, 0)]
    assert (product.num_vertices(), product.initial(), product.final()) == (1, 0, 0)
    assert edges(product) == {(0, BLANK, 0)}


@pytest.mark.parametrize("blank_loops", [False, True])
def test_product_of_one_edge_automata(blank_loops):
    a = nfa_from(2, [(0, 1, "a")], blank_loops=blank_loops)
    product, pairs = a.intersect(a)
    assert pairs == [(0, 0), (1, 1)]
    assert (product.initial(), product.final()) == (0, 1)
    loops = {(0, BLANK, 0), (1, BLANK, 1)} if blank_loops else set()
    assert edges(product) == {(0, "a", 1)} | loops


def test_final_pair_exists_even_when_unreachable():
    a = nfa_from(2, [(0, 1, "a")])
    b = nfa_from(2, [(0, 1, "b")])
    product, pairs = a.intersect(b)
    assert pairs == [(0, 0), (1, 1)]
    assert edges(product) == set()
    assert (product.initial(), product.final()) == (0, 1)


def test_product_numbers_pairs_in_last_in_first_out_discovery():
    # One target per label, so every expansion order is fixed.
    a = nfa_from(
        7,
        [(0, 1, "a"), (0, 2, "b"), (1, 3, "a"), (2, 3, "a"), (2, 4, "c"), (1, 5, "c"), (3, 6, "d")],
        final=3,
    )
    b = nfa_from(
        7,
        [
            (0, 1, "a"),
            (0, 2, "b"),
            (1, 3, "a"),
            (2, 3, "a"),
            (2, 4, "c"),
            (1, 5, "c"),
            (3, 6, "d"),
            (3, 3, "a"),
        ],
        final=3,
    )
    product, pairs = a.intersect(b)
    # The final pair is expanded first, then the initial one; of (1,1) and
    # (2,2), the later found (2,2) goes first.
    assert pairs == [(0, 0), (3, 3), (6, 6), (1, 1), (2, 2), (4, 4), (5, 5)]
    index = {p: k for k, p in enumerate(pairs)}
    expected = {(index[(x, x)], c, index[(y, y)]) for x, c, y in edges(a)}
    assert edges(product) == expected


def test_product_edges_pair_equal_labels_only():
    a = nfa_from(2, [(0, 1, "a"), (0, 1, "b"), (0, 0, "a")], blank_loops=True)
    b = nfa_from(3, [(0, 1, "a"), (0, 2, "a"), (1, 2, "b"), (0, 0, "B")], blank_loops=True)
    product, pairs = a.intersect(b)
    assert len(set(pairs)) == len(pairs) == product.num_vertices()
    for k, c, target in edges(product):
        (x, y), (x2, y2) = pairs[k], pairs[target]
        assert x2 in a.adjacencies(x)[c] and y2 in b.adjacencies(y)[c]
    for k, (x, y) in enumerate(pairs):
        for c, targets in a.adjacencies(x).items():
            for x2 in targets:
                for y2 in b.adjacencies(y).get(c, ()):
                    assert pairs.index((x2, y2)) in product.adjacencies(k)[c]


@pytest.mark.parametrize(
    "make_bad",
    [
        lambda: (_kvl.NFA(), nfa_from(1, [])),
        lambda: (nfa_from(1, []), _kvl.NFA()),
        lambda: (nfa_from(1, [], initial=4, final=0), nfa_from(1, [])),
        lambda: (nfa_from(1, [], final=9), nfa_from(1, [])),
        lambda: (nfa_from(1, []), nfa_from(1, [], final=2**64 - 1)),
        lambda: (nfa_from(2, [(0, 5, "a")]), nfa_from(2, [(0, 1, "a")])),
    ],
)
def test_product_rejects_vertices_out_of_range(make_bad):
    a, b = make_bad()
    with pytest.raises(ValueError, match="^" + RANGE_ERROR + "$"):
        a.intersect(b)


def test_product_language_is_the_intersection():
    rng = random.Random(7)
    for _ in range(120):
        (r1, _), (r2, _) = rng.sample(RANDOM_REGEXES, 2)
        a, b = _kvl.CompileRegexToNFA(r1), _kvl.CompileRegexToNFA(r2)
        product, pairs = a.intersect(b)
        assert len(pairs) == product.num_vertices() <= a.num_vertices() * b.num_vertices()
        assert language(product, "abc", 5) == (language(a, "abc", 5) & language(b, "abc", 5)), (
            r1,
            r2,
        )
