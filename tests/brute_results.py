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


def threshold_groups(labels, nodes, network):
    """[node, AND, OR] of every threshold state, sorted: the faces where x
    (x_i = 0) points up across the threshold of node i, a node that
    regulates itself, and x + 2^i points down, grouped by union-find over
    faces between which the flow on the wall moves (a step of the
    asynchronous Boolean graph from a domain beside one face to a domain
    beside the other)."""
    steps = boolean_lists(labels, nodes)
    groups = []
    for i in range(nodes):
        if i not in network.inputs(i):
            continue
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
            beside_x, beside_y = {x, x | 1 << i}, {y, y | 1 << i}
            if any(set(steps[z]) & beside_y for z in beside_x) or any(
                set(steps[z]) & beside_x for z in beside_y
            ):
                group_of[root(x)] = root(y)
        members = {}
        for x in faces:
            conjunction, disjunction = members.get(root(x), (2**nodes - 1, 0))
            members[root(x)] = (conjunction & x, disjunction | x)
        groups += [[i, a, o] for a, o in members.values()]
    return sorted(groups)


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
    groups = [] if boolean else threshold_groups(labels, nodes, graph.network())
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
