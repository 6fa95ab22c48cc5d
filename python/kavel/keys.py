"""What the tool records of a Morse graph, read from its JSON text: the
invariant key and the summary columns.

The SHA-256 of a Morse graph hashes its Graphviz text in the library's
numbering of Morse sets, and that numbering breaks ties by position: one
dynamics presented with its Morse sets in another order can get another
digest.  The invariant key renumbers the Morse sets by an exact canonical
labelling (bliss, through igraph's `canonical_permutation`) of the cover
graph of the order, with the annotations as vertex colours (colours numbered
by sorted annotation text, its strings joined by newlines), and hashes the renumbered graph: two Morse graphs
get the same key exactly when an isomorphism of their orders maps every Morse
set to one with the same annotation.
"""

import collections
import functools
import hashlib
import json

from kavel import describe as named

Facts = collections.namedtuple("Facts", "key morse_sets poset annotations fixed_points cyclic")
Facts.__doc__ = """What a Morse graph shows.  poset: children of each Morse set
(the cover relation); annotations: the strings of each Morse set;
fixed_points / cyclic: how many minimal Morse sets (attractors) are fixed
points (FP) or cyclic (FC, PC)."""


_COMPACT = json.JSONEncoder(separators=(",", ":"), ensure_ascii=False)
_TEXT = json.JSONEncoder(ensure_ascii=False)


def _compact(value):
    return _COMPACT.encode(value)


def _read(morse_graph):
    text = morse_graph if isinstance(morse_graph, str) else morse_graph.stringify()
    document = json.loads(text)
    poset = [list(children) for children in document["poset"]]
    annotations = [list(strings) for strings in document["annotations"]]
    if len(annotations) != len(poset):
        raise ValueError("a Morse graph needs one annotation per Morse set")
    return poset, annotations


def _carried_order(n, edges, colours):
    """canonical_order by carrying each vertex's Morse set into the canonical
    graph: old[k] is the Morse set at place k, whichever way igraph writes
    its permutations."""
    import igraph  # slow to load: only new shapes of order need the labelling

    graph = igraph.Graph(n=n, edges=list(edges), directed=True)
    graph.vs["morse_set"] = list(range(n))
    return tuple(
        graph.permute_vertices(graph.canonical_permutation(color=list(colours))).vs["morse_set"]
    )


@functools.cache
def _permutation_is_order():
    """Whether igraph's canonical permutation lists the old vertex at each
    place (rather than the place of each old vertex): told by a graph whose
    canonical permutation is a cycle of three, so not its own inverse; None
    when that graph does not tell."""
    import igraph  # slow to load: only new shapes of order need the labelling

    shape = (3, ((0, 1), (1, 2)), (2, 0, 1))
    perm = tuple(igraph.GraphBase(3, list(shape[1]), True).canonical_permutation(color=[2, 0, 1]))
    inverse = tuple(sorted(range(3), key=perm.__getitem__))
    if perm == inverse:
        return None
    return _carried_order(*shape) == perm


def canonical_order(n, edges, colours):
    """The Morse set at each place of the canonical labelling of the coloured
    cover graph on n vertices (edges: pairs (Morse set, child); colours: one
    number per Morse set)."""
    import igraph  # slow to load: only new shapes of order need the labelling

    oriented = _permutation_is_order()
    if oriented is None:
        return _carried_order(n, edges, colours)
    perm = igraph.GraphBase(n, list(edges), True).canonical_permutation(color=list(colours))
    if oriented:
        return tuple(perm)
    old = [0] * n
    for vertex, place in enumerate(perm):
        old[place] = vertex
    return tuple(old)


# Many Morse graphs of one network share the shape of their order and the
# pattern of their colours, so the labelling is computed once per such shape.
_canonical_order = functools.lru_cache(maxsize=16384)(canonical_order)


def canonical_text(poset, annotations):
    """The Morse graph JSON text of (poset, annotations) renumbered by the
    canonical labelling of its coloured cover graph."""
    n = len(poset)
    texts = ["\n".join(strings) for strings in annotations]
    palette = {text: colour for colour, text in enumerate(sorted(set(texts)))}
    edges = tuple((j, c) for j in range(n) for c in poset[j])
    old = _canonical_order(n, edges, tuple(palette[t] for t in texts)) if n else ()
    place = [0] * n
    for new, vertex in enumerate(old):
        place[vertex] = new
    renumbered = [sorted(place[c] for c in poset[old[v]]) for v in range(n)]
    return _compact({"poset": renumbered, "annotations": [annotations[old[v]] for v in range(n)]})


def invariant_key(morse_graph):
    """The invariant key (64 upper-case hexadecimal digits) of a `MorseGraph`
    or of its JSON text."""
    return hashlib.sha256(canonical_text(*_read(morse_graph)).encode("utf-8")).hexdigest().upper()


def _kind(strings):
    return strings[0].split(" ", 1)[0] if strings else ""


def _attractor_counts(poset, annotations):
    """(fixed points, cyclic sets) among the minimal Morse sets."""
    minimal = [annotations[k] for k in range(len(poset)) if not poset[k]]
    fixed = sum(1 for strings in minimal if _kind(strings) == "FP")
    cyclic = sum(1 for strings in minimal if _kind(strings) in ("FC", "PC"))
    return fixed, cyclic


def facts(morse_graph):
    """`Facts` of a `MorseGraph` or of its JSON text."""
    poset, annotations = _read(morse_graph)
    key = hashlib.sha256(canonical_text(poset, annotations).encode("utf-8")).hexdigest().upper()
    return Facts(key, len(poset), poset, annotations, *_attractor_counts(poset, annotations))


def summary(morse_graph):
    """The database columns of a Morse graph but its key (no canonical
    labelling: cheap), as `columns` gives them: number of Morse sets,
    annotations, minimal fixed points, minimal cyclic sets."""
    poset, annotations = _read(morse_graph)
    labels = [", ".join(strings) for strings in annotations]
    return (len(poset), _TEXT.encode(labels)) + _attractor_counts(poset, annotations)


def columns(morse_graph):
    """The database columns of a Morse graph (JSON text or `MorseGraph`): key,
    number of Morse sets, annotations (JSON list, one text per Morse set),
    minimal fixed points, minimal cyclic sets."""
    f = facts(morse_graph)
    labels = [", ".join(strings) for strings in f.annotations]
    return (f.key, f.morse_sets, _TEXT.encode(labels), f.fixed_points, f.cyclic)


def describe(poset, annotations):
    """Lines naming each Morse set by its annotation and the sets below it
    (or its attractor mark), or one line saying what holds the flow when
    there is no Morse set; `kavel.describe` names the nodes as well."""
    return named.lines(named.describe(poset, annotations, []))
