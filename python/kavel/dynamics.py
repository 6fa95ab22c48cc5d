"""The dynamics of one parameter under either semantics, from `_kvl`
objects: the Morse graph, the facts a sweep stores beside it, and the
threshold states.

Two semantics:

- "domain" (the default): the library's domain graph.  Where two
  neighbouring domains point at each other across a face, neither edge is
  kept: the face is a black wall, and the flow is held there.  Across the
  threshold of a node that regulates itself such a wall is a threshold
  state: the node sits at its threshold, a steady state of the switching
  system that no Morse set shows.
- "boolean": both edges of such a pair are kept, which gives the
  asynchronous Boolean state transition graph (a domain steps to every
  neighbour it points at, a domain that points nowhere is a fixed point).

    import _kvl
    from kavel import dynamics
    network = _kvl.Network("X : (~X)(Y)\\nY : Y")
    parameter = _kvl.ParameterGraph(network).parameter(7)
    dynamics.morse_graph(parameter).stringify()              # one fixed point
    dynamics.morse_graph(parameter, "boolean").stringify()   # a fixed point and a cycle
    dynamics.facts(parameter)                                # {"sets": ..., "ts": ...}

The library's `DomainGraph` stays the domain graph; this module builds the
Boolean graph beside it.
"""

import _kvl
from kavel.errors import KavelError

SEMANTICS = ("domain", "boolean")


def check_semantics(semantics):
    if semantics not in SEMANTICS:
        raise KavelError('the semantics is "domain" or "boolean", not %r' % (semantics,))
    return semantics


def domain_graph(thing):
    """A `DomainGraph` from a `DomainGraph` or a `Parameter`."""
    if isinstance(thing, _kvl.DomainGraph):
        return thing
    if isinstance(thing, _kvl.Parameter):
        return _kvl.DomainGraph(thing)
    raise KavelError(
        "the dynamics of a Parameter or DomainGraph, not of a %s" % type(thing).__name__
    )


def transition_graph(thing, semantics="domain"):
    """The transition `Digraph` of a parameter (or domain graph) under the
    semantics: the domain graph's own digraph for "domain", the asynchronous
    Boolean state transition graph for "boolean"."""
    graph = domain_graph(thing)
    if check_semantics(semantics) == "domain":
        return graph.digraph()
    d = graph.dimension()
    digraph = _kvl.Digraph()
    digraph.resize(2**d)
    for x in range(2**d):
        label = graph.label(x)
        if label == 0:
            digraph.add_edge(x, x)
        for j in range(d):
            if label >> (d + j) & 1:
                digraph.add_edge(x, x + (1 << j))
            if label >> j & 1:
                digraph.add_edge(x, x - (1 << j))
    digraph.finalize()
    return digraph


def _decomposed(thing, semantics):
    graph = domain_graph(thing)
    decomposition = _kvl.MorseDecomposition(transition_graph(graph, semantics))
    return graph, decomposition, _kvl.MorseGraph(graph, decomposition)


def morse_graph(thing, semantics="domain"):
    """The `MorseGraph` of a parameter (or domain graph) under the semantics;
    for "domain" the same as `MorseGraph(DomainGraph(parameter))`."""
    return _decomposed(thing, semantics)[2]


def threshold_states(thing, semantics="domain"):
    """The threshold states as sorted [node, AND, OR] lists: the faces where
    domain x (x_i = 0) exits up through the threshold of node i, a node that
    regulates itself, and x + 2^i exits down, grouped by the flow on the
    wall: the faces of x and x + 2^j (j other than i) are joined when one of
    the four domains beside them leaves across j's threshold, so two faces
    that no flow on the wall joins are two threshold states.  Each group is
    given by the AND and OR of its lower domains.  Empty under "boolean",
    where such pairs are edges."""
    graph = domain_graph(thing)
    if check_semantics(semantics) == "boolean":
        return []
    network = graph.parameter().network()
    d = graph.dimension()
    groups = []
    for i in range(d):
        if i not in network.inputs(i):
            continue
        faces = {
            x
            for x in range(2**d)
            if not x >> i & 1
            and graph.label(x) >> (d + i) & 1
            and graph.label(x + (1 << i)) >> i & 1
        }
        while faces:
            stack = [faces.pop()]
            conjunction, disjunction = stack[0], stack[0]
            while stack:
                x = stack.pop()
                conjunction &= x
                disjunction |= x
                for j in range(d):
                    y = x ^ (1 << j)
                    if j != i and y in faces and _leaves(graph, d, j, x, y, 1 << i):
                        faces.remove(y)
                        stack.append(y)
            groups.append([i, conjunction, disjunction])
    return sorted(groups)


def _leaves(graph, d, j, x, y, step):
    """Whether one of the domains beside the faces of x and y (x, y and the
    domains `step` above them) leaves across the threshold of node j."""
    for z in (x, x + step, y, y + step):
        if graph.label(z) >> (j if z >> j & 1 else d + j) & 1:
            return True
    return False


def facts(thing, semantics="domain"):
    """What a sweep stores beside the Morse graph of a parameter: "sets", the
    AND and OR of the domain numbers of every Morse set in the Morse graph's
    numbering, and "ts", the threshold states (`threshold_states`)."""
    graph, decomposition, result = _decomposed(thing, semantics)
    permutation = result.permutation()
    sets = [None] * len(permutation)
    for k, place in enumerate(permutation):
        domains = decomposition.morseset(k)
        conjunction, disjunction = -1, 0
        for x in domains:
            conjunction &= x
            disjunction |= x
        sets[place] = [conjunction if domains else 0, disjunction]
    return {"sets": sets, "ts": threshold_states(graph, semantics)}
