"""Compilation and product of automata of a few hundred states.

A = all words over {a, b} whose k-th letter from the end is a,
B = all words over {a, b} whose k-th letter from the start is b.
Prints compile times and state counts, the product's size and time, and
ratios against references measured in the same run: the product against
the same last-in-first-out product written in Python over `adjacencies`,
and compilation against building the compiled automaton edge by edge
through the Python API.  Run: PYTHONPATH=build/dev python benchmarks/bench_automata.py [k ...]
"""

import sys
import time

import _kvl


def best_of(runs, fn):
    best, result = float("inf"), None
    for _ in range(runs):
        start = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - start)
    return best, result


def kth_from_end(k):
    return "(a|b)*a" + "(a|b)" * (k - 1)


def kth_from_start(k):
    return "(a|b)" * (k - 1) + "b(a|b)*"


def edge_count(nfa):
    return sum(len(t) for v in range(nfa.num_vertices()) for t in nfa.adjacencies(v).values())


def python_product(a, b):
    """The product as the library builds it, in Python (the reference)."""
    adj_a = [a.adjacencies(v) for v in range(a.num_vertices())]
    adj_b = [b.adjacencies(v) for v in range(b.num_vertices())]
    index, pairs, stack, edges = {}, [], [], []

    def enter(p):
        if p not in index:
            index[p] = len(pairs)
            pairs.append(p)
            stack.append(p)
        return index[p]

    enter((a.initial(), b.initial()))
    enter((a.final(), b.final()))
    while stack:
        x, y = stack.pop()
        s = index[(x, y)]
        mine, theirs = adj_a[x], adj_b[y]
        for c in sorted(mine):
            if c in theirs:
                for x2 in mine[c]:
                    for y2 in theirs[c]:
                        edges.append((s, enter((x2, y2)), c))
    return pairs, edges


def rebuild(nfa):
    """The same automaton built edge by edge through the Python API."""
    copy = _kvl.NFA()
    for _ in range(nfa.num_vertices()):
        copy.add_vertex()
    for v in range(nfa.num_vertices()):
        for c, targets in nfa.adjacencies(v).items():
            for t in targets:
                copy.add_edge(v, t, c)
    copy.set_initial(nfa.initial())
    copy.set_final(nfa.final())
    return copy


def run(k):
    regex_a, regex_b = kth_from_end(k), kth_from_start(k)
    t_a, a = best_of(5, lambda: _kvl.CompileRegexToNFA(regex_a))
    t_b, b = best_of(5, lambda: _kvl.CompileRegexToNFA(regex_b))
    t_copy, _ = best_of(5, lambda: rebuild(a))
    t_prod, (product, pairs) = best_of(3, lambda: a.intersect(b))
    t_ref, (ref_pairs, ref_edges) = best_of(1, lambda: python_product(a, b))
    assert len(ref_pairs) == len(pairs) == product.num_vertices()
    assert len(ref_edges) == edge_count(product)

    print(f"k = {k}")
    print(
        f"  compile A ({len(regex_a)} chars): {a.num_vertices()} states, {edge_count(a)} edges,"
        f" {t_a * 1e3:.3f} ms; rebuilding it edge by edge from Python: {t_copy * 1e3:.3f} ms"
        f" (compile / rebuild = {t_a / t_copy:.2f})"
    )
    print(
        f"  compile B ({len(regex_b)} chars): {b.num_vertices()} states, {edge_count(b)} edges,"
        f" {t_b * 1e3:.3f} ms"
    )
    print(
        f"  product: {product.num_vertices()} states, {edge_count(product)} edges,"
        f" {t_prod * 1e3:.3f} ms; Python reference {t_ref * 1e3:.1f} ms"
        f" (speed-up {t_ref / t_prod:.1f}x)"
    )
    return t_a, t_prod


def main():
    sizes = [int(x) for x in sys.argv[1:]] or [8, 100, 200, 400]
    timings = {k: run(k) for k in sizes}
    if len(sizes) >= 2:
        k1, k2 = sizes[-2], sizes[-1]
        print(
            f"scaling k {k1} -> {k2}: compile x{timings[k2][0] / timings[k1][0]:.2f},"
            f" product x{timings[k2][1] / timings[k1][1]:.2f}"
        )


if __name__ == "__main__":
    main()
