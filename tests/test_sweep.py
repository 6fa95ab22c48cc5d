import collections
import os
import subprocess
import sys

import pytest

import _kvl

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "python"))

from kavel import sweep  # noqa: E402

DEFAULT = "/usr/local/share/KAVEL/logic"


@pytest.fixture(autouse=True)
def restore_path():
    saved = _kvl.configuration().get_path()
    yield
    _kvl.configuration().set_path(saved)


@pytest.mark.skipif(not os.path.isdir(DEFAULT + "/logic"), reason="default resources not installed")
def test_default_resources_work_without_configuration():
    _kvl.configuration().set_path(DEFAULT)
    graph = _kvl.ParameterGraph(_kvl.Network("X : ~Y\nY : ~X"))
    # One repressing input each: off, repressed, on.
    assert graph.size() == 9
    assert graph.factorgraph(0) == ["0", "1", "3"]


@pytest.mark.parametrize("spec, fits", [
    ("X : ~Y\nY : ~X", True),
    ("X : ~Y + Z\nY : X\nZ : Y", True),       # one sum: repressors come first
    ("X : (Y)(~Z)\nY : X\nZ : Y", False),     # the repressor sits at position 1
])
def test_default_layout_detection(spec, fits):
    assert sweep.default_resources_fit(_kvl.Network(spec)) == fits


def test_resource_choice_writes_and_restores():
    network = _kvl.Network("X : (Y)(~Z)\nY : X\nZ : Y")
    _kvl.configuration().set_path("/nonexistent")
    with sweep.ResourceChoice(network) as choice:
        assert _kvl.configuration().get_path() == choice.directory != "/nonexistent"
        graph = _kvl.ParameterGraph(network)
    assert _kvl.configuration().get_path() == "/nonexistent"
    # X: activated by Y, repressed by Z at position 1: non-decreasing in bit 0,
    # non-increasing in bit 1.
    codes = graph.factorgraph(0)
    assert len(codes) == 6
    for code in codes:
        f = int(code, 16)
        table = [(f >> c) & 1 for c in range(4)]
        assert table[0] <= table[1] and table[2] <= table[3]
        assert table[0] >= table[2] and table[1] >= table[3]


def test_sweep_counts_every_parameter_against_direct_computation():
    network = _kvl.Network("X : ~Y\nY : ~X")
    total, counts, examples = sweep.sweep(network, progress=False)
    with sweep.ResourceChoice(network):
        graph = _kvl.ParameterGraph(network)
    direct = collections.Counter(
        _kvl.MorseGraph(_kvl.DomainGraph(graph.parameter(i))).SHA256() for i in range(graph.size()))
    assert total == 9 and counts == direct
    for digest, (index, morse_graph) in examples.items():
        assert morse_graph.SHA256() == digest


def test_toggle_switch_summary_shows_bistability():
    text = sweep.summary(_kvl.Network("X : ~Y\nY : ~X"), progress=False)
    assert "Parameters: 9" in text
    # The parameter where both genes are repressed by the other shows the two
    # fixed points of a switch.
    assert "FP { 0, 1 }" in text and "FP { 1, 0 }" in text


def test_main_job_on_the_bundled_example():
    out = subprocess.run([sys.executable, os.path.join(ROOT, "examples", "main.py")],
                         capture_output=True, text=True, timeout=300,
                         env=dict(os.environ, PYTHONPATH=os.pathsep.join(sys.path)))
    assert out.returncode == 0, out.stderr
    assert "Parameters: 324" in out.stdout
    assert "Distinct Morse graphs:" in out.stdout
