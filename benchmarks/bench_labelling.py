"""Labelling of all domains of a parameter: time per domain.

Builds a 20-node network with random admissible logic (threshold functions,
monotone in each input according to its sign), labels its 2^20 domains with
Parameter.labelling() and, in the same run, with a per-domain evaluation
written in numpy (vectorised over the domains, one pass per node).  Prints the
time per domain of both and their ratio.  The labelling call includes turning
the 2^20 label words into a Python list; the time numpy's tolist() takes for
the same words is printed as an estimate of that share.

Small networks are labelled once per parameter, millions of times; their time
per call is printed too.  Times are process CPU times (best of several runs),
so that other work on the machine disturbs them less.

Usage: python benchmarks/bench_labelling.py [nodes]
"""

import random
import sys
import time

import numpy as np

import _kvl


def random_network(rng, D, max_inputs=4):
    lines = []
    for t in range(D):
        sources = rng.sample(range(D), rng.randint(1, max_inputs))
        text = ""
        for s in sources:
            text += (" + " if text else "") + ("~" if rng.random() < 0.3 else "") + "n%d" % s
        lines.append("n%d : %s" % (t, text))
    return _kvl.Network("\n".join(lines))


def threshold_code(rng, network, d):
    """Hex code of a random threshold function of the node's inputs (m = 1)."""
    inputs = network.inputs(d)
    signs = [network.interaction(s, d) for s in inputs]
    weights = [rng.randint(1, 4) for _ in inputs]
    theta = rng.uniform(0, sum(weights))
    value = 0
    for c in range(1 << len(inputs)):
        level = sum(w for t, (w, a) in enumerate(zip(weights, signs)) if ((c >> t) & 1) == a)
        if level >= theta:
            value |= 1 << c
    return "%X" % value


def random_parameter(rng, network):
    D = network.size()
    logic = [
        _kvl.LogicParameter(len(network.inputs(d)), 1, threshold_code(rng, network, d))
        for d in range(D)
    ]
    return _kvl.Parameter(logic, [_kvl.OrderParameter(1, 0)] * D, network)


def numpy_labelling(network, tables):
    D = network.size()
    x = np.arange(1 << D, dtype=np.uint64)
    label = np.zeros(1 << D, dtype=np.uint64)
    one = np.uint64(1)
    for d in range(D):
        c = np.zeros(1 << D, dtype=np.uint64)
        for t, s in enumerate(network.inputs(d)):
            c |= ((x >> np.uint64(s)) & one) << np.uint64(t)
        beta = tables[d][c]
        xd = (x >> np.uint64(d)) & one
        label |= (xd < beta).astype(np.uint64) << np.uint64(D + d)
        label |= (xd >= beta + one).astype(np.uint64) << np.uint64(d)
    return label


def bin_tables(parameter):
    return [
        np.array([p.bin(c) for c in range(1 << p.numInputs())], dtype=np.uint64)
        for p in parameter.logic()
    ]


def best_of(repeats, f):
    best = float("inf")
    for _ in range(repeats):
        start = time.process_time()
        f()
        best = min(best, time.process_time() - start)
    return best


def main():
    D = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    rng = random.Random(2024)
    network = random_network(rng, D)
    parameter = random_parameter(rng, network)
    tables = bin_tables(parameter)
    ours = parameter.labelling()
    reference = numpy_labelling(network, tables)
    assert ours == reference.tolist(), "labelling differs from the numpy evaluation"

    N = 1 << D
    t_kvl = best_of(5, parameter.labelling)
    t_list = best_of(5, reference.tolist)
    t_numpy = best_of(3, lambda: numpy_labelling(network, tables))
    print(
        "network: %d nodes, %d edges, %d domains"
        % (D, sum(len(network.inputs(d)) for d in range(D)), N)
    )
    print(
        "labelling()            %8.2f ns/domain  (%.1f ms per call)"
        % (t_kvl / N * 1e9, t_kvl * 1e3)
    )
    print(
        "  of which list output ~%7.2f ns/domain  (numpy tolist of the same words)"
        % (t_list / N * 1e9)
    )
    print("  labelling less list  ~%7.2f ns/domain" % (max(t_kvl - t_list, 0) / N * 1e9))
    print(
        "numpy per-domain loop  %8.2f ns/domain  (%.1f ms per call)"
        % (t_numpy / N * 1e9, t_numpy * 1e3)
    )
    print("ratio numpy / labelling()  %.1fx" % (t_numpy / t_kvl))

    print()
    print("small networks, random parameters, time per labelling() call:")
    for small in (2, 4, 6, 8):
        net = random_network(rng, small, 3)
        params = [random_parameter(rng, net) for _ in range(200)]
        calls = 50
        t = best_of(3, lambda: [p.labelling() for p in params for _ in range(calls)])
        tabs = [bin_tables(p) for p in params[:20]]
        tn = best_of(3, lambda: [numpy_labelling(net, tb) for tb in tabs])
        per_call = t / (len(params) * calls)
        per_numpy = tn / len(tabs)
        print(
            "  %d nodes (%3d domains): labelling() %7.0f ns/call, numpy %8.0f ns/call,"
            " ratio %.0fx"
            % (small, 1 << small, per_call * 1e9, per_numpy * 1e9, per_numpy / per_call)
        )


if __name__ == "__main__":
    main()
