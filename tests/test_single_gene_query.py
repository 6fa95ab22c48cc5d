import itertools

import pytest

import _kvl
from kavel import logic_resources

from conftest import folder_writer


@pytest.fixture
def logic(resource_root):
    """A fresh resource directory; returns a writer of logic resource files:
    write(name, codes)."""
    return folder_writer(resource_root, "logic", lambda codes: "".join(c + "\n" for c in codes))


def labels_by_index(full):
    return chr(ord("a") + full % 26)


def edges_of(nfa):
    """Labelled edges other than the blank loops, as (source, target, label)."""
    return sorted(
        (v, t, label)
        for v in range(nfa.num_vertices())
        for label, targets in nfa.adjacencies(v).items()
        for t in targets
        if not (label == " " and t == v)
    )


@pytest.mark.parametrize(
    "n, codes, edges",
    [
        (1, ["0", "1", "3"], [(0, 1), (1, 2), (2, 3)]),  # 0 does not lead to 3
        (2, ["8", "E"], [(0, 1), (1, 2)]),  # essential AND / OR: two bits apart
        (
            2,
            ["0", "2", "8", "A", "E", "F"],  # a diamond, then a chain
            [(0, 1), (0, 2), (1, 3), (2, 3), (3, 4), (4, 5), (5, 6)],
        ),
        (2, ["0", "2", "2", "F"], [(0, 1), (0, 2), (1, 3), (2, 3), (3, 4)]),  # a code listed twice
        (2, ["5"], [(0, 1)]),
    ],
)
def test_code_graph(logic, n, codes, edges):
    logic("0_1_0n_0p.dat", ["0", "1"])
    logic("%d_1_0n_%dp.dat" % (n, n), codes)
    spec = (
        "X : "
        + " + ".join("I%d" % k for k in range(n))
        + "\n"
        + "".join("I%d :\n" % k for k in range(n))
    )
    network = _kvl.Network(spec)
    query = _kvl.NewComputeSingleGeneQuery(network, "X", labels_by_index)
    k = len(codes)
    assert query.number_of_gene_parameters() == k
    graph = _kvl.ParameterGraph(network)
    assert query.number_of_reduced_parameters() * k == graph.size()
    for reduced in range(query.number_of_reduced_parameters()):
        nfa = query(reduced)
        assert (nfa.num_vertices(), nfa.initial(), nfa.final()) == (k + 1, 0, k)
        for v in range(k + 1):
            assert v in nfa.adjacencies(v)[" "]
        # Each edge is labelled by the full index of its source code.
        assert edges_of(nfa) == sorted(
            (i, j, labels_by_index(query.full_parameter_index(reduced, i))) for i, j in edges
        )


def test_five_input_gene_links_one_bit_neighbours(logic):
    # Every monotone function of five inputs (7,581 codes): the covering pairs
    # are exactly the pairs one bit apart.
    codes = logic_resources.codes(5)
    logic("5_1_0n_5p.dat", codes)
    logic("0_1_0n_0p.dat", ["0", "1"])
    network = _kvl.Network("X : A + B + C + D + E\nA :\nB :\nC :\nD :\nE :\n")
    query = _kvl.NewComputeSingleGeneQuery(network, "X", lambda full: "x")
    edges = set((i, j) for i, j, _ in edges_of(query(0)))
    position = {int(c, 16): i for i, c in enumerate(codes)}
    expected = {
        (i, position[t | 1 << b])
        for i, c in enumerate(codes)
        for t in [int(c, 16)]
        for b in range(32)
        if not t >> b & 1 and t | 1 << b in position
    }
    expected.add((len(codes) - 1, len(codes)))
    assert edges == expected


SPEC = "X : (X)(~Y)\nY : X + Z\nZ : Y\n"


@pytest.fixture
def three_nodes(resource_root):
    network = _kvl.Network(SPEC)
    logic_resources.write_resources_for(network, str(resource_root))
    return network


@pytest.mark.parametrize("gene", ["X", "Y", "Z"])
def test_index_round_trips(three_nodes, gene):
    query = _kvl.NewComputeSingleGeneQuery(three_nodes, gene, labels_by_index)
    graph = _kvl.ParameterGraph(three_nodes)
    k, reduced_count = query.number_of_gene_parameters(), query.number_of_reduced_parameters()
    g = three_nodes.index(gene)
    assert k == graph.logicsize(g) and k * reduced_count == graph.size()
    seen = set()
    for reduced, i in itertools.product(range(reduced_count), range(k)):
        full = query.full_parameter_index(reduced, i)
        assert query.reduced_parameter_index(full) == (reduced, i)
        # The gene parameter is the gene's own logic digit.
        assert graph.parameter(full).logic()[g].hex() == graph.factorgraph(g)[i]
        if g == 0:
            assert full == i + reduced * k
        seen.add(full)
    assert seen == set(range(graph.size()))


def test_labeller_sees_full_indices(three_nodes):
    calls = []

    def labeller(full):
        calls.append(full)
        return "m"

    query = _kvl.NewComputeSingleGeneQuery(three_nodes, "Y", labeller)
    query(1)
    assert calls and all(query.reduced_parameter_index(f)[0] == 1 for f in calls)


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda q: q(q.number_of_reduced_parameters()), IndexError),
        (lambda q: q.full_parameter_index(q.number_of_reduced_parameters(), 0), IndexError),
        (lambda q: q.full_parameter_index(0, q.number_of_gene_parameters()), IndexError),
        (lambda q: q.reduced_parameter_index(2**64 - 1), IndexError),
    ],
)
def test_indices_beyond_the_counts(three_nodes, call, error):
    query = _kvl.NewComputeSingleGeneQuery(three_nodes, "X", labels_by_index)
    with pytest.raises(error):
        call(query)


@pytest.mark.parametrize(
    "labeller, error, message",
    [
        (lambda full: "ab", ValueError, "multi-character"),
        (lambda full: "", ValueError, "empty string"),
        (lambda full: "\u0394", ValueError, "range"),
        (lambda full: 7, RuntimeError, "labeller's result does not cast to a character"),
        (lambda full: 1 // 0, ZeroDivisionError, "division"),
    ],
)
def test_labeller_failures(three_nodes, labeller, error, message):
    query = _kvl.NewComputeSingleGeneQuery(three_nodes, "X", labeller)
    with pytest.raises(error, match=message):
        query(0)
    # The query stays usable.
    assert query.reduced_parameter_index(query.full_parameter_index(1, 2)) == (1, 2)


def test_unknown_gene_and_missing_labeller(three_nodes):
    with pytest.raises(ValueError, match="W"):
        _kvl.NewComputeSingleGeneQuery(three_nodes, "W", labels_by_index)
    with pytest.raises(ValueError, match="labeller"):
        _kvl.NewComputeSingleGeneQuery(three_nodes, "X", None)


@pytest.mark.parametrize(
    "codes, error, message",
    [
        ([], ValueError, "no logic codes"),
        (["2", "0", "3"], ValueError, "first code 2"),
        (["0", "3", "2"], ValueError, "last code 2"),
        (["0", "2", "1"], ValueError, "last code 1"),
        (["0", "G", "3"], ValueError, "1_1_0n_1p.dat line 2 holds G, not a hexadecimal"),
    ],
)
def test_gene_code_lists_that_are_refused(logic, codes, error, message):
    logic("1_1_0n_1p.dat", codes)
    logic("0_1_0n_0p.dat", ["0", "1"])
    network = _kvl.Network("X : A\nA :\n")
    with pytest.raises(error, match=message):
        _kvl.NewComputeSingleGeneQuery(network, "X", labels_by_index)


def test_a_long_code_reads_its_table_from_its_last_digits(logic):
    # A one-input code of 17 digits is the table 1 in its last digit: it lies
    # between 0 and 3, and the query is built (no overflow of 64 bits).
    logic("1_1_0n_1p.dat", ["0", "1" * 17, "3"])
    logic("0_1_0n_0p.dat", ["0", "1"])
    query = _kvl.NewComputeSingleGeneQuery(_kvl.Network("X : A\nA :\n"), "X", labels_by_index)
    assert query.number_of_gene_parameters() == 3
