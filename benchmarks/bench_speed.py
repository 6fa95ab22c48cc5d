"""The main road per parameter, against a reference build of an earlier commit.

Builds the reference commit (default 16ed705) from `git archive` into a
temporary directory with CMake (or reuses --reference-build DIR), then runs
every measurement in a fresh subprocess, once with the reference `_kvl` and
once with this build (the one installed in the environment that runs this script):

- CPU time per parameter of MorseGraph(DomainGraph(graph.parameter(i))).SHA256()
  through the Python API, and through the batch sweep kavel._batch (this build
  only; its ratio is taken against the reference's Python API, since that is
  how a sweep ran before), at D = 3, 4, 6, 8, 10, 12.  The networks are random
  (1-3 inputs per node, about a third repressing) with every node's repressing
  inputs first, so that both builds read the same parameters from the default
  logic resources; both run the same consecutive index range.  Each figure is
  the best of --repeats runs (process CPU time: other builds share the machine).
- Peak memory (resident set growth over the state before the call) and CPU
  time of one parameter at D = 18 and D = 20, and of one D = 20 parameter with
  49,153 Morse sets, many of them related.
- Bytes per domain of a DomainGraph (resident growth of building one at D = 20).
- Parsing a chain of 8,000 elements as a Poset (the reference at 2,000, since
  its reduction is cubic).

    python benchmarks/bench_speed.py [--reference-build DIR] [--commit C] [--repeats N] [--quick]
"""

import argparse
import json
import os
import random
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
RESOURCES = "/usr/local/share/KAVEL/logic"

TARGETS_BATCH = {3: 3.0, 4: 3.0, 8: 2.0, 12: 1.7}
TARGET_API = 1.5  # from D = 6 up
SIZES = [(3, 20000), (4, 20000), (6, 5000), (8, 2000), (10, 400), (12, 60)]


# ------------------------------------------------------------------ worker side
def random_spec(D, seed):
    """A random network whose nodes list their repressing inputs first (one
    sum per node), with a parameter space of at least a few thousand."""
    rng = random.Random("bench %d %d" % (D, seed))
    lines = []
    for t in range(D):
        sources = rng.sample(
            range(D), rng.randint(min(2, D), min(3, D)) if D <= 4 else rng.randint(1, min(3, D))
        )
        signs = sorted((rng.random() < 0.35 for _ in sources), reverse=True)
        lines.append(
            "n%d : %s"
            % (t, " + ".join(("~" if s else "") + "n%d" % x for s, x in zip(signs, sources)))
        )
    return "\n".join(lines)


# A parameter of the D = 20 network with 49,153 Morse sets, about 10^8 of
# them related (a Morse set has some 2,000 descendants on average).
MANY = (20, 0, 3469980719646669)


def rss_kb():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE") // 1024


def peak_kb():
    import resource

    return resource.getrusage(resource.RUSAGE_SELF).ru_maxrss


def load_reference(kvl_dir):
    """Makes the `_kvl` module file of a reference build the process's `_kvl`."""
    import glob
    import importlib.util

    found = glob.glob(os.path.join(kvl_dir, "_kvl*.so"))
    if not found:
        raise SystemExit("no _kvl module in %s" % kvl_dir)
    spec = importlib.util.spec_from_file_location("_kvl", found[0])
    module = importlib.util.module_from_spec(spec)
    sys.modules["_kvl"] = module
    spec.loader.exec_module(module)


def worker(task):
    import time

    if task.get("kvl_dir"):
        load_reference(task["kvl_dir"])
    import _kvl

    _kvl.configuration().set_path(RESOURCES)
    kind = task["kind"]
    out = {}
    if kind in ("api", "batch"):
        spec = random_spec(task["D"], 0)
        graph = _kvl.ParameterGraph(_kvl.Network(spec))
        # A space smaller than the count is swept whole several times (each
        # time by a new sweeper, which meets every Morse graph anew).
        count = min(task["count"], graph.size())
        passes = max(1, task["count"] // graph.size())
        start = random.Random(task["D"]).randrange(graph.size() - count + 1)
        if kind == "batch":
            from kavel import _batch
        best = None
        for _ in range(task["repeats"]):
            t = 0.0
            for _ in range(passes):
                if kind == "api":
                    t0 = time.process_time()
                    for i in range(start, start + count):
                        _kvl.MorseGraph(_kvl.DomainGraph(graph.parameter(i))).SHA256()
                    t += time.process_time() - t0
                else:
                    sweeper = _batch.Sweeper(spec, RESOURCES)
                    t0 = time.process_time()
                    sweeper.run(start, start + count)
                    t += time.process_time() - t0
            best = t if best is None else min(best, t)
        count *= passes
        out = {"us": best / count * 1e6, "count": count, "size": graph.size()}
    elif kind == "one":
        if task["D"] == "many":
            graph = _kvl.ParameterGraph(_kvl.Network(random_spec(MANY[0], MANY[1])))
            p = graph.parameter(MANY[2])
        else:
            graph = _kvl.ParameterGraph(_kvl.Network(random_spec(task["D"], 0)))
            p = graph.parameter(random.Random(task["D"]).randrange(graph.size()))
        before = rss_kb()
        t = time.process_time()
        m = _kvl.MorseGraph(_kvl.DomainGraph(p))
        digest = m.SHA256()
        t = time.process_time() - t
        out = {
            "s": t,
            "peak_mb": (peak_kb() - before) / 1024,
            "morse_sets": m.poset().size(),
            "sha": digest,
        }
    elif kind == "domain_bytes":
        graph = _kvl.ParameterGraph(_kvl.Network(random_spec(20, 0)))
        p = graph.parameter(random.Random(20).randrange(graph.size()))
        labels = p.labelling()  # the labelling itself is not the graph's cost
        del labels
        before = rss_kb()
        dg = _kvl.DomainGraph(p)
        grown = rss_kb() - before
        edges = sum(len(dg.digraph().adjacencies(v)) for v in range(0, 1 << 20, 97))
        out = {
            "bytes_per_domain": grown * 1024 / (1 << 20),
            "out_degree": edges / len(range(0, 1 << 20, 97)),
        }
    elif kind == "chain":
        n = task["n"]
        text = "[" + ",".join("[%d]" % (i + 1) for i in range(n - 1)) + ",[]]"
        t = time.process_time()
        p = _kvl.Poset()
        p.parse(text)
        out = {"s": time.process_time() - t, "size": p.size()}
    print(json.dumps(out))


# ------------------------------------------------------------------ driver side
def run(task, timeout=1800):
    """Runs one measurement in a fresh interpreter: with the installed build,
    or with the reference build's `_kvl` when task["kvl_dir"] names it."""
    proc = subprocess.run(
        [sys.executable, os.path.abspath(__file__), "--worker", json.dumps(task)],
        capture_output=True,
        text=True,
        timeout=timeout,
    )
    if proc.returncode != 0:
        return {"error": proc.stderr.strip().splitlines()[-1] if proc.stderr.strip() else "failed"}
    return json.loads(proc.stdout.strip().splitlines()[-1])


def build_reference(commit, directory):
    src = os.path.join(directory, "src")
    build = os.path.join(directory, "build")
    os.makedirs(src)
    archive = subprocess.run(
        ["git", "-C", ROOT, "archive", commit], check=True, capture_output=True
    ).stdout
    subprocess.run(["tar", "-x", "-C", src], input=archive, check=True)
    pybind = subprocess.run(
        [sys.executable, "-m", "pybind11", "--cmakedir"], check=True, capture_output=True, text=True
    ).stdout.strip()
    subprocess.run(
        [
            "cmake",
            "-S",
            src,
            "-B",
            build,
            "-G",
            "Ninja",
            "-DCMAKE_BUILD_TYPE=Release",
            "-DPython_EXECUTABLE=" + sys.executable,
            "-Dpybind11_DIR=" + pybind,
        ],
        check=True,
        capture_output=True,
    )
    subprocess.run(
        ["cmake", "--build", build, "-j", os.environ.get("JOBS", "1")],
        check=True,
        capture_output=True,
    )
    return build


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--worker")
    parser.add_argument("--reference-build", help="a build directory of the reference commit")
    parser.add_argument("--commit", default="16ed705")
    parser.add_argument(
        "--repeats",
        type=int,
        default=5,
        help="runs per figure, the best counts (three times as many up to D = 8)",
    )
    parser.add_argument("--quick", action="store_true", help="skip the D = 18 / 20 runs")
    args = parser.parse_args()
    if args.worker:
        worker(json.loads(args.worker))
        return

    import _kvl

    ours = None  # the installed build
    print("this build: %s" % os.path.dirname(_kvl.__file__))
    tmp = None
    reference = args.reference_build
    if reference is None:
        tmp = tempfile.mkdtemp(prefix="kavel-reference-")
        print("building the reference %s into %s ..." % (args.commit, tmp), flush=True)
        reference = build_reference(args.commit, tmp)
    reference = os.path.abspath(reference)
    try:
        report(ours, reference, args)
    finally:
        if tmp:
            shutil.rmtree(tmp, ignore_errors=True)


def available_gb():
    with open("/proc/meminfo") as f:
        for line in f:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1]) / 2**20
    return 0.0


def mark(ok):
    return "met" if ok else "NOT met"


def report(ours, reference, args):
    print("reference:  %s (commit %s)\n" % (reference, args.commit))
    print(
        "CPU time per parameter (us), best of %d runs (%d up to D = 8):"
        % (args.repeats, 3 * args.repeats)
    )
    print(
        "%3s %7s %10s %10s %10s %9s %9s"
        % ("D", "params", "reference", "API", "batch", "API x", "batch x")
    )
    for D, count in SIZES:
        # Short runs are repeated more often: a burst of load elsewhere on
        # the machine spoils a whole short run.
        base = {"D": D, "count": count, "repeats": args.repeats * (3 if D <= 8 else 1)}
        ref = run(dict(base, kind="api", kvl_dir=reference))
        api = run(dict(base, kind="api", kvl_dir=ours))
        batch = run(dict(base, kind="batch", kvl_dir=ours))
        if any("error" in r for r in (ref, api, batch)):
            print(D, ref, api, batch)
            continue
        ra, rb = ref["us"] / api["us"], ref["us"] / batch["us"]
        notes = []
        if D in TARGETS_BATCH:
            notes.append("batch >= %.1fx %s" % (TARGETS_BATCH[D], mark(rb >= TARGETS_BATCH[D])))
        if D >= 6:
            notes.append("API >= %.1fx %s" % (TARGET_API, mark(ra >= TARGET_API)))
        print(
            "%3d %7d %10.2f %10.2f %10.2f %8.2fx %8.2fx   %s"
            % (D, api["count"], ref["us"], api["us"], batch["us"], ra, rb, "; ".join(notes))
        )

    if not args.quick:
        print("\nOne parameter: CPU time and peak memory growth")
        for D, label in [(18, "D = 18"), (20, "D = 20"), ("many", "D = 20, 49,153 Morse sets")]:
            new = run({"kind": "one", "D": D, "kvl_dir": ours})
            if D == "many" and available_gb() < 16:
                # The reference needs some 12 GB (and two minutes) here.
                print(
                    "%-28s this build %7.2f s %7.0f MB (< 1 GB %s); reference skipped: %.0f GB "
                    "available, it needs about 12"
                    % (
                        label,
                        new.get("s", -1),
                        new.get("peak_mb", -1),
                        mark(new.get("peak_mb", 1e9) < 1024),
                        available_gb(),
                    )
                )
                continue
            ref = run({"kind": "one", "D": D, "kvl_dir": reference})
            if "error" in ref or "error" in new:
                print(label, ref, new)
                continue
            same = "same digest" if ref["sha"] == new["sha"] else "DIGESTS DIFFER"
            line = (
                "%-28s reference %7.2f s %7.0f MB | this build %7.2f s %7.0f MB | %5.1fx faster, %s"
                % (
                    label,
                    ref["s"],
                    ref["peak_mb"],
                    new["s"],
                    new["peak_mb"],
                    ref["s"] / new["s"],
                    same,
                )
            )
            if D == "many":
                line += "; target < 1 GB %s, >= 5x %s" % (
                    mark(new["peak_mb"] < 1024),
                    mark(ref["s"] / new["s"] >= 5),
                )
            print(line)
        ref = run({"kind": "domain_bytes", "kvl_dir": reference})
        new = run({"kind": "domain_bytes", "kvl_dir": ours})
        print(
            "DomainGraph bytes per domain (D = 20, mean out-degree %.2f): reference %.1f, "
            "this build %.1f"
            % (
                new.get("out_degree", 0),
                ref.get("bytes_per_domain", 0),
                new.get("bytes_per_domain", 0),
            )
        )

    print("\nPoset of a chain parsed from text:")
    ref = run({"kind": "chain", "n": 2000, "kvl_dir": reference})
    small = run({"kind": "chain", "n": 2000, "kvl_dir": ours})
    big = run({"kind": "chain", "n": 8000, "kvl_dir": ours})
    print(
        "  2,000 elements: reference %.2f s, this build %.3f s"
        % (ref.get("s", -1), small.get("s", -1))
    )
    print(
        "  8,000 elements: this build %.3f s (target < 1 s %s)"
        % (big.get("s", -1), mark(big.get("s", 9) < 1))
    )


if __name__ == "__main__":
    main()
