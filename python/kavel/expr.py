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
    conditions  := [condition ([","] condition)*]
    condition   := NODE "=" ("0" | "1" | "*")
    SETS        := "attractor" | "fixedpoint" | "cyclic" | "morseset"
    COUNTS      := "attractors" | "fixedpoints" | "cyclics" | "morsesets"
    COMPARE     := "==" | "!=" | "<" | "<=" | ">" | ">="

An attractor is a minimal Morse set; `fixedpoint` and `cyclic` are the
attractors annotated FP and FC/PC; `morseset` is any Morse set.  `X=1` holds in
a Morse set where X stays 1 in every domain of it, `X=0` where it stays 0, and
`X=*` where it varies.  `attractor(Tbet=1, GATA3=0)`: some attractor holds
Tbet at 1 and GATA3 at 0; `fixedpoints >= 2`: at least two fixed-point
attractors; `rule(Z) == "X | Y"`: Z's rule is that Boolean function;
`basin(Tbet=1, GATA3=0) >= 0.5`: from at least half of the domains the flow
can reach an attractor meeting the conditions and no other attractor (the
strict basins that `kavel basins` stores; a SHARE is a number from 0 to 1).

Predicates on Morse sets are evaluated once per distinct dynamics (one row of
the database per Morse graph) and predicates on rules once per logic code of a
node; the two meet on the parameters, chunk by chunk.

`parse(text, network)` returns the tree; a malformed expression raises
KavelError naming the position (counted from 1) and what was expected.
"""

import json
import re

from kavel.errors import KavelError

SETS = {
    "attractor": "attractor",
    "fixedpoint": "fixedpoint",
    "cyclic": "cyclic",
    "morseset": "morseset",
}
COUNTS = {
    "attractors": "attractor",
    "fixedpoints": "fixedpoint",
    "cyclics": "cyclic",
    "morsesets": "morseset",
}
COMPARE = {
    "==": lambda a, b: a == b,
    "!=": lambda a, b: a != b,
    "<": lambda a, b: a < b,
    "<=": lambda a, b: a <= b,
    ">": lambda a, b: a > b,
    ">=": lambda a, b: a >= b,
}

_TOKENS = re.compile(
    r"""
    (?P<space>\s+)
  | (?P<string>"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*')
  | (?P<op>==|!=|<=|>=|->|[<>()=,*])
  | (?P<number>[0-9]+(?![^\s(),=!<>*"'])(?!->))
  | (?P<name>(?:(?!->)[^\s(),=!<>*"'])+)
""",
    re.VERBOSE,
)


class Token:
    __slots__ = ("kind", "position", "text")

    def __init__(self, kind, text, position):
        self.kind = kind
        self.text = text
        self.position = position

    def describe(self):
        if self.kind == "end":
            return "the end of the expression"
        return repr(self.text) if self.kind != "string" else "a text"


def tokenize(text):
    tokens = []
    position = 0
    while position < len(text):
        match = _TOKENS.match(text, position)
        if match is None:
            if text[position] in "\"'":
                raise KavelError("position %d: a text that is never closed" % (position + 1))
            raise KavelError("position %d: unexpected %r" % (position + 1, text[position]))
        kind = match.lastgroup
        if kind != "space":
            tokens.append(Token(kind, match.group(kind), position))
        position = match.end()
    tokens.append(Token("end", "", len(text)))
    return tokens


# --- the tree -------------------------------------------------------------------------
class Node:
    """A node of the expression tree: `kind` is "and", "or", "not" (over
    `parts`), "sets" (some Morse set of `what` meets `conditions`), "count"
    (how many do, compared), "rule" or "essential" (node digits)."""

    def __init__(self, kind, **fields):
        self.kind = kind
        self.__dict__.update(fields)

    def on_parameters(self):
        """Whether the node asks about the parameter's rules (otherwise it is
        decided by the dynamics alone)."""
        if self.kind in ("rule", "essential", "basin"):
            return True
        return any(part.on_parameters() for part in getattr(self, "parts", ()))

    def __repr__(self):
        fields = ", ".join("%s=%r" % kv for kv in sorted(self.__dict__.items()) if kv[0] != "kind")
        return "%s(%s)" % (self.kind, fields)


class Parser:
    def __init__(self, text, network, graph=None):
        if not isinstance(text, str):
            raise KavelError("an expression is a text, not %s" % type(text).__name__)
        self.text = text
        self.network = network
        self.graph = graph
        self.names = {network.name(i): i for i in range(network.size())}
        self.tokens = tokenize(text)
        self.k = 0

    # --- helpers
    def peek(self):
        return self.tokens[self.k]

    def take(self):
        token = self.tokens[self.k]
        self.k += 1
        return token

    def fail(self, token, expected):
        raise KavelError(
            "position %d: expected %s, found %s" % (token.position + 1, expected, token.describe())
        )

    def expect(self, op, expected=None):
        token = self.take()
        if token.kind != "op" or token.text != op:
            self.fail(token, expected or "'%s'" % op)
        return token

    def word(self, token):
        return token.text if token.kind == "name" else None

    def node(self):
        token = self.take()
        if token.kind not in ("name", "number") or token.text in ("and", "or", "not"):
            self.fail(token, "a node name")
        if token.text not in self.names:
            raise KavelError(
                "position %d: the network has no node %s" % (token.position + 1, token.text)
            )
        return self.names[token.text]

    # --- grammar
    def parse(self):
        try:
            tree = self.disjunction()
        except RecursionError:
            raise KavelError(
                "the expression is nested too deeply to read; write it with fewer "
                "parentheses or 'not's"
            ) from None
        token = self.peek()
        if token.kind != "end":
            self.fail(token, "'and', 'or' or the end of the expression")
        return tree

    def disjunction(self):
        parts = [self.conjunction()]
        while self.word(self.peek()) == "or":
            self.take()
            parts.append(self.conjunction())
        return parts[0] if len(parts) == 1 else Node("or", parts=parts)

    def conjunction(self):
        parts = [self.negation()]
        while self.word(self.peek()) == "and":
            self.take()
            parts.append(self.negation())
        return parts[0] if len(parts) == 1 else Node("and", parts=parts)

    def negation(self):
        token = self.peek()
        if self.word(token) == "not":
            self.take()
            return Node("not", parts=[self.negation()])
        if token.kind == "op" and token.text == "(":
            self.take()
            inner = self.disjunction()
            self.expect(")", "')', 'and' or 'or'")
            return inner
        return self.atom()

    def atom(self):
        token = self.take()
        name = self.word(token)
        expected = (
            'a question such as attractor(...), fixedpoints >= 2, rule(X) == "...", '
            "essential(X -> Y), 'not' or '('"
        )
        if name in SETS:
            self.expect("(")
            return Node("sets", what=SETS[name], conditions=self.conditions())
        if name in COUNTS:
            conditions = ()
            if self.peek().kind == "op" and self.peek().text == "(":
                self.take()
                conditions = self.conditions()
            compare = self.take()
            if compare.kind != "op" or compare.text not in COMPARE:
                self.fail(compare, "a comparison (==, !=, <, <=, >, >=)")
            number = self.take()
            if number.kind != "number":
                self.fail(number, "a whole number")
            return Node(
                "count",
                what=COUNTS[name],
                conditions=conditions,
                compare=compare.text,
                number=int(number.text),
            )
        if name == "rule":
            self.expect("(")
            node = self.node()
            self.expect(")")
            compare = self.take()
            if compare.kind != "op" or compare.text not in ("==", "!="):
                self.fail(compare, "'==' or '!='")
            string = self.take()
            if string.kind != "string":
                self.fail(string, "a rule in quotes")
            rule = _unquote(string.text)
            return Node(
                "rule",
                node=node,
                rule=rule,
                negate=compare.text == "!=",
                table=self.rule_table(node, rule, string.position),
            )
        if name == "essential":
            self.expect("(")
            source = self.node()
            self.expect("->")
            target = self.node()
            self.expect(")")
            if source not in list(self.network.inputs(target)):
                raise KavelError(
                    "position %d: %s is not an input of %s"
                    % (token.position + 1, self.network.name(source), self.network.name(target))
                )
            return Node("essential", source=source, node=target)
        if name == "basin":
            return self.basin()
        self.fail(token, expected)

    def basin(self):
        self.expect("(")
        conditions = self.conditions()
        compare = self.take()
        if compare.kind != "op" or compare.text not in COMPARE:
            self.fail(compare, "a comparison (==, !=, <, <=, >, >=)")
        number = self.take()
        try:
            share = float(number.text) if number.kind in ("number", "name") else -1.0
        except ValueError:
            share = -1.0
        if not 0 <= share <= 1:
            self.fail(number, "a share from 0 to 1")
        return Node("basin", conditions=conditions, compare=compare.text, number=share)

    def conditions(self):
        found = {}
        while not (self.peek().kind == "op" and self.peek().text == ")"):
            if found and self.peek().kind == "op" and self.peek().text == ",":
                self.take()
            start = self.peek()
            node = self.node()
            self.expect("=", "'=' after the node name")
            value = self.take()
            if value.kind == "op" and value.text == "*":
                wanted = "*"
            elif value.kind == "number" and value.text in ("0", "1"):
                wanted = int(value.text)
            else:
                self.fail(value, "0, 1 or *")
            if node in found and found[node] != wanted:
                raise KavelError(
                    "position %d: %s is asked twice with different values"
                    % (start.position + 1, self.network.name(node))
                )
            found[node] = wanted
            if not (
                self.peek().kind == "op"
                and self.peek().text in (",", ")")
                or self.peek().kind in ("name", "number")
            ):
                self.fail(self.peek(), "',' or ')'")
        self.take()
        return tuple(sorted(found.items()))

    def rule_table(self, node, rule, position):
        from kavel.rules import code_tables, table_of_rule, why_outside

        try:
            table = table_of_rule(self.network, node, rule)
            if self.graph is not None and table not in code_tables(self.graph, node):
                raise KavelError(
                    "the rule of %s lies outside the parameter space: %s"
                    % (self.network.name(node), why_outside(self.network, node, table))
                )
            return table
        except KavelError as error:
            raise KavelError("position %d: %s" % (position + 1, error)) from None


def _unquote(text):
    body = text[1:-1]
    return re.sub(r"\\(.)", r"\1", body)


def parse(text, network, graph=None):
    """The tree of an expression over the nodes of `network`; given the
    parameter graph, a rule outside the parameter space is refused."""
    return Parser(text, network, graph).parse()


# --- Morse sets ---------------------------------------------------------------------
# Every Morse set is three words: LOW, the AND of its domains' coordinates (bit
# d set when node d stays 1), HIGH, their OR (bit d clear when d stays 0), and
# FLAGS: MINIMAL for an attractor, KNOWN when the values of its constant nodes
# are recorded.  A fixed point has LOW == HIGH; a cyclic set differs somewhere.
MINIMAL = 1
KNOWN = 2


def set_words(text, names, recorded=None):
    """[(LOW, HIGH, FLAGS)] of the Morse sets of a Morse graph (its JSON
    text), over the node names `names`.  `recorded`: the [AND, OR] of each
    Morse set when the sweep computed them; without it fixed points read
    their values from the annotation, cyclic sets their varying nodes, and a
    partially cyclic set does not know the values of its constant nodes."""
    document = json.loads(text)
    poset, annotations = document["poset"], document["annotations"]
    if recorded is not None:
        return recorded_set_words([not children for children in poset], recorded)
    everything = (1 << len(names)) - 1
    index = {name: d for d, name in enumerate(names)}
    words = []
    for k, strings in enumerate(annotations):
        flags = 0 if poset[k] else MINIMAL
        label = strings[0] if strings else ""
        kind = label.split(" ", 1)[0]
        if kind == "FP":
            bits = sum(1 << d for d, v in enumerate(re.findall(r"\d+", label)) if int(v))
            words.append((bits, bits, flags | KNOWN))
        elif kind == "PC" and "{" in label:
            inside = label[label.index("{") + 1 : label.rindex("}")]
            varying = sum(1 << index[n.strip()] for n in inside.split(",") if n.strip() in index)
            words.append((0, varying, flags))
        else:
            words.append((0, everything, flags | KNOWN))
    return words


def recorded_set_words(minimal, recorded):
    """`set_words` of the Morse sets whose [AND, OR] the sweep recorded;
    `minimal` tells which Morse sets are minimal (attractors)."""
    return [
        (low, high, (MINIMAL if bottom else 0) | KNOWN)
        for (low, high), bottom in zip(recorded, minimal)
    ]


def evaluate(tree, sets, rows, names, totals=None):
    """numpy bool per Morse graph id (0 .. rows - 1): whether its dynamics
    meet `tree`, a tree without questions about rules.  `sets()` gives flat
    numpy arrays over the Morse sets of all Morse graphs: "row" (the Morse
    graph id), "low", "high" and "flags" (it is called only for questions
    with conditions); `totals`, when given, per Morse graph id numpy counts
    "fixedpoint", "cyclic", "attractor" and "morseset" that answer the
    questions without conditions."""
    import numpy

    kind = tree.kind
    if kind == "and" or kind == "or":
        parts = [evaluate(part, sets, rows, names, totals) for part in tree.parts]
        combine = numpy.logical_and if kind == "and" else numpy.logical_or
        result = parts[0]
        for part in parts[1:]:
            result = combine(result, part)
        return result
    if kind == "not":
        return ~evaluate(tree.parts[0], sets, rows, names, totals)
    if kind not in ("sets", "count"):
        raise ValueError("not a question about the dynamics: %s" % kind)
    if totals is not None and not tree.conditions:
        counts = totals[tree.what][:rows]
        if kind == "sets":
            return counts > 0
        return COMPARE[tree.compare](counts, tree.number)
    sets = sets()
    low, high, flags = sets["low"], sets["high"], sets["flags"]
    varying = low ^ high
    if tree.what == "morseset":
        chosen = numpy.ones(len(low), dtype=bool)
    else:
        chosen = (flags & MINIMAL) != 0
        if tree.what == "fixedpoint":
            chosen &= varying == 0
        elif tree.what == "cyclic":
            chosen &= varying != 0
    for node, wanted in tree.conditions:
        moves = (varying >> numpy.uint64(node)) & numpy.uint64(1)
        if wanted == "*":
            chosen &= moves == 1
            continue
        unknown = chosen & (moves == 0) & ((flags & KNOWN) == 0)
        if unknown.any():
            raise KavelError(
                "the database does not record the values of the nodes that a partially "
                "cyclic Morse set holds constant (it was swept by an older kavel), so "
                "%s=%d cannot be decided; sweep the network into a new database"
                % (names[node], wanted)
            )
        value = (low >> numpy.uint64(node)) & numpy.uint64(1)
        chosen &= (moves == 0) & (value == wanted)
    counts = numpy.bincount(sets["row"][chosen], minlength=rows)[:rows]
    if kind == "sets":
        return counts > 0
    return COMPARE[tree.compare](counts, tree.number)


def leaves(tree):
    """Every leaf of the tree, left to right."""
    if tree.kind in ("and", "or", "not"):
        for part in tree.parts:
            yield from leaves(part)
    else:
        yield tree
