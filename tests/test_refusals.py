"""Inputs that once ended in a traceback, a wrapped number or a silently
wrong answer: each is refused in one line, with nothing written, or answered
right."""

import json
import os
import re
import shutil
import subprocess
import sys

import pytest

import kavel
from kavel import _batch, compute, match, sample, sweep
from kavel.errors import KavelError
from kavel.network import parameter_graph, read_network

LOGIC = kavel.resources.current_logic_path()


def kavel_run(*args, cwd=None):
    return subprocess.run(
        [sys.executable, "-m", "kavel", *map(str, args)],
        capture_output=True,
        timeout=300,
        cwd=cwd,
    )


def test_the_memory_need_saturates_and_the_tool_names_the_true_figure():
    most = 2**64 - 1
    for nodes in list(range(50, 70)) + [1000, 10**5]:
        true = 2**nodes * _batch.memory_per_domain(nodes)
        assert _batch.memory_need(nodes) == min(true, most), nodes
        assert compute.memory_need(nodes) == true
    assert _batch.memory_need(2**63) == most
    for nodes, figure in [
        (58, "172.9 EB"),
        (59, "350.5 EB"),
        (64, "1.2e22 bytes"),
        (10000, "1.6e3015 bytes"),
    ]:
        with pytest.raises(KavelError, match=re.escape("needs about %s per worker" % figure)):
            sweep.check_memory(nodes, 1, True)


def one_line(error):
    text = str(error)
    assert text and "\n" not in text, text
    return text


@pytest.mark.parametrize(
    "call, raised, said",
    [
        (lambda: _batch.memory_need(-1), ValueError, "nodes is a whole number from 0"),
        (lambda: _batch.memory_need(2**64), ValueError, "not 18446744073709551616"),
        (lambda: _batch.memory_need(2**100000), ValueError, "not one that large"),
        (lambda: _batch.memory_need(2.0), TypeError, "nodes is a whole number, not float"),
        (lambda: _batch.Sweeper("X : X", LOGIC).run(-1, 2), ValueError, "start is"),
        (lambda: _batch.Sweeper("X : X", LOGIC).run_chunk(0, 2**64), ValueError, "stop is"),
        (lambda: _batch.Sweeper("X : X", LOGIC).full_index(-3), ValueError, "parameter number"),
        (lambda: _batch.Sweeper("X : X", LOGIC, "domain", [[-1]]), ValueError, "a logic code"),
        (lambda: _batch.Sweeper("X : X", LOGIC, "domain", 3), TypeError, "codes is None"),
        (lambda: _batch.Sweeper("X : X", "/no such\nfolder"), RuntimeError, "no such\\\\nfolder"),
        (
            lambda: _batch.ColumnReader(lambda n, e, c: None).read(
                '{"poset":[[]],"annotations":[["FP { 0 }"]]}'
            ),
            TypeError,
            "canonical_order gives .* not NoneType",
        ),
        (lambda: list(sample.samples("X : X", 1, minimum=None)), KavelError, "the margin is"),
        (lambda: list(sample.samples("X : X", 1, draws=2.0)), KavelError, "number of draws"),
        (lambda: list(sample.samples("X : X", 1, draws=0)), KavelError, "number of draws"),
    ],
)
def test_wrong_python_arguments_are_refused_in_one_line(call, raised, said):
    with pytest.raises(raised, match=said) as caught:
        call()
    one_line(caught.value)


TOGGLE = "X : ~Y\nY : ~X"
EVERY = bytes(8)  # parameter 0, the toggle's only one


def matcher():
    return _batch.Matcher(TOGGLE, LOGIC, match.parse_pattern("X max", read_network(TOGGLE)[0]))


def reacher():
    return _batch.Reacher(TOGGLE, LOGIC)


# Arguments of the compiled matcher, reacher and attractor engine: (call,
# error, what the one line says).
TARGET = (0, 0, 0, 0)
INPUTS, TABLES = [[1], [0]], [b"\x01", b"\x01"]
BINDINGS = [
    (lambda: matcher().run(EVERY[:5]), ValueError, "indices are little-endian uint64 bytes"),
    (lambda: matcher().run([0, 1]), TypeError, "indices is bytes, not list"),
    (lambda: matcher().attractor_edges(-1, 0), ValueError, "index is a whole number from 0"),
    (lambda: matcher().attractor_edges(2**64, 0), ValueError, "not 18446744073709551616"),
    (
        lambda: matcher().attractor_edges(0, 1.0),
        TypeError,
        "attractor is a whole number, not float",
    ),
    (
        lambda: matcher().attractor_edges(None, 0),
        TypeError,
        "index is a whole number, not NoneType",
    ),
    (lambda: matcher().attractor_edges(99, 0), IndexError, "parameter 99 is past"),
    (lambda: _batch.Matcher(None, LOGIC, "{}"), TypeError, "network_spec is a str, not NoneType"),
    (lambda: _batch.Reacher(TOGGLE, LOGIC, "domain", [(0, -1)]), ValueError, "a held value is"),
    (lambda: _batch.Reacher(TOGGLE, LOGIC, "domain", [(2**32, 0)]), ValueError, "a held node is"),
    (lambda: _batch.Reacher(TOGGLE, LOGIC, "domain", [(0,)]), ValueError, "a held node is"),
    (lambda: _batch.Reacher(TOGGLE, LOGIC, 3), TypeError, "semantics is a str, not int"),
    (lambda: reacher().reach(EVERY, -1, 0, TARGET), ValueError, "one is a whole number from 0"),
    (lambda: reacher().reach(EVERY, 0, 2.5, TARGET), TypeError, "zero is a whole number, not"),
    (lambda: reacher().reach(EVERY, 0, 0, (9, 0, 0, 0)), ValueError, "a target's kind is .* 0 to"),
    (lambda: reacher().reach(EVERY, 0, 0, (0, None, 0, 0)), TypeError, "a target's one is"),
    (lambda: reacher().reach(EVERY, 0, 0, (0, 0)), ValueError, "a target is \\(kind, one"),
    (lambda: reacher().reach(EVERY, 0, 0, 5), TypeError, "a target is a sequence, not int"),
    (lambda: reacher().basins(EVERY + b"\x00"), ValueError, "indices are little-endian"),
    (lambda: reacher().control(EVERY, TARGET, -1), ValueError, "size is a whole number from 0"),
    (lambda: reacher().control(EVERY, TARGET, 2**40), ValueError, "size is .* to 4294967295"),
    (lambda: reacher().perturbations(None), TypeError, "size is a whole number, not NoneType"),
    (lambda: _batch.attractors(INPUTS, TABLES, False, -1), ValueError, "memory_limit is a whole"),
    (lambda: _batch.attractors(INPUTS, TABLES, False, 2**64), ValueError, "memory_limit is"),
    (lambda: _batch.attractors(INPUTS, TABLES, False, 1.5), TypeError, "memory_limit is a whole"),
    (lambda: _batch.attractors(INPUTS, TABLES, 1, 1 << 20), TypeError, "boolean is True or False"),
    (lambda: _batch.attractors(INPUTS, TABLES, False, 1 << 20, None), TypeError, "max_listed is"),
    (lambda: _batch.attractors([[-1], [0]], TABLES, False, 1 << 20), ValueError, "each of a node"),
    (lambda: _batch.attractors([[1], 0], TABLES, False, 1 << 20), TypeError, "a node's inputs is"),
    (lambda: _batch.attractors(INPUTS, [b"\x01", 1], False, 1 << 20), TypeError, "a truth table"),
    (lambda: _batch.attractor_memory([[2**33]]), ValueError, "each of a node's inputs is"),
    (lambda: _batch.attractor_memory(None), TypeError, "inputs is a sequence, not NoneType"),
]


@pytest.mark.parametrize("call, raised, said", BINDINGS)
def test_wrong_arguments_of_the_compiled_engines_are_refused_in_one_line(call, raised, said):
    with pytest.raises(raised, match=said) as caught:
        call()
    one_line(caught.value)


def test_the_compiled_engines_take_their_arguments_as_before():
    cyclic, matches = matcher().run(EVERY)
    assert len(cyclic) == len(matches) == 1
    assert len(reacher().reach(EVERY, 0, 0, [0, 0, 0, 0])) == 1
    assert reacher().control(EVERY, TARGET)[1] == 0
    found = _batch.attractors(INPUTS, TABLES, True, 1 << 20)
    assert found["fixed_point_count"] + found["cyclic_count"] >= 1


def chain(n):
    return "".join("N%d : N%d\n" % (i, (i + 1) % n) for i in range(n))


def inputless(n):
    # A comment line with a ':' marks the text as a network text, not a file name.
    return ". nodes without inputs:\n" + "".join("N%d\n" % i for i in range(n))


@pytest.mark.parametrize(
    "network, in_file, said",
    [
        (chain(10000), True, "about 10^4771 parameters, beyond 64-bit indices"),
        (inputless(59), False, "59 nodes needs about 350.5 EB per worker"),
        (inputless(58), False, "58 nodes needs about 172.9 EB per worker"),
        (inputless(62), False, "62 nodes needs about 2.9e21 bytes per worker"),
        (b"X : X\nY : \xff\n", False, "not a node of the network"),
    ],
)
def test_networks_beyond_reach_are_refused_in_one_line(tmp_path, network, in_file, said):
    if isinstance(network, str):
        network = network.encode()
    argument = os.fsdecode(network)
    if in_file:
        argument = tmp_path / "network.txt"
        argument.write_bytes(network)
    run = kavel_run("sweep", argument, "-o", tmp_path / "n.db", "--quiet")
    err = run.stderr.decode("utf-8", "replace")
    assert run.returncode == 1 and err.count("\n") == 1 and said in err, err
    assert err.startswith("kavel: error: ") and "Traceback" not in err
    assert not (tmp_path / "n.db").exists()


def test_a_k_beyond_sqlite_s_integers_has_no_parameters(tmp_path):
    db = tmp_path / "k.db"
    assert kavel_run("sweep", "X : (~X)(Y)\nY : X", "-o", db, "--quiet").returncode == 0
    for k in (2**63, 2**64, 10**30):
        run = kavel_run("query", db, "--json", "multistable", "-k", k)
        assert run.returncode == 0, run.stderr
        assert json.loads(run.stdout)["count"] == 0


def copied_resources(tmp_path):
    root = tmp_path / "resources"
    shutil.copytree(LOGIC, root)
    return root


@pytest.mark.parametrize(
    "line, said",
    [
        ("10000000000000000", "holds '10000000000000000', which is no logic code of a node of 1"),
        ("4", "holds '4', which is no logic code"),
    ],
)
def test_a_logic_code_that_does_not_fit_its_node_is_refused(tmp_path, line, said):
    root = copied_resources(tmp_path)
    path = root / "logic" / "1_1_0n_1p.dat"
    codes = path.read_text().split()
    path.write_text("\n".join(codes[:-1] + [line]) + "\n")
    network, _ = read_network("X : X")
    with pytest.raises(KavelError, match=said) as caught:
        parameter_graph(network, str(root))
    assert "1_1_0n_1p.dat (line %d)" % len(codes) in one_line(caught.value)


def test_a_negative_sampled_value_is_refused(monkeypatch):
    class Sampler:
        """A sampler whose database gives a negative lower value."""

        def __init__(self, network):
            pass

        def sample(self, parameter):
            return json.dumps({"Parameter": {"L[X->X]": -0.5, "T[X->X]": 1.0, "U[X->X]": 2.0}})

    monkeypatch.setattr(sample._kvl, "ParameterSampler", Sampler)
    with pytest.raises(
        KavelError, match=re.escape("gives L[X->X] = -0.5 for parameter 0")
    ) as caught:
        list(sample.samples("X : X", 0, draws=5))
    one_line(caught.value)
