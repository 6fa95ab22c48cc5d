"""The attractors of one rule set by the bit-set engine (kavel attractors)
against a symbolic peer, biodivine-aeon (pip install biodivine-aeon; a timed
black box, skipped where it is not installed).

Cases: networks of D nodes generated with a fixed seed (each node one to four
regulators under a random rule of sums of products), and the bundled models
(examples/*.bnet, and the models pyboolnet ships where it is installed).
Each case runs in a fresh process, so its peak memory is its own.  Both
tools run the asynchronous Boolean graph (kavel --semantics boolean, the
peer's graph), and the table says whether they agree on the number of
attractors; the kavel column also gives the domain graph (the default).

    .venv/bin/python benchmarks/bench_attractors.py              # D = 12 to 30
    .venv/bin/python benchmarks/bench_attractors.py --max 24     # up to 24 nodes
"""

import argparse
import glob
import json
import os
import random
import resource
import subprocess
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIZES = (12, 16, 20, 24, 27, 30)


def generated(nodes, seed=2027):
    """A .bnet text of `nodes` nodes drawn with a fixed seed."""
    rng = random.Random(seed * 1000 + nodes)
    names = ["v%d" % i for i in range(nodes)]
    lines = ["targets, factors"]
    for name in names:
        regulators = rng.sample(names, rng.randint(1, min(4, nodes)))
        literals = [("!" if rng.random() < 0.4 else "") + r for r in regulators]
        rng.shuffle(literals)
        cut = rng.randint(1, len(literals))
        products = [literals[:cut], literals[cut:]] if cut < len(literals) else [literals]
        lines.append("%s, %s" % (name, " | ".join(" & ".join(p) for p in products)))
    return "\n".join(lines) + "\n"


def cases(largest):
    for nodes in SIZES:
        if nodes <= largest:
            yield "random D=%d" % nodes, generated(nodes)
    models = sorted(glob.glob(os.path.join(ROOT, "examples", "*.bnet")))
    try:
        import pyboolnet  # optional: its bundled models

        folder = os.path.join(os.path.dirname(pyboolnet.__file__), "repository")
        models += sorted(glob.glob(os.path.join(folder, "*", "*.bnet")))
    except ImportError:
        pass
    for path in models:
        with open(path, encoding="utf-8") as f:
            yield os.path.basename(path)[: -len(".bnet")], f.read()


def run_kavel(path, semantics):
    import numpy  # noqa: F401  (loaded before the clock starts, as the tool has it)

    from kavel import attractors, reduce

    names, trees = reduce.read(path)
    start = time.perf_counter()
    found = attractors.of_model(names, trees, semantics=semantics)
    return time.perf_counter() - start, found["fixed_points"] + found["cyclic"]


def run_peer(path):
    import biodivine_aeon as aeon

    aeon.LOG_LEVEL = aeon.LOG_NOTHING
    with open(path, encoding="utf-8") as f:
        network = aeon.BooleanNetwork.from_bnet(f.read())
    start = time.perf_counter()
    network = network.infer_valid_graph() if hasattr(network, "infer_valid_graph") else network
    graph = aeon.AsynchronousGraph(network)
    found = aeon.Attractors.attractors(graph)
    return time.perf_counter() - start, len(found)


def one_case(tool, path):
    """Runs in a child: prints {"seconds", "count", "mb"} or {"error"}."""
    try:
        if tool == "peer":
            seconds, count = run_peer(path)
        else:
            seconds, count = run_kavel(path, tool)
        answer = {"seconds": seconds, "count": count}
    except Exception as error:  # noqa: BLE001 - reported in the table
        answer = {"error": " ".join(str(error).split())[:60]}
    answer["mb"] = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024
    print(json.dumps(answer))


def measure(tool, path, timeout):
    try:
        done = subprocess.run(
            [sys.executable, __file__, "--case", tool, path],
            capture_output=True,
            text=True,
            timeout=timeout,
        )
    except subprocess.TimeoutExpired:
        return {"error": "over %d s" % timeout}
    lines = done.stdout.strip().splitlines()
    return json.loads(lines[-1]) if lines else {"error": done.stderr.strip()[-60:]}


def cell(result):
    if "error" in result:
        return "%-30s" % result["error"][:30]
    return "%8.3f s %7.0f MB %5d" % (result["seconds"], result["mb"], result["count"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--max", type=int, default=30, help="largest generated network")
    parser.add_argument("--timeout", type=int, default=300, help="seconds per case")
    parser.add_argument("--case", nargs=2, help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.case:
        return one_case(*args.case)
    try:
        import biodivine_aeon  # noqa: F401  (optional: the peer)

        peer = True
    except ImportError:
        peer = False
        print("peer: biodivine-aeon is not installed; kavel alone")
    import tempfile

    print(
        "%-26s %-30s %-30s %-30s %s"
        % ("case", "kavel boolean (time, peak, n)", "kavel domain", "peer (boolean)", "ratio")
    )
    with tempfile.TemporaryDirectory() as folder:
        for name, text in cases(args.max):
            path = os.path.join(folder, "case.bnet")
            with open(path, "w", encoding="utf-8") as f:
                f.write(text)
            ours = measure("boolean", path, args.timeout)
            domain = measure("domain", path, args.timeout)
            theirs = measure("peer", path, args.timeout) if peer else {"error": "not installed"}
            ratio = ""
            if "error" not in ours and "error" not in theirs:
                ratio = "%.2fx%s" % (
                    theirs["seconds"] / max(ours["seconds"], 1e-6),
                    "" if ours["count"] == theirs["count"] else "  DISAGREE",
                )
            print("%-26s %s %s %s %s" % (name[:26], cell(ours), cell(domain), cell(theirs), ratio))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
