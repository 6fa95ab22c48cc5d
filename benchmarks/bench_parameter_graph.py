"""Parameter graph throughput: parameter(i) + index() round trips per second
over every parameter of a four-node network.

Reference, measured in the same run: the same parameters assembled from Python
(mixed-radix digits, LogicParameter / OrderParameter / Parameter built through
the bindings, index through Python dicts).

    .venv/bin/python benchmarks/bench_parameter_graph.py
"""

import os
import tempfile

import _kvl
from kavel import logic_resources

import timing

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))

SPEC = "A : (B + C)(~D)\nB : A + C + D\nC : ~A + ~B\nD : (A)(B)(C)\n"
# Nodes A and C list a repressor behind an activator: their codes are mapped
# to the node's input order when the graph is built.
MOVED = "A : (B)(C)(~D)\nB : A + C + D\nC : (A)(~B)\nD : (A)(B)(C)\n"
REPEATS = 5


def best_time(run):
    return timing.best_time(run, REPEATS)


def best_rate(run, count):
    return timing.best_rate(run, count, REPEATS)


def main():
    shared = _kvl.configuration()
    saved = shared.get_path()
    with tempfile.TemporaryDirectory() as folder:
        network = _kvl.Network(SPEC)
        logic_resources.write_default_resources(folder)
        shared.set_path(folder)
        try:
            graph = _kvl.ParameterGraph(network)
            build = best_time(lambda: _kvl.ParameterGraph(network))
            moved = _kvl.Network(MOVED)
            moved_graph = _kvl.ParameterGraph(moved)
            build_moved = best_time(lambda: _kvl.ParameterGraph(moved))
        finally:
            shared.set_path(saved)

    size = graph.size()
    D = graph.dimension()
    sizes = [graph.logicsize(i) for i in range(D)]
    parameter, index = graph.parameter, graph.index

    def round_trips():
        for k in range(size):
            if index(parameter(k)) != k:
                raise AssertionError(k)

    def parameters_only():
        for k in range(size):
            parameter(k)

    codes = [graph.factorgraph(i) for i in range(D)]
    positions = [{c: p for p, c in enumerate(cs)} for cs in codes]
    inputs = [len(network.inputs(i)) for i in range(D)]
    subset = min(size, 5000)

    def reference():
        for k in range(subset):
            rest, logic = k, []
            for i in range(D):
                logic.append(_kvl.LogicParameter(inputs[i], 1, codes[i][rest % sizes[i]]))
                rest //= sizes[i]
            p = _kvl.Parameter(logic, [_kvl.OrderParameter(1, 0) for _ in range(D)], network)
            number, place = 0, 1
            for i, lp in enumerate(p.logic()):
                number += place * positions[i][lp.hex()]
                place *= sizes[i]
            if number != k:
                raise AssertionError(k)

    trips = best_rate(round_trips, size)
    params = best_rate(parameters_only, size)
    ref = best_rate(reference, subset)
    print(
        "network: 4 nodes, logic sizes %s, %d parameters (graph built in %.0f us)"
        % (sizes, size, build * 1e6)
    )
    print("parameter(i) + index():      %10.0f parameters/s" % trips)
    print("parameter(i) alone:          %10.0f parameters/s" % params)
    print("reference (Python assembly): %10.0f parameters/s" % ref)
    print("round trip / reference:      %10.2f x" % (trips / ref))

    moved_parameter, moved_size = moved_graph.parameter, moved_graph.size()

    def moved_parameters_only():
        for k in range(moved_size):
            moved_parameter(k)

    moved_rate = best_rate(moved_parameters_only, moved_size)
    print(
        "repressors behind activators: %d parameters (graph built in %.0f us, %.2f x)"
        % (moved_size, build_moved * 1e6, build_moved / build)
    )
    print(
        "parameter(i) alone, mapped:  %10.0f parameters/s (%.2f x unmapped)"
        % (moved_rate, moved_rate / params)
    )
    main_road()


def main_road():
    """The whole main road over every parameter of the bundled example:
    parameter(i) -> DomainGraph -> MorseGraph -> SHA256, with the digests
    counted as the sweep does."""
    with open(os.path.join(ROOT, "examples", "network.txt")) as f:
        network = _kvl.Network(f.read())
    graph = _kvl.ParameterGraph(network)
    size = graph.size()
    parameter = graph.parameter
    DomainGraph, MorseGraph = _kvl.DomainGraph, _kvl.MorseGraph

    def road():
        digests = set()
        for k in range(size):
            digests.add(MorseGraph(DomainGraph(parameter(k))).SHA256())
        return digests

    def parameters_only():
        for k in range(size):
            parameter(k)

    rate = best_rate(road, size)
    params = best_rate(parameters_only, size)
    print(
        "bundled example: %d nodes, %d parameters, %d distinct Morse graphs"
        % (network.size(), size, len(road()))
    )
    print("main road per parameter:     %10.2f us  (%.0f parameters/s)" % (1e6 / rate, rate))
    print(
        "  of which parameter(i):     %10.2f us  (%.1f%%)" % (1e6 / params, 100.0 * rate / params)
    )


if __name__ == "__main__":
    main()
