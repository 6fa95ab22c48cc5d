"""Timing helpers shared by the benchmarks."""

import time


def best_time(run, repeats=5):
    """The best of `repeats` wall-clock times of run(), in seconds."""
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return best


def best_rate(run, count, repeats=5):
    """count divided by the best of `repeats` wall-clock times of run()."""
    return count / best_time(run, repeats)
