import itertools
import os
import pickle
import sys

import pytest

import _kvl

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))),
                                "python"))
from kavel import logic_resources  # noqa: E402

DEFAULT_PATH = "/usr/local/share/KAVEL/logic"
NOT_FOUND = 2**64 - 1


@pytest.fixture
def resources(tmp_path):
    """Points the shared configuration at a fresh directory and restores the
    previous path afterwards.  Returns a writer: write(name, text)."""
    shared = _kvl.configuration()
    saved = shared.get_path()
    shared.set_path(str(tmp_path))
    (tmp_path / "logic").mkdir()

    def write(name, text):
        (tmp_path / "logic" / name).write_bytes(text.encode())
    write.root = tmp_path
    yield write
    shared.set_path(saved)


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
    return all(any((table >> c & 1) != (table >> (c ^ 1 << t) & 1) for c in range(1 << n))
               for t in range(n))


@pytest.mark.parametrize("n", [0, 1, 2, 3])
def test_codes_are_exactly_the_monotone_functions(n):
    # Brute force over every Boolean function of n inputs.
    for repressing in itertools.chain.from_iterable(
            itertools.combinations(range(n), k) for k in range(n + 1)):
        for essential in (False, True):
            expected = [f for f in range(1 << (1 << n))
                        if _monotone_in(f, n, set(repressing))
                        and (not essential or _essential(f, n))]
            got = logic_resources.codes(n, repressing, essential)
            assert [_table(c) for c in got] == expected, (repressing, essential)


@pytest.mark.parametrize("n, repressing, essential, count", [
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
])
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
    python_dir = os.path.dirname(os.path.dirname(logic_resources.__file__))
    env = dict(os.environ, PYTHONPATH=python_dir)
    run = subprocess.run([sys.executable, "-m", "kavel.logic_resources", str(tmp_path)],
                         capture_output=True, text=True, env=env, timeout=120)
    assert run.returncode == 0, run.stderr
    assert len(os.listdir(tmp_path / "logic")) == 42
    assert (tmp_path / "logic" / "3_1_2n_1p_E.dat").read_text().split() == \
        logic_resources.codes(3, (0, 1), True)


@pytest.mark.parametrize("r, a, essential, name", [
    (0, 2, False, "2_1_0n_2p.dat"),
    (1, 1, True, "2_1_1n_1p_E.dat"),
    (0, 0, False, "0_1_0n_0p.dat"),
    (2, 1, True, "3_1_2n_1p_E.dat"),
])
def test_file_name_rule(r, a, essential, name):
    assert logic_resources.file_name(r, a, essential) == name


class _FakeNetwork:
    """Duck-typed network: per node a list of (source, activating) and a flag."""

    def __init__(self, nodes):
        self.nodes = nodes

    def size(self):
        return len(self.nodes)

    def inputs(self, i):
        return [s for s, _ in self.nodes[i][0]]

    def interaction(self, s, t):
        return dict(self.nodes[t][0])[s]

    def essential(self, i):
        return self.nodes[i][1]


def test_network_resources_follow_actual_input_positions():
    # Node 0 has its repressing input at position 1, which the default files
    # (repressing inputs first) do not cover.
    net = _FakeNetwork([([(1, True), (2, False)], False), ([], False), ([(0, True)], True)])
    files = logic_resources.network_resources(net)
    assert sorted(files) == ["0_1_0n_0p.dat", "1_1_0n_1p_E.dat", "2_1_1n_1p.dat"]
    assert files["2_1_1n_1p.dat"] == logic_resources.codes(2, (1,))
    assert files["2_1_1n_1p.dat"] != logic_resources.codes(2, (0,))
    assert all(_monotone_in(_table(c), 2, {1}) for c in files["2_1_1n_1p.dat"])


def test_network_resources_conflicting_shapes_raise():
    net = _FakeNetwork([([(1, True), (2, False)], False), ([(0, False), (2, True)], False),
                        ([], False)])
    with pytest.raises(ValueError, match="2_1_1n_1p.dat"):
        logic_resources.network_resources(net)
    # Same positions under one name are fine.
    same = _FakeNetwork([([(1, False), (2, True)], False), ([(0, False), (2, True)], False),
                         ([], False)])
    assert list(logic_resources.network_resources(same)) == ["2_1_1n_1p.dat", "0_1_0n_0p.dat"]
