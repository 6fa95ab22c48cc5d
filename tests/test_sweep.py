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


@pytest.mark.skipif(not os.path.isdir(DEFAULT + "/logic"), reason="default resources not installed")
def test_sweep_reads_the_default_resources_for_every_network():
    # A and B share one node shape with their repressors at different positions.
    _kvl.configuration().set_path(DEFAULT)
    total, counts, examples = sweep.sweep(_kvl.Network("A : (B)(~C)\nB : (~A)(C)\nC : A"),
                                          progress=False)
    assert total == 108 and sum(counts.values()) == 108
    assert _kvl.configuration().get_path() == DEFAULT


def test_sweep_counts_every_parameter_against_direct_computation():
    network = _kvl.Network("X : ~Y\nY : ~X")
    total, counts, examples = sweep.sweep(network, progress=False)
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
