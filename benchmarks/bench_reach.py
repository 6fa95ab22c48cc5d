"""Cost of the flow questions: basins against the sweep they follow, and
perturb and control over a large database.

1. Basins' extra cost on a sweep at 6 to 9 nodes: rings of nodes with
   self-activations (every parameter through the bit kernel), swept with one
   worker, then their basins computed with one worker (`kavel.reach.basins`,
   stored); printed: parameters per second of both and the basins' time as a
   share of the sweep's, measured in the same run.  Target: at most +30 %.
2. `perturb` (one knockout, stored) and `control` (every single held node)
   over the first PARAMETERS parameters (default 10^6) of a 9-node network,
   on all cores; printed: parameters per second, and the sweep of the same
   parameters as the reference.

Usage: python benchmarks/bench_reach.py [PARAMETERS [WORKERS]]
"""

import os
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
LARGE = "A : ~I + A\nB : A + B\nC : B\nD : ~C + D + B\nE : D\nF : ~E + F\nG : F\nH : G + H\nI : H"


def size(network):
    return _kvl.ParameterGraph(_kvl.Network(network)).size()


def timed(function, *args, **options):
    began = time.perf_counter()
    answer = function(*args, **options)
    return time.perf_counter() - began, answer


def basins_cost(folder, count):
    print("1. basins after a sweep, one worker each (at most %d parameters per network)" % count)
    print("nodes  parameters  sweep/s  basins/s  basins' extra cost")
    for nodes, network in RINGS.items():
        path = os.path.join(folder, "ring%d.db" % nodes)
        stop = min(count, size(network))
        swept, report = timed(
            sweep.sweep, network, path, parameters=(0, stop), workers=1, progress="none"
        )
        n = report.computed
        spent, _ = timed(reach.basins, path, workers=1)
        print(
            "%5d  %10d  %7.0f  %8.0f  %+17.0f %%"
            % (nodes, n, n / swept, n / spent, 100.0 * spent / swept)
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
