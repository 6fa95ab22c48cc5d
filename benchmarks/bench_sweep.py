"""Sweep throughput of the kavel tool: parameters per second with 1 and 2
worker processes and through a Dask LocalCluster of 2 worker processes, on a
10-node network of 118,098 parameters, and the bytes per parameter of the
result database.  The reference is the plain loop over _kvl in this process
(DomainGraph, MorseGraph, SHA256 and the JSON text per parameter, nothing
stored), measured in the same run.  Target: 2 workers at least 1.8 times as
fast as 1 worker on a 2-core machine.

Usage: python benchmarks/bench_sweep.py [PARAMETERS [ROUNDS]]
(PARAMETERS: sweep only the first so many, default all 118,098; each figure is
the best of ROUNDS runs, default 3, the configurations taking turns, so that
other load on the machine disturbs them alike.)
"""

import os
import resource
import sys
import tempfile
import time

import _kvl
from kavel import sweep

# A ring of ten nodes with three repressions and one self-activation: 118,098
# parameters of about 40 microseconds each, so that the computing, not the
# writing of the database or the start of the workers, dominates the sweep.
NETWORK = "A : ~J + A\nB : A\nC : B\nD : ~C\nE : D\nF : E\nG : ~F\nH : G\nI : H\nJ : I"


def reference(graph, count, samples=20000):
    """Parameters per second of the plain loop, over parameters spread evenly
    across the swept range."""
    step = max(1, count // samples)
    indices = range(0, count, step)
    began = time.perf_counter()
    for i in indices:
        morse_graph = _kvl.MorseGraph(_kvl.DomainGraph(graph.parameter(i)))
        morse_graph.SHA256()
        morse_graph.stringify()
    return len(indices) / (time.perf_counter() - began)


def timed_sweep(folder, name, count, **options):
    path = os.path.join(folder, name + ".db")
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(path + suffix):
            os.remove(path + suffix)
    before = cpu_seconds()
    report = sweep.sweep(NETWORK, path, parameters=(0, count), progress="none", **options)
    assert report.computed == count
    cpu[name] = min(cpu.get(name, float("inf")), cpu_seconds() - before)
    return count / report.seconds, os.path.getsize(path), report


cpu = {}


def cpu_seconds():
    """CPU time of this process and of its finished child processes (the
    local workers; the Dask cluster's processes are not counted)."""
    own = resource.getrusage(resource.RUSAGE_SELF)
    children = resource.getrusage(resource.RUSAGE_CHILDREN)
    return own.ru_utime + own.ru_stime + children.ru_utime + children.ru_stime


def main():
    graph = _kvl.ParameterGraph(_kvl.Network(NETWORK))
    count = int(sys.argv[1]) if len(sys.argv) > 1 else graph.size()
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    print(
        "network: %d nodes, %d parameters, sweeping %d; best of %d rounds, the "
        "configurations taking turns" % (graph.dimension(), graph.size(), count, rounds)
    )
    print("load average at start: %.1f (2 cores)" % os.getloadavg()[0])
    try:
        from distributed import LocalCluster
    except ImportError:
        LocalCluster = None
        print("Dask distributed is not installed: no cluster figure")
    best = {}
    with tempfile.TemporaryDirectory() as folder:
        cluster = None
        if LocalCluster is not None:
            cluster = LocalCluster(
                n_workers=2,
                threads_per_worker=1,
                processes=True,
                dashboard_address=":0",
                silence_logs=40,
            )
        try:
            for _ in range(rounds):
                best["reference"] = max(best.get("reference", 0), reference(graph, count))
                configurations = [("one", dict(workers=1)), ("two", dict(workers=2))]
                if cluster is not None:
                    configurations.append(("dask", dict(scheduler=cluster.scheduler_address)))
                for name, options in configurations:
                    rate, size, report = timed_sweep(folder, name, count, **options)
                    best[name] = max(best.get(name, 0), rate)
                    if name == "one":
                        one_size, one_report = size, report
        finally:
            if cluster is not None:
                cluster.close()
        from kavel.results.store import Store

        with Store.open(os.path.join(folder, "one.db")) as store:
            blobs = store.db.execute(
                "SELECT SUM(LENGTH(ids) + LENGTH(graphs)) FROM chunks"
            ).fetchone()[0]
    base, one, two = best["reference"], best["one"], best["two"]
    print("reference, plain loop over _kvl, nothing stored: %8.0f parameters/s" % base)
    print(
        "sweep, 1 worker:                                 %8.0f parameters/s  (%.2fx reference)"
        % (one, one / base)
    )
    print(
        "sweep, 2 workers:                                %8.0f parameters/s  (%.2fx 1 worker; "
        "target >= 1.8)" % (two, two / one)
    )
    print(
        "  CPU time, this process and its workers: 1 worker %.2f s, 2 workers %.2f s; on an "
        "otherwise idle 2-core machine 2 workers could at best run %.2fx as fast as 1"
        % (cpu["one"], cpu["two"], 2 * cpu["one"] / cpu["two"])
    )
    if "dask" in best:
        print(
            "sweep, Dask LocalCluster of 2 workers:           %8.0f parameters/s  (%.2fx 1 worker)"
            % (best["dask"], best["dask"] / one)
        )
    print(
        "database: %d bytes for %d parameters, %d digests: %.2f bytes/parameter"
        % (one_size, count, one_report.digests, one_size / count)
    )
    print("  of which per-parameter arrays: %.2f bytes/parameter (limit 4)" % (blobs / count))
    print("load average at end: %.1f" % os.getloadavg()[0])
    print(
        "peak memory of this process: %.0f MB"
        % (resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024)
    )


if __name__ == "__main__":
    main()
