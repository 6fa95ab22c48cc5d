"""The compiled batch sweep, kavel._batch: the digests recorded from the main
road, agreement with the library, range checks and threads."""

import array
import json
import os
import threading

import pytest

import _kvl
import kavel
from kavel import _batch

import main_road_fixture as fixture

DEFAULT = "/usr/local/share/KAVEL/logic"

needs_default = pytest.mark.skipif(
    not os.path.isdir(DEFAULT + "/logic"), reason="default resources not installed"
)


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
        for id_, text, digest, _ in new:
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
    with kavel.logic_path("/nonexistent"):  # the sweeper reads its own path
        sweeper = _batch.Sweeper(spec, DEFAULT)
    with kavel.logic_path(DEFAULT):
        graph = _kvl.ParameterGraph(_kvl.Network(spec))
    ids_a, new_a = sweeper.run(100, 300)
    ids_b, new_b = sweeper.run(200, 400)  # overlaps: known ids come back, new ones continue
    assert len(ids_a) == 4 * 200 and array.array("I", ids_a)[100:] == array.array("I", ids_b)[:100]
    assert [n[0] for n in new_a + new_b] == list(range(len(new_a) + len(new_b)))
    texts = {id_: (text, digest) for id_, text, digest, _ in new_a + new_b}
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
    assert len(ids) == 1 and sum(len(r[1]) for r in results) == len(
        set(array.array("I", ids.pop()))
    )
