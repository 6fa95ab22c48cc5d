"""Spaces numbered by their own logic codes, without the network's parameter
graph.

A pinned node keeps its rule's truth table and needs no logic resource, so a
space whose pinned nodes are wider than the resources, or whose pinned rules
are not monotone in a regulator, or whose whole parameter graph lies beyond
64-bit numbers, is sized and numbered by itself: per node a list of logic
codes (hexadecimal truth tables over the node's inputs, in the order of
`Network.inputs`), parameter i being the mixed-radix number whose digit of
node 0 varies fastest.  A database stores such a space in its "codes" as one
entry per node: null for every code of the node's logic resource, or the list
of the admitted codes as hexadecimal texts (one for a pinned node).  Today's
form, lists of positions in the parameter graph's lists, has numbers where
this one has texts.

`CodeGraph` answers what the package asks of a `ParameterGraph` (sizes, the
codes of each node, the parameter of a number, its neighbours), so every
question rebuilds the same parameters from what the database stores.
"""

import functools
import json

import _kvl
from kavel import resources, rules
from kavel.errors import KavelError, parameter_number
from kavel.lang import tables
from kavel.network import parameter_graph


def is_explicit(codes):
    """Whether stored codes (a JSON text, or the list read from one) give the
    logic codes themselves rather than positions in the parameter graph."""
    if isinstance(codes, str):
        codes = json.loads(codes) if codes else None
    return bool(codes) and any(
        isinstance(entry, (list, tuple)) and entry and isinstance(entry[0], str) for entry in codes
    )


def code_of_table(table, n):
    """The hexadecimal logic code of a truth table of n inputs, padded to one
    digit per four bits as the logic resources write it."""
    return "%0*X" % (((1 << n) + 3) // 4, table)


def node_network(network, node):
    """The network of one node and its inputs (each holding itself), with
    the node's logic, signs and essential flag: its parameter graph lists the
    node's logic codes in the same order as the whole network's does."""
    keep = sorted({node, *network.inputs(node)})
    lines = []
    for k in keep:
        name = network.name(k)
        if k != node:
            lines.append("%s : %s" % (name, name))
            continue
        factors = [
            "(%s)"
            % " + ".join(
                ("" if network.interaction(s, node) else "~") + network.name(s) for s in factor
            )
            for factor in network.logic(node)
        ]
        line = "%s : %s" % (name, "".join(factors))
        if network.essential(node):
            line += " : E"
        lines.append(line)
    return "\n".join(lines)


@functools.lru_cache(maxsize=256)
def _resource_codes(spec, name, logic_path):
    network = _kvl.Network(spec)
    logic_path = resources.serving_path(network, configured=logic_path or None)
    graph = parameter_graph(network, logic_path)
    return tuple(graph.factorgraph(network.index(name)))


def resource_codes(network, node, logic_path=None):
    """The logic codes of a node's logic resource, in the parameter graph's
    order; KavelError naming the node when no resource serves it."""
    return list(_resource_codes(node_network(network, node), network.name(node), logic_path))


class CodeGraph:
    """The parameter graph of a space given per node by its logic codes:
    `factorgraph(d)` lists them, `parameter(i)` is the library's `Parameter`
    of number i (node 0's digit varies fastest)."""

    def __init__(self, network, codes):
        self._network = network
        self._codes = [list(c) for c in codes]
        self._inputs = [len(network.inputs(d)) for d in range(network.size())]
        self._size = 1
        for c in self._codes:
            self._size *= len(c)
        self._logic = {}

    def network(self):
        return self._network

    def dimension(self):
        return len(self._codes)

    def size(self):
        return self._size

    def logicsize(self, d):
        return len(self._codes[d])

    def ordersize(self, d):
        return 1

    def factorgraph(self, d):
        return self._codes[d]

    def digits(self, index):
        """The position in each node's list of parameter `index`."""
        index = parameter_number(index, self._size)
        result = []
        for c in self._codes:
            index, digit = divmod(index, len(c))
            result.append(digit)
        return result

    def _logic_parameter(self, d, k):
        found = self._logic.get((d, k))
        if found is None:
            found = self._logic[d, k] = _kvl.LogicParameter(self._inputs[d], 1, self._codes[d][k])
        return found

    def parameter(self, index):
        logic = [self._logic_parameter(d, k) for d, k in enumerate(self.digits(index))]
        order = [_kvl.OrderParameter(1, 0) for _ in logic]
        return _kvl.Parameter(logic, order, self._network)

    def adjacencies(self, index, kind="pre"):
        """The numbers of the parameters one node's code one bit away,
        ascending."""
        digits = self.digits(index)
        found = []
        place = 1
        for d, c in enumerate(self._codes):
            own = tables.table_of_code(c[digits[d]], self._inputs[d])
            for k, code in enumerate(c):
                if (own ^ tables.table_of_code(code, self._inputs[d])).bit_count() == 1:
                    found.append(index + (k - digits[d]) * place)
            place *= len(c)
        return sorted(found)


def graph_of(network, codes, logic_path=None):
    """The `CodeGraph` of stored explicit codes (a JSON text or its list)."""
    if isinstance(codes, str):
        codes = json.loads(codes)
    if not isinstance(codes, list) or len(codes) != network.size():
        raise KavelError("the stored logic codes do not give one entry per node")
    lists = []
    for d, entry in enumerate(codes):
        if entry is None:
            lists.append(resource_codes(network, d, logic_path))
        elif isinstance(entry, (list, tuple)) and entry and all(isinstance(c, str) for c in entry):
            lists.append(list(entry))
        else:
            raise KavelError("the stored logic codes of node %s do not read" % network.name(d))
    return CodeGraph(network, lists)


def space_graph(network, codes, logic_path=None):
    """The graph that numbers a database's space from its stored "codes":
    their `CodeGraph` when they are explicit, else the network's parameter
    graph over the logic resources at `logic_path` (default: configured)."""
    if is_explicit(codes):
        return graph_of(network, codes, logic_path)
    return parameter_graph(network, logic_path)


def pinning_graph(network, tables_of, logic_path=None):
    """(`CodeGraph`, nodes pinned) of the space in which every node that no
    logic resource holds with its truth table (`tables_of[node]`: a node
    wider than the resources, or a rule outside its node's codes) keeps that
    table, and every other node ranges over its resource's codes: the space
    `kavel sweep --pin` with those nodes' rules sweeps."""
    lists, pinned = [], []
    for d in range(network.size()):
        n = len(network.inputs(d))
        try:
            codes = resource_codes(network, d, logic_path)
        except KavelError:
            codes = None
        if codes is None or tables_of[d] not in {tables.table_of_code(c, n) for c in codes}:
            codes = [code_of_table(tables_of[d], n)]
            pinned.append(d)
        lists.append(codes)
    return CodeGraph(network, lists), pinned


def pinned_index(network, node_rules, logic_path=None):
    """(index, names of the nodes pinned) of a complete rule set ({node name:
    rule text}) in the space of `pinning_graph`, or (None, ()) when no node
    needs pinning or that space too is beyond 64-bit numbers."""
    node_tables = [
        rules.table_of_rule(network, i, node_rules[network.name(i)]) for i in range(network.size())
    ]
    graph, pinned = pinning_graph(network, node_tables, logic_path)
    if not pinned or graph.size() >= 2**64:
        return None, ()
    return rules.index_of_rules(network, node_rules, graph=graph), tuple(
        network.name(i) for i in pinned
    )
