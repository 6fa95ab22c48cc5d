import itertools
import math
import os
import pickle
import random
import subprocess

import pytest

import _kvl
from _kvl import Domain, LogicParameter, Network, OrderParameter, Parameter


def net(*lines):
    return Network("\n".join(lines) + "\n")


# ---------------------------------------------------------------- Network


@pytest.mark.parametrize(
    "spec, node, logic, inputs",
    [
        ("x : x", 0, [[0]], [0]),
        ("x :\ny:\nw:\nz : (x + ~y)(w)", 3, [[2], [1, 0]], [2, 1, 0]),
        ("x:\ny:\nz : x ~y", 2, [[0], [1]], [0, 1]),
        ("x:\ny:\nz : x - y", 2, [[1, 0]], [1, 0]),
        # parentheses do not group
        ("a:\nb:\nc:\nz : (a + b)(c)", 3, [[2], [0, 1]], [2, 0, 1]),
        ("a:\nb:\nc:\nz : a + b c", 3, [[2], [0, 1]], [2, 0, 1]),
        # factors: by size, then by largest source; repressors first inside one
        ("a:\nb:\nc:\nd:\nz : (c + a)(~d)(b)", 4, [[1], [3], [0, 2]], [1, 3, 0, 2]),
        ("a:\nb:\nc:\nz : (a + ~c + b)", 3, [[2, 0, 1]], [2, 0, 1]),
        ("x :\ny : x", 0, [], []),
        ("x\ny : y", 0, [], []),
    ],
)
def test_logic_of_a_node(spec, node, logic, inputs):
    n = Network(spec)
    assert n.logic(node) == logic
    assert n.inputs(node) == inputs


def test_self_loop_tables():
    n = Network("x : x")
    assert (n.size(), n.inputs(0), n.outputs(0), n.num_thresholds(0), n.domains()) == (
        1,
        [0],
        [0],
        1,
        [2],
    )
    assert n.interaction(0, 0) is True and n.order(0, 0) == 0
    assert n.pos_edge_blowup() is False


def test_signs_outputs_and_orders():
    n = net("a : ~a", "b : a", "c : a --b ~ ~ a2", "a2 :")
    assert n.interaction(0, 0) is False and n.interaction(0, 1) is True
    # doubled minus signs do not cancel
    assert n.interaction(1, 2) is False and n.interaction(3, 2) is False
    assert n.interaction(0, 2) is True
    assert n.outputs(0) == [0, 1, 2]
    assert [n.order(0, t) for t in (0, 1, 2)] == [0, 1, 2]
    assert n.logic(2) == [[3], [1, 0]]


def test_names_comments_and_quotes():
    text = '.: a comment\n@x : y\n : z\n\n"my gene" : "other"\n  other\t:  mygene \n'
    n = Network(text)
    assert n.size() == 2
    assert [n.name(0), n.name(1)] == ["mygene", "other"]
    assert n.index("other") == 1
    assert n.inputs(0) == [1] and n.inputs(1) == [0]
    assert n.specification() == text.replace('"', "")
    assert Network(".:").size() == 0


@pytest.mark.parametrize(
    "line, essential",
    [
        ("x : a : E", True),
        ("x : a : yes", True),
        ("x : a : ", True),
        ("x : a :: ", True),
        ("x : a :", False),
        ("x : a", False),
        ("x", False),
    ],
)
def test_essential_flag(line, essential):
    assert net("a:", line).essential(1) is essential


def test_repeated_names_take_the_later_line():
    n = net("x :", "y :", "x : : E")
    assert n.size() == 3
    assert n.index("x") == 2
    assert [n.essential(i) for i in range(3)] == [True, False, True]


@pytest.mark.parametrize(
    "spec, message",
    [
        ("x : a*b", "Problem parsing network specification file:  Invalid input variable a*b"),
        (
            "a:\nx : a a zz",
            "Problem parsing network specification file:  Invalid input variable zz",
        ),
        ("a:\nx : a + ~a", "Problem parsing network specification file: Repeated inputs in logic"),
        ("a:\nx : (a)(a)", "Problem parsing network specification file: Repeated inputs in logic"),
        ("x : y\r\ny :", "Problem parsing network specification file:  Invalid input variable y\r"),
    ],
)
def test_parse_errors(spec, message):
    with pytest.raises(RuntimeError) as e:
        Network(spec)
    assert str(e.value) == message


def test_carriage_return_ends_in_a_third_field():
    n = Network("x : y : \r\ny :")
    assert n.inputs(0) == [1] and n.essential(0)


def test_load_from_file(tmp_path):
    path = tmp_path / "net.txt"
    path.write_text("x : ~y\ny : x")
    loaded = Network()
    loaded.load(str(path))
    for n in (Network(str(path)), loaded):
        assert n.specification() == "x : ~y\ny : x\n"
        assert n.inputs(0) == [1] and n.interaction(1, 0) is False
    n = Network("x :")
    n.assign(str(path))
    assert n.size() == 2
    missing = str(tmp_path / "missing")
    with pytest.raises(RuntimeError) as e:
        Network(missing)
    assert str(e.value) == "Problem loading network specification file " + missing


def test_graphviz_colour_cycle():
    names = ["a%d" % i for i in range(7)]
    n = Network("\n".join(n + " :" for n in names) + "\nz : " + " ".join(names) + "\nw : ~a1 + a2")
    text = n.graphviz()
    colours = ["black", "darkgoldenrod", "blue", "orange", "red", "yellow", "black"]
    expected = "digraph {\nbgcolor = aliceblue;"
    expected += "".join('"%s" [style=filled fillcolor=beige];\n' % x for x in names + ["z", "w"])
    expected += "".join(
        '"a%d" -> "z" [color=%s arrowhead="normal"];\n' % (6 - i, c) for i, c in enumerate(colours)
    )
    expected += '"a1" -> "w" [color=black arrowhead="tee"];\n'
    expected += '"a2" -> "w" [color=black arrowhead="normal"];\n}\n'
    assert text == expected


def test_network_pickle_and_state_errors():
    n = net("x : ~y : E", "y : x + y")
    m = pickle.loads(pickle.dumps(n))
    assert m.specification() == n.specification()
    assert (m.logic(1), m.essential(0), m.interaction(1, 0)) == ([[0, 1]], True, False)
    assert n.__getstate__() == (n.specification(),)
    with pytest.raises(RuntimeError, match="^Unpickling Network object: Invalid state!$"):
        Network.__new__(Network).__setstate__(())
    with pytest.raises(TypeError):
        Network.__new__(Network).__setstate__("x : x")


@pytest.mark.parametrize(
    "call, error, text",
    [
        (lambda n: n.index("nope"), ValueError, "nope"),
        (lambda n: n.interaction(0, 0), ValueError, "from node 0 to node 0"),
        (lambda n: n.order(1, 1), ValueError, "from node 1 to node 1"),
        (lambda n: n.name(2), IndexError, "2"),
        (lambda n: n.inputs(2), IndexError, "2"),
        (lambda n: n.outputs(7), IndexError, "7"),
        (lambda n: n.logic(2), IndexError, "2"),
        (lambda n: n.essential(2), IndexError, "2"),
        (lambda n: n.num_thresholds(2), IndexError, "2"),
        (lambda n: n.interaction(0, 2), IndexError, "2"),
        (lambda n: n.order(2, 0), IndexError, "2"),
    ],
)
def test_network_bad_queries(call, error, text):
    with pytest.raises(error, match=text):
        call(net("x : y", "y : x"))


def test_partial_network_after_error_is_safe():
    n = Network("x : x")
    with pytest.raises(RuntimeError):
        n.assign("a : b\nb : zz")
    assert n.size() == 2
    assert n.inputs(1) == [] and n.logic(1) == []
    n.graphviz()


# ---------------------------------------------------------------- LogicParameter


def code_bits(n, m, hexcode):
    value = int(hexcode, 16) if hexcode else 0
    return [(value >> k) & 1 for k in range(m << n)]


def bin_of(bits, m, c):
    count = 0
    while count < m and bits[c * m + count]:
        count += 1
    return count


@pytest.mark.parametrize(
    "n, m, hexcode, bins",
    [
        (2, 1, "E", [0, 1, 1, 1]),
        (1, 2, "C", [0, 2]),
        (1, 1, "7", [1, 1]),
        (1, 1, "3", [1, 1]),
        (2, 1, "", [0, 0, 0, 0]),
        (2, 1, "e", [0, 1, 1, 1]),
        (0, 0, "", [0]),
        (1, 3, "3E", [0, 3]),
        (1, 3, "1B", [2, 2]),
    ],
)
def test_logic_bins(n, m, hexcode, bins):
    p = LogicParameter(n, m, hexcode)
    assert [p.bin(c) for c in range(1 << n)] == bins
    assert (p.numInputs(), p.numOutputs(), p.hex()) == (n, m, hexcode)


def test_logic_call_and_equality():
    p = LogicParameter(2, 1, "E")
    assert [p([a, b], 0) for b in (False, True) for a in (False, True)] == [False, True, True, True]
    assert p([True], 0) is True and p([], 0) is False
    assert LogicParameter(1, 1, "7") != LogicParameter(1, 1, "3")
    assert LogicParameter(1, 1, "7") == LogicParameter(1, 1, "7")
    assert LogicParameter(1, 1, "7") != LogicParameter(1, 2, "7")
    assert LogicParameter(2, 1, "e") != p
    assert (p == "E") is False


def test_logic_bits_against_python_decoding():
    rng = random.Random(5)
    for _ in range(300):
        n, m = rng.randint(0, 4), rng.choice([1, 2, 3, 5, 63, 64, 65, 130])
        length = rng.randint(0, ((m << n) + 3) // 4 + 2)
        hexcode = "".join(rng.choice("0123456789ABCDEFF") for _ in range(length))
        p = LogicParameter(n, m, hexcode)
        bits = code_bits(n, m, hexcode)
        for c in range(1 << n):
            assert p.bin(c) == bin_of(bits, m, c)
            for j in (0, m - 1):
                combo = [bool(c >> i & 1) for i in range(n)]
                assert p(combo, j) == bool(bits[c * m + j])


def test_logic_text_forms():
    p = LogicParameter()
    p.parse('[3,1,"7F"]')
    assert p == LogicParameter(3, 1, "7F")
    assert p.stringify() == str(p) == '[3,1,"7F"]'
    assert str(LogicParameter(2, 1, "E")) == '[2,1,"E"]'
    assert str(LogicParameter()) == '[0,0,""]'
    for text, expected in [
        ('[2,1,"e"]', (2, 1, "")),
        ("garbage", (0, 0, "")),
        ("[2]", (2, 0, "")),
        ('[99999999999999999999999,1,"F"]', (0, 0, "")),
    ]:
        p.parse(text)
        assert (p.numInputs(), p.numOutputs(), p.hex()) == expected


@pytest.mark.parametrize(
    "code, neighbours",
    [
        ("2", ["A", "6", "0", "3"]),
        ("2f", ["AF", "6F", "0F", "3F", "27", "2B", "2D", "2E"]),
        ("", []),
    ],
)
def test_logic_adjacencies(code, neighbours):
    result = LogicParameter(1, 1, code).adjacencies()
    assert [p.hex() for p in result] == neighbours
    assert all((p.numInputs(), p.numOutputs()) == (1, 1) for p in result)


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: LogicParameter(2, 1, "E").bin(4), IndexError),
        (lambda: LogicParameter(2, 1, "E")([False, False, True], 0), IndexError),
        (lambda: LogicParameter(2, 1, "E")([True], 1), IndexError),
        (lambda: LogicParameter(0, 0, "").bin(1), IndexError),
        (lambda: LogicParameter(33, 1, ""), OverflowError),
        (lambda: LogicParameter(2**63, 1, ""), OverflowError),
        (lambda: LogicParameter(1, 2**62, ""), OverflowError),
        (lambda: LogicParameter(1, 1, "G"), ValueError),
        (lambda: LogicParameter(1, 1, "0x1"), ValueError),
    ],
)
def test_logic_bad_input(call, error):
    with pytest.raises(error):
        call()


def test_logic_pickle():
    p = LogicParameter(3, 1, "7F")
    assert p.__getstate__() == (3, 1, "7F")
    assert pickle.loads(pickle.dumps(p)) == p
    with pytest.raises(RuntimeError, match="^Unpickling LogicParameter object: Invalid state!$"):
        LogicParameter.__new__(LogicParameter).__setstate__((1, 1))


# ---------------------------------------------------------------- OrderParameter


def permutation_of_index(m, k):
    # k mod m! by the factorial number system, in plain Python integers
    k %= math.factorial(m)
    items, perm = list(range(m)), []
    for pos in range(m):
        f = math.factorial(m - 1 - pos)
        perm.append(items.pop(k // f))
        k %= f
    return perm


@pytest.mark.parametrize(
    "m, k, perm, inverse",
    [
        (3, 0, [0, 1, 2], [0, 1, 2]),
        (3, 5, [2, 1, 0], [2, 1, 0]),
        (3, 3, [1, 2, 0], [2, 0, 1]),
        (3, 4, [2, 0, 1], [1, 2, 0]),
        (2, 3, [1, 0], [1, 0]),
        (0, 7, [], []),
        (1, 0, [0], [0]),
    ],
)
def test_order_from_index(m, k, perm, inverse):
    p = OrderParameter(m, k)
    assert p.permutation() == perm and (p.size(), p.index()) == (m, k)
    assert [p(i) for i in range(m)] == perm
    assert [p.inverse(i) for i in range(m)] == inverse


def test_order_index_is_lexicographic_position():
    for m in range(6):
        for k, perm in enumerate(itertools.permutations(range(m))):
            p = OrderParameter(m, k)
            assert p.permutation() == list(perm)
            assert OrderParameter(p.permutation()).index() == k


@pytest.mark.parametrize(
    "m, k", [(21, 2**64 - 1), (25, 123456789123456789), (30, 5), (1000, 2**64 - 1), (20, 2**64 - 1)]
)
def test_order_large_sizes(m, k):
    p = OrderParameter(m, k)
    assert p.permutation() == permutation_of_index(m, k)
    assert OrderParameter(p.permutation()).index() == k % math.factorial(m)


def test_order_index_beyond_64_bits():
    with pytest.raises(OverflowError):
        OrderParameter(list(reversed(range(22))))
    with pytest.raises(OverflowError):
        OrderParameter().parse(str([1, 0] + list(range(2, 30))))
    with pytest.raises(OverflowError):
        OrderParameter(list(reversed(range(21))))
    assert OrderParameter([0] + list(reversed(range(1, 21)))).index() == math.factorial(20) - 1
    assert OrderParameter([1, 0] + list(range(2, 21))).index() == math.factorial(20)


def test_order_equality_beyond_factorial():
    assert OrderParameter(2, 3).permutation() == [1, 0]
    assert OrderParameter(2, 3) != OrderParameter([1, 0])
    assert OrderParameter(3, 7) == OrderParameter(3, 7)
    assert OrderParameter(3, 1) == OrderParameter([0, 2, 1])
    assert (OrderParameter(3, 1) == [0, 2, 1]) is False


def test_order_text_and_neighbours():
    p = OrderParameter()
    p.parse("[2,0,1]")
    assert (p.permutation(), p.index()) == ([2, 0, 1], 4)
    assert p.stringify() == str(p) == "[2,0,1]"
    assert str(OrderParameter()) == "[]"
    assert [(q.permutation(), q.index()) for q in p.adjacencies()] == [
        ([0, 2, 1], 1),
        ([2, 1, 0], 5),
    ]
    assert OrderParameter(1, 0).adjacencies() == [] and OrderParameter().adjacencies() == []


def test_order_lists_that_are_not_permutations():
    for bad in ([0, 0], [1], [5, 0, 1]):
        with pytest.raises(ValueError):
            OrderParameter(bad)
    p = OrderParameter()
    p.parse("[5, 5, 0]")
    assert p.permutation() == [5, 5, 0] and p.size() == 3
    assert [p.inverse(i) for i in range(3)] == [2, 3, 3]
    assert p.index() == 3  # Lehmer digits 1, 1, 0
    assert [q.permutation() for q in p.adjacencies()] == [[5, 5, 0], [5, 0, 5]]
    p.parse("no numbers")
    assert p.permutation() == [] and p.index() == 0


@pytest.mark.parametrize(
    "call",
    [
        lambda: OrderParameter(3, 0)(3),
        lambda: OrderParameter(3, 0).inverse(3),
        lambda: OrderParameter()(0),
    ],
)
def test_order_positions_out_of_range(call):
    with pytest.raises(IndexError):
        call()


def test_order_too_large():
    with pytest.raises(ValueError):
        OrderParameter(2**40, 0)


def test_order_pickle():
    p = OrderParameter([2, 0, 1])
    assert p.__getstate__() == (3, 4)
    assert pickle.loads(pickle.dumps(p)).permutation() == [2, 0, 1]
    with pytest.raises(RuntimeError, match="^Unpickling OrderParameter object: Invalid state!$"):
        OrderParameter.__new__(OrderParameter).__setstate__((3,))


# ---------------------------------------------------------------- Domain


def test_domain_stepping():
    d = Domain([2, 3])
    assert d.size() == 2
    seen = []
    while d.isValid():
        seen.append((d.index(), tuple(d)))
        d.preincrement()
    assert seen == [(0, (0, 0)), (1, (1, 0)), (2, (0, 1)), (3, (1, 1)), (4, (0, 2)), (5, (1, 2))]
    assert (d.index(), list(d)) == (6, [0, 0])


def test_domain_set_index_and_neighbours():
    d = Domain([2, 3])
    d.setIndex(5)
    assert list(d) == [1, 2] and str(d) == "[[1,2],[2,3]]"
    assert d.isMax(0) and d.isMax(1) and not d.isMin(0)
    assert (d.left(1), d.left(0), d.right(0), d.right(1)) == (3, 4, 6, 7)
    d.setIndex(2)
    assert str(d) == "[[0,1],[1,2]]" and d.isMin(0)


def test_domain_degenerate_grids():
    d = Domain([])
    assert (d.size(), d.isValid(), str(d)) == (0, True, "[]")
    d.preincrement()
    assert not d.isValid()
    assert Domain().isValid() and str(Domain()) == "[]"
    z = Domain([2, 0])
    assert not z.isValid()
    z.setIndex(3)
    z.preincrement()
    with pytest.raises(OverflowError):
        Domain([2**40, 2**40])


def test_domain_preincrement_copy_and_iterator_lifetime():
    d = Domain([2, 2])
    after = d.preincrement()
    after.preincrement()
    assert (d.index(), after.index()) == (1, 2)
    it = iter(Domain([3, 3]).preincrement())
    assert list(it) == [1, 0]


@pytest.mark.parametrize("method", ["left", "right", "isMin", "isMax"])
def test_domain_dimension_out_of_range(method):
    with pytest.raises(IndexError):
        getattr(Domain([2, 2]), method)(2)


# ---------------------------------------------------------------- Parameter


def make_parameter(network, codes, orders=None):
    logic = [LogicParameter(len(network.inputs(d)), 1, codes[d]) for d in range(network.size())]
    if orders is None:
        orders = [OrderParameter(1, 0) for _ in range(network.size())]
    return Parameter(logic, orders, network)


@pytest.mark.parametrize(
    "code, labels", [("2", [0, 0]), ("1", [2, 1]), ("3", [2, 0]), ("0", [0, 1])]
)
def test_labelling_self_loop(code, labels):
    assert make_parameter(Network("X : X"), [code]).labelling() == labels


def test_labelling_node_without_inputs():
    n = net("A :", "B : A")
    up = make_parameter(n, ["1", "2"]).labelling()
    down = make_parameter(n, ["0", "2"]).labelling()
    assert [x & 0b0101 for x in up] == [0b0100, 0, 0b0100, 0]
    assert [x & 0b0101 for x in down] == [0, 0b0001, 0, 0b0001]


def reference_labelling(network, logic):
    """Per-domain evaluation: domain x, node d, raw combination c, bin, compare."""
    D = network.size()
    bits = [code_bits(p.numInputs(), p.numOutputs(), p.hex()) for p in logic]
    result = []
    for x in range(1 << D):
        word = 0
        for d in range(D):
            c = sum(((x >> s) & 1) << t for t, s in enumerate(network.inputs(d)))
            beta = bin_of(bits[d], logic[d].numOutputs(), c)
            xd = (x >> d) & 1
            if xd < beta:
                word |= 1 << (D + d)
            if xd >= beta + 1:
                word |= 1 << d
        result.append(word)
    return result


def random_network(rng, D, max_inputs=5):
    names = ["n%d" % i for i in range(D)]
    lines = []
    for t in range(D):
        sources = rng.sample(range(D), rng.randint(0, min(D, max_inputs)))
        text = ""
        for s in sources:
            op = (
                rng.choice([" ", " + ", " - ", " ~", ")(", " + ~"])
                if text
                else rng.choice(["", "~"])
            )
            text += op + names[s]
        lines.append("%s : %s" % (names[t], text))
    return Network("\n".join(lines))


@pytest.mark.parametrize("sizes, seed", [(range(1, 8), 1), (range(7, 11), 2), ((12, 13), 3)])
def test_labelling_matches_per_domain_evaluation(sizes, seed):
    rng = random.Random(seed)
    for D in sizes:
        for _ in range(12 if D < 9 else 3 if D < 12 else 1):
            network = random_network(rng, D, 5 if D < 12 else 8)
            logic = []
            for d in range(D):
                n = len(network.inputs(d))
                m = rng.choice([1, 1, 1, 2, 3])
                digits = ((m << n) + 3) // 4
                logic.append(
                    LogicParameter(
                        n, m, "".join(rng.choice("0123456789ABCDEF") for _ in range(digits))
                    )
                )
            p = Parameter(logic, [OrderParameter(1, 0)] * D, network)
            assert p.labelling() == reference_labelling(network, logic), network.specification()


def test_labelling_refuses_wide_or_mismatched_parameters():
    wide = Network("\n".join("n%d :" % i for i in range(33)))
    p = Parameter([LogicParameter(0, 1, "1")] * 33, [OrderParameter(1, 0)] * 33, wide)
    with pytest.raises(ValueError, match="33 nodes"):
        p.labelling()
    n = Network("X : X")
    with pytest.raises(ValueError):
        Parameter(n).labelling()
    with pytest.raises(ValueError):
        Parameter([LogicParameter(2, 1, "E")], [OrderParameter(1, 0)], n).labelling()
    assert Parameter().labelling() == [0]
    partial = Network("x : x")
    with pytest.raises(RuntimeError):
        partial.assign("a :\nb : zz")
    with pytest.raises(ValueError, match="not completely read"):
        Parameter([LogicParameter(0, 1, "1")] * 2, [OrderParameter(1, 0)] * 2, partial).labelling()


@pytest.mark.skipif(
    os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES") >= 2**36,
    reason="the grid would fit in memory",
)
def test_labelling_of_a_grid_larger_than_memory():
    n = Network("\n".join("n%d :" % i for i in range(32)))
    with pytest.raises(MemoryError):
        Parameter([LogicParameter(0, 1, "1")] * 32, [OrderParameter(1, 0)] * 32, n).labelling()


def raw_code(network, d, x):
    """Input combination of node d at domain x: bit t when input t is above
    its threshold, whatever the sign of the edge."""
    return sum(1 << t for t, s in enumerate(network.inputs(d)) if x[s] >= 1)


@pytest.mark.parametrize("seed", range(4))
def test_attracting_and_absorbing_agree_with_the_domain_graph(seed):
    # Random codes (monotone or not) and random orders, which these answers
    # do not read; nodes with several outputs and self-regulation included.
    rng = random.Random(seed)
    for _ in range(15):
        D = rng.randint(1, 4)
        network = random_network(rng, D, 3)
        codes = [
            "".join(
                rng.choice("0123456789ABCDEF")
                for _ in range(((1 << len(network.inputs(d))) + 3) // 4)
            )
            for d in range(D)
        ]
        orders = [OrderParameter(rng.randint(1, 3), rng.randrange(6)) for d in range(D)]
        p = make_parameter(network, codes, orders)
        logic = p.logic()
        graph = _kvl.DomainGraph(p)
        domain = Domain([2] * D)
        while domain.isValid():
            x, k = list(domain), domain.index()
            label = graph.label(k)
            for d in range(D):
                bit = logic[d](
                    [bool(raw_code(network, d, x) >> i & 1) for i in range(len(network.inputs(d)))],
                    0,
                )
                lower, upper = x[d] == 1 and not bit, x[d] == 0 and bit
                assert p.absorbing(domain, d, -1) is lower is bool(label >> d & 1)
                assert p.absorbing(domain, d, 1) is upper is bool(label >> (D + d) & 1)
                assert p.absorbing(domain, d, 7) is upper
            fixed = k in graph.digraph().adjacencies(k)
            assert p.attracting(domain) is fixed is (label == 0)
            domain.preincrement()


def test_attracting_examples():
    n = Network("X : X")
    fixed = make_parameter(n, ["2"])
    moving = make_parameter(n, ["1"])
    d0, d1 = Domain([2]), Domain([2])
    d1.setIndex(1)
    assert fixed.attracting(d0) and fixed.attracting(d1)
    assert not moving.attracting(d0) and not moving.attracting(d1)
    assert not moving.absorbing(d0, 0, -1) and moving.absorbing(d0, 0, 1)
    assert not moving.absorbing(d1, 0, 1) and moving.absorbing(d1, 0, -1)
    assert Parameter().attracting(Domain([]))


# X = not Y, Y = false: the only fixed point is domain 1 (X on, Y off).
# a : , b = a, c = not a: node a regulates two nodes.
@pytest.mark.parametrize(
    "lines, codes, k, attracting, walls",
    [
        (("X : ~Y", "Y :"), ["1", "0"], 0, False, {(0, 1)}),
        (("X : ~Y", "Y :"), ["1", "0"], 1, True, set()),
        (("X : ~Y", "Y :"), ["1", "0"], 2, False, {(1, -1)}),
        (("X : ~Y", "Y :"), ["1", "0"], 3, False, {(0, -1), (1, -1)}),
        (("a :", "b : a", "c : ~a"), ["0", "2", "1"], 0, False, {(2, 1)}),
        (("a :", "b : a", "c : ~a"), ["0", "2", "1"], 4, True, set()),
        (("a :", "b : a", "c : ~a"), ["0", "2", "1"], 3, False, {(0, -1)}),
    ],
)
def test_attracting_and_absorbing_read_codes_as_the_labelling_does(
    lines, codes, k, attracting, walls
):
    p = make_parameter(net(*lines), codes)
    D = len(lines)
    domain = Domain([2] * D)
    domain.setIndex(k)
    assert p.attracting(domain) is attracting
    assert {(d, s) for d in range(D) for s in (-1, 1) if p.absorbing(domain, d, s)} == walls


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda p: p.absorbing(Domain([2, 2, 2]), 3, 1), IndexError),
        (lambda p: p.absorbing(Domain([2, 2, 2]), -1, 1), IndexError),
        (lambda p: p.attracting(Domain([2, 2])), IndexError),
        (lambda p: p.regulator(0, 1), IndexError),
        (lambda p: p.regulator(3, 0), IndexError),
        (lambda p: p.output_threshold(2, 0), IndexError),
        (lambda p: p.output_threshold(0, 3), IndexError),
        (lambda p: p.input_polynomial(0, 3), IndexError),
        (
            lambda p: Parameter(p.logic()[:2], p.order(), p.network()).attracting(Domain([2] * 3)),
            ValueError,
        ),
        (lambda p: Parameter(p.logic(), p.order()[:1], p.network()).regulator(0, 0), ValueError),
        (lambda p: Parameter(p.network()).stringify(), ValueError),
        (lambda p: Parameter(p.network()).partialorders(), ValueError),
    ],
)
def test_parameter_bad_input(call, error):
    p = make_parameter(net("a :", "b : a", "c : a"), ["0", "2", "1"])
    with pytest.raises(error):
        call(p)


def test_regulator():
    n = net("a : a", "b : a", "c : ~b", "d :")
    p = make_parameter(n, ["2", "2", "1", "0"])
    assert p.regulator(1, 0) == 2
    assert p.regulator(3, 0) == 4
    # two outputs, one threshold: the search for the self-regulation stops at the threshold
    assert p.regulator(0, 0) == 0
    general = make_parameter(
        n,
        ["2", "2", "1", "0"],
        [OrderParameter([1, 0]), OrderParameter(1, 0), OrderParameter(1, 0), OrderParameter(1, 0)],
    )
    assert general.regulator(0, 0) == 1
    assert general.regulator(0, 1) == 0
    n2 = net("a : a", "b : a", "c : a")
    q = make_parameter(
        n2, ["2", "2", "1"], [OrderParameter([0, 2, 1])] + [OrderParameter(1, 0)] * 2
    )
    # the self-regulation sits at position 0, so thresholds above it step back by one
    assert [q.regulator(0, j) for j in range(3)] == [0, 0, 2]


def test_parameter_text_forms():
    n = net("X : X", "Y : X Y")
    p = make_parameter(n, ["2", "E"])
    text = '[["X",[1,1,"2"],[0]],["Y",[2,1,"E"],[0]]]'
    assert p.stringify() == str(p) == text
    q = Parameter(n)
    q.parse(text)
    assert q.logic() == p.logic() and q.order() == p.order()
    assert q.stringify() == text
    assert Parameter().stringify() == "[]"
    q.parse('{"b": ["Y", [2,1,"E"], [0]], "a": ["X", [1,1,"2"], [0]]}')
    assert q.stringify() == text
    q.parse("[]")
    assert q.logic() == [] and q.network().size() == 2


@pytest.mark.parametrize(
    "text, error, message",
    [
        ("[1", ValueError, "^parse error - unexpected '"),
        ("[5]", ValueError, "^cannot use operator\\[\\] with number$"),
        ('[["X", [1,1,"2"]]]', IndexError, "out of range"),
    ],
)
def test_parameter_parse_errors(text, error, message):
    with pytest.raises(error, match=message):
        Parameter().parse(text)


def test_parameter_pickle():
    n = net("X : X", "Y : ~X Y")
    p = make_parameter(n, ["2", "7"])
    state = p.__getstate__()
    assert len(state) == 3 and state[0] == p.logic() and state[1] == p.order()
    q = pickle.loads(pickle.dumps(p))
    assert q.stringify() == p.stringify() and q.labelling() == p.labelling()
    assert q.network().specification() == n.specification()
    with pytest.raises(RuntimeError, match="^Unpickling Parameter object: Invalid state!$"):
        Parameter.__new__(Parameter).__setstate__((p.logic(), p.order()))


# ---------------------------------------------------------------- polynomials and partial orders


def test_polynomials_of_a_self_loop():
    p = make_parameter(Network("X : X"), ["2"])
    assert p.input_polynomial(0, 0) == "p0 = b[X]"
    assert p.input_polynomial(1, 0) == "p1 = W[X->X] + b[X]"
    assert p.output_threshold(0, 0) == "t0 = T[X->X]"
    assert p.partialorders() == "X : (p0, t0, p1)"
    assert p.partialorders(type="T") == "X : (p0, T[X->X], p1)"
    assert p.partialorders("t") == p.partialorders("")
    with pytest.raises(RuntimeError, match="^Invalid threshold type!$"):
        p.partialorders("x")


def test_polynomials_with_factors_and_signs():
    n = net("X :", "Y :", "W :", "Z : (X + ~Y)(W)")
    p = make_parameter(n, ["1", "0", "1", "E5"])
    assert p.input_polynomial(7, 3) == "p7 = W[W->Z] - W[Y->Z] + W[X->Z] + b[Z]"
    assert p.input_polynomial(2, 3) == "p2 =  - W[Y->Z] + b[Z]"
    assert p.input_polynomial(4, 3) == "p4 = W[X->Z] + b[Z]"
    assert p.input_polynomial(3, 0) == "p3 = B[X]"
    assert p.output_threshold(0, 1) == "t0 = T[Y->Z]"
    assert p.partialorders() == "\n".join(
        ["X : (t0, p0)", "Y : (p0, t0)", "W : (t0, p0)", "Z : (p1, p3, p4, t0, p0, p2, p5, p6, p7)"]
    )
    assert p.partialorders("T").splitlines()[0] == "X : (T[X->Z], p0)"
    assert p.partialorders("T").splitlines()[3] == "Z : (p1, p3, p4, T[Z->], p0, p2, p5, p6, p7)"
    assert Parameter().partialorders() == ""


def test_partialorders_use_the_order_parameter():
    n = net("A : A", "B : A")
    p = make_parameter(n, ["2", "1"], [OrderParameter([1, 0]), OrderParameter(1, 0)])
    assert p.partialorders("T").splitlines()[0] == "A : (p0, T[A->B], p1)"
    assert p.partialorders().splitlines()[0] == "A : (p0, t1, p1)"


def test_network_file_reading_failures(tmp_path):
    # A file that never ends is refused after a bounded read, not taken for
    # an empty network; a directory cannot be read.
    with pytest.raises(
        ValueError, match="^Network specification file /dev/zero has a line longer than"
    ):
        Network("/dev/zero")
    endless = tmp_path / "endless"
    os.mkfifo(str(endless))
    writer = subprocess.Popen(["sh", "-c", "yes 'X : X' > '%s' 2>/dev/null" % endless])
    try:
        with pytest.raises(
            ValueError, match="^Network specification file .*endless is longer than"
        ):
            Network(str(endless))
    finally:
        writer.kill()
        writer.wait()
    with pytest.raises(RuntimeError, match="^Problem loading network specification file "):
        Network(str(tmp_path))
    (tmp_path / "bad.txt").write_bytes(b"x\xff : x\xff\n")
    with pytest.raises(ValueError, match="not UTF-8 text"):
        Network(str(tmp_path / "bad.txt"))


@pytest.mark.parametrize(
    "call",
    [
        lambda: Network("/etc/hostname\x00.x"),
        lambda: Network().load("/etc/hostname\x00.x"),
        lambda: Network("X : X").assign("/etc/hostname\x00"),
    ],
)
def test_file_names_with_nul_are_refused(call):
    with pytest.raises(ValueError, match="NUL"):
        call()


@pytest.mark.parametrize(
    "call",
    [
        lambda: Network(b"x\xff : x\xff"),
        lambda: Network("X : X").assign(b"X : X\n\xc3("),
        lambda: Network.__new__(Network).__setstate__((b"\xff : ",)),
    ],
)
def test_specification_that_is_not_utf8_is_refused(call):
    with pytest.raises(ValueError, match="not UTF-8 text"):
        call()


def test_networks_pickle_back_equal_whatever_their_text(tmp_path):
    # A file whose text has no ':' is read as a network, and unpickling reads
    # the stored text as text, never as the name of a file.
    (tmp_path / "X").write_text("")
    path = tmp_path / "spec"
    path.write_text(str(tmp_path / "X"))
    for n in (Network(str(path)), Network(), net("A : B", "B : ~A : E"), Network("é : é")):
        copy = pickle.loads(pickle.dumps(n))
        assert (copy.size(), copy.specification(), copy.graphviz()) == (
            n.size(),
            n.specification(),
            n.graphviz(),
        )
    assert Network(str(path)).size() == 1


def test_partialorders_of_a_node_with_very_many_inputs_is_refused():
    inputs = 30
    budget = os.sysconf("SC_PHYS_PAGES") // 2 * os.sysconf("SC_PAGESIZE")
    if 2**inputs * 13 <= budget:
        pytest.skip("this machine could hold the text")
    names = ["a%d" % i for i in range(inputs)]
    network = net(*(["%s :" % a for a in names] + ["z : " + " ".join(names)]))
    logic = [LogicParameter(0, 1, "0")] * inputs + [LogicParameter(inputs, 1, "0")]
    order = [OrderParameter(1, 0)] * inputs + [OrderParameter(0, 0)]
    p = Parameter(logic, order, network)
    with pytest.raises(MemoryError, match="^partialorders needs about"):
        p.partialorders("")
