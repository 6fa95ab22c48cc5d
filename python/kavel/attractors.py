"""The attractors of one rule set of a network of up to 32 nodes, by the
bit-set engine of `kavel._batch` (no domain graph, no logic resources): each
node is its inputs and its truth table, of any width and any function.

    from kavel import attractors
    found = attractors.of_rules("X : ~Y\\nY : ~X", "X = !Y\\nY = !X")
    [a["text"] for a in found["attractors"]]   # ['FP X=0 Y=1', 'FP X=1 Y=0']

The edges are those of the domain graph (two domains that exit into each
other get no edge; "boolean" keeps both), so the attractors are the minimal
Morse sets of the library's Morse graph of the same parameter, and the
threshold states its walls.  The memory is estimated before anything is
allocated: a network whose sets would not fit is refused in one line that
names the ways to shrink it.
"""

from kavel import _batch, describe, dynamics, expressions, reduce, rules
from kavel.errors import KavelError
from kavel.lang import boolean
from kavel.network import load_network

# The engine numbers domains in 64-bit words, a node's inputs in a word too.
MAX_NODES = 32
# At most this many attractors and threshold states are listed (all counted).
MAX_LISTED = 1000
# Under the domain graph a model reduced by constants is computed whole up
# to this many nodes (2^24 domains take a moment); beyond, reduced.
WHOLE = 24
# The engine keeps the exits of as many nodes as whole sets as fit under its
# limit and computes the rest word by word: 30 nodes stay within 4 GB.
DEFAULT_LIMIT = 7 << 29

SHRINK = (
    "fix inputs or reduce the model first (kavel reduce MODEL --fix NODE=0|1 ... "
    "-o reduced.bnet, or --fix on the command)"
)


def memory_limit():
    """The bytes the engine may take: 3.5 GB, or half of the machine's memory
    where that is less."""
    budget = _batch.memory_budget()
    return min(budget, DEFAULT_LIMIT) if budget else DEFAULT_LIMIT


def check_size(names, inputs, limit=None):
    """One line for a network the engine cannot hold: too many nodes or sets
    larger than the memory limit."""
    limit = memory_limit() if limit is None else limit
    if len(names) > MAX_NODES:
        raise KavelError(
            "the attractors of %d nodes are beyond reach (at most %d): %s"
            % (len(names), MAX_NODES, SHRINK)
        )
    need = _batch.attractor_memory([list(i) for i in inputs])
    if need > limit:
        raise KavelError(
            "the attractors of %d nodes need about %s, more than the %s this machine "
            "grants: %s" % (len(names), _size(need), _size(limit), SHRINK)
        )
    return need


def _size(n):
    return "%.1f GB" % (n / 2**30) if n >= 2**30 else "%d MB" % max(1, n >> 20)


def of_tables(names, inputs, tables, semantics="domain", limit=None, max_listed=MAX_LISTED):
    """The attractors of a network given per node (in node order) its inputs
    (node numbers) and its truth table (an int, bit c the target for the
    input combination c, bit t of c the state of input t).

    Returns {"attractors": [{"kind", "nodes", "text", "size", ...}],
    "fixed_points": count, "cyclic": count, "threshold_states": [...],
    "threshold_state_count": count, "listed": whether every one is listed}."""
    dynamics.check_semantics(semantics)
    limit = memory_limit() if limit is None else limit
    check_size(names, inputs, limit)
    packed = [
        int(table).to_bytes(max(1, ((1 << len(i)) + 7) // 8), "little")
        for i, table in zip(inputs, tables)
    ]
    try:
        found = _batch.attractors(
            [list(i) for i in inputs], packed, semantics == "boolean", limit, max_listed
        )
    except MemoryError:
        raise KavelError(
            "the attractors of %d nodes do not fit in memory: %s" % (len(names), SHRINK)
        ) from None
    every = (1 << len(names)) - 1
    listed = [(x, x, 1) for x in found["fixed_points"]] + list(found["cyclic"])
    entries = []
    for conjunction, disjunction, size in listed:
        values = describe.node_values(names, conjunction, disjunction)
        what = "FP" if size == 1 else "FC" if conjunction ^ disjunction == every else "PC"
        entries.append(
            {
                "kind": what,
                "nodes": values,
                "size": size,
                "bounds": [conjunction, disjunction],
                "text": "%s %s" % (what, describe.values_text(values)),
            }
        )
    walls = describe.threshold_states(names, {"ts": sorted(found["threshold_states"])})
    return {
        "attractors": entries,
        "fixed_points": found["fixed_point_count"],
        "cyclic": found["cyclic_count"],
        "threshold_states": walls,
        "threshold_state_count": found["threshold_state_count"],
        "listed": len(found["fixed_points"]) == found["fixed_point_count"]
        and len(found["cyclic"]) == found["cyclic_count"]
        and len(found["threshold_states"]) == found["threshold_state_count"],
    }


def of_network_tables(network, tables, semantics="domain", limit=None):
    """`of_tables` for a `_kvl.Network` and per node its truth table over
    `network.inputs(node)`."""
    names = [network.name(i) for i in range(network.size())]
    inputs = [list(network.inputs(i)) for i in range(network.size())]
    return of_tables(names, inputs, tables, semantics, limit)


def parameter_tables(graph, index):
    """Per node the truth table of parameter `index` of a parameter graph."""
    network = graph.network()
    tables = []
    for i in range(network.size()):
        index, digit = divmod(index, graph.logicsize(i))
        tables.append(rules.table_of_code(graph.factorgraph(i)[digit], len(network.inputs(i))))
    return tables


def of_rules(network, text, semantics="domain", limit=None):
    """The attractors of a network (a `Network`, text or file) under a
    complete rule set (`X = rule` lines or {node name: rule})."""
    network = load_network(network)
    given = rules.parse_rules(text, network) if isinstance(text, str) else _by_index(network, text)
    missing = [network.name(i) for i in range(network.size()) if i not in given]
    if missing:
        raise KavelError("no rule for %s" % ", ".join(missing))
    tables = [rules.table_of_rule(network, i, given[i]) for i in range(network.size())]
    return of_network_tables(network, tables, semantics, limit)


def _by_index(network, given):
    by_name = {network.name(i): i for i in range(network.size())}
    unknown = [name for name in given if name not in by_name]
    if unknown:
        raise KavelError("the network has no node %s" % unknown[0])
    return {by_name[name]: rule for name, rule in given.items()}


def of_model(names, trees, fixed=None, semantics="domain", limit=None):
    """The attractors of a model's own rules ({name: rule tree} over `names`,
    see `kavel.reduce.read`) with the nodes in `fixed` held at their values,
    given over every node.  Adds "constants", the nodes the reduction
    removes and their values.

    Under "boolean" the reduced model is computed.  Under the domain graph
    the reduction keeps neither the walls nor, where the flow on the removed
    nodes' values ends at walls, the attractors at their other values (a
    cycle whose every way out ends there is minimal): the whole model (the
    fixed nodes held) is computed up to WHOLE nodes, the reduced one beyond
    ("reduced" is then true)."""
    reduced = reduce.reduce(names, trees, fixed)
    whole = _whole(names, trees, fixed, semantics, limit) if reduced.constants else None
    if whole is not None:
        found, known = whole, fixed or {}
    else:
        found, known = (
            _of_rules(list(reduced.rules), reduced.rules, semantics, limit),
            reduced.constants,
        )
    found["reduced"] = whole is None and bool(reduced.constants) and semantics == "domain"
    for entry in found["attractors"] + found["threshold_states"]:
        values = dict(entry["nodes"], **known)
        entry["nodes"] = {name: values[name] for name in names}
        if "held" not in entry:
            entry["bounds"] = [
                sum(1 << d for d, name in enumerate(names) if values[name] == 1),
                sum(1 << d for d, name in enumerate(names) if values[name] in (1, "*")),
            ]
            varying = [v == "*" for v in entry["nodes"].values()]
            entry["kind"] = "FC" if all(varying) else "PC" if any(varying) else "FP"
        kind = entry.get("kind", "TS")
        entry["text"] = "%s %s" % (kind, describe.values_text(entry["nodes"]))
    found["constants"] = reduced.constants
    return found


def _of_rules(kept, trees, semantics, limit):
    """`of_tables` of rule trees over the nodes `kept` (none: one fixed point)."""
    if not kept:
        return {
            "attractors": [{"kind": "FP", "nodes": {}, "size": 1, "bounds": [0, 0]}],
            "fixed_points": 1,
            "cyclic": 0,
            "threshold_states": [],
            "threshold_state_count": 0,
            "listed": True,
        }
    return of_tables(kept, *_tables_of_trees(kept, trees), semantics, limit)


def _tables_of_trees(names, trees):
    """(inputs, tables) of rule trees over `names` (in that order)."""
    position = {name: k for k, name in enumerate(names)}
    inputs, tables = [], []
    for name in names:
        read = sorted(expressions.names(trees[name]), key=position.__getitem__)
        inputs.append([position[r] for r in read])
        tables.append(table_of_tree(trees[name], read))
    return inputs, tables


def _whole(names, trees, fixed, semantics, limit):
    """The attractors and threshold states of the whole model over the nodes
    not in `fixed` (their rules simplified by the fixed values), or None
    under "boolean" (where the reduction keeps the attractors and there are
    no walls) or where the whole model does not fit."""
    fixed = fixed or {}
    free = [name for name in names if name not in fixed]
    if semantics != "domain" or len(free) > WHOLE:
        return None
    whole = {name: reduce.simplify(trees[name], fixed) for name in free}
    try:
        return _of_rules(free, whole, semantics, limit)
    except KavelError:
        return None


def table_of_tree(tree, inputs):
    """The truth table (an int) of a rule tree over `inputs`, evaluated on
    all combinations at once."""
    import numpy  # a slow import, for wide rules only

    combination = numpy.arange(1 << len(inputs), dtype=numpy.uint32)
    values = {name: ((combination >> t) & 1).astype(bool) for t, name in enumerate(inputs)}
    result = _evaluate(tree, values, numpy.ones(len(combination), dtype=bool))
    packed = numpy.packbits(result, bitorder="little").tobytes()
    return int.from_bytes(packed, "little")


def _evaluate(tree, values, true):
    def leaf(t):
        if t[0] == "const":
            return true if t[1] else ~true
        if t[0] == "var":
            return values[t[1]]
        levels = t[2]
        return true if levels >= {0, 1} else values[t[1]] if 1 in levels else ~values[t[1]]

    def node(kind, parts):
        if kind == "not":
            return ~parts[0]
        if kind in ("and", "or"):
            result = parts[0].copy()
            for part in parts[1:]:
                result = result & part if kind == "and" else result | part
            return result
        a, b = parts
        return {"xor": a ^ b, "imp": ~a | b, "iff": ~(a ^ b)}[kind]

    return boolean.fold(tree, leaf, node)
