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


# ---------------------------------------------------------------- batch sweep
from kavel import _batch  # noqa: E402
import array  # noqa: E402
import json  # noqa: E402
import threading  # noqa: E402

import main_road_fixture as fixture  # noqa: E402

needs_default = pytest.mark.skipif(not os.path.isdir(DEFAULT + "/logic"),
                                   reason="default resources not installed")


def batch_digests(sweeper, indices):
    """(index, SHA256) pairs for the given ascending indices, in runs of
    consecutive indices, with the digest of every id the sweeper hands out."""
    digest_of = {}
    pairs = []
    runs = []
    for i in indices:
        if runs and runs[-1][1] == i:
            runs[-1][1] = i + 1
        else:
            runs.append([i, i + 1])
    for start, stop in runs:
        ids, new = sweeper.run(start, stop)
        for id_, text, digest in new:
            assert id_ == len(digest_of)  # ids in order of first meeting
            digest_of[id_] = digest
        pairs += [(start + k, digest_of[id_]) for k, id_ in enumerate(array.array("I", ids))]
    return pairs


@needs_default
@pytest.mark.parametrize("name", list(fixture.NETWORKS))
def test_batch_reproduces_the_recorded_digests(name):
    with open(fixture.FIXTURE) as f:
        expected = json.load(f)[name]
    sweeper = _batch.Sweeper(fixture.NETWORKS[name][0], DEFAULT)
    assert sweeper.size() == expected["size"]
    pairs = batch_digests(sweeper, fixture.indices(name, sweeper.size()))
    assert fixture.digest_of_digests(pairs) == expected["digest"]
    assert len({d for _, d in pairs}) == expected["distinct"]


@needs_default
def test_batch_agrees_with_the_library():
    spec = fixture.NETWORKS["four"][0]
    _kvl.configuration().set_path("/nonexistent")  # the sweeper reads its own path
    sweeper = _batch.Sweeper(spec, DEFAULT)
    _kvl.configuration().set_path(DEFAULT)
    graph = _kvl.ParameterGraph(_kvl.Network(spec))
    ids_a, new_a = sweeper.run(100, 300)
    ids_b, new_b = sweeper.run(200, 400)   # overlaps: known ids come back, new ones continue
    assert len(ids_a) == 4 * 200 and array.array("I", ids_a)[100:] == array.array("I", ids_b)[:100]
    assert [n[0] for n in new_a + new_b] == list(range(len(new_a) + len(new_b)))
    texts = {id_: (text, digest) for id_, text, digest in new_a + new_b}
    for start, ids in ((100, ids_a), (200, ids_b)):
        for k, id_ in enumerate(array.array("I", ids)):
            morse = _kvl.MorseGraph(_kvl.DomainGraph(graph.parameter(start + k)))
            assert texts[id_] == (morse.stringify(), morse.SHA256())
    assert sweeper.run(5, 5) == (b"", [])


@needs_default
def test_batch_range_checks_and_threads():
    sweeper = _batch.Sweeper("X : ~Y\nY : ~X", DEFAULT)
    assert sweeper.size() == 9
    with pytest.raises(ValueError):
        sweeper.run(3, 2)
    with pytest.raises(IndexError):
        sweeper.run(0, 10)
    with pytest.raises((ValueError, RuntimeError)):
        _batch.Sweeper("X : ~Y\nY : ~X", "/nonexistent")
    # Calls from several threads at once run one at a time on one sweeper.
    results = []
    threads = [threading.Thread(target=lambda: results.append(sweeper.run(0, 9))) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    ids = {bytes(r[0]) for r in results}
    assert len(ids) == 1 and sum(len(r[1]) for r in results) == len(set(array.array("I", ids.pop())))
