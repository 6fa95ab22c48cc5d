"""The part of a network's parameter space a sweep covers.

By default every node ranges over all logic codes its resource file lists.
Shaping keeps, per node, a list of admitted logic indices (positions in the
node's list of codes in the parameter graph):

- pinned rules (`--pin`): the node keeps the one code of its rule;
- essential nodes (`--essential all|NODE...`) and essential inputs (`X!` in
  the network text): only codes that depend on every input, or on the input;
- `--logic written`: only codes that the node's written product of sums
  realises with real values, the codes the sampler database serves for the
  node's split of inputs into terms.

The restricted space is numbered with the same mixed radix as the full one,
each node's digit running over its admitted codes only; `full_index` maps a
number of the restricted space to the parameter graph's.
"""

import hashlib
import json
import os

from kavel import expressions
from kavel.errors import KavelError

LOGIC_CHOICES = ("all", "written")


class Space:
    """Per node None (every code) or the ascending admitted logic indices,
    over a parameter graph with the given logic sizes."""

    def __init__(self, codes, logic_sizes, options=None):
        self.codes = [None if c is None else list(c) for c in codes]
        self.logic_sizes = list(logic_sizes)
        self.options = options or {}
        self.radices = [size if c is None else len(c)
                        for c, size in zip(self.codes, self.logic_sizes)]
        self.size = 1
        for radix in self.radices:
            self.size *= radix
        self.full_size = 1
        for size in self.logic_sizes:
            self.full_size *= size

    @property
    def restricted(self):
        return any(c is not None for c in self.codes)

    def sweeper_codes(self):
        """The codes argument of a sweeper: None for the full space."""
        return self.codes if self.restricted else None

    def digits(self, index):
        """Logic index of every node of parameter `index` of this space."""
        if not 0 <= index < self.size:
            raise KavelError("parameter %d lies outside the space of %d parameters"
                             % (index, self.size))
        result = []
        for codes, radix in zip(self.codes, self.radices):
            index, digit = divmod(index, radix)
            result.append(digit if codes is None else codes[digit])
        return result

    def full_index(self, index):
        """The parameter graph's number of parameter `index` of this space."""
        full, place = 0, 1
        for digit, size in zip(self.digits(index), self.logic_sizes):
            full += digit * place
            place *= size
        return full

    def index_of(self, full):
        """This space's number of parameter graph number `full`, or None when
        the space leaves it out."""
        if not 0 <= full < self.full_size:
            return None
        index, place = 0, 1
        for codes, size, radix in zip(self.codes, self.logic_sizes, self.radices):
            full, digit = divmod(full, size)
            if codes is not None:
                if digit not in codes:
                    return None
                digit = codes.index(digit)
            index += digit * place
            place *= radix
        return index

    def document(self):
        """JSON text the database keeps: the admitted codes, the logic sizes
        and the options that made them."""
        return json.dumps({"codes": self.codes, "logic_sizes": self.logic_sizes,
                           "options": self.options}, separators=(",", ":"), sort_keys=True)

    def key(self):
        """What a resumed sweep must match: "full", or a SHA-256 of the
        admitted codes."""
        if not self.restricted:
            return "full"
        text = json.dumps(self.codes, separators=(",", ":"))
        return hashlib.sha256(text.encode()).hexdigest().upper()

    @classmethod
    def from_document(cls, text, logic_sizes=None):
        """The space a database records (None or missing: the full space of a
        graph with `logic_sizes`)."""
        if not text:
            return cls([None] * len(logic_sizes or []), logic_sizes or [])
        data = json.loads(text)
        return cls(data["codes"], data["logic_sizes"], data.get("options"))

    @classmethod
    def full(cls, graph):
        sizes = [graph.logicsize(i) for i in range(graph.dimension())]
        return cls([None] * len(sizes), sizes)


def shape(network, graph, logic_path, pin=None, essential=None, edges=(), logic="all",
          options=None):
    """The `Space` of a network's parameter graph under the shaping options.

    pin: name -> rule tree (`expressions.parse`); essential: "all" or a list
    of node names; edges: (source name, target name) pairs of essential
    inputs; logic: "all" or "written"."""
    n_nodes = network.size()
    names = [network.name(i) for i in range(n_nodes)]
    index = {name: i for i, name in enumerate(names)}
    sizes = [graph.logicsize(i) for i in range(n_nodes)]
    tables = [None] * n_nodes

    def node_tables(i):
        if tables[i] is None:
            tables[i] = [int(code, 16) if code else 0 for code in graph.factorgraph(i)]
        return tables[i]

    admitted = [None] * n_nodes
    reasons = [[] for _ in range(n_nodes)]

    def keep(i, predicate, why):
        candidates = range(sizes[i]) if admitted[i] is None else admitted[i]
        admitted[i] = [k for k in candidates if predicate(k)]
        reasons[i].append(why)

    if logic not in LOGIC_CHOICES:
        raise KavelError("--logic is one of %s, not %r" % (", ".join(LOGIC_CHOICES), logic))
    if essential is not None:
        chosen = names if essential == "all" else list(essential)
        for name in chosen:
            i = _node(index, name, "--essential")
            n = len(network.inputs(i))
            keep(i, lambda k, i=i, n=n: all(expressions.depends(node_tables(i)[k], n, t)
                                            for t in range(n)), "essential")
    for source, target in edges:
        i = _node(index, target, "an essential input mark")
        s = _node(index, source, "an essential input mark")
        inputs = list(network.inputs(i))
        t = inputs.index(s)
        keep(i, lambda k, i=i, n=len(inputs), t=t: expressions.depends(node_tables(i)[k], n, t),
             "essential input %s" % source)
    if logic == "written":
        for i in range(n_nodes):
            served = written_codes(_term_sizes(network, i), logic_path)
            keep(i, lambda k, i=i, served=served: node_tables(i)[k] in served,
                 "--logic written")
    for name, tree in (pin or {}).items():
        i = _node(index, name, "--pin")
        table = rule_table(network, i, tree)
        matches = [k for k in range(sizes[i]) if node_tables(i)[k] == table]
        if not matches:
            raise KavelError("the pinned rule of %s lies outside its space: %s"
                             % (name, outside_reason(network, i, table)))
        keep(i, lambda k, matches=matches: k in matches, "pinned")
    for i in range(n_nodes):
        if admitted[i] is not None and not admitted[i]:
            raise KavelError("no logic of node %s is left under %s" % (names[i],
                                                                     " and ".join(reasons[i])))
        if admitted[i] is not None and len(admitted[i]) == sizes[i]:
            admitted[i] = None
    return Space(admitted, sizes, options)


def _node(index, name, what):
    if name not in index:
        raise KavelError("%s names %s, which is not a node of the network" % (what, name))
    return index[name]


def _term_sizes(network, i):
    return [len(factor) for factor in network.logic(i)]


def rule_table(network, i, tree):
    """Truth table of a rule over node i's inputs in the network's order; one
    line when the rule reads a name that is not an input of the node."""
    inputs = [network.name(s) for s in network.inputs(i)]
    for name in expressions.names(tree):
        if name not in inputs:
            raise KavelError("the rule of %s reads %s, which is not an input of %s in the "
                             "network (its inputs: %s)" % (network.name(i), name,
                                                           network.name(i),
                                                           ", ".join(inputs) or "none"))
    return expressions.table(tree, inputs)


def outside_reason(network, i, table):
    """Why a truth table over node i's inputs is not one of its codes."""
    inputs = list(network.inputs(i))
    n = len(inputs)
    for t, s in enumerate(inputs):
        sign = expressions.monotone_sign(table, n, t)
        name = network.name(s)
        activating = bool(network.interaction(s, i))
        if sign is None:
            return "it is not monotone in %s" % name
        if sign == -1 and activating:
            return "it falls as %s rises, and %s activates it" % (name, name)
        if sign == 1 and not activating:
            return "it rises with %s, and %s represses it" % (name, name)
        if sign == 0 and network.essential(i):
            return "it ignores %s, and %s is essential (': E')" % (name, network.name(i))
    return "the logic resources do not list it"


_written = {}


def written_codes(sizes, logic_path):
    """The truth tables that a product of sums with terms of these sizes
    realises with real values: the codes the sampler database at
    `logic_path` serves for that split of inputs."""
    from kavel.sampler_database import file_name
    sizes = tuple(sizes)
    path = os.path.join(logic_path, "CAD", file_name(sum(sizes), sizes))
    if path not in _written:
        try:
            with open(path, encoding="utf-8") as f:
                entries = json.load(f)
            _written[path] = frozenset(int(entry["Hex"], 16) for entry in entries)
        except (OSError, ValueError, KeyError, TypeError) as error:
            raise KavelError("--logic written reads the sampler database %s, which cannot be "
                             "read (%s): run python -m kavel.sampler_database %s"
                             % (path, getattr(error, "strerror", None) or error, logic_path)) \
                from None
    return _written[path]
