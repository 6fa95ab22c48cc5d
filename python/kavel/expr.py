"""The query language: one expression per question about a result database.

    expression  := disjunction
    disjunction := conjunction ("or" conjunction)*
    conjunction := negation ("and" negation)*
    negation    := "not" negation | "(" expression ")" | atom
    atom        := SETS "(" conditions ")"                     some Morse set of that kind
                 | COUNTS ["(" conditions ")"] COMPARE NUMBER  how many of them
                 | "rule" "(" NODE ")" ("==" | "!=") STRING     the node's rule (any form)
                 | "essential" "(" NODE "->" NODE ")"          the rule depends on that input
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
attractors; `rule(Z) == "X | Y"`: Z's rule is that Boolean function.

Predicates on Morse sets are evaluated once per distinct dynamics (one row of
the database per Morse graph) and predicates on rules once per logic code of a
node; the two meet on the parameters, chunk by chunk.

`parse(text, network)` returns the tree; a malformed expression raises
KavelError naming the position (counted from 1) and what was expected.
"""

import re

from kavel.errors import KavelError

SETS = {"attractor": "attractor", "fixedpoint": "fixedpoint", "cyclic": "cyclic",
        "morseset": "morseset"}
COUNTS = {"attractors": "attractor", "fixedpoints": "fixedpoint", "cyclics": "cyclic",
          "morsesets": "morseset"}
COMPARE = {"==": lambda a, b: a == b, "!=": lambda a, b: a != b, "<": lambda a, b: a < b,
           "<=": lambda a, b: a <= b, ">": lambda a, b: a > b, ">=": lambda a, b: a >= b}

_TOKENS = re.compile(r"""
    (?P<space>\s+)
  | (?P<string>"(?:[^"\\]|\\.)*"|'(?:[^'\\]|\\.)*')
  | (?P<op>==|!=|<=|>=|->|[<>()=,*])
  | (?P<number>[0-9]+(?![^\s(),=!<>*"'])(?!->))
  | (?P<name>(?:(?!->)[^\s(),=!<>*"'])+)
""", re.VERBOSE)


class Token:
    __slots__ = ("kind", "text", "position")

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
        if self.kind in ("rule", "essential"):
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
        raise KavelError("position %d: expected %s, found %s"
                         % (token.position + 1, expected, token.describe()))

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
            raise KavelError("position %d: the network has no node %s"
                             % (token.position + 1, token.text))
        return self.names[token.text]

    # --- grammar
    def parse(self):
        tree = self.disjunction()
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
        expected = ("a question such as attractor(...), fixedpoints >= 2, rule(X) == \"...\", "
                    "essential(X -> Y), 'not' or '('")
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
            return Node("count", what=COUNTS[name], conditions=conditions,
                        compare=compare.text, number=int(number.text))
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
            return Node("rule", node=node, rule=rule, negate=compare.text == "!=",
                        table=self.rule_table(node, rule, string.position))
        if name == "essential":
            self.expect("(")
            source = self.node()
            self.expect("->")
            target = self.node()
            self.expect(")")
            if source not in list(self.network.inputs(target)):
                raise KavelError("position %d: %s is not an input of %s"
                                 % (token.position + 1, self.network.name(source),
                                    self.network.name(target)))
            return Node("essential", source=source, node=target)
        self.fail(token, expected)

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
                raise KavelError("position %d: %s is asked twice with different values"
                                 % (start.position + 1, self.network.name(node)))
            found[node] = wanted
            if not (self.peek().kind == "op" and self.peek().text in (",", ")")
                    or self.peek().kind in ("name", "number")):
                self.fail(self.peek(), "',' or ')'")
        self.take()
        return tuple(sorted(found.items()))

    def rule_table(self, node, rule, position):
        from kavel.rules import code_tables, table_of_rule, why_outside
        try:
            table = table_of_rule(self.network, node, rule)
            if self.graph is not None and table not in code_tables(self.graph, node):
                raise KavelError("the rule of %s lies outside the parameter space: %s"
                                 % (self.network.name(node),
                                    why_outside(self.network, node, table)))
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
class MorseSet:
    """One Morse set as the questions see it: its kind ("FP", "FC", "PC"),
    whether it is an attractor (minimal), and per node whether it is constant
    and at what value.  `known` is False when the database does not say the
    values of the constant nodes (a partially cyclic set of an older sweep)."""

    __slots__ = ("kind", "attractor", "low", "high", "known")

    def __init__(self, kind, attractor, low, high, known=True):
        self.kind = kind
        self.attractor = attractor
        self.low = low      # AND of the domains' coordinates: bit d set when d stays 1
        self.high = high    # OR: bit d clear when d stays 0
        self.known = known

    def of(self, what):
        if what == "morseset":
            return True
        if not self.attractor:
            return False
        if what == "fixedpoint":
            return self.kind == "FP"
        if what == "cyclic":
            return self.kind in ("FC", "PC")
        return True

    def meets(self, conditions, names):
        for node, wanted in conditions:
            low = self.low >> node & 1
            high = self.high >> node & 1
            if wanted == "*":
                if low == high:
                    return False
                continue
            if low != high:
                return False
            if not self.known:
                raise KavelError(
                    "the database does not record the values of the nodes that a partially "
                    "cyclic Morse set holds constant (it was swept by an older kavel), so "
                    "%s=%d cannot be decided; sweep the network into a new database"
                    % (names[node], wanted))
            if low != wanted:
                return False
        return True


def morse_sets(poset, annotations, sets, network):
    """The `MorseSet`s of one Morse graph: `sets` is the list of [AND, OR]
    of the domains of each Morse set when the database records it, else None
    (then fixed points read their values from the annotation, cyclic sets
    their varying nodes)."""
    dimension = network.size()
    everything = (1 << dimension) - 1
    names = {network.name(i): i for i in range(dimension)}
    result = []
    for k, strings in enumerate(annotations):
        text = strings[0] if strings else ""
        kind = text.split(" ", 1)[0]
        attractor = not poset[k]
        if sets is not None:
            low, high = sets[k]
            result.append(MorseSet(kind, attractor, low, high))
            continue
        if kind == "FP":
            values = [int(v) for v in re.findall(r"\d+", text)]
            bits = sum(1 << d for d, v in enumerate(values) if v)
            result.append(MorseSet(kind, attractor, bits, bits))
        elif kind == "PC":
            inside = text[text.index("{") + 1:text.rindex("}")]
            varying = sum(1 << names[n.strip()] for n in inside.split(",") if n.strip() in names)
            result.append(MorseSet(kind, attractor, 0, everything, known=False)
                          if varying == everything else
                          MorseSet(kind, attractor, 0, varying, known=False))
        else:
            result.append(MorseSet(kind, attractor, 0, everything))
    return result


def decide(tree, sets, names):
    """The value of an expression without rule predicates on one Morse graph
    (its `MorseSet`s)."""
    kind = tree.kind
    if kind == "and":
        return all(decide(part, sets, names) for part in tree.parts)
    if kind == "or":
        return any(decide(part, sets, names) for part in tree.parts)
    if kind == "not":
        return not decide(tree.parts[0], sets, names)
    if kind == "sets":
        return any(s.of(tree.what) and s.meets(tree.conditions, names) for s in sets)
    if kind == "count":
        count = sum(1 for s in sets if s.of(tree.what) and s.meets(tree.conditions, names))
        return COMPARE[tree.compare](count, tree.number)
    raise ValueError("not a question about the dynamics: %s" % kind)


def leaves(tree):
    """Every leaf of the tree, left to right."""
    if tree.kind in ("and", "or", "not"):
        for part in tree.parts:
            yield from leaves(part)
    else:
        yield tree
