"""Path and cycle queries of a 4-event pattern against the search graph of a
12-node domain graph.

The network is a ring of 12 nodes, n0 repressed by n11 and every other node
activated by its predecessor (a negative loop: 4096 domains, six Morse sets).
Two search graphs are built from its domain graph: all domains, and the
largest Morse set (in the Morse decomposition's numbering).  Two patterns of
four events on n0..n3, every other variable free (both bits set in every
stage):

  ring-order  maxima of n0, n1, n2, n3 in this order (found along the ring)
  reversed    maxima of n3, n2, n1, n0 in this order (never found, so every
              root is searched to the end)

For each search graph, pattern and query (QueryPathMatch, QueryCycleMatch)
the script prints the time per query and the product vertices visited by the
depth-first searches from the roots, each with fresh sets (counted by
replaying the query's loop over the roots through FindPath with a counting
predicate), and the same figures for a reference written here: that search
over the same product in plain Python, on adjacency lists, edge labels and
pattern transitions read out of the library beforehand.  Both must give the
same answer and the same count; the ratio reference/library of the times is
printed.  The library's path queries share one visited set across the roots
(same result, each vertex visited at most once); the distinct vertices among
the reference's visits are printed for them.

    python benchmarks/bench_pattern.py [min-seconds]
"""

import sys
import time

import _kvl

D = 12


def ring_domain_graph():
    lines = ["n0 : ~n11"] + ["n%d : n%d" % (i, i - 1) for i in range(1, D)]
    network = _kvl.Network("\n".join(lines))
    # One input each: code 1 is "on while the input is low", code 2 "on while it is high".
    codes = ["1"] + ["2"] * (D - 1)
    logic = [_kvl.LogicParameter(1, 1, code) for code in codes]
    order = [_kvl.OrderParameter(1, 0) for _ in codes]
    return _kvl.DomainGraph(_kvl.Parameter(logic, order, network))


def pattern(order):
    """Maxima of n0..n3 in the given order; afterwards n0..n3 decrease."""
    edges = [[] for _ in range(4)]
    for k in range(3):
        edges[order[k]] = [order[k + 1]]
    free = sum((1 << v) | (1 << (D + v)) for v in range(4, D))
    final = sum(1 << v for v in range(4)) | free
    return _kvl.PatternGraph(_kvl.Pattern(_kvl.Poset(edges), [0, 1, 2, 3], final, D))


class Reference:
    """The product of a search graph and a pattern graph in plain Python."""

    def __init__(self, sg, pg):
        n = sg.size()
        self.targets = [sg.adjacencies(d) for d in range(n)]
        self.words = [[sg.event(d, t) for t in self.targets[d]] for d in range(n)]
        self.slabel = [sg.label(d) for d in range(n)]
        self.plabel = [pg.label(p) for p in range(pg.size())]
        self.step = {}
        for p in range(pg.size()):
            for bit in range(2 * D):
                q = pg.consume(p, 1 << bit)
                if q != 2**64 - 1:
                    self.step[(p, 1 << bit)] = q
        self.root, self.leaf = pg.root(), pg.leaf()

    def agrees(self, d, p):
        return self.slabel[d] & self.plabel[p] == self.slabel[d]

    def successors(self, v):
        d, p = v
        out = []
        for t, word in zip(self.targets[d], self.words[d]):
            if self.agrees(t, p):
                out.append((t, p))
            q = self.step.get((p, word))
            if q is not None and self.agrees(t, q):
                out.append((t, q))
        out.sort()
        return out

    def search(self, start, accept):
        parent, visited, stack = {start: start}, set(), [start]
        while stack:
            v = stack.pop()
            if v in visited:
                continue
            visited.add(v)
            if accept(v):
                return True, visited
            for w in self.successors(v):
                if w not in visited:
                    stack.append(w)
                    parent[w] = v
        return False, visited

    def query(self, cycle):
        """Whether the pattern is found, the visits summed over the searches
        from the roots, and the distinct pairs among them."""
        visited, distinct = 0, set()
        for d in range(len(self.slabel)):
            if not self.agrees(d, self.root) or (cycle and not self.agrees(d, self.leaf)):
                continue
            target = (d, self.leaf)
            found, seen = self.search(
                (d, self.root), (lambda v: v == target) if cycle else (lambda v: v[1] == self.leaf)
            )
            visited += len(seen)
            distinct |= seen
            if found:
                return True, visited, len(distinct)
        return False, visited, len(distinct)


def library_visits(mg, cycle):
    """Product vertices a query visits: its loop over the roots replayed
    through FindPath, counting the predicate's calls (one per visit)."""
    pg = mg.patterngraph()
    leaf = pg.leaf()
    visited = 0
    for root in mg.roots():
        target = (root[0], leaf)
        if cycle and not mg.query(target):
            continue
        calls = [0]

        def accept(start, v):
            calls[0] += 1
            return v == target if cycle else v[1] == leaf

        found = _kvl.FindPath(mg, root, accept)
        visited += calls[0]
        if found:
            return True, visited
    return False, visited


def per_call(run, min_seconds):
    """Seconds per call: the best of three rounds of calls lasting min_seconds."""
    best = float("inf")
    for _ in range(3):
        calls, start = 0, time.perf_counter()
        while True:
            result = run()
            calls += 1
            elapsed = time.perf_counter() - start
            if elapsed >= min_seconds:
                break
        best = min(best, elapsed / calls)
    return best, result


def main():
    min_seconds = float(sys.argv[1]) if len(sys.argv) > 1 else 0.2
    dg = ring_domain_graph()
    decomposition = _kvl.MorseDecomposition(dg.digraph())
    sizes = [len(decomposition.morseset(k)) for k in range(decomposition.poset().size())]
    largest = max(range(len(sizes)), key=lambda k: sizes[k])
    print(
        "ring of %d nodes: %d domains, Morse sets of %s domains" % (D, dg.digraph().size(), sizes)
    )
    graphs = [
        ("all domains", _kvl.SearchGraph(dg)),
        ("Morse set %d" % largest, _kvl.SearchGraph(dg, largest)),
    ]
    patterns = [("ring-order", pattern([0, 1, 2, 3])), ("reversed", pattern([3, 2, 1, 0]))]
    queries = [
        ("QueryPathMatch", _kvl.QueryPathMatch, False),
        ("QueryCycleMatch", _kvl.QueryCycleMatch, True),
    ]
    print("visited: product vertices visited by the searches from the roots, each with fresh")
    print("sets (the reference's work); distinct: how many different ones (the library's path")
    print("queries share one visited set across roots, so they visit each at most once)")
    print(
        "%-14s %-10s %-15s %6s %6s %9s %9s %12s %12s %8s"
        % (
            "search graph",
            "pattern",
            "query",
            "roots",
            "found",
            "visited",
            "distinct",
            "library",
            "reference",
            "ratio",
        )
    )
    for graph_name, sg in graphs:
        for pattern_name, pg in patterns:
            mg = _kvl.MatchingGraph(sg, pg)
            reference = Reference(sg, pg)
            for query_name, query, cycle in queries:
                lib_time, lib_found = per_call(lambda: query(mg), min_seconds)
                found, visited = library_visits(mg, cycle)
                ref_time, (ref_found, ref_visited, distinct) = per_call(
                    lambda: reference.query(cycle), min_seconds
                )
                if (lib_found, visited) != (ref_found, ref_visited) or found != lib_found:
                    raise SystemExit(
                        "disagreement: library %s/%d, reference %s/%d"
                        % (lib_found, visited, ref_found, ref_visited)
                    )
                work = distinct if not cycle else visited
                print(
                    "%-14s %-10s %-15s %6d %6s %9d %9d %10.1f us %10.1f us %7.1fx"
                    % (
                        graph_name,
                        pattern_name,
                        query_name,
                        len(mg.roots()),
                        lib_found,
                        visited,
                        distinct,
                        lib_time * 1e6,
                        ref_time * 1e6,
                        ref_time / lib_time,
                    )
                )
                print(
                    "%58s library: %.1f ns per vertex it visits (%d); reference: %.1f ns per visit"
                    % ("", lib_time * 1e9 / max(work, 1), work, ref_time * 1e9 / max(visited, 1))
                )


if __name__ == "__main__":
    main()
