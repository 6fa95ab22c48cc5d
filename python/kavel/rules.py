"""Readable rules: a node's logic code as a Boolean expression over the names
of its inputs, and back.

A node's logic code is a truth table: bit c is set when the node is produced
above its threshold for input combination c, where bit t of c is the state of
the node's input t (in the order of `Network.inputs(node)`).  The rule of a
code is its minimal disjunctive form: the functions of the parameter graph
are monotone in every input (non-decreasing in an activator, non-increasing in
a repressor), so their prime implicants are all essential and the minimal
form is unique, e.g. `Mdm2n = Mdm2c & !Dam`; the constants are `0` and `1`.
A pinned rule that is not monotone in an input reads as a sum of products
that splits on one input after another (`kavel.lang.tables.cover_terms`).

Expressions use `!` (or `~`) for not, `&` for and, `|` for or, `^` for
exclusive or, `=>` and `<=>`, parentheses and the constants `0`, `1`, `true`,
`false`; precedence from tight to loose: `!`, `&`, `^`, `|`, `=>`, `<=>`;
`=>` groups to the right.  The reader is `kavel.lang.boolean`'s, the truth
tables `kavel.lang.tables`'.

API (truth tables are ints with 2**n bits, n = number of the node's inputs;
the module itself is callable: `kavel.rules(network, index)` is `rules`):

    rules(network, index, logic_path=None, graph=None) -> dict
        {node name: rule text} of parameter `index`, in node order.
    format_rules(rules) -> str
        One line `X = rule` per node.
    rule_of_code(network, node, code) -> str
        The rule text of one node's logic code (hexadecimal text or table).
    rule_of_table(network, node, table) -> str
        The same from a truth table.
    table_of_rule(network, node, text) -> int
        The truth table of a rule text over the node's inputs; KavelError
        (one line, with the position) when it does not parse or names
        something that is not an input of the node.
    logic_index(graph, node, text) -> int
        The position of the rule among the node's logic codes in the
        parameter graph; KavelError saying why when it lies outside the
        space (an unknown input, not monotone in an input's sign, an input
        it ignores on an essential node).
    given_rules(network, text) -> dict
        {node index: rule text} of a rules text or a dict {node: rule}.
    parse_rules(text, network) -> dict
        {node index: rule text} read from lines `X = expr` or `X, expr`
        (the .bnet form; its `targets, factors` header and `#` comments,
        whole lines or the end of one, are skipped); KavelError for an unknown or repeated node or a line of
        another form.
    index_of_rules(network, text, logic_path=None, graph=None) -> int
        The parameter index of a complete rule set (text as for
        `parse_rules`, or a dict {node name or index: rule text}).
    code_tables(graph, node) -> dict
        {truth table: logic index} of the node's logic codes.
    depends(table, n, t) -> bool
        Whether a truth table of n inputs depends on input t.
"""

import re
import sys
import types

from kavel.errors import KavelError, parameter_number
from kavel.lang import boolean, tables
from kavel.network import load_network, parameter_graph

# The truth tables are kavel.lang.tables'; these names stay reachable here.
table_of_code = tables.table_of_code
depends = tables.depends
direction = tables.direction
prime_terms = tables.prime_terms


# --- rule texts -------------------------------------------------------------------


def rule_of_table(network, node, table):
    """The minimal disjunctive form of a node's truth table over its inputs'
    names."""
    inputs = list(network.inputs(node))
    n = len(inputs)
    table = table_of_code(table, n)
    try:
        terms = prime_terms(table, n)
    except ValueError:
        terms = tables.cover_terms(table, n)  # a pinned rule of any function
    if not terms:
        return "0"
    if terms == [[]]:
        return "1"
    names = [network.name(s) for s in inputs]
    order = sorted(range(n), key=lambda t: (inputs[t], t))
    rank = {t: k for k, t in enumerate(order)}
    texts = []
    for term in sorted(terms, key=lambda term: (len(term), sorted(rank[t] for t, _ in term))):
        literals = [
            ("" if value else "!") + names[t]
            for t, value in sorted(term, key=lambda lit: rank[lit[0]])
        ]
        text = " & ".join(literals)
        texts.append("(%s)" % text if len(literals) > 1 and len(terms) > 1 else text)
    return " | ".join(texts)


def rule_of_code(network, node, code):
    """The rule text of one node's logic code (hexadecimal text or table)."""
    return rule_of_table(network, node, table_of_code(code, len(network.inputs(node))))


def rules(network, index, logic_path=None, graph=None):
    """{node name: rule text} of parameter `index`, in node order."""
    network = load_network(network)
    graph = graph if graph is not None else parameter_graph(network, logic_path)
    index = parameter_number(index, graph.size())
    result = {}
    rest = index
    for node in range(network.size()):
        codes = graph.factorgraph(node)
        rest, digit = divmod(rest, len(codes))
        result[network.name(node)] = rule_of_code(network, node, codes[digit])
    return result


def format_rules(node_rules):
    """One line `X = rule` per node."""
    return "\n".join("%s = %s" % item for item in node_rules.items())


# --- reading rule texts ------------------------------------------------------------


def _node_index(network, node):
    if isinstance(node, str):
        found = [i for i in range(network.size()) if network.name(i) == node]
        if not found:
            raise KavelError("the network has no node %s" % node)
        return found[-1]
    if not isinstance(node, int) or not 0 <= node < network.size():
        raise KavelError("the network has no node %r" % (node,))
    return node


def table_of_rule(network, node, text):
    """The truth table of a rule text over the inputs of `node` (index or
    name)."""
    node = _node_index(network, node)
    inputs = list(network.inputs(node))
    names = {network.name(s): t for t, s in enumerate(inputs)}
    name = network.name(node)
    if not isinstance(text, str):
        raise KavelError("the rule of %s must be a text, not %s" % (name, type(text).__name__))
    parsed = boolean.read(text, "rules", "the rule of %s" % name)
    unknown = [n for n in parsed.positions if n not in names]
    if unknown:
        first = min(unknown, key=parsed.positions.get)
        what = (
            "is not an input of %s" % name
            if any(network.name(i) == first for i in range(network.size()))
            else "is not a node of the network"
        )
        raise KavelError(
            "the rule of %s names %s, which %s (position %d)"
            % (name, first, what, parsed.positions[first] + 1)
        )
    return tables.table(parsed.tree, [network.name(s) for s in inputs])


def code_tables(graph, node):
    """{truth table: logic index} of the node's logic codes."""
    n = len(graph.network().inputs(node))
    return {table_of_code(code, n): k for k, code in enumerate(graph.factorgraph(node))}


def why_outside(network, node, table):
    """Why a truth table of `node` is not one of its logic codes (the first
    reason found), as a clause."""
    inputs = list(network.inputs(node))
    n = len(inputs)
    for t, s in enumerate(inputs):
        d = direction(table, n, t)
        activating = bool(network.interaction(s, node))
        if d is None:
            return "it is not monotone in %s" % network.name(s)
        if d < 0 and activating:
            return "it decreases with %s, which activates %s" % (
                network.name(s),
                network.name(node),
            )
        if d > 0 and not activating:
            return "it increases with %s, which represses %s" % (
                network.name(s),
                network.name(node),
            )
    if network.essential(node):
        for t, s in enumerate(inputs):
            if not depends(table, n, t):
                return "it ignores its input %s, and %s is essential (every input must matter)" % (
                    network.name(s),
                    network.name(node),
                )
    return "it is not among the node's logic codes"


def logic_index(graph, node, text, tables=None):
    """The position of a rule among the logic codes of `node` (index or
    name) in the parameter graph."""
    network = graph.network()
    node = _node_index(network, node)
    table = table_of_rule(network, node, text)
    tables = tables if tables is not None else code_tables(graph, node)
    if table not in tables:
        raise KavelError(
            "the rule of %s lies outside the parameter space: %s"
            % (network.name(node), why_outside(network, node, table))
        )
    return tables[table]


_LINE = re.compile(r"^\s*([^=,\s][^=,]*?)\s*(?:=|,)\s*(.*?)\s*$")


def parse_rules(text, network):
    """{node index: rule text} from lines `X = expr` or `X, expr`."""
    found = {}
    names = {}
    for i in range(network.size()):
        names[network.name(i)] = i
    for number, line in enumerate(text.splitlines(), 1):
        line = line.split("#", 1)[0]  # no name holds '#': the rest is a comment
        stripped = line.strip()
        if not stripped:
            continue
        match = _LINE.match(line)
        if match is None:
            raise KavelError(
                "line %d: expected `NODE = rule` or `NODE, rule`, found %r" % (number, stripped)
            )
        name, rule = match.group(1), match.group(2)
        if name == "targets" and rule.replace(" ", "") in ("factors", "factors,"):
            continue
        if name not in names:
            raise KavelError("line %d: the network has no node %s" % (number, name))
        node = names[name]
        if node in found:
            raise KavelError("line %d: a second rule for %s" % (number, name))
        found[node] = rule
    return found


def given_rules(network, text):
    """{node index: rule text} of rules given as a text (`parse_rules`) or a
    dict {node name or index: rule text}."""
    if isinstance(text, dict):
        return {_node_index(network, node): rule for node, rule in text.items()}
    if isinstance(text, str):
        return parse_rules(text, network)
    raise KavelError("rules are a text or a dict, not %s" % type(text).__name__)


def index_of_rules(network, text, logic_path=None, graph=None):
    """The parameter index of a complete set of rules."""
    network = load_network(network)
    graph = graph if graph is not None else parameter_graph(network, logic_path)
    given = given_rules(network, text)
    missing = [network.name(i) for i in range(network.size()) if i not in given]
    if missing:
        raise KavelError("no rule for %s" % ", ".join(missing))
    index = 0
    place = 1
    for node in range(network.size()):
        index += place * logic_index(graph, node, given[node])
        place *= graph.logicsize(node)
    return index


class _CallableModule(types.ModuleType):
    """`kavel.rules(network, index)` is the rules of a parameter, while
    `kavel.rules.index_of_rules` and the rest stay reachable as module
    attributes."""

    def __call__(self, network, index, logic_path=None, graph=None):
        return rules(network, index, logic_path=logic_path, graph=graph)


sys.modules[__name__].__class__ = _CallableModule
