"""The query language: one expression per question about a result database.

    expression  := disjunction
    disjunction := conjunction ("or" conjunction)*
    conjunction := negation ("and" negation)*
    negation    := "not" negation | "(" expression ")" | atom
    atom        := SETS "(" conditions ")"                     some Morse set of that kind
                 | COUNTS ["(" conditions ")"] COMPARE NUMBER  how many of them
                 | "rule" "(" NODE ")" ("==" | "!=") STRING     the node's rule (any form)
                 | "essential" "(" NODE "->" NODE ")"          the rule depends on that input
                 | "basin" "(" conditions ")" COMPARE SHARE    the strict basins' share
                 | ("like" | "digest") "(" NUMBER ")"          the dynamics of a parameter
    conditions  := [condition ([","] condition)*]
    condition   := NODE "=" ("0" | "1" | "*" | "theta")
    SETS        := "attractor" | "fixedpoint" | "cyclic" | "morseset" | "threshold"
    COUNTS      := "attractors" | "fixedpoints" | "cyclics" | "morsesets" | "thresholds"
    COMPARE     := "==" | "!=" | "<" | "<=" | ">" | ">="

An attractor is a minimal Morse set; `fixedpoint` and `cyclic` are the
attractors annotated FP and FC/PC; `morseset` is any Morse set.  `X=1` holds in
a Morse set where X stays 1 in every domain of it, `X=0` where it stays 0, and
`X=*` where it varies.  `attractor(Tbet=1, GATA3=0)`: some attractor holds
Tbet at 1 and GATA3 at 0; `fixedpoints >= 2`: at least two fixed-point
attractors; `rule(Z) == "X | Y"`: Z's rule is that Boolean function;
`basin(Tbet=1, GATA3=0) >= 0.5`: from at least half of the domains the flow
can reach one attractor meeting the conditions and nothing else (the strict
basins that `kavel basins` stores; a SHARE is a number from 0 to 1).

A threshold state (a steady state with a node held at its threshold, which no
Morse set shows) is asked with `threshold(...)` and counted with
`thresholds`: `X=theta` holds where X is the node held, and the other nodes
read 0, 1 or * as in a Morse set; `threshold(SNAIL=theta, miR34=0)`,
`thresholds >= 1`.  `like(N)` holds for the parameters with the same
dynamics (invariant key) as parameter N, `digest(N)` for those whose Morse
graph has the same SHA-256 digest as parameter N's (the same presentation).

Predicates on Morse sets are evaluated once per distinct dynamics (one row of
the database per Morse graph) and predicates on rules once per logic code of a
node; the two meet on the parameters, chunk by chunk.

`parse(text, network)` returns the tree; a malformed expression raises
KavelError naming the position (counted from 1) and what was expected.
"""

from kavel.errors import KavelError
from kavel.lang import query as language
from kavel.lang.query import Node, leaves, tokenize  # noqa: F401  (the tree's names)
from kavel.results.format import KNOWN, MINIMAL
from kavel.rules import code_tables, table_of_rule, why_outside

SETS = {name: name for name in language.SETS}
COUNTS = language.COUNTS
HELD = language.HELD
SAME = language.SAME
COMPARE = {
    "==": lambda a, b: a == b,
    "!=": lambda a, b: a != b,
    "<": lambda a, b: a < b,
    "<=": lambda a, b: a <= b,
    ">": lambda a, b: a > b,
    ">=": lambda a, b: a >= b,
}


class Parser(language.Reader):
    """The reader of one expression that knows the network: node names
    become numbers as they are read (for readers that extend the language);
    `parse()` gives the bound tree."""

    def __init__(self, text, network, graph=None):
        super().__init__(text)
        self.network = network
        self.graph = graph
        self.names = {network.name(i): i for i in range(network.size())}

    def resolve(self, name, position):
        if name not in self.names:
            raise KavelError("position %d: the network has no node %s" % (position + 1, name))
        return self.names[name]

    def label(self, node):
        return self.network.name(node)

    def parse(self):
        return _bind(self.read(), self.network, self.graph)


def parse(text, network, graph=None):
    """The tree of an expression over the nodes of `network`; given the
    parameter graph, a rule outside the parameter space is refused.  The
    text is read without the network (`kavel.lang.query.read`), then bound
    to it."""
    return _bind(language.read(text), network, graph)


def _bind(tree, network, graph):
    names = {network.name(i): i for i in range(network.size())}

    def find(name):
        if name not in names:
            raise KavelError("position %d: the network has no node %s" % (name.position + 1, name))
        return names[name]

    def check_input(source, target, position):
        if source not in list(network.inputs(target)):
            raise KavelError(
                "position %d: %s is not an input of %s"
                % (position + 1, network.name(source), network.name(target))
            )

    def rule_table(node, rule, position):
        try:
            table = table_of_rule(network, node, rule)
            if graph is not None and table not in code_tables(graph, node):
                raise KavelError(
                    "the rule of %s lies outside the parameter space: %s"
                    % (network.name(node), why_outside(network, node, table))
                )
            return table
        except KavelError as error:
            raise KavelError("position %d: %s" % (position + 1, error)) from None

    return language.bind(tree, find, rule_table, check_input)


# --- Morse sets ---------------------------------------------------------------------
# Every Morse set is three words, LOW, HIGH and FLAGS, as kavel.results.format
# stores them: a fixed point has LOW == HIGH; a cyclic set differs somewhere.


def evaluate(tree, sets, rows, names, totals=None, walls=None, same=None):
    """numpy bool per Morse graph id (0 .. rows - 1): whether its dynamics
    meet `tree`, a tree without questions about rules.  `sets()` gives flat
    numpy arrays over the Morse sets of all Morse graphs: "row" (the Morse
    graph id), "low", "high" and "flags" (it is called only for questions
    with conditions); `totals`, when given, per Morse graph id numpy counts
    "fixedpoint", "cyclic", "attractor", "morseset" and "threshold" that
    answer the questions without conditions.  `walls()` gives the flat
    arrays over the threshold states ("row", "node", "low", "high": the AND
    and OR of the lower domains of its faces), and `same(by, index)` the
    numpy bool per Morse graph id of the results with the invariant key
    (by "key") or digest (by "digest") of parameter `index`."""
    import numpy  # slow to import: only questions over a database need it

    def combine(node, parts):
        if node.kind == "not":
            return ~parts[0]
        join = numpy.logical_and if node.kind == "and" else numpy.logical_or
        result = parts[0]
        for part in parts[1:]:
            result = join(result, part)
        return result

    def question(leaf):
        return _question(leaf, sets, rows, names, totals, walls, same)

    return language.fold(tree, question, combine)


def _question(tree, sets, rows, names, totals, walls, same):
    """`evaluate` of one question about the dynamics."""
    import numpy  # slow to import: only questions over a database need it

    kind = tree.kind
    if (kind == "same" and same is None) or (
        getattr(tree, "what", "") == "threshold" and walls is None
    ):
        raise KavelError(
            "this question is about Morse sets; %s cannot be asked here" % _atom_name(tree)
        )
    if kind == "same":
        return same(tree.by, tree.index)[:rows]
    if kind not in ("sets", "count"):
        raise ValueError("not a question about the dynamics: %s" % kind)
    if totals is not None and not tree.conditions:
        counts = totals[tree.what][:rows]
    elif tree.what == "threshold":
        states = walls()
        chosen = _held(states, tree.conditions)
        counts = numpy.bincount(states["row"][chosen], minlength=rows)[:rows]
    else:
        sets = sets()
        chosen = _chosen(sets, tree.what, tree.conditions, names)
        counts = numpy.bincount(sets["row"][chosen], minlength=rows)[:rows]
    if kind == "sets":
        return counts > 0
    return COMPARE[tree.compare](counts, tree.number)


def _atom_name(tree):
    """The name of an atom's question, as the language writes it."""
    if tree.kind == "same":
        return {by: name for name, by in SAME.items()}[tree.by] + "(...)"
    return "threshold(...)" if tree.kind == "sets" else "thresholds"


def _values(low, high, node):
    """(whether the node varies, its value where it does not) per set of
    domains with the AND `low` and OR `high` of their numbers."""
    import numpy  # slow to import: only questions over a database need it

    moves = ((low ^ high) >> numpy.uint64(node)) & numpy.uint64(1)
    return moves == 1, (low >> numpy.uint64(node)) & numpy.uint64(1)


def _held(states, conditions):
    """numpy bool per threshold state: whether it meets the conditions."""
    import numpy  # slow to import: only questions over a database need it

    chosen = numpy.ones(len(states["row"]), dtype=bool)
    for node, wanted in conditions:
        held = states["node"] == node
        if wanted == HELD:
            chosen &= held
            continue
        moves, value = _values(states["low"], states["high"], node)
        chosen &= ~held & (moves if wanted == "*" else ~moves & (value == wanted))
    return chosen


def _chosen(sets, what, conditions, names):
    """numpy bool per Morse set: whether it is of the kind and meets the
    conditions."""
    import numpy  # slow to import: only questions over a database need it

    low, high, flags = sets["low"], sets["high"], sets["flags"]
    varying = low ^ high
    if what == "morseset":
        chosen = numpy.ones(len(low), dtype=bool)
    else:
        chosen = (flags & MINIMAL) != 0
        if what == "fixedpoint":
            chosen &= varying == 0
        elif what == "cyclic":
            chosen &= varying != 0
    for node, wanted in conditions:
        moves, value = _values(low, high, node)
        if wanted == "*":
            chosen &= moves
            continue
        unknown = chosen & ~moves & ((flags & KNOWN) == 0)
        if unknown.any():
            raise KavelError(
                "the database does not record the values of the nodes that a partially "
                "cyclic Morse set holds constant (it was swept by an older kavel), so "
                "%s=%d cannot be decided; sweep the network into a new database"
                % (names[node], wanted)
            )
        chosen &= ~moves & (value == wanted)
    return chosen
