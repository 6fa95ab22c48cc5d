"""The disk a sweep needs: the estimate brackets the database a sweep
writes, and a sweep that cannot fit is refused (or one that may not fit is
warned of) in one line before it starts."""

import os

import pytest

from kavel import disk, sweep
from kavel.cli import main

# Nine nodes with diverse results: a new result every few parameters.
NETWORK = (
    "A : D\nB : D\nC : ~E + C\nD : ~A\nE : ~G + I\nF : E + ~I + ~F\n"
    "G : (E)(~A)\nH : ~C + B\nI : C + ~D"
)


def test_the_estimate_brackets_the_database_of_a_sweep(tmp_path):
    path = str(tmp_path / "r.db")
    plan = sweep.plan(NETWORK, path, parameters=(0, 30000))
    least, most, met, parameters = disk.estimate(plan, [(0, 30000)], 30000)
    assert 0 < met <= parameters <= disk.PILOT_RUNS * disk.PILOT_RUN
    sweep.run(plan, workers=1, progress="none")
    assert least <= os.path.getsize(path) <= most


def test_the_pilot_spreads_over_the_runs_to_compute():
    runs = [(10, 20), (100, 5000), (9000, 9100)]
    todo = sum(b - a for a, b in runs)
    picked = disk.pilot_runs(runs, todo)
    assert len(picked) == disk.PILOT_RUNS
    assert all(any(a <= s < e <= b for a, b in runs) for s, e in picked)
    # Evenly spaced over the parameters to compute, not over the indices.
    offsets = [s - 10 if s < 20 else s - 90 if s < 5000 else s - 4090 for s, _ in picked]
    assert offsets == [k * (todo // disk.PILOT_RUNS) for k in range(disk.PILOT_RUNS)]
    assert disk.pilot_runs([(0, 100)], 100) == [(0, 100)]


@pytest.fixture
def estimated(monkeypatch):
    """Every sweep counts as large enough for an estimate; free(least, most)
    sets the free space the sweep sees from the estimate of its growth."""
    monkeypatch.setattr(disk, "SMALL", 0)

    def free(rule):
        def free_bytes(database):
            assert os.path.isdir(os.path.dirname(os.path.abspath(database)))
            return rule(*estimates[-1][:2])

        estimates = []
        real = disk.estimate
        monkeypatch.setattr(
            disk, "estimate", lambda *a: estimates.append(real(*a)) or estimates[-1]
        )
        monkeypatch.setattr(disk, "free_bytes", free_bytes)

    return free


@pytest.mark.parametrize(
    "rule, computed, said",
    [
        (
            lambda least, most: least - 1,
            None,
            "kavel: error: sweeping 3000 parameters adds at least",
        ),
        (lambda least, most: (least + most) // 2, 3000, "kavel: warning: the database may grow by"),
        (lambda least, most: most, 3000, None),
    ],
    ids=["refused", "warned", "fits"],
)
def test_the_free_space_decides(tmp_path, capsys, estimated, rule, computed, said):
    estimated(rule)
    path = tmp_path / "r.db"
    code = main(
        ["sweep", NETWORK, "-o", str(path), "--range", "0:3000", "--workers", "1", "--quiet"]
    )
    err = capsys.readouterr().err
    if said is None:
        assert err == ""
    else:
        assert err.startswith(said) and err.count("\n") == 1, err
    if computed is None:
        assert code == 1 and not path.exists()
    else:
        assert code == 0 and sweep.sweep(None, str(path), parameters=(0, 3000)).stored == computed


def test_a_resumed_sweep_estimates_what_it_lacks(tmp_path, estimated):
    path = str(tmp_path / "r.db")
    sweep.sweep(NETWORK, path, parameters=(0, 2000), workers=1, progress="none")
    seen = []
    estimated(lambda least, most: seen.append((least, most)) or most)
    sweep.sweep(NETWORK, path, parameters=(0, 2500), workers=1, progress="none")
    plan = sweep.plan(NETWORK, str(tmp_path / "other.db"), parameters=(0, 2500))
    least, most, _, _ = disk.estimate(plan, [(0, 2500)], 2500)
    # 500 parameters to compute, some of whose results are stored already.
    assert len(seen) == 1 and seen[0][0] < least and seen[0][1] < most
