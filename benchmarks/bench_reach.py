"""Cost of the flow questions: basins against the sweep they follow, and
perturb and control over a large database.

1. Basins' extra cost on a sweep at 6 to 9 nodes: rings of nodes with
   self-activations (every parameter through the bit kernel), swept with one
   worker; then the same swept with `basins=True` (computed on the workers
   with the Morse graphs), and the basins of the first sweep computed as a
   pass after it (`kavel.reach.basins`, one worker); printed: parameters
   per second and the extra cost of both ways as a share of the sweep's,
   measured in the same run.  Target: at most +30 % with the sweep.
2. The sweep with and without basins, `perturb` (one knockout, stored) and
   `control` (every single held node, stored) over the first PARAMETERS
   parameters (default 10^6) of a 9-node network, on all cores; printed:
   parameters per second, and the sweep of the same parameters as the
   reference.

Usage: python benchmarks/bench_reach.py [PARAMETERS [WORKERS]]
"""

import os
import shutil
import sys
import tempfile
import time

import _kvl
from kavel import perturb, reach, sweep
from kavel.sweep import default_workers

RINGS = {
    6: "A : ~F + A\nB : A + B\nC : B\nD : ~C + D\nE : D\nF : E",
    7: "A : ~G + A\nB : A + B\nC : B\nD : ~C + D\nE : D\nF : E\nG : F",
    8: "A : ~H + A\nB : A + B\nC : B\nD : ~C + D\nE : D\nF : ~E + F\nG : F\nH : G",
    9: "A : ~I + A\nB : A + B\nC : B\nD : ~C + D\nE : D\nF : ~E + F\nG : F\nH : G\nI : H",
}
# 9 nodes, 2,099,520 parameters: four self-activations, one node of three inputs.
# Runs of each measurement of part 1, the least time counted (the machine may be loaded).
REPEATS = 3
LARGE = "A : ~I + A\nB : A + B\nC : B\nD : ~C + D + B\nE : D\nF : ~E + F\nG : F\nH : G + H\nI : H"


def size(network):
    return _kvl.ParameterGraph(_kvl.Network(network)).size()


def timed(function, *args, **options):
    began = time.perf_counter()
    answer = function(*args, **options)
    return time.perf_counter() - began, answer


def best(repeats, make, function, *args, **options):
    """The least time of `repeats` runs, each on a fresh database path from
    make(k) (the first argument)."""
    return min(timed(function, make(k), *args, **options)[0] for k in range(repeats))


def _copy(path, folder, k):
    copy = os.path.join(folder, "copy%d.db" % k)
    shutil.copy(path, copy)
    return copy


def basins_cost(folder, count):
    # (the first sweep of a process loads what every sweep needs: not measured)
    sweep.sweep(RINGS[6], os.path.join(folder, "warm.db"), workers=1, progress="none", basins=True)
    print(
        "1. basins with the sweep and after it, one worker (at most %d parameters, best of %d)"
        % (count, REPEATS)
    )
    print("nodes  parameters  sweep/s  with basins/s  extra   after/s  extra")
    for nodes, network in RINGS.items():
        stop = min(count, size(network))
        costs = [
            best(
                REPEATS,
                lambda k, basins=basins: os.path.join(
                    folder, "ring%d-%d-%d.db" % (nodes, basins, k)
                ),
                lambda path, basins=basins: sweep.sweep(
                    network, path, parameters=(0, stop), workers=1, progress="none", basins=basins
                ),
            )
            for basins in (False, True)
        ]
        # (the basins of a swept copy each time: the first pass stores them)
        after = best(
            REPEATS,
            lambda k: _copy(os.path.join(folder, "ring%d-0-0.db" % nodes), folder, k),
            reach.basins,
            workers=1,
        )
        swept, together = costs
        print(
            "%5d  %10d  %7.0f  %13.0f  %+4.0f %%  %7.0f  %+4.0f %%"
            % (
                nodes,
                stop,
                stop / swept,
                stop / together,
                100.0 * (together - swept) / swept,
                stop / after,
                100.0 * after / swept,
            )
        )


def large(folder, count, workers):
    path = os.path.join(folder, "large.db")
    print("2. perturb and control, %d workers" % workers)
    swept, report = timed(
        sweep.sweep,
        LARGE,
        path,
        parameters=(0, min(count, size(LARGE))),
        workers=workers,
        progress="none",
    )
    n = report.computed
    print("sweep (reference):      %8d parameters in %6.1f s, %8.0f/s" % (n, swept, n / swept))
    together, _ = timed(
        sweep.sweep,
        LARGE,
        os.path.join(folder, "large-basins.db"),
        parameters=(0, n),
        workers=workers,
        progress="none",
        basins=True,
    )
    print(
        "sweep --basins:         %8d parameters in %6.1f s, %8.0f/s (%+.0f %%)"
        % (n, together, n / together, 100.0 * (together - swept) / swept)
    )
    spent, _ = timed(reach.basins, path, workers=workers)
    print("basins:                 %8d parameters in %6.1f s, %8.0f/s" % (n, spent, n / spent))
    spent, answer = timed(perturb.perturb, path, "D=0", workers=workers)
    print(
        "perturb --fix D=0:      %8d parameters in %6.1f s, %8.0f/s (%d change)"
        % (n, spent, n / spent, answer["changed"])
    )
    spent, answer = timed(
        perturb.control, path, "attractor(A=0)", "attractor(A=1)", workers=workers
    )
    print(
        "control (18 choices):   %8d parameters in %6.1f s, %8.0f/s (%d asked)"
        % (n, spent, n / spent, answer["asked"])
    )


def main():
    count = int(sys.argv[1]) if len(sys.argv) > 1 else 10**6
    workers = int(sys.argv[2]) if len(sys.argv) > 2 else default_workers()
    print("load average at start: %.1f (%d cores)" % (os.getloadavg()[0], os.cpu_count()))
    with tempfile.TemporaryDirectory() as folder:
        basins_cost(folder, min(count, 200000))
        large(folder, count, workers)


if __name__ == "__main__":
    main()
