"""Parameter sampler throughput: samples per second for the parameters of a
3-node and a 6-node network (parameter-graph parameters, mixed signs, nodes with
several out-edges), with the default sampler database of up to three inputs
generated into a temporary directory.

Reference, measured in the same run on the same parameters: the sampler written
out in plain Python (tests/sampler_reference.py), which prints the same texts.

    .venv/bin/python benchmarks/bench_sampler.py
"""

import importlib.util
import os
import random
import tempfile
import time

import _kvl
from kavel import logic_resources, sampler_database

import timing

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def _test_helper(name):
    """A helper module of the test suite (tests/NAME.py), loaded from its file."""
    spec = importlib.util.spec_from_file_location(name, os.path.join(ROOT, "tests", name + ".py"))
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


_reference = _test_helper("sampler_reference")
Reference, load_database = _reference.Reference, _reference.load_database

NETWORKS = {
    "3 nodes": "X : (X)(~Z)\nY : X + Z\nZ : ~Y\n",
    "6 nodes": "A : (A)(~F)\nB : A + C\nC : (B)(~D)\nD : ~A + B + E\nE : (C)(D)\nF : ~B + ~E\n",
}
PARAMETERS = 200
REFERENCE_PARAMETERS = 20
REPEATS = 3


def best_rate(run, count):
    return timing.best_rate(run, count, REPEATS)


def measure(label, spec, folder):
    network = _kvl.Network(spec)
    logic_resources.write_resources_for(network, folder)
    shared = _kvl.configuration()
    saved = shared.get_path()
    shared.set_path(folder)
    try:
        graph = _kvl.ParameterGraph(network)
        rng = random.Random(7)
        parameters = [graph.parameter(rng.randrange(graph.size())) for _ in range(PARAMETERS)]
        start = time.perf_counter()
        _kvl.ParameterSampler(network)
        load = time.perf_counter() - start
    finally:
        shared.set_path(saved)
    database = load_database(network, folder)
    subset = parameters[:REFERENCE_PARAMETERS]

    def library():
        shared.set_path(folder)
        try:
            sampler = _kvl.ParameterSampler(network)
        finally:
            shared.set_path(saved)
        return [sampler.sample(p) for p in parameters]

    def reference():
        sampler = Reference(network, database)
        return [sampler.sample(p) for p in subset]

    if library()[:REFERENCE_PARAMETERS] != reference():
        raise AssertionError("library and reference texts differ")
    fast = best_rate(library, PARAMETERS)
    slow = best_rate(reference, REFERENCE_PARAMETERS)
    print("%s (%d parameters, database read in %.1f ms):" % (label, graph.size(), load * 1e3))
    print("  library ParameterSampler.sample: %10.0f samples/s" % fast)
    print("  reference (plain Python):        %10.0f samples/s" % slow)
    print("  library / reference:             %10.1f x" % (fast / slow))


def main():
    with tempfile.TemporaryDirectory() as folder:
        sampler_database.write_default_database(folder, 3, report=lambda line: None)
        for label, spec in NETWORKS.items():
            measure(label, spec, folder)


if __name__ == "__main__":
    main()
