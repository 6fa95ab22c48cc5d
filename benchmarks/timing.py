"""Timing helper shared by the benchmarks."""

import time


def best_rate(run, count, repeats=5):
    """count divided by the best of `repeats` wall-clock times of run()."""
    best = float("inf")
    for _ in range(repeats):
        start = time.perf_counter()
        run()
        best = min(best, time.perf_counter() - start)
    return count / best
