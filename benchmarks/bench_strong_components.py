"""Strong components and Morse decomposition of a large random digraph.

Times StrongComponents and MorseDecomposition on a random digraph
(default 10^6 vertices, 10^7 edges) and, on the same graph, the strong
components of scipy.sparse.csgraph.connected_components.  The graphs are
built once, outside the timings; ours and scipy's runs alternate.  Prints
the figures, the ratio ours/scipy, the peak resident memory of the process
(getrusage) and the memory each call adds at its peak.

    python benchmarks/bench_strong_components.py [vertices] [edges] [repeats]
"""

import ctypes
import resource
import sys
import time

import numpy as np
from scipy.sparse import csr_matrix
from scipy.sparse.csgraph import connected_components

import _kvl


def peak_mb():
    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0


def status_mb(field):
    with open("/proc/self/status") as f:
        for line in f:
            if line.startswith(field + ":"):
                return int(line.split()[1]) / 1024.0
    return float("nan")


def extra_peak_mb(run):
    """Peak resident memory a call adds above what was resident before it
    (Linux: free heap memory goes back to the system first, and the
    high-water mark is reset through /proc/self/clear_refs)."""
    try:
        ctypes.CDLL("libc.so.6").malloc_trim(0)
        with open("/proc/self/clear_refs", "w") as f:
            f.write("5")
    except OSError:
        return float("nan")
    before = status_mb("VmRSS")
    result = run()
    del result
    return status_mb("VmHWM") - before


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
        for s, t in zip(
            source[first : first + chunk].tolist(), target[first : first + chunk].tolist()
        ):
            add_edge(s, t)
    graph.finalize()
    print("graph: %d vertices, %d edges (built once, not timed)" % (n, m))
    print("peak RSS after building the Digraph (getrusage): %.0f MB" % peak_mb())
    # One untimed run of each before scipy's graph exists, so that the peak
    # memory figures show what our calls need.
    extra = extra_peak_mb(lambda: _kvl.StrongComponents(graph))
    print("StrongComponents adds %.0f MB at its peak" % extra)
    extra = extra_peak_mb(lambda: _kvl.MorseDecomposition(graph))
    print("MorseDecomposition(graph) adds %.0f MB at its peak" % extra)
    matrix = csr_matrix((np.ones(m, dtype=np.int8), (source, target)), shape=(n, n))
    del source, target

    # Ours and scipy alternate, so that a busy machine slows both alike.
    ours, theirs = [], []
    for _ in range(repeats):
        t, components = timed(lambda: _kvl.StrongComponents(graph))
        ours.append(t)
        t, (count, labels) = timed(
            lambda: connected_components(matrix, directed=True, connection="strong")
        )
        theirs.append(t)
    print(
        "StrongComponents:                   best %.3f s, median %.3f s "
        "(%d components, %d recurrent)"
        % (min(ours), median(ours), components.size(), components.recurrentComponents().size())
    )
    extra = extra_peak_mb(lambda: connected_components(matrix, directed=True, connection="strong"))
    print("scipy connected_components(strong) adds %.0f MB at its peak" % extra)
    print(
        "scipy connected_components(strong): best %.3f s, median %.3f s (%d components)"
        % (min(theirs), median(theirs), count)
    )

    morse = [timed(lambda: _kvl.MorseDecomposition(graph, components)) for _ in range(repeats)]
    print(
        "MorseDecomposition(graph, components): best %.3f s, median %.3f s (%d Morse sets)"
        % (min(t for t, _ in morse), median([t for t, _ in morse]), morse[0][1].poset().size())
    )
    full = [timed(lambda: _kvl.MorseDecomposition(graph))[0] for _ in range(repeats)]
    print(
        "MorseDecomposition(graph):             best %.3f s, median %.3f s"
        % (min(full), median(full))
    )
    print("peak RSS of the process (getrusage, since the last reset): %.0f MB" % peak_mb())
    if count != components.size():
        print(
            "MISMATCH: scipy finds %d components, StrongComponents %d" % (count, components.size())
        )
    print(
        "ratio StrongComponents / scipy: best %.2f, median %.2f"
        % (min(ours) / min(theirs), median(ours) / median(theirs))
    )


if __name__ == "__main__":
    main()
