"""Samples of a parameter space: uniformly drawn parameters stored as a
sample, resumed and grown with the same seed, and the estimated shares with
their 95 % confidence intervals in the query answers."""

import io
import json
import math
import random

import pytest

import _kvl
from kavel import cli, sweep
from kavel.errors import KavelError
from kavel.results import store
from kavel.stats import share_interval

CIRCUIT = "X : ~Z + X + Y\nY : ~X + Y + Z\nZ : ~Y + Z + X"


def run(spec, path, **options):
    options.setdefault("progress", "none")
    return sweep.sweep(spec, str(path), **options)


@pytest.mark.parametrize("k, n", [(0, 10), (3, 10), (10, 10), (500, 1000), (1, 1), (7, 300)])
def test_share_interval_is_the_wilson_score_interval(k, n):
    low, high = share_interval(k, n)
    # The interval is where the score test does not reject: |p - q| = z sqrt(q(1-q)/n).
    z = 1.959963984540054
    for bound in (low, high):
        if 0 < bound < 1:
            assert abs(abs(k / n - bound) - z * math.sqrt(bound * (1 - bound) / n)) < 1e-9
    assert 0 <= low <= k / n <= high <= 1
    assert (low == 0) == (k == 0) and (high == 1) == (k == n)


def test_share_interval_edges():
    assert share_interval(0, 0) == (0.0, 1.0)
    with pytest.raises(ValueError):
        share_interval(3, 2)


def test_draws_are_uniform_distinct_and_grow_by_prefix():
    first = sweep.draw(100, 1100, 300, seed=9)
    assert len(set(first)) == 300 and all(100 <= i < 1100 for i in first)
    assert sweep.draw(100, 1100, 500, seed=9)[:300] == first
    assert sweep.draw(100, 1100, 300, seed=10) != first
    # Every parameter equally likely: chi-square over ten bins of many draws.
    counts = [0] * 10
    for seed in range(200):
        for i in sweep.draw(0, 1000, 50, seed):
            counts[i // 100] += 1
    expected = 200 * 50 / 10
    assert sum((c - expected) ** 2 / expected for c in counts) < 27.9  # p = 0.001, 9 dof


def test_a_sample_is_stored_resumed_and_grown(tmp_path):
    db = tmp_path / "s.db"
    report = run(CIRCUIT, db, sample=500, seed=3, workers=1)
    assert report.computed == report.stored == 500 and report.parameters == 8000
    with store.Store.open(str(db)) as s:
        assert s.sampled() and s.meta("sample") == "3"
        drawn = sorted(sweep.draw(0, 8000, 500, 3))
        assert [start for start, _ in s.stored_runs()] == drawn
        stored = {}
        for start, ids in s.runs():
            stored[start] = ids[0]
        digest = dict(s.db.execute("SELECT id, sha256 FROM morse_graphs"))
    graph = _kvl.ParameterGraph(_kvl.Network(CIRCUIT))
    for index in random.Random(1).sample(drawn, 40):
        assert (
            digest[stored[index]]
            == _kvl.MorseGraph(_kvl.DomainGraph(graph.parameter(index))).SHA256()
        )
    # Run again: nothing to do; grown without a seed: the database's seed draws more.
    assert run(CIRCUIT, db, sample=500).computed == 0
    grown = run(CIRCUIT, db, sample=800, workers=2, chunk_size=64)
    assert grown.computed == 300 and grown.stored == 800
    with store.Store.open(str(db)) as s:
        assert {start for start, _ in s.stored_runs()} == set(sweep.draw(0, 8000, 800, 3))


@pytest.mark.parametrize(
    "first, second, message",
    [
        (dict(sample=50, seed=1), dict(), "holds a sample; continue it with --sample"),
        (dict(sample=50, seed=1), dict(sample=60, seed=2), "a sample drawn with the seed 1, not 2"),
        (
            dict(parameters="0:100"),
            dict(sample=50),
            "holds a sweep of parameter runs, not a sample",
        ),
    ],
)
def test_samples_and_runs_do_not_mix(tmp_path, first, second, message):
    run(CIRCUIT, tmp_path / "m.db", workers=1, **first)
    with pytest.raises(KavelError, match=message):
        run(CIRCUIT, tmp_path / "m.db", **second)


@pytest.mark.parametrize(
    "options, message",
    [
        (dict(sample=0), "a sample holds at least 1 parameter"),
        (dict(sample=101, parameters="0:100"), "a sample of 101 parameters from 100"),
        (dict(seed=4), "--seed draws a sample: give --sample N too"),
        (dict(sample=5, seed=-1), "a seed is a whole number"),
    ],
)
def test_bad_samples_leave_no_database(tmp_path, options, message):
    with pytest.raises(KavelError, match=message):
        run(CIRCUIT, tmp_path / "x.db", **options)
    assert not (tmp_path / "x.db").exists()


def test_queries_on_a_sample_give_estimates_with_intervals(tmp_path):
    db = tmp_path / "q.db"
    run(CIRCUIT, db, sample=400, seed=11, workers=1)

    def answer(*question):
        out = io.StringIO()
        assert cli.main(["query", str(db)] + list(question) + ["--json"], out=out) == 0
        return json.loads(out.getvalue())

    summary = answer()
    assert summary["sample"] is True and summary["stored"] == 400
    for entry in answer("counts"):
        assert entry["share_interval"] == list(share_interval(entry["count"], 400))
        assert entry["share"] == entry["count"] / 400
    multistable = answer("multistable", "-k", "2")
    assert multistable["share_interval"] == list(share_interval(multistable["count"], 400))
    # The sample's count is that of the drawn parameters in the whole space,
    # and over many draws the interval covers the whole space's share 95 % of
    # the time.
    full = tmp_path / "full.db"
    run(CIRCUIT, full, workers=1)
    out = io.StringIO()
    cli.main(["query", str(full), "multistable", "--json"], out=out)
    assert "share_interval" not in json.loads(out.getvalue())
    multistable_parameters = set(json.loads(out.getvalue())["parameters"])
    assert multistable["count"] == len(multistable_parameters & set(sweep.draw(0, 8000, 400, 11)))
    truth = len(multistable_parameters) / 8000
    covered = 0
    for seed in range(300):
        low, high = share_interval(
            len(multistable_parameters & set(sweep.draw(0, 8000, 400, seed))), 400
        )
        covered += low <= truth <= high
    assert 0.92 <= covered / 300
    text = io.StringIO()
    assert cli.main(["query", str(db), "multistable"], out=text) == 0
    assert "of a uniform sample: an estimated" in text.getvalue()
