"""The batch matcher, whose extrema follow the rules, against the library's
search-graph matching (one regulator per threshold) over the same cyclic
attractors, in the same run.

For each network and pattern the script times the batch matcher
(`kavel._batch.Matcher.run`) over every parameter, then a reference loop over
the library: per parameter its domain graph and Morse decomposition, and per
cyclic attractor `QueryCycleMatch` on `SearchGraph(domain_graph, k)`.  It
prints parameters per second of both, the ratio reference/matcher, and how
many attractors each finds the pattern in (they differ where a crossing
changes the rules of other nodes than the one the library names).

    python benchmarks/bench_match.py [repeats]
"""

import sys

import _kvl
from kavel import match, resources

from timing import best_time

CASES = [
    (
        "p53 (4 nodes, 648 parameters)",
        "p53 : (~Mdm2n)(Dam)\nMdm2c : p53\nMdm2n : (Mdm2c)(~Dam)\nDam : ~p53 + Dam",
        "p53 max < Mdm2c max < Mdm2n max < p53 min",
    ),
    (
        "fan-out ring (5 nodes, 972 parameters)",
        "A : ~E\nB : A\nC : (A)(~B)\nD : B + C\nE : D",
        "A max, B max < D max",
    ),
]


def library_loop(spec, pattern_json, size):
    graph = _kvl.ParameterGraph(_kvl.Network(spec))
    pattern = _kvl.Pattern()
    pattern.parse(pattern_json)
    pattern_graph = _kvl.PatternGraph(pattern)
    matched = 0
    for index in range(size):
        domain_graph = _kvl.DomainGraph(graph.parameter(index))
        decomposition = _kvl.MorseDecomposition(domain_graph.digraph())
        poset = decomposition.poset()
        for k in range(poset.size()):
            if poset.children(k) or len(decomposition.morseset(k)) < 2:
                continue
            search = _kvl.SearchGraph(domain_graph, k)
            matched += bool(_kvl.QueryCycleMatch(_kvl.MatchingGraph(search, pattern_graph)))
    return matched


def main():
    repeats = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    logic = resources.current_logic_path()
    for name, spec, pattern in CASES:
        network = _kvl.Network(spec)
        pattern_json = match.parse_pattern(pattern, network)
        matcher = match.Matcher(spec, logic, pattern_json)
        size = matcher.size()
        everything = b"".join(i.to_bytes(8, "little") for i in range(size))
        found = {}

        def batch():
            found["batch"] = sum(matcher.run(everything)[1])

        def reference():
            found["library"] = library_loop(spec, pattern_json, size)

        fast, slow = best_time(batch, repeats), best_time(reference, repeats)
        print("%s: %s" % (name, pattern))
        print(
            "  batch matcher (extrema from the rules): %9.0f parameters/s, %d attractors match"
            % (size / fast, found["batch"])
        )
        print(
            "  library search graph (reference):       %9.0f parameters/s, %d attractors match"
            % (size / slow, found["library"])
        )
        print("  ratio reference/matcher: %.2f" % (slow / fast))


if __name__ == "__main__":
    main()
