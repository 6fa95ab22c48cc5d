"""`kavel sample`: points of a parameter's region kept clear of every
threshold, checked against the node values computed here."""

import json
import subprocess
import sys

import pytest

import _kvl

NETWORK = "X : (~X)(Y)\nY : X + Y\n"


def kavel(*args):
    return subprocess.run(
        [sys.executable, "-m", "kavel", *map(str, args)],
        capture_output=True,
        text=True,
        timeout=300,
    )


def smallest_distance(network, values):
    """min |Lambda_d(c) - T| / T over nodes d, input combinations c (bit k:
    input k high) and thresholds T of d."""
    found = []
    for d in range(network.size()):
        name = network.name(d)
        inputs = network.inputs(d)
        thresholds = [v for k, v in values.items() if k.startswith("T[%s->" % name)]
        for c in range(2 ** len(inputs)):
            value = 1.0
            for term in network.logic(d):
                value *= sum(
                    values[
                        "%s[%s->%s]"
                        % ("U" if c >> inputs.index(s) & 1 else "L", network.name(s), name)
                    ]
                    for s in term
                )
            found += [abs(value - t) / t for t in thresholds]
    return min(found)


@pytest.mark.parametrize("index, count, margin", [(0, 3, 0.05), (5, 4, 0.2), (7, 2, 0.0)])
def test_points_keep_the_margin(index, count, margin):
    network = _kvl.Network(NETWORK)
    run = kavel("sample", NETWORK, index, "--count", count, "--margin", margin)
    assert run.returncode == 0, run.stderr
    points = [json.loads(line) for line in run.stdout.splitlines()]
    assert len(points) == count and len({json.dumps(p) for p in points}) == count
    for point in points:
        assert point["parameter"] == index
        distance = smallest_distance(network, point["Parameter"])
        assert distance >= margin and abs(distance - point["margin"]) < 1e-9


@pytest.mark.parametrize(
    "args, status, message",
    [
        (["99"], 1, "parameter 99 lies outside the parameter graph"),
        (
            ["0", "--margin", "0.999"],
            1,
            "only 0 of 1 samples of parameter 0 kept a margin of 0.999",
        ),
        (["0", "--margin", "1"], 2, "is not from 0 to below 1"),
        (["0", "--count", "0"], 2, "argument --count: 0 is less than 1"),
    ],
)
def test_refusals_in_one_line(args, status, message):
    run = kavel("sample", NETWORK, *args)
    assert run.returncode == status and message in run.stderr, run.stderr
    assert "Traceback" not in run.stderr


def test_a_database_names_the_network_and_its_numbering(tmp_path):
    db = tmp_path / "s.db"
    assert kavel("sweep", NETWORK, "-o", db, "--quiet").returncode == 0
    network = _kvl.Network(NETWORK)
    run = kavel("sample", db, 5, "--count", 2, "--margin", 0.1)
    assert run.returncode == 0, run.stderr
    points = [json.loads(line) for line in run.stdout.splitlines()]
    assert [p["parameter"] for p in points] == [5, 5]
    assert all(smallest_distance(network, p["Parameter"]) >= 0.1 for p in points)
