"""Results of single parameters by brute force over the library's own
objects: what the batch sweep must hand out (Morse graph texts, digests and
facts), and the attractors of the asynchronous Boolean state transition
graph."""

import itertools

import _kvl


def bits(coordinates, test):
    """The number whose bit d is set where test holds for coordinate d of
    every (all) or some (any) of the domains."""
    return sum(1 << d for d in range(len(coordinates[0])) if test(c[d] for c in coordinates))


def boolean_lists(labels, nodes):
    """The asynchronous Boolean state transition graph: one step along every
    exit; a state without exits steps to itself."""
    lists = []
    for x, label in enumerate(labels):
        targets = {x + (1 << d) for d in range(nodes) if label >> (nodes + d) & 1}
        targets |= {x - (1 << d) for d in range(nodes) if label >> d & 1}
        lists.append(sorted(targets) if targets else [x])
    return lists


def brute_result(graph, index, boolean=False):
    """(SHA-256, facts, JSON) of one parameter, from the library's objects."""
    domain_graph = _kvl.DomainGraph(graph.parameter(index))
    nodes = graph.dimension()
    labels = [domain_graph.label(x) for x in range(2**nodes)]
    digraph = _kvl.Digraph(boolean_lists(labels, nodes)) if boolean else domain_graph.digraph()
    decomposition = _kvl.MorseDecomposition(digraph)
    morse_graph = _kvl.MorseGraph(domain_graph, decomposition)
    sets = {}
    for k, number in enumerate(morse_graph.permutation()):
        points = [domain_graph.coordinates(v) for v in decomposition.morseset(k)]
        sets[number] = [bits(points, all), bits(points, any)]
    groups = []
    network = graph.network()
    for i in range(nodes):
        if boolean or i not in network.inputs(i):
            continue
        # Mutual pairs across i's threshold: lower domain x exits up, x + 2^i exits down.
        faces = [
            x
            for x in range(2**nodes)
            if not x >> i & 1 and labels[x] >> (nodes + i) & 1 and labels[x + (1 << i)] >> i & 1
        ]
        group_of = {x: x for x in faces}

        def root(x):
            while group_of[x] != x:
                x = group_of[x]
            return x

        for x, y in itertools.combinations(faces, 2):
            if bin(x ^ y).count("1") == 1:
                group_of[root(x)] = root(y)
        members = {}
        for x in faces:
            members.setdefault(root(x), []).append(domain_graph.coordinates(x))
        groups += [[i, bits(m, all), bits(m, any)] for m in members.values()]
    facts = {"sets": [sets[k] for k in range(len(sets))], "ts": sorted(groups)}
    return morse_graph.SHA256(), facts, morse_graph.stringify()


def attractors(lists):
    """The terminal strong components of a graph, by brute force: x lies in
    one when every state reachable from x reaches x back."""
    reach = []
    for x in range(len(lists)):
        seen, todo = {x}, [x]
        while todo:
            for y in lists[todo.pop()]:
                if y not in seen:
                    seen.add(y)
                    todo.append(y)
        reach.append(seen)
    found = {frozenset(reach[x]) for x in range(len(lists)) if all(x in reach[y] for y in reach[x])}
    return found
