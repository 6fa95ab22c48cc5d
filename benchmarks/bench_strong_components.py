"""Strong components and Morse decomposition of a large random digraph.

Times StrongComponents and MorseDecomposition on a random digraph
(default 10^6 vertices, 10^7 edges) and, on the same graph, the strong
components of scipy.sparse.csgraph.connected_components.  The graphs are
built once, outside the timings.  Prints the figures, the ratio ours/scipy
and the peak resident memory (ru_maxrss) after each stage.

    python benchmarks/bench_strong_components.py [vertices] [edges] [repeats]
"""
import os
import resource
import sys
import time

import numpy as np
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import connected_components

_build = os.environ.get("KVL_BUILD_DIR")
if _build:
    sys.path.insert(0, os.path.abspath(_build))
import _kvl  # noqa: E402


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def timed(run):
    start = time.perf_counter()
    result = run()
    return time.perf_counter() - start, result


def median(values):
    return sorted(values)[len(values) // 2]


def main():
    n = int(sys.argv[1]) if len(sys.argv) > 1 else 10**6
    m = int(sys.argv[2]) if len(sys.argv) > 2 else 10**7
    repeats = int(sys.argv[3]) if len(sys.argv) > 3 else 5
    rng = np.random.default_rng(20240601)
    source = rng.integers(0, n, size=m, dtype=np.int64)
    target = rng.integers(0, n, size=m, dtype=np.int64)

    # Edges go in by chunks, so that building does not hold ten million
    # Python integers at once and the peak memory reflects the graphs.
    graph = _kvl.Digraph()
    graph.resize(n)
    add_edge = graph.add_edge
    chunk = 10**6
    for first in range(0, m, chunk):
        for s, t in zip(source[first:first + chunk].tolist(), target[first:first + chunk].tolist()):
            add_edge(s, t)
    graph.finalize()
    print("graph: %d vertices, %d edges (built once, not timed)" % (n, m))
    print("peak RSS after building the Digraph: %.0f MB" % peak_mb())
    # One untimed run of each before scipy's graph exists, so that the peak
    # memory figures show what our calls need.
    _kvl.StrongComponents(graph)
    print("peak RSS after one StrongComponents: %.0f MB" % peak_mb())
    _kvl.MorseDecomposition(graph)
    print("peak RSS after one MorseDecomposition: %.0f MB" % peak_mb())
    matrix = csr_matrix((np.ones(m, dtype=np.int8), (source, target)), shape=(n, n))
    del source, target
    print("peak RSS after building scipy's graph: %.0f MB" % peak_mb())

    # Ours and scipy alternate, so that a busy machine slows both alike.
    ours, theirs = [], []
    for _ in range(repeats):
        t, components = timed(lambda: _kvl.StrongComponents(graph))
        ours.append(t)
        t, (count, labels) = timed(
            lambda: connected_components(matrix, directed=True, connection="strong"))
        theirs.append(t)
    print("StrongComponents:                   best %.3f s, median %.3f s "
          "(%d components, %d recurrent)"
          % (min(ours), median(ours), components.size(),
             components.recurrentComponents().size()))
    print("scipy connected_components(strong): best %.3f s, median %.3f s (%d components)"
          % (min(theirs), median(theirs), count))
    print("peak RSS after StrongComponents and scipy: %.0f MB" % peak_mb())

    morse = [timed(lambda: _kvl.MorseDecomposition(graph, components)) for _ in range(repeats)]
    print("MorseDecomposition(graph, components): best %.3f s, median %.3f s (%d Morse sets)"
          % (min(t for t, _ in morse), median([t for t, _ in morse]),
             morse[0][1].poset().size()))
    full = [timed(lambda: _kvl.MorseDecomposition(graph))[0] for _ in range(repeats)]
    print("MorseDecomposition(graph):             best %.3f s, median %.3f s"
          % (min(full), median(full)))
    print("peak RSS after MorseDecomposition: %.0f MB" % peak_mb())
    if count != components.size():
        print("MISMATCH: scipy finds %d components, StrongComponents %d"
              % (count, components.size()))
    print("ratio StrongComponents / scipy: best %.2f, median %.2f"
          % (min(ours) / min(theirs), median(ours) / median(theirs)))


if __name__ == "__main__":
    main()
