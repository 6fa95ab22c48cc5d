"""The main road, one parameter at a time: DomainGraph(p), MorseGraph(dg), SHA256().

For a 3-node and a 16-node network with random admissible logic (threshold
functions, monotone in each input according to its sign; parameters built by
hand from LogicParameter and OrderParameter lists), times each stage per
parameter through the Python API, and the same pipeline written here with
networkx on the same graph: the transition graph from Parameter.labelling(),
strongly connected components and the condensation's reachability between
recurrent components, the same annotations and tie-broken order, the same
Graphviz text hashed with hashlib.  Both pipelines must give the same digest;
the number of agreeing parameters is printed with the times and ratios, which
compare the two on the same parameters (the reference runs on the first few).
Where the comparator of the tie-broken order is no strict weak ordering (or
Morse sets tie completely), the numbering depends on the order in which the
Morse sets come in, which networkx's components do not share; agreement up to
numbering is printed for those.

Where the time goes inside the library is estimated with the pieces that are
reachable from Python: Parameter.labelling() (includes turning the label words
into a Python list), StrongComponents and MorseDecomposition of the digraph.

Usage: python benchmarks/bench_main_road.py [parameters-16] [parameters-3]
"""

import hashlib
import random
import sys
import time

import networkx as nx

import _kvl


def random_network(rng, D, max_inputs):
    lines = []
    for t in range(D):
        sources = rng.sample(range(D), rng.randint(1, min(max_inputs, D)))
        text = " + ".join(("~" if rng.random() < 0.3 else "") + "n%d" % s for s in sources)
        lines.append("n%d : %s" % (t, text))
    return _kvl.Network("\n".join(lines))


def admissible_code(rng, signs):
    """Hex code of a random threshold function over the inputs: raising an
    activating input (or lowering a repressing one) never lowers the output."""
    weights = [rng.random() + 0.1 for _ in signs]
    theta = rng.random() * sum(weights)
    value = 0
    for c in range(1 << len(signs)):
        drive = sum(w for t, (w, a) in enumerate(zip(weights, signs)) if ((c >> t) & 1) == a)
        if drive > theta:
            value |= 1 << c
    return "%X" % value


def random_parameter(rng, net):
    logic = []
    for d in range(net.size()):
        signs = [net.interaction(s, d) for s in net.inputs(d)]
        logic.append(_kvl.LogicParameter(len(signs), 1, admissible_code(rng, signs)))
    order = [_kvl.OrderParameter(1, 0) for _ in range(net.size())]
    return _kvl.Parameter(logic, order, net)


# ---------------------------------------------------------------- reference
def reference_graph(p):
    """Stage 1: the transition graph, as networkx builds it from the labels."""
    labels = p.labelling()
    D = p.network().size()
    mask = (1 << D) - 1
    g = nx.DiGraph()
    g.add_nodes_from(range(len(labels)))
    edges = []
    for i, L in enumerate(labels):
        if (L & mask) == (L >> D):
            edges.append((i, i))
        for j in range(D):
            step = 1 << j
            if L >> (D + j) & 1 and not labels[i + step] >> j & 1:
                edges.append((i, i + step))
            if L >> j & 1 and not labels[i - step] >> (D + j) & 1:
                edges.append((i, i - step))
    g.add_edges_from(edges)
    return g


def reference_annotation(members, net):
    D = net.size()
    low = [min((v >> d) & 1 for v in members) for d in range(D)]
    varying = [d for d in range(D) if low[d] != max((v >> d) & 1 for v in members)]
    if not varying:
        return "FP { " + ", ".join(map(str, low)) + " }"
    if len(varying) == D:
        return "FC"
    return "PC {" + ", ".join(net.name(d) for d in varying) + "}"


def merge_sort(items, less):
    """The library's sort (insertion sort on short runs, else a stable merge):
    the comparator is not always a strict weak ordering, and then the
    numbering depends on the sorting procedure."""
    if len(items) <= 16:
        for i in range(1, len(items)):
            x, j = items[i], i
            while j > 0 and less(x, items[j - 1]):
                items[j] = items[j - 1]
                j -= 1
            items[j] = x
        return items
    half = len(items) // 2
    a, b = merge_sort(items[:half], less), merge_sort(items[half:], less)
    out, i, j = [], 0, 0
    while i < len(a) and j < len(b):
        if less(b[j], a[i]):
            out.append(b[j])
            j += 1
        else:
            out.append(a[i])
            i += 1
    return out + a[i:] + b[j:]


def reference_morse_graph(g, net):
    """Stage 2: recurrent components, their order, annotations, tie-broken order."""
    cond = nx.condensation(g)
    members = cond.graph["mapping"]
    groups = {}
    for v, c in members.items():
        groups.setdefault(c, []).append(v)
    recurrent = [
        c for c in cond.nodes if len(groups[c]) > 1 or g.has_edge(groups[c][0], groups[c][0])
    ]
    index = {c: k for k, c in enumerate(recurrent)}
    n = len(recurrent)
    desc = [
        {k} | {index[d] for d in nx.descendants(cond, c) if d in index}
        for k, c in enumerate(recurrent)
    ]
    anc = [set() for _ in range(n)]
    for k in range(n):
        for j in desc[k]:
            anc[j].add(k)
    children = [
        {j for j in desc[k] if j != k and not any(j in desc[m] for m in desc[k] if m not in (k, j))}
        for k in range(n)
    ]
    parents = [set() for _ in range(n)]
    for k in range(n):
        for j in children[k]:
            parents[j].add(k)
    notes = [reference_annotation(groups[c], net) for c in recurrent]

    def less(x, y):
        if x == y:
            return False
        if y in desc[x]:
            return True
        if x in desc[y]:
            return False
        for rel in (parents, anc, desc, children):
            if len(rel[x]) != len(rel[y]):
                return len(rel[x]) < len(rel[y])
        a, b = notes[x].encode(), notes[y].encode()
        return a < b if a != b else x < y

    order = merge_sort(list(range(n)), less)
    new = {old: k for k, old in enumerate(order)}
    return ([notes[old] for old in order], [sorted(new[j] for j in children[old]) for old in order])


def shape(notes, children):
    """The Morse graph up to its numbering."""
    parents = [0] * len(notes)
    for kids in children:
        for a in kids:
            parents[a] += 1
    return sorted(
        (notes[k], parents[k], sorted(notes[a] for a in kids)) for k, kids in enumerate(children)
    )


def library_shape(mg):
    n = mg.poset().size()
    return shape(
        [", ".join(mg.annotation(k)) for k in range(n)], [mg.poset().children(k) for k in range(n)]
    )


def reference_digest(morse):
    """Stage 3: the Graphviz text and its SHA-256 digest."""
    notes, children = morse
    text = "digraph {\n"
    text += "".join('%d[label="%s"];\n' % (k, note) for k, note in enumerate(notes))
    text += "".join("%d -> %d;\n" % (j, a) for j, kids in enumerate(children) for a in kids)
    text += "}\n"
    return hashlib.sha256(text.encode()).hexdigest().upper()


# ---------------------------------------------------------------- timing
def best_stage_times(params, rounds):
    """Per-stage time per parameter (best of several rounds) and the digests."""
    best = [float("inf")] * 3
    for _ in range(rounds):
        t0 = time.perf_counter()
        dgs = [_kvl.DomainGraph(p) for p in params]
        t1 = time.perf_counter()
        mgs = [_kvl.MorseGraph(dg) for dg in dgs]
        t2 = time.perf_counter()
        digests = [mg.SHA256() for mg in mgs]
        t3 = time.perf_counter()
        for s, t in enumerate((t1 - t0, t2 - t1, t3 - t2)):
            best[s] = min(best[s], t / len(params))
    return best, digests


def best_time(fn, items, rounds):
    best = float("inf")
    for _ in range(rounds):
        t0 = time.perf_counter()
        for x in items:
            fn(x)
        best = min(best, (time.perf_counter() - t0) / len(items))
    return best


def reference_stage_times(params):
    times = [0.0, 0.0, 0.0]
    digests, shapes = [], []
    for p in params:
        t0 = time.perf_counter()
        g = reference_graph(p)
        t1 = time.perf_counter()
        morse = reference_morse_graph(g, p.network())
        t2 = time.perf_counter()
        digests.append(reference_digest(morse))
        t3 = time.perf_counter()
        for s, t in enumerate((t1 - t0, t2 - t1, t3 - t2)):
            times[s] += t / len(params)
        shapes.append(shape(*morse))
    return times, digests, shapes


def us(seconds):
    return "%10.2f us" % (seconds * 1e6)


def run(D, count, reference_count, rounds, seed):
    rng = random.Random(seed)
    net = random_network(rng, D, 3)
    params = [random_parameter(rng, net) for _ in range(count)]
    overall, digests = best_stage_times(params, rounds)
    # The ratios compare both pipelines on the same parameters.
    ours, _ = best_stage_times(params[:reference_count], rounds)
    ref, ref_digests, ref_shapes = reference_stage_times(params[:reference_count])
    agree = sum(a == b for a, b in zip(digests, ref_digests))
    morse_graphs = [_kvl.MorseGraph(_kvl.DomainGraph(p)) for p in params]
    same_shape = sum(library_shape(mg) == ref for mg, ref in zip(morse_graphs, ref_shapes))
    sizes = [mg.poset().size() for mg in morse_graphs]
    dgs = [_kvl.DomainGraph(p) for p in params]
    digraphs = [dg.digraph() for dg in dgs]
    road = best_time(lambda p: _kvl.MorseGraph(_kvl.DomainGraph(p)).SHA256(), params, rounds)
    labelling = best_time(lambda p: p.labelling(), params, rounds)
    components = best_time(_kvl.StrongComponents, digraphs, rounds)
    decomposition = best_time(_kvl.MorseDecomposition, digraphs, rounds)
    edges = sum(sum(len(g.adjacencies(v)) for v in range(g.size())) for g in digraphs[:3]) / min(
        3, count
    )

    print(
        "%d nodes, %d domains, ~%d edges; %d parameters (reference: %d), "
        "Morse sets per parameter %d..%d"
        % (D, 1 << D, edges, count, reference_count, min(sizes), max(sizes))
    )
    print(
        "  digests agree on %d of %d; Morse graphs equal up to numbering on %d of %d"
        % (agree, reference_count, same_shape, reference_count)
    )
    names = ("DomainGraph(p)", "MorseGraph(dg)", "SHA256()")
    print("  %-16s %13s %13s %9s" % ("stage", "library", "networkx", "ratio"))
    for name, a, b in zip(names, ours, ref):
        print("  %-16s %s %s %8.1fx" % (name, us(a), us(b), b / a))
    print("  %-16s %s %s %8.1fx" % ("total", us(sum(ours)), us(sum(ref)), sum(ref) / sum(ours)))
    print(
        "  library over all %d parameters: %s by stage (%s); in one pass per parameter %s"
        % (
            count,
            us(sum(overall)).strip(),
            ", ".join(us(t).strip() for t in overall),
            us(road).strip(),
        )
    )
    print(
        "  inside: labelling() %s, StrongComponents %s, MorseDecomposition %s"
        % (us(labelling), us(components), us(decomposition))
    )
    return road, sum(ref) / sum(ours)


def main():
    count16 = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    count3 = int(sys.argv[2]) if len(sys.argv) > 2 else 2000
    total3, _ = run(3, count3, min(count3, 200), 20, 7)
    print()
    _, ratio16 = run(16, count16, min(count16, 3), 3, 16)
    print()
    print(
        "3 nodes: %.2f us per parameter (target < 20 us); "
        "16 nodes: %.0fx faster than networkx (target >= 50x)" % (total3 * 1e6, ratio16)
    )


if __name__ == "__main__":
    main()
