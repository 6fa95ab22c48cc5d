"""The batch sweep's kernel against the kernel it replaced, and against a
symbolic peer, on random networks of 6 to 9 nodes.

The networks are generated here with a fixed seed: 1 to 3 inputs per node,
about a third of them repressing, each node's logic a product of sums; each
is drawn again until its parameter space has the size asked for.  Printed,
in one run:

- compute: CPU time per parameter of `kavel._batch.Sweeper.run` over a run of
  consecutive parameters from a random place (min of 3), for this kernel
  and for the reference kernel (the batch sweep as of commit 17dc2f9, built
  by this script into build/reference), and their ratio; how this kernel
  computed them (by key alone, by key and the components' walk, in full),
  and the same parameters by the full pipeline (no bit-parallel kernel);
- peer: wall and CPU time of biodivine-aeon's attractor search and long-term
  classification over all colours of the same regulatory graph, when it is
  installed (pip install biodivine-aeon; used as a black box).  Every
  regulation is monotone with its sign and need not be essential (`->?`,
  `-|?`): that admits exactly the functions of our parameter space, and the
  script checks that the peer's colours are as many as our parameters;
- boolean (--semantics boolean): the same under the asynchronous Boolean
  semantics, on networks drawn until some node represses itself (without
  that the two semantics have the same graphs): this kernel's CPU time per
  parameter against the default semantics' on the same parameters (their
  ratio), against the kernel before it held any number of cyclic Morse sets
  (commit 14e59f9, which sent parameters with more than 64 to the full
  pipeline) and against the full pipeline; and how many of the parameters
  have more than 64 cyclic Morse sets;
- sweep (--sweep): wall time of a whole-space `kavel sweep` with 1 and 2
  workers, the writer's share of it, and peak memory (RSS) of the sweep;
- scaling (--scaling, alone): wall time and peak RSS of a whole-space sweep,
  each in a fresh process, with 1, 2, 4, 8 and 14 worker threads (as many as
  the machine has), the speed-up over one worker and its share of the ideal
  (speed-up / N), on the generated spaces of 10^6 parameters and more; with
  --dask also through a Dask LocalCluster of N single-threaded worker
  processes (the peak RSS is then the sweeping process's alone, without its
  workers'); the peer's wall time beside them.  The machine should be idle:
  other load takes cores from the larger N.

Run: .venv/bin/python benchmarks/bench_kernel.py [--quick] [--ten]
        [--count N] [--sweep] [--max-sweep N] [--reference-dir DIR]
     .venv/bin/python benchmarks/bench_kernel.py --semantics boolean [--quick] [--count N]
     .venv/bin/python benchmarks/bench_kernel.py --scaling [--dask] [--max-sweep N]
"""

import argparse
import json
import os
import random
import resource
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
REFERENCE_COMMIT = "17dc2f9"
# The last kernel that sent parameters with more than 64 cyclic Morse sets to
# the full pipeline (the reference of --semantics boolean).
BOOLEAN_REFERENCE_COMMIT = "14e59f9"
LOGIC = "/usr/local/share/KAVEL/logic"

# (nodes, smallest and largest parameter count wanted)
SHAPES = [(6, 5e4, 2e5), (6, 1e6, 3e6), (8, 5e5, 3e6), (9, 1e7, 4e7)]
# With --ten, also (compute only, no peer or sweep):
TEN = (10, 1e7, 1e9)


def random_network(rng, nodes):
    names = ["G%d" % i for i in range(nodes)]
    lines = []
    for i in range(nodes):
        count = rng.randint(1, 3)
        inputs = rng.sample(range(nodes), count)
        literals = [("~" if rng.random() < 1 / 3 else "") + names[j] for j in inputs]
        # Repressors first, then split into a product of sums.
        literals.sort(key=lambda text: not text.startswith("~"))
        factors = []
        while literals:
            take = rng.randint(1, len(literals))
            factors.append(literals[:take])
            literals = literals[take:]
        if len(factors) == 1:
            logic = " + ".join(factors[0])
        else:
            logic = "".join("(%s)" % " + ".join(f) for f in factors)
        lines.append("%s : %s" % (names[i], logic))
    return "\n".join(lines)


def networks(seed=20, ten=False, self_repressing=False):
    """The generated networks; self_repressing: only those where some node
    represses itself."""
    import _kvl
    import kavel

    with kavel.logic_path(LOGIC):
        return _networks(_kvl, seed, SHAPES + [TEN] if ten else SHAPES, self_repressing)


def _networks(_kvl, seed, shapes, self_repressing=False):
    rng = random.Random(seed)
    found = []
    for nodes, low, high in shapes:
        for _ in range(20000):
            spec = random_network(rng, nodes)
            if self_repressing and not _self_repressing(spec):
                continue
            try:
                size = _kvl.ParameterGraph(_kvl.Network(spec)).size()
            except Exception:
                continue
            # Every node must regulate another, so that the network is one system.
            if low <= size <= high and _connected(spec, nodes):
                found.append((spec, size))
                break
        else:
            raise SystemExit("no network of %d nodes with %g to %g parameters" % (nodes, low, high))
    return found


def _self_repressing(spec):
    import _kvl

    network = _kvl.Network(spec)
    return any(
        i in network.inputs(i) and not network.interaction(i, i) for i in range(network.size())
    )


def _connected(spec, nodes):
    import _kvl

    network = _kvl.Network(spec)
    return all(network.outputs(i) for i in range(nodes))


def build_reference(directory, commit=REFERENCE_COMMIT):
    """The reference kernel's module, built from the commit's sources."""
    module_dir = os.path.join(directory, "build", "kavel")
    if os.path.isdir(module_dir) and any(n.startswith("_batch") for n in os.listdir(module_dir)):
        return module_dir
    source = os.path.join(directory, "src")
    os.makedirs(source, exist_ok=True)
    archive = subprocess.run(
        ["git", "-C", ROOT, "archive", commit], check=True, capture_output=True
    ).stdout
    subprocess.run(["tar", "-x", "-C", source], input=archive, check=True)
    import pybind11

    subprocess.run(
        [
            "cmake",
            "-S",
            source,
            "-B",
            os.path.join(directory, "build"),
            "-G",
            "Ninja",
            "-DCMAKE_BUILD_TYPE=Release",
            "-DPython_EXECUTABLE=" + sys.executable,
            "-Dpybind11_DIR=" + pybind11.get_cmake_dir(),
        ],
        check=True,
        stdout=subprocess.DEVNULL,
    )
    subprocess.run(
        [
            "cmake",
            "--build",
            os.path.join(directory, "build"),
            "--target",
            "_batch",
            "-j",
            os.environ.get("JOBS", "2"),
        ],
        check=True,
        stdout=subprocess.DEVNULL,
    )
    return module_dir


# Runs in a fresh interpreter, so that each kernel's module is the one loaded.
TIMER = (
    r"""
import array, glob, importlib.util, json, os, time, sys
found = glob.glob(os.path.join(sys.argv[1], "_batch*.so"))
module = importlib.util.spec_from_file_location("_batch", found[0])
_batch = importlib.util.module_from_spec(module)
module.loader.exec_module(_batch)
spec, start, count, runs, full, semantics = json.loads(sys.argv[2])
# (the reference kernel of the default semantics takes neither)
more = {"semantics": semantics} if semantics != "domain" else {}
if full:
    more["bit_parallel"] = False
best = float("inf")
statistics = None
for _ in range(runs):
    sweeper = _batch.Sweeper(spec, %r, **more)
    began = time.process_time()
    ids, found = sweeper.run(start, start + count)
    best = min(best, time.process_time() - began)
    if hasattr(sweeper, "statistics"):
        statistics = sweeper.statistics()
# Parameters with more than 64 cyclic Morse sets (a fixed point's AND and OR
# are equal), under the boolean semantics.
many = {
    number
    for number, _, _, facts in (found if semantics == "boolean" else ())
    if sum(low != high for low, high in json.loads(facts)["sets"]) > 64
}
many = sum(id in many for id in array.array("I", ids))
print(json.dumps({"seconds": best, "statistics": statistics, "many": many}))
"""
    % LOGIC
)


def time_kernel(module_dir, spec, start, count, runs, full=False, semantics="domain"):
    """CPU time of the best of runs; full: every parameter by the full
    pipeline (no bit-parallel kernel)."""
    task = json.dumps([spec, start, count, runs, full, semantics])
    out = subprocess.run(
        [sys.executable, "-c", TIMER, module_dir, task],
        check=True,
        capture_output=True,
        text=True,
    ).stdout
    return json.loads(out)


def aeon_text(spec):
    """The regulatory graph in the peer's format: monotone regulations with
    their signs, not necessarily essential."""
    import _kvl

    network = _kvl.Network(spec)
    lines = []
    for i in range(network.size()):
        for j in network.inputs(i):
            arrow = "->?" if network.interaction(j, i) else "-|?"
            lines.append("%s %s %s" % (network.name(j), arrow, network.name(i)))
    return "\n".join(lines) + "\n"


def time_peer(spec):
    try:
        import biodivine_aeon as aeon
    except ImportError:
        return None
    aeon.LOG_LEVEL = aeon.LOG_NOTHING
    wall, cpu = time.perf_counter(), time.process_time()
    network = aeon.BooleanNetwork.from_aeon(aeon_text(spec))
    graph = aeon.AsynchronousGraph(network)
    attractors = aeon.Attractors.attractors(graph)
    classes = set()
    for attractor in attractors:
        classes.update(aeon.Classification.classify_long_term_behavior(graph, attractor))
    return {
        "wall": time.perf_counter() - wall,
        "cpu": time.process_time() - cpu,
        "colours": graph.mk_unit_colors().cardinality(),
        "classes": len(classes),
        "attractors": len(attractors),
    }


def time_sweep(spec, workers, directory, parameters=None):
    """Wall time of a sweep into a new database, the writer's share of it."""
    from kavel import sweep
    from kavel.results import store

    path = os.path.join(directory, "w%d.db" % workers)
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(path + suffix):
            os.remove(path + suffix)
    writing = [0.0]
    originals = {name: getattr(store.Store, name) for name in ("stage_chunk", "flush")}

    def timed(function):
        def run(self, *args):
            began = time.perf_counter()
            try:
                return function(self, *args)
            finally:
                writing[0] += time.perf_counter() - began

        return run

    for name, function in originals.items():
        setattr(store.Store, name, timed(function))
    try:
        began = time.perf_counter()
        report = sweep.sweep(spec, path, parameters=parameters, workers=workers, progress="none")
        wall = time.perf_counter() - began
    finally:
        for name, function in originals.items():
            setattr(store.Store, name, function)
    return {
        "wall": wall,
        "writer": writing[0] / wall,
        "stored": report.stored,
        "dynamics": report.dynamics,
    }


SCALING_WORKERS = (1, 2, 4, 8, 14)


def sweep_in_process(spec, workers, directory, scheduler=None):
    """Wall time and peak RSS of a whole-space sweep in a fresh process."""
    path = os.path.join(directory, "s%d%s.db" % (workers, "d" if scheduler else ""))
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(path + suffix):
            os.remove(path + suffix)
    options = {"scheduler": scheduler} if scheduler else {"workers": workers}
    script = (
        "import json, resource, time\n"
        "from kavel import sweep\n"
        "began = time.perf_counter()\n"
        "report = sweep.sweep(%r, %r, progress='none', **%r)\n"
        "print(json.dumps({'wall': time.perf_counter() - began, 'stored': report.stored,\n"
        "    'rss': resource.getrusage(resource.RUSAGE_SELF).ru_maxrss}))\n" % (spec, path, options)
    )
    done = subprocess.run(
        [sys.executable, "-c", script], check=True, capture_output=True, text=True
    )
    return json.loads(done.stdout.split("\n")[-2])


def scaling(args):
    import _kvl  # noqa: F401
    from kavel import sweep

    cores = sweep.default_workers()
    counts = [n for n in SCALING_WORKERS if n <= cores]
    print("worker threads on %d cores: %s" % (cores, ", ".join(map(str, counts))))
    table = []
    for spec, size in networks():
        nodes = spec.count("\n") + 1
        if size < 1e6 or size > args.max_sweep:
            continue
        peer = time_peer(spec)
        print("\n%d nodes, %d parameters:\n  %s" % (nodes, size, spec.replace("\n", "\n  ")))
        if peer:
            print("  peer (biodivine-aeon, all colours): %.2f s wall" % peer["wall"])
        kinds = [("threads", None)]
        if args.dask:
            kinds.append(("dask", "dask"))
        for kind, _ in kinds:
            one = None
            for n in counts:
                with tempfile.TemporaryDirectory() as directory:
                    if kind == "dask":
                        import distributed

                        with distributed.LocalCluster(
                            n_workers=n,
                            threads_per_worker=1,
                            processes=True,
                            dashboard_address=":0",
                            silence_logs=40,
                        ) as cluster:
                            got = sweep_in_process(spec, n, directory, cluster.scheduler_address)
                    else:
                        got = sweep_in_process(spec, n, directory)
                assert got["stored"] == size
                one = one or got["wall"]
                row = (nodes, size, kind, n, got["wall"], one / got["wall"], got["rss"] / 1024)
                table.append(row + (peer["wall"] if peer else None,))
                print(
                    "  %s %2d: %.2f s, speed-up %.2f (%.0f %% of %d), peak RSS %.0f MB%s"
                    % (
                        kind,
                        n,
                        got["wall"],
                        one / got["wall"],
                        100 * one / got["wall"] / n,
                        n,
                        got["rss"] / 1024,
                        "; / peer %.2f" % (got["wall"] / peer["wall"]) if peer else "",
                    ),
                    flush=True,
                )
    print(
        "\n| nodes | parameters | workers | N | wall | speed-up | speed-up / N | peak RSS | / peer |"
    )
    print("|---|---|---|---|---|---|---|---|---|")
    for nodes, size, kind, n, wall, speedup, rss, peer in table:
        print(
            "| %d | %d | %s | %d | %.2f s | %.2f | %.2f | %.0f MB | %s |"
            % (
                nodes,
                size,
                kind,
                n,
                wall,
                speedup,
                speedup / n,
                rss,
                "%.2f" % (wall / peer) if peer else "-",
            )
        )


def boolean(args):
    """The boolean semantics' compute against the default semantics', the
    kernel before it held every cyclic Morse set, and the full pipeline."""
    import _kvl  # noqa: F401
    from kavel import _batch

    current = os.path.dirname(_batch.__file__)
    directory = os.path.join(ROOT, "build", "reference-" + BOOLEAN_REFERENCE_COMMIT)
    print("building the kernel of commit %s ..." % BOOLEAN_REFERENCE_COMMIT, flush=True)
    reference = build_reference(directory, BOOLEAN_REFERENCE_COMMIT)
    rng = random.Random(7)
    rows = []
    for spec, size in networks(self_repressing=True):
        nodes = spec.count("\n") + 1
        count = min(args.count, size)
        start = rng.randrange(size - count + 1)
        got = {
            "boolean": time_kernel(current, spec, start, count, args.runs, semantics="boolean"),
            "domain": time_kernel(current, spec, start, count, args.runs),
            "before": time_kernel(reference, spec, start, count, args.runs, semantics="boolean"),
            "full": time_kernel(current, spec, start, count, args.runs, True, "boolean"),
        }
        us = {name: 1e6 * value["seconds"] / count for name, value in got.items()}
        s = got["boolean"]["statistics"]
        rows.append((nodes, size, us, got["boolean"]["many"], count))
        print("\n%d nodes, %d parameters:\n  %s" % (nodes, size, spec.replace("\n", "\n  ")))
        print(
            "  %d parameters from %d, %d of them with more than 64 cyclic Morse sets; boolean "
            "%.2f us, default semantics %.2f us (boolean / default %.2f); before %.2f us, "
            "full pipeline %.2f us; by key %d, by key and walk %d, in full %d"
            % (
                count,
                start,
                got["boolean"]["many"],
                us["boolean"],
                us["domain"],
                us["boolean"] / us["domain"],
                us["before"],
                us["full"],
                s["keyed"],
                s["walked"],
                s["full"],
            ),
            flush=True,
        )
    print("\nsummary (per parameter, CPU):")
    print(
        "| nodes | parameters | > 64 cyclic | boolean | default | boolean / default "
        "| boolean at %s | speed-up | full pipeline |" % BOOLEAN_REFERENCE_COMMIT
    )
    print("|---|---|---|---|---|---|---|---|---|")
    for nodes, size, us, many, count in rows:
        print(
            "| %d | %d | %.0f %% | %.2f us | %.2f us | %.2f | %.2f us | %.1fx | %.2f us |"
            % (
                nodes,
                size,
                100 * many / count,
                us["boolean"],
                us["domain"],
                us["boolean"] / us["domain"],
                us["before"],
                us["before"] / us["boolean"],
                us["full"],
            )
        )


def peak_rss_kb():
    own = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    children = resource.getrusage(resource.RUSAGE_CHILDREN).ru_maxrss
    return max(own, children)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument(
        "--count",
        type=int,
        default=100000,
        help="parameters per compute measurement (default 100000)",
    )
    parser.add_argument("--runs", type=int, default=3)
    parser.add_argument("--quick", action="store_true", help="10000 parameters, one run")
    parser.add_argument("--sweep", action="store_true", help="also time whole-space sweeps")
    parser.add_argument(
        "--max-sweep",
        type=float,
        default=3e6,
        help="largest space swept whole with --sweep (default 3e6)",
    )
    parser.add_argument(
        "--rss",
        action="store_true",
        help="peak memory of 1-worker sweeps of 10^6 and 10^7 parameters",
    )
    parser.add_argument("--ten", action="store_true", help="also the compute of a 10-node network")
    parser.add_argument("--reference-dir", default=os.path.join(ROOT, "build", "reference"))
    parser.add_argument(
        "--scaling", action="store_true", help="only whole-space sweeps on 1 to 14 workers"
    )
    parser.add_argument("--dask", action="store_true", help="with --scaling, also Dask clusters")
    parser.add_argument(
        "--semantics",
        choices=("domain", "boolean"),
        default="domain",
        help="boolean: the asynchronous Boolean semantics against the default one",
    )
    args = parser.parse_args()
    if args.quick:
        args.count, args.runs = 10000, 1
    if args.scaling:
        scaling(args)
        return
    if args.semantics == "boolean":
        boolean(args)
        return

    import _kvl  # noqa: F401
    from kavel import _batch

    current = os.path.dirname(_batch.__file__)
    print("building the reference kernel (commit %s) ..." % REFERENCE_COMMIT, flush=True)
    reference = build_reference(args.reference_dir)
    rng = random.Random(7)
    rows = []
    for spec, size in networks(ten=args.ten):
        nodes = spec.count("\n") + 1
        count = min(args.count, size)
        start = rng.randrange(size - count + 1)
        new = time_kernel(current, spec, start, count, args.runs)
        old = time_kernel(reference, spec, start, count, args.runs)
        full = time_kernel(current, spec, start, count, args.runs, full=True)
        peer = time_peer(spec) if nodes < 10 else None
        row = {
            "nodes": nodes,
            "size": size,
            "spec": spec,
            "count": count,
            "new_us": 1e6 * new["seconds"] / count,
            "old_us": 1e6 * old["seconds"] / count,
            "full_us": 1e6 * full["seconds"] / count,
            "statistics": new["statistics"],
            "peer": peer,
        }
        if peer:
            row["peer_us"] = 1e6 * peer["cpu"] / size
            if peer["colours"] != size:
                print("  (the peer counts %d colours, not %d)" % (peer["colours"], size))
        rows.append(row)
        print("\n%d nodes, %d parameters:\n  %s" % (nodes, size, spec.replace("\n", "\n  ")))
        print(
            "  compute of %d parameters from %d: %.2f us (reference %.2f us): %.1fx faster"
            % (count, start, row["new_us"], row["old_us"], row["old_us"] / row["new_us"])
        )
        print(
            "  the full pipeline (no bit-parallel kernel) on the same parameters: %.2f us: "
            "the kernel %.1fx faster" % (row["full_us"], row["full_us"] / row["new_us"])
        )
        s = new["statistics"]
        print(
            "  computed by key %d, by key and walk %d, in full %d (keys %d, tie-broken %d%s)"
            % (
                s["keyed"],
                s["walked"],
                s["full"],
                s["keys"],
                s["tie_broken"],
                ", %d of them by classes of ties" % s["tie_classes"] if "tie_classes" in s else "",
            )
        )
        if peer:
            print(
                "  peer (biodivine-aeon, all colours): %.2f s wall, %.2f s CPU for %d colours, "
                "%d classes; %.3f us CPU per colour; batch / peer %.2f"
                % (
                    peer["wall"],
                    peer["cpu"],
                    peer["colours"],
                    peer["classes"],
                    row["peer_us"],
                    row["new_us"] / row["peer_us"],
                )
            )
        else:
            print("  peer: biodivine-aeon is not installed")
        if args.sweep and size <= args.max_sweep and nodes < 10:
            with tempfile.TemporaryDirectory() as directory:
                one = time_sweep(spec, 1, directory)
                two = time_sweep(spec, 2, directory)
            row["sweep"] = {"one": one, "two": two}
            line = (
                "  kavel sweep, whole space: 1 worker %.2f s (writer %.0f %%), 2 workers %.2f s "
                "(writer %.0f %%): 2 workers %.2fx one"
                % (
                    one["wall"],
                    100 * one["writer"],
                    two["wall"],
                    100 * two["writer"],
                    one["wall"] / two["wall"],
                )
            )
            if peer:
                line += "; 2 workers / peer wall %.2f" % (two["wall"] / peer["wall"])
            print(line)
    if args.rss:
        spec, size = max(networks(), key=lambda pair: pair[1])
        for count in (10**6, 10**7):
            if count > size:
                continue
            script = (
                "import json, resource, sys, tempfile, os\n"
                "sys.path[:0] = %r\n"
                "from kavel import sweep\n"
                "d = tempfile.mkdtemp()\n"
                "sweep.sweep(%r, os.path.join(d, 'r.db'), parameters=(0, %d), workers=1,"
                " progress='none')\n"
                "print(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss)\n"
                % (sys.path[:3], spec, count)
            )
            began = time.perf_counter()
            rss = int(
                subprocess.run(
                    [sys.executable, "-c", script], check=True, capture_output=True, text=True
                ).stdout.split()[-1]
            )
            print(
                "peak RSS of a 1-worker sweep of %d parameters: %.0f MB (%.1f s)"
                % (count, rss / 1024, time.perf_counter() - began)
            )
    swept = [row for row in rows if "sweep" in row]
    if swept:
        print("\nwhole-space sweeps (wall):")
        print(
            "| nodes | parameters | 1 worker | 2 workers | 2 / 1 | writer (2) | peer | 2 / peer |"
        )
        print("|---|---|---|---|---|---|---|---|")
        for row in swept:
            one, two, peer = row["sweep"]["one"], row["sweep"]["two"], row["peer"]
            print(
                "| %d | %d | %.2f s | %.2f s | %.2fx | %.0f %% | %s | %s |"
                % (
                    row["nodes"],
                    row["size"],
                    one["wall"],
                    two["wall"],
                    one["wall"] / two["wall"],
                    100 * two["writer"],
                    "%.2f s" % peer["wall"] if peer else "-",
                    "%.2f" % (two["wall"] / peer["wall"]) if peer else "-",
                )
            )
    print("\nsummary (per parameter, CPU):")
    print(
        "| nodes | parameters | batch now | batch at %s | speed-up | full pipeline | full / now "
        "| peer | now / peer |" % REFERENCE_COMMIT
    )
    print("|---|---|---|---|---|---|---|---|---|")
    for row in rows:
        peer = "%.3f us" % row["peer_us"] if row.get("peer_us") else "-"
        ratio = "%.2f" % (row["new_us"] / row["peer_us"]) if row.get("peer_us") else "-"
        print(
            "| %d | %d | %.2f us | %.2f us | %.1fx | %.2f us | %.2fx | %s | %s |"
            % (
                row["nodes"],
                row["size"],
                row["new_us"],
                row["old_us"],
                row["old_us"] / row["new_us"],
                row["full_us"],
                row["full_us"] / row["new_us"],
                peer,
                ratio,
            )
        )


if __name__ == "__main__":
    main()
