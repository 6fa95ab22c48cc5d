"""The compiled sweeper over explicit logic codes (a space numbered by itself,
as pinned nodes of any width give it) against the same space numbered within
the network's parameter graph, measured in the same run.

The network: D nodes of two or three regulators drawn with a fixed seed, one
node pinned to a rule of its logic resource, so that both numberings hold the
same parameters; each side sweeps the first 40,000 parameters (or the whole
space) once, bit kernel on and off, and the table gives parameters per second and the ratio.

    .venv/bin/python benchmarks/bench_explicit_codes.py            # D = 6 and 8
"""

import random
import sys
import time

import _kvl
from kavel import _batch, explicit, resources


def generated(nodes, seed=2027):
    rng = random.Random(seed * 1000 + nodes)
    names = ["v%d" % i for i in range(nodes)]
    lines = []
    for i, name in enumerate(names):
        count = 2 if i % 3 else 3
        regulators = sorted(rng.sample([n for n in names if n != name], count), key=names.index)
        lines.append(
            "%s : %s"
            % (name, "".join("(%s%s)" % ("~" if rng.random() < 0.3 else "", r) for r in regulators))
        )
    return "\n".join(lines)


def timed(make, size):
    sweeper = make()
    began = time.perf_counter()
    ids, _ = sweeper.run_chunk(0, size)
    return time.perf_counter() - began, ids


def main():
    print(
        "%4s %10s %7s %14s %14s %7s"
        % ("D", "parameters", "kernel", "graph /s", "explicit /s", "ratio")
    )
    for nodes in (6, 8):
        spec = generated(nodes)
        network = _kvl.Network(spec)
        path = resources.serving_path(network)
        with resources.logic_path(path):
            graph = _kvl.ParameterGraph(network)
        codes = [None] * nodes
        codes[0] = [1]  # the pinned node: one code of its resource
        lists = [list(graph.factorgraph(d)) for d in range(nodes)]
        lists[0] = [lists[0][1]]
        code_graph = explicit.CodeGraph(network, lists)
        size = min(code_graph.size(), 40000)
        for kernel in (True, False):
            t_graph, ids_graph = timed(
                lambda: _batch.Sweeper(spec, path, "domain", codes, kernel), size
            )
            t_own, ids_own = timed(
                lambda: _batch.Sweeper(spec, path, "domain", None, kernel, logic=lists), size
            )
            if ids_graph != ids_own:
                sys.exit("the two numberings disagree at D = %d" % nodes)
            print(
                "%4d %10d %7s %14.0f %14.0f %7.2f"
                % (
                    nodes,
                    size,
                    "on" if kernel else "off",
                    size / t_graph,
                    size / t_own,
                    t_graph / t_own,
                )
            )


if __name__ == "__main__":
    main()
