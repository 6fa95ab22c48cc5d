import contextlib
import itertools
import os
import pickle
import random
import sys

import pytest

import _kvl
import kavel
from kavel import logic_resources

DEFAULT_PATH = "/usr/local/share/KAVEL/logic"
NOT_FOUND = 2**64 - 1


@pytest.fixture
def resources(tmp_path):
    """Points the shared configuration at a fresh directory and restores the
    previous path afterwards.  Returns a writer: write(name, text)."""
    (tmp_path / "logic").mkdir()

    def write(name, text):
        (tmp_path / "logic" / name).write_bytes(text.encode())

    write.root = tmp_path
    with kavel.logic_path(tmp_path):
        yield write


# ---------------------------------------------------------------- configuration


def test_configuration_default_and_shared_instance():
    shared = _kvl.configuration()
    assert shared.get_path() == DEFAULT_PATH
    saved = shared.get_path()
    try:
        shared.set_path("/tmp/res")
        assert _kvl.configuration().get_path() == "/tmp/res"
    finally:
        shared.set_path(saved)


def test_separate_configuration_does_not_move_the_shared_one():
    own = _kvl.Configuration()
    assert own.get_path() == DEFAULT_PATH
    own.set_path("/somewhere/else")
    assert own.get_path() == "/somewhere/else"
    assert _kvl.configuration().get_path() == DEFAULT_PATH
    assert _kvl.Configuration().get_path() == DEFAULT_PATH


@pytest.mark.parametrize(
    "directory, inside",
    [
        ("/tmp/res", "/tmp/res"),
        (None, DEFAULT_PATH),  # None leaves the configuration as it is
    ],
)
@pytest.mark.parametrize("fails", [False, True])
def test_logic_path_points_the_configuration_for_a_block(directory, inside, fails):
    seen = []
    with pytest.raises(KeyError) if fails else contextlib.nullcontext():
        with kavel.logic_path(directory) as given:
            seen.append((given, _kvl.configuration().get_path()))
            if fails:
                raise KeyError("inside the block")
    assert seen == [(inside, inside)]
    assert _kvl.configuration().get_path() == DEFAULT_PATH


def test_logic_path_blocks_nest(tmp_path):
    with kavel.logic_path(tmp_path / "a"):
        with kavel.logic_path(tmp_path / "b"):
            assert _kvl.configuration().get_path() == str(tmp_path / "b")
        assert _kvl.configuration().get_path() == str(tmp_path / "a")
    assert _kvl.configuration().get_path() == DEFAULT_PATH


# ------------------------------------------------------ default logic resources


def _table(code):
    return int(code, 16)


def _monotone_in(table, n, repressing):
    for c in range(1 << n):
        for t in range(n):
            if c >> t & 1:
                continue
            low, high = table >> c & 1, table >> (c | 1 << t) & 1
            if (t in repressing and low < high) or (t not in repressing and low > high):
                return False
    return True


def _essential(table, n):
    return all(
        any((table >> c & 1) != (table >> (c ^ 1 << t) & 1) for c in range(1 << n))
        for t in range(n)
    )


@pytest.mark.parametrize("n", [0, 1, 2, 3])
def test_codes_are_exactly_the_monotone_functions(n):
    # Brute force over every Boolean function of n inputs.
    for repressing in itertools.chain.from_iterable(
        itertools.combinations(range(n), k) for k in range(n + 1)
    ):
        for essential in (False, True):
            expected = [
                f
                for f in range(1 << (1 << n))
                if _monotone_in(f, n, set(repressing)) and (not essential or _essential(f, n))
            ]
            got = logic_resources.codes(n, repressing, essential)
            assert [_table(c) for c in got] == expected, (repressing, essential)


@pytest.mark.parametrize(
    "n, repressing, essential, count",
    [
        (0, (), False, 2),
        (0, (), True, 2),
        (1, (0,), True, 1),
        (2, (), False, 6),
        (2, (), True, 2),
        (3, (), False, 20),
        (3, (0, 2), True, 9),
        (4, (1,), False, 168),
        (5, (), False, 7581),
        (5, (0, 3, 4), True, 6894),
    ],
)
def test_code_counts(n, repressing, essential, count):
    assert len(logic_resources.codes(n, repressing, essential)) == count


def test_codes_large_shapes_are_monotone_padded_and_ascending():
    for n, repressing in [(4, (0, 3)), (5, (2,))]:
        got = logic_resources.codes(n, repressing, essential=True)
        tables = [_table(c) for c in got]
        assert tables == sorted(set(tables))
        assert all(len(c) == (1 << n) // 4 and c == c.upper() for c in got)
        for t in tables[::97]:
            assert _monotone_in(t, n, set(repressing)) and _essential(t, n)


def test_default_resource_directory(tmp_path):
    names = logic_resources.write_default_resources(str(tmp_path))
    assert len(names) == 42 and len(set(names)) == 42
    logic = tmp_path / "logic"
    assert sorted(os.listdir(logic)) == sorted(names)
    assert (logic / "2_1_0n_2p.dat").read_bytes() == b"0\n8\nA\nC\nE\nF\n"
    assert (logic / "2_1_0n_2p_E.dat").read_bytes() == b"8\nE\n"
    assert (logic / "0_1_0n_0p.dat").read_bytes() == b"0\n1\n"
    # Repressing inputs at the first positions: input 0 represses.
    assert (logic / "2_1_1n_1p.dat").read_text().split() == ["0", "4", "5", "C", "D", "F"]
    five = (logic / "5_1_2n_3p.dat").read_text().split("\n")
    assert five[0] == "00000000" and five[-2] == "FFFFFFFF" and five[-1] == ""
    assert five[:-1] == logic_resources.codes(5, (0, 1))


def test_command_line_writes_the_default_files(tmp_path):
    import subprocess

    run = subprocess.run(
        [sys.executable, "-m", "kavel.logic_resources", str(tmp_path)],
        capture_output=True,
        text=True,
        timeout=120,
    )
    assert run.returncode == 0, run.stderr
    assert len(os.listdir(tmp_path / "logic")) == 42
    assert (tmp_path / "logic" / "3_1_2n_1p_E.dat").read_text().split() == logic_resources.codes(
        3, (0, 1), True
    )


@pytest.mark.parametrize(
    "r, a, essential, name",
    [
        (0, 2, False, "2_1_0n_2p.dat"),
        (1, 1, True, "2_1_1n_1p_E.dat"),
        (0, 0, False, "0_1_0n_0p.dat"),
        (2, 1, True, "3_1_2n_1p_E.dat"),
    ],
)
def test_file_name_rule(r, a, essential, name):
    assert logic_resources.file_name(r, a, essential) == name


# ---------------------------------------------------------- reading resources


def _lines(text):
    return "".join(line + "\n" for line in text)


# X represses itself through one input; Y has no input; Z is an essential
# node with three inputs, two of them repressing.
SHAPES_SPEC = "X : ~X\nY :\nZ : ~X + ~Y + Z : E\n"


def test_graph_reads_files_named_by_shape(resources):
    resources("1_1_1n_0p.dat", _lines(["0", "1", "2"]))
    resources("0_1_0n_0p.dat", _lines(["0", "1"]))
    resources("3_1_2n_1p_E.dat", _lines(["12", "34", "56", "78"]))
    g = _kvl.ParameterGraph(_kvl.Network(SHAPES_SPEC))
    assert [g.logicsize(i) for i in range(3)] == [3, 2, 4]
    assert g.factorgraph(2) == ["12", "34", "56", "78"]
    assert g.size() == 24 and g.dimension() == 3
    assert str(g) == "(ParameterGraph: 24 parameters, 3 nodes)"


def test_missing_file_message_names_the_full_file(resources):
    resources("1_1_1n_0p.dat", "0\n")
    resources("0_1_0n_0p.dat", "0\n")
    with pytest.raises(RuntimeError) as err:
        _kvl.ParameterGraph(_kvl.Network(SHAPES_SPEC))
    assert str(err.value) == (
        "Error: Could not find logic resource %s/logic/3_1_2n_1p_E.dat.\n" % resources.root
    )


def test_directory_in_place_of_a_file_is_not_readable(resources):
    (resources.root / "logic" / "0_1_0n_0p.dat").mkdir()
    with pytest.raises(RuntimeError, match="Could not find logic resource .*0_1_0n_0p.dat"):
        _kvl.ParameterGraph(_kvl.Network("Y :\n"))


def test_path_is_used_as_stored_and_read_at_construction(resources):
    resources("0_1_0n_0p.dat", "0\n1\n")
    net = _kvl.Network("Y :\n")
    shared = _kvl.configuration()
    shared.set_path(str(resources.root) + "/")
    assert _kvl.ParameterGraph(net).size() == 2
    shared.set_path(str(resources.root) + "/nowhere")
    with pytest.raises(RuntimeError) as err:
        _kvl.ParameterGraph(net)
    assert str(err.value).endswith("/nowhere/logic/0_1_0n_0p.dat.\n")
    # A separately constructed configuration moves nothing.
    other = _kvl.Configuration()
    other.set_path(str(resources.root))
    with pytest.raises(RuntimeError):
        _kvl.ParameterGraph(net)


@pytest.mark.parametrize(
    "text, codes",
    [
        ("0\n1\n", ["0", "1"]),
        ("0\n1", ["0", "1"]),
        ("0\r\n1\r\n", ["0\r", "1\r"]),
        ("0\n\n1\n", ["0", "", "1"]),
        (" 1\n1 \n", [" 1", "1 "]),
        ("\n", [""]),
        ("", []),
    ],
)
def test_resource_lines_are_taken_verbatim(resources, text, codes):
    resources("0_1_0n_0p.dat", text)
    bad = [k for k, code in enumerate(codes) if code.strip("0123456789ABCDEF")]
    if bad:
        # A code that is not hexadecimal fails the graph that reads the file,
        # naming the file and the line, not some parameter later.
        with pytest.raises(
            ValueError,
            match=r"0_1_0n_0p\.dat line %d holds .*not a "
            r"hexadecimal logic code" % (bad[0] + 1),
        ):
            _kvl.ParameterGraph(_kvl.Network("Y :\n"))
        return
    g = _kvl.ParameterGraph(_kvl.Network("Y :\n"))
    assert g.factorgraph(0) == codes
    assert g.logicsize(0) == len(codes) == g.size()
    for k, code in enumerate(codes):
        assert g.parameter(k).logic()[0].hex() == code


# ----------------------------------------------------------- parameter graph


def test_empty_graphs():
    g = _kvl.ParameterGraph()
    assert (g.size(), g.dimension(), g.fixedordersize(), g.reorderings()) == (0, 0, 0, 0)
    assert g.network().size() == 0
    assert g.index(_kvl.Parameter()) == NOT_FOUND
    with pytest.raises(RuntimeError, match="^ParameterGraph::parameter Index out of bounds$"):
        g.parameter(0)
    # A network without nodes has exactly one, empty, parameter.
    g = _kvl.ParameterGraph(_kvl.Network())
    assert (g.size(), g.dimension(), g.fixedordersize(), g.reorderings()) == (1, 0, 1, 1)
    assert g.parameter(0).stringify() == "[]"
    assert g.index(g.parameter(0)) == 0
    assert g.index(_kvl.Parameter(_kvl.Network("X : X\n"))) == 0
    assert g.adjacencies(0) == []
    assert str(g) == "(ParameterGraph: 1 parameters, 0 nodes)"


def _two_node_graph(resources, sizes=(4, 3)):
    # Node A has no input, node B one activating input.
    resources("0_1_0n_0p.dat", _lines(["A%d" % k for k in range(sizes[0])]))
    resources("1_1_0n_1p.dat", _lines(["B%d" % k for k in range(sizes[1])]))
    return _kvl.ParameterGraph(_kvl.Network("A :\nB : A\n"))


@pytest.mark.parametrize("index, digits", [(0, (0, 0)), (5, (1, 1)), (11, (3, 2))])
def test_mixed_radix_numbering(resources, index, digits):
    g = _two_node_graph(resources)
    p = g.parameter(index)
    assert [lp.hex() for lp in p.logic()] == ["A%d" % digits[0], "B%d" % digits[1]]
    assert [(lp.numInputs(), lp.numOutputs()) for lp in p.logic()] == [(0, 1), (1, 1)]
    assert [o.permutation() for o in p.order()] == [[0], [0]]
    assert p.network().specification() == g.network().specification()
    assert g.index(p) == index


def test_parameter_out_of_bounds(resources):
    g = _two_node_graph(resources)
    for k in (12, 2**64 - 1):
        with pytest.raises(RuntimeError, match="^ParameterGraph::parameter Index out of bounds$"):
            g.parameter(k)


def test_counts_and_orders(resources):
    g = _two_node_graph(resources)
    assert g.size() == g.fixedordersize() == 12
    assert g.reorderings() == 1
    assert [g.ordersize(i) for i in range(2)] == [1, 1]


@pytest.mark.parametrize("call", ["logicsize", "ordersize", "factorgraph"])
def test_node_number_beyond_dimension(resources, call):
    g = _two_node_graph(resources)
    with pytest.raises(IndexError):
        getattr(g, call)(2)
    with pytest.raises(IndexError):
        getattr(_kvl.ParameterGraph(), call)(0)


def _parameter(network, codes, orders=None):
    n = [len(network.inputs(i)) for i in range(network.size())]
    logic = [_kvl.LogicParameter(k, 1, c) for k, c in zip(n, codes)]
    order = [_kvl.OrderParameter(1, o) for o in (orders or [0] * len(codes))]
    return _kvl.Parameter(logic, order, network)


def test_index_of_unlisted_parameters(resources):
    resources("2_1_0n_2p.dat", _lines(["0", "8", "A", "C", "E", "F"]))
    resources("0_1_0n_0p.dat", _lines(["0", "1"]))
    net = _kvl.Network("X : Y Z\nY :\nZ :\n")
    g = _kvl.ParameterGraph(net)
    assert g.index(_parameter(net, ["E", "1", "0"])) == 4 + 6
    assert g.index(_parameter(net, ["B", "1", "0"])) == NOT_FOUND  # not in the file
    assert g.index(_parameter(net, ["e", "1", "0"])) == NOT_FOUND  # compared as text
    assert g.index(_parameter(net, ["0E", "1", "0"])) == NOT_FOUND
    assert g.index(_parameter(net, ["E", "1", "0"], [0, 1, 0])) == NOT_FOUND
    # Order indices that would wrap around 64 bits still lie beyond the graph.
    assert g.index(_parameter(net, ["E", "1", "0"], [2**63, 2**63, 0])) == NOT_FOUND
    assert g.index(_parameter(net, ["E", "1", "0"], [2**64 - 1, 1, 0])) == NOT_FOUND


def test_index_of_a_parameter_with_fewer_nodes(resources):
    g = _two_node_graph(resources)
    small = _kvl.Network("A :\n")
    with pytest.raises(ValueError):
        g.index(_parameter(small, ["A0"]))
    with pytest.raises(ValueError):
        g.index(_kvl.Parameter())
    with pytest.raises(ValueError):
        g.index(_kvl.Parameter(g.network()))
    # Full lists over a smaller network are refused as well.
    p = g.parameter(3)
    with pytest.raises(ValueError):
        g.index(_kvl.Parameter(p.logic(), p.order(), small))


def test_repeated_code_maps_to_its_last_position(resources):
    resources("0_1_0n_0p.dat", _lines(["1", "0", "1"]))
    g = _kvl.ParameterGraph(_kvl.Network("Y :\n"))
    assert [g.index(g.parameter(k)) for k in range(3)] == [2, 1, 2]


def test_parameter_count_beyond_64_bits(resources):
    resources("0_1_0n_0p.dat", _lines("%X" % k for k in range(1 << 16)))
    resources("0_1_0n_0p_E.dat", "")
    three = "A :\nB :\nC :\n"
    g = _kvl.ParameterGraph(_kvl.Network(three))
    assert g.size() == 2**48
    assert g.index(g.parameter(2**48 - 1)) == 2**48 - 1
    with pytest.raises(OverflowError):
        _kvl.ParameterGraph(_kvl.Network(three + "D :\n"))
    # A node with no codes leaves nothing to count, however large the rest.
    g = _kvl.ParameterGraph(_kvl.Network(three + "D :\nE : : E\n"))
    assert g.size() == 0
    assert g.index(_parameter(g.network(), ["0"] * 5)) == NOT_FOUND


# Networks with mixed signs; in X : (Y)(~Z) the repressor of X stands behind
# its activator.
NETWORKS = [
    "X : X\n",
    "A : ~C\nB : ~A\nC : ~B\n",
    "X : (Y)(~Z)\nY : X\nZ : ~X + Y : E\n",
    "A : A + B\nB : ~A\nC : (A)(~B)(C)\n",
]


@pytest.fixture(scope="module")
def default_files(tmp_path_factory):
    """A directory holding the default logic resources."""
    root = tmp_path_factory.mktemp("defaults")
    logic_resources.write_default_resources(str(root))
    return root


@pytest.fixture
def defaults(default_files):
    """Points the shared configuration at the default logic resources for one
    test.  Returns a builder: spec -> ParameterGraph."""

    def build(spec):
        return _kvl.ParameterGraph(_kvl.Network(spec))

    build.root = default_files
    with kavel.logic_path(default_files):
        yield build


@pytest.mark.parametrize("spec", NETWORKS)
def test_index_inverts_parameter(defaults, spec):
    g = defaults(spec)
    assert g.size() > 1
    assert all(g.index(g.parameter(k)) == k for k in range(g.size()))


def test_default_graph_sizes(defaults):
    # X: two inputs, Z repressing at position 1; Y: one activating input;
    # Z: essential with X repressing and Y activating.
    g = defaults(NETWORKS[2])
    assert [g.logicsize(i) for i in range(3)] == [6, 3, 2]
    assert g.factorgraph(0) == ["0", "2", "3", "A", "B", "F"]


# -------------------------------------------- codes in the node's input order


# Two reported networks: X reads Y (activating) before Z (repressing); A and
# B share one file but have their repressor at different positions.
@pytest.mark.parametrize(
    "spec, size, codes",
    [
        ("X : (Y)(~Z)\nY : X\nZ : X", 54, {"X": ["0", "2", "3", "A", "B", "F"]}),
        (
            "A : (B)(~C)\nB : (~A)(C)\nC : A",
            108,
            {"A": ["0", "2", "3", "A", "B", "F"], "B": ["0", "4", "5", "C", "D", "F"]},
        ),
    ],
)
def test_repressor_behind_an_activator(defaults, spec, size, codes):
    g = defaults(spec)
    net = g.network()
    assert g.size() == size
    for name, expected in codes.items():
        assert g.factorgraph(net.index(name)) == expected
    assert all(g.index(g.parameter(k)) == k for k in range(g.size()))


@pytest.mark.parametrize(
    "spec",
    [
        "A : ~C\nB : ~A\nC : ~B\n",
        "X : ~Y + Z\nY : X\nZ : Y\n",
        "A : (~B)(C)\nB : ~A + ~C : E\nC : A B\n",
        "A : (~B)(~C)(D)(E)(F)\nB : A\nC : A\nD : A\nE : A\nF : A\n",
    ],
)
def test_codes_of_nodes_with_repressors_first_are_the_file_lines(defaults, spec):
    g = defaults(spec)
    net = g.network()
    for i in range(net.size()):
        inputs = net.inputs(i)
        r = sum(not net.interaction(s, i) for s in inputs)
        name = logic_resources.file_name(r, len(inputs) - r, net.essential(i))
        lines = (defaults.root / "logic" / name).read_text().split("\n")[:-1]
        assert g.factorgraph(i) == lines


def test_codes_are_mapped_once_per_node(resources):
    # X reads Y (activating) at position 0 and Z (repressing) at position 1:
    # file-order combination bit 0 (Z) becomes bit 1 and bit 1 (Y) bit 0.
    resources("2_1_1n_1p.dat", _lines(["4", "c", "14", "4", "", "5"]))
    resources("1_1_0n_1p.dat", _lines(["1", "2"]))
    g = _kvl.ParameterGraph(_kvl.Network("X : (Y)(~Z)\nY : X\nZ : X\n"))
    # Lower-case digits come out upper-case, bits beyond the table keep their place.
    assert g.factorgraph(0) == ["2", "A", "12", "2", "", "3"]
    assert g.factorgraph(1) == g.factorgraph(2) == ["1", "2"]
    # "2" is listed twice: it stands at its last position.
    assert g.index(g.parameter(0)) == 3
    assert g.parameter(5).logic()[0].hex() == "3"
    # A code that is not hexadecimal fails the graph when the file is read.
    resources("2_1_1n_1p.dat", _lines(["4", "x4"]))
    with pytest.raises(ValueError, match="2_1_1n_1p.dat line 2 holds x4"):
        _kvl.ParameterGraph(_kvl.Network("X : (Y)(~Z)\nY : X\nZ : X\n"))


def _function_tables(n, signs, essential):
    """Brute force: every Boolean function of n inputs that is non-decreasing
    in the activating inputs (signs[t] True) and non-increasing in the
    repressing ones, and, when essential, depends on every input."""
    repressing = {t for t in range(n) if not signs[t]}
    return [
        f
        for f in range(1 << (1 << n))
        if _monotone_in(f, n, repressing) and (not essential or _essential(f, n))
    ]


def _random_spec(rng, D, max_inputs):
    """A network text with its signs: node name -> {source name: activating}."""
    names = ["g%d" % i for i in range(D)]
    lines, signs = [], {}
    for t in names:
        sources = rng.sample(names, rng.randint(0, min(D, max_inputs)))
        signs[t] = {s: rng.random() < 0.5 for s in sources}
        text = ""
        for k, s in enumerate(sources):
            if k:
                text += rng.choice([")(", " + ", " "])
            text += ("~" if not signs[t][s] else "") + s
        essential = rng.random() < 0.3
        signs[t]["essential"] = essential
        lines.append("%s : (%s)%s" % (t, text, " : E" if essential else ""))
    return "\n".join(lines) + "\n", signs


@pytest.mark.parametrize("seed", range(6))
def test_random_networks_get_exactly_their_monotone_codes(defaults, seed):
    rng = random.Random(seed)
    for _ in range(8):
        spec, signs = _random_spec(rng, rng.randint(2, 5), 3)
        g = defaults(spec)
        net = g.network()
        expected_size = 1
        for i in range(net.size()):
            name = net.name(i)
            inputs = [net.name(s) for s in net.inputs(i)]
            tables = [int(code, 16) for code in g.factorgraph(i)]
            expected = _function_tables(
                len(inputs), [signs[name][s] for s in inputs], signs[name]["essential"]
            )
            assert sorted(tables) == expected, (spec, name)
            assert g.logicsize(i) == len(expected)
            expected_size *= len(expected)
        assert g.size() == expected_size
        for k in rng.sample(range(g.size()), min(g.size(), 50)):
            assert g.index(g.parameter(k)) == k


def test_five_inputs_with_repressors_between_activators(defaults):
    g = defaults("A : (B)(~C)(D)(~E)(F) : E\nB :\nC :\nD :\nE :\nF :\n")
    codes = g.factorgraph(0)
    assert len(codes) == len(set(codes)) == len(logic_resources.codes(5, (0, 1), True))
    assert all(len(c) == 8 for c in codes)
    for code in codes:
        assert _monotone_in(_table(code), 5, {1, 3}) and _essential(_table(code), 5), code


def test_pickled_graph_maps_its_codes_again(defaults):
    g = defaults("A : (B)(~C)\nB : (~A)(C)\nC : A + ~B\n")
    h = pickle.loads(pickle.dumps(g))
    assert [h.factorgraph(i) for i in range(3)] == [g.factorgraph(i) for i in range(3)]
    assert [h.parameter(k).stringify() for k in range(h.size())] == [
        g.parameter(k).stringify() for k in range(g.size())
    ]


def test_pickling_reads_resources_again(resources, tmp_path_factory):
    resources("0_1_0n_0p.dat", _lines(["0", "1"]))
    net = _kvl.Network("A :\nB :\n")
    g = _kvl.ParameterGraph(net)
    state = g.__getstate__()
    assert isinstance(state, tuple) and len(state) == 1
    assert state[0].specification() == net.specification()
    data = pickle.dumps(g)
    other = tmp_path_factory.mktemp("other")
    (other / "logic").mkdir()
    (other / "logic" / "0_1_0n_0p.dat").write_text("0\n1\n2\n")
    _kvl.configuration().set_path(str(other))
    h = pickle.loads(data)
    assert (g.size(), h.size()) == (4, 9)
    assert h.network().specification() == net.specification()


def test_unpickling_bad_states(resources):
    def fresh():
        return _kvl.ParameterGraph.__new__(_kvl.ParameterGraph)

    for state in [(), (_kvl.Network(), _kvl.Network())]:
        with pytest.raises(
            RuntimeError, match="^Unpickling ParameterGraph object: Invalid state!$"
        ):
            fresh().__setstate__(state)
    with pytest.raises(TypeError):
        fresh().__setstate__([_kvl.Network()])
    with pytest.raises(RuntimeError, match="Could not find logic resource"):
        fresh().__setstate__((_kvl.Network("Q :\n"),))
    g = fresh()
    g.__setstate__((_kvl.Network(),))
    assert g.size() == 1


# ---------------------------------------------------------------- adjacencies


def _expected_adjacencies(g, k):
    """Neighbours computed from the listed codes: one node's code replaced by
    a listed code of equal length at Hamming distance one."""
    D = g.dimension()
    sizes = [g.logicsize(i) for i in range(D)]
    digits, rest = [], k
    for s in sizes:
        digits.append(rest % s)
        rest //= s
    places = [1]
    for s in sizes[:-1]:
        places.append(places[-1] * s)
    result = []
    for v in range(D):
        codes = g.factorgraph(v)
        own = codes[digits[v]]
        for pos, code in enumerate(codes):
            if len(code) == len(own) and bin(int(code, 16) ^ int(own, 16)).count("1") == 1:
                result.append(k + (pos - digits[v]) * places[v])
    return sorted(result)


@pytest.mark.parametrize("spec", NETWORKS)
def test_adjacencies_match_hamming_neighbours(defaults, spec):
    g = defaults(spec)
    for k in range(g.size()):
        expected = _expected_adjacencies(g, k)
        assert g.adjacencies(k) == expected
        # One threshold per node: there are no order steps, so every type agrees.
        assert g.adjacencies(k, "pre") == g.adjacencies(index=k, type="codim1") == expected
        assert g.adjacencies(type="fixedorder", index=k) == expected


def test_adjacencies_keep_to_listed_codes(resources):
    resources("2_1_0n_2p.dat", _lines(["0", "8", "F"]))
    resources("0_1_0n_0p.dat", _lines(["0", "1"]))
    g = _kvl.ParameterGraph(_kvl.Network("X : Y Z\nY :\nZ :\n"))
    # Parameter 1 has X at code 8; its only listed neighbour for X is 0.
    # Y and Z flip between 0 and 1.
    assert g.adjacencies(1) == [0, 1 + 3, 1 + 6]
    assert g.adjacencies(2) == [2 + 3, 2 + 6]  # F has no listed neighbour


def test_adjacencies_errors(defaults):
    g = defaults(NETWORKS[1])
    with pytest.raises(RuntimeError, match="^Invalid adjacency type!$"):
        g.adjacencies(0, "PRE")
    with pytest.raises(RuntimeError, match="^Invalid adjacency type!$"):
        g.adjacencies(0, "pre ")
    with pytest.raises(RuntimeError, match="^ParameterGraph::parameter Index out of bounds$"):
        g.adjacencies(g.size())
    with pytest.raises(TypeError):
        g.adjacencies(0, "pre", "codim1")


def test_resource_file_that_never_ends_is_refused_early(resources):
    # A code of a one-input node has one hexadecimal digit: a line of a
    # million bytes cannot be one, and the read stops at the first chunk.
    os.symlink("/dev/zero", str(resources.root / "logic" / "1_1_0n_1p.dat"))
    with pytest.raises(ValueError, match="^Logic resource .*1_1_0n_1p.dat has a line longer than"):
        _kvl.ParameterGraph(_kvl.Network("X : X"))
    resources("1_1_0n_1p.dat.tmp", "2\n" + "0" * 2000 + "\n")
    os.replace(
        str(resources.root / "logic" / "1_1_0n_1p.dat.tmp"),
        str(resources.root / "logic" / "1_1_0n_1p.dat"),
    )
    with pytest.raises(ValueError, match="has a line longer than"):
        _kvl.ParameterGraph(_kvl.Network("X : X"))


@pytest.mark.parametrize(
    "path, message",
    [
        ("/usr/local/share\x00/elsewhere", "NUL"),
        (b"/tmp/\xff", "not UTF-8 text"),
    ],
)
def test_resource_path_must_be_a_usable_name(path, message):
    shared = _kvl.configuration()
    saved = shared.get_path()
    with pytest.raises(ValueError, match=message):
        shared.set_path(path)
    assert shared.get_path() == saved
