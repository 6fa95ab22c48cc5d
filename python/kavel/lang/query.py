"""The reader of the query language, without a network.

`read(text)` gives a tree whose leaves name nodes by their names (with the
positions where they are written); `bind(tree, find)` turns it into the
tree the evaluation reads, with node numbers, given a function that finds a
node by name.  The grammar is `kavel.expr`'s; and, or, not and parentheses
are read with explicit stacks (no recursion on the depth of an expression),
and a double negation reads as what it negates.  A node may be named `and`,
`or` or `not`: where the grammar expects a node name followed by `=`, `)` or
`->`, the word is a name.
"""

import re

from kavel.errors import KavelError

SETS = ("attractor", "fixedpoint", "cyclic", "morseset", "threshold")
COUNTS = {
    "attractors": "attractor",
    "fixedpoints": "fixedpoint",
    "cyclics": "cyclic",
    "morsesets": "morseset",
    "thresholds": "threshold",
}
HELD = "theta"  # the value of the node a threshold state holds at its threshold
SAME = {"like": "key", "digest": "digest"}  # the dynamics of a parameter, compared by
COMPARISONS = ("==", "!=", "<", "<=", ">", ">=")
WORDS = ("and", "or", "not")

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

    def is_op(self, *texts):
        return self.kind == "op" and self.text in texts

    def word(self):
        return self.text if self.kind == "name" else None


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


class Name(str):
    """A node name as written, with its position (from 0) in the text."""

    position = 0

    def __new__(cls, text, position):
        name = str.__new__(cls, text)
        name.position = position
        return name


class Node:
    """A node of the expression tree: `kind` is "and", "or", "not" (over
    `parts`), "sets" (some Morse set of `what` meets `conditions`), "count"
    (how many do, compared), "rule", "essential", "basin" (the share of
    the strict basins of the attractors that meet `conditions`, compared)
    or "same" (the dynamics of parameter `index`, compared `by` its
    invariant key or its digest).  A "sets" or "count" node of `what`
    "threshold" asks about threshold states.  Read without a network,
    leaves name their nodes by `Name`; bound, by number.  Any node with
    `parts` is an inner node (extensions of the language add kinds)."""

    def __init__(self, kind, **fields):
        self.kind = kind
        self.__dict__.update(fields)

    def on_parameters(self):
        """Whether the node asks about the parameter's rules (otherwise it is
        decided by the dynamics alone)."""
        stack = [self]
        while stack:
            node = stack.pop()
            if node.kind in ("rule", "essential", "basin"):
                return True
            stack.extend(getattr(node, "parts", ()))
        return False

    def __repr__(self):
        def leaf(node):
            fields = ", ".join(
                "%s=%r" % kv for kv in sorted(node.__dict__.items()) if kv[0] != "kind"
            )
            return "%s(%s)" % (node.kind, fields)

        return fold(
            self, leaf, lambda node, parts: "%s(parts=[%s])" % (node.kind, ", ".join(parts))
        )


def _parts(node):
    return getattr(node, "parts", ())


def leaves(tree):
    """Every leaf of the tree, left to right."""
    stack = [tree]
    while stack:
        node = stack.pop()
        if node.kind in ("and", "or", "not"):
            stack.extend(reversed(node.parts))
        else:
            yield node


def fold(tree, leaf, combine):
    """Bottom-up value of a tree without recursion: `leaf(node)` for a
    question, `combine(node, values of its parts)` for a node with parts."""
    stack = [(tree, False)]
    values = []
    while stack:
        node, ready = stack.pop()
        parts = _parts(node)
        if not parts:
            values.append(leaf(node))
        elif ready:
            k = len(parts)
            args = values[len(values) - k :]
            del values[len(values) - k :]
            values.append(combine(node, args))
        else:
            stack.append((node, True))
            stack.extend((part, False) for part in reversed(parts))
    return values[0]


class Reader:
    """The reader of one expression.  `resolve(name, position)` turns a
    node name into what the tree holds (here a `Name`; a reader that knows
    the network gives the node's number), `label(node)` back into a name.
    `expression()` reads as far as the expression goes and leaves the token
    that ends it; `read()` reads the whole text."""

    def __init__(self, text):
        if not isinstance(text, str):
            raise KavelError("an expression is a text, not %s" % type(text).__name__)
        self.text = text
        self.tokens = tokenize(text)
        self.k = 0

    def resolve(self, name, position):
        return Name(name, position)

    def label(self, node):
        return str(node)

    def peek(self):
        return self.tokens[self.k]

    def take(self):
        token = self.tokens[self.k]
        self.k += 1
        return token

    def word(self, token):
        return token.word()

    def fail(self, token, expected):
        raise KavelError(
            "position %d: expected %s, found %s" % (token.position + 1, expected, token.describe())
        )

    def expect(self, op, expected=None):
        token = self.take()
        if not token.is_op(op):
            self.fail(token, expected or "'%s'" % op)
        return token

    def node(self):
        token = self.take()
        keyword = token.word() in WORDS and not self.peek().is_op("=", ")", "->")
        if token.kind not in ("name", "number") or keyword:
            self.fail(token, "a node name")
        return self.resolve(token.text, token.position)

    def read(self):
        tree = self.expression()
        token = self.peek()
        if token.kind != "end":
            self.fail(token, "'and', 'or' or the end of the expression")
        return tree

    def expression(self):
        operands = []  # (tree, whether an and/or chain may still grow)
        operators = []  # "not", "(", "and", "or"
        rank = {"or": 1, "and": 2}

        def reduce_once():
            op = operators.pop()
            right, _ = operands.pop()
            left, growing = operands.pop()
            if growing and left.kind == op:
                left.parts.append(right)
                operands.append((left, True))
            else:
                operands.append((Node(op, parts=[left, right]), True))

        def close(tree):
            negations = 0
            while operators and operators[-1] == "not":
                operators.pop()
                negations += 1
            if negations % 2:
                if tree.kind == "not":
                    tree = tree.parts[0]
                else:
                    tree = Node("not", parts=[tree])
            operands.append((tree, False))

        while True:
            token = self.peek()
            if token.word() == "not":
                self.take()
                operators.append("not")
                continue
            if token.is_op("("):
                self.take()
                operators.append("(")
                continue
            close(self.atom())
            while True:
                token = self.peek()
                if token.word() in rank:
                    while operators and operators[-1] in rank:
                        if rank[operators[-1]] >= rank[token.word()]:
                            reduce_once()
                        else:
                            break
                    operators.append(self.take().text)
                    break
                if token.is_op(")") and "(" in operators:
                    self.take()
                    while operators[-1] != "(":
                        reduce_once()
                    operators.pop()
                    close(operands.pop()[0])
                    continue
                if "(" in operators:
                    self.fail(token, "')', 'and' or 'or'")
                while operators:
                    reduce_once()
                return operands[0][0]

    disjunction = expression

    def atom(self):
        token = self.take()
        name = token.word()
        if name in SETS:
            self.expect("(")
            return Node("sets", what=name, conditions=self.conditions(name))
        if name in COUNTS:
            conditions = ()
            if self.peek().is_op("("):
                self.take()
                conditions = self.conditions(COUNTS[name])
            compare = self.take()
            if compare.kind != "op" or compare.text not in COMPARISONS:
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
            if not compare.is_op("==", "!="):
                self.fail(compare, "'==' or '!='")
            string = self.take()
            if string.kind != "string":
                self.fail(string, "a rule in quotes")
            return Node(
                "rule",
                node=node,
                rule=re.sub(r"\\(.)", r"\1", string.text[1:-1]),
                negate=compare.text == "!=",
                position=string.position,
            )
        if name == "essential":
            self.expect("(")
            source = self.node()
            self.expect("->")
            target = self.node()
            self.expect(")")
            return Node("essential", source=source, node=target, position=token.position)
        if name in SAME:
            self.expect("(")
            number = self.take()
            if number.kind != "number":
                self.fail(number, "a parameter number")
            self.expect(")")
            return Node("same", by=SAME[name], index=int(number.text))
        if name == "basin":
            self.expect("(")
            conditions = self.conditions()
            compare = self.take()
            if compare.kind != "op" or compare.text not in COMPARISONS:
                self.fail(compare, "a comparison (==, !=, <, <=, >, >=)")
            number = self.take()
            try:
                share = float(number.text) if number.kind in ("number", "name") else -1.0
            except ValueError:
                share = -1.0
            if not 0 <= share <= 1:
                self.fail(number, "a share from 0 to 1")
            return Node("basin", conditions=conditions, compare=compare.text, number=share)
        self.fail(
            token,
            'a question such as attractor(...), fixedpoints >= 2, rule(X) == "...", '
            "essential(X -> Y), like(N), 'not' or '('",
        )

    def conditions(self, what="attractor"):
        """The conditions up to and with the closing ')', as sorted (node,
        value) pairs; `theta` (the node held) only in questions about
        threshold states (`what` "threshold")."""
        found = {}
        while not self.peek().is_op(")"):
            if found and self.peek().is_op(","):
                self.take()
            position = self.peek().position
            node = self.node()
            self.expect("=", "'=' after the node name")
            value = self.take()
            if value.is_op("*"):
                wanted = "*"
            elif value.kind == "number" and value.text in ("0", "1"):
                wanted = int(value.text)
            elif value.word() == HELD and what == "threshold":
                wanted = HELD
            elif value.word() == HELD:
                raise KavelError(
                    "position %d: a Morse set holds no node at its threshold; ask "
                    "threshold(%s=theta) for a threshold state"
                    % (value.position + 1, self.label(node))
                )
            else:
                self.fail(value, "0, 1, * or theta" if what == "threshold" else "0, 1 or *")
            if node in found and found[node] != wanted:
                raise KavelError(
                    "position %d: %s is asked twice with different values"
                    % (position + 1, self.label(node))
                )
            found[node] = wanted
            following = self.peek()
            if not (following.is_op(",", ")") or following.kind in ("name", "number")):
                self.fail(following, "',' or ')'")
        self.take()
        return tuple(sorted(found.items()))


def read(text):
    """The tree of an expression, its nodes named (not yet bound to a
    network); KavelError naming the position and what was expected."""
    return Reader(text).read()


def bind(tree, find, rule_table=None, check_input=None):
    """The tree with node numbers: `find(name)` gives the number of a node
    named by a `Name` (or raises); `rule_table(node, rule, position)` the
    truth table of a rule question's rule; `check_input(source, target,
    position)` refuses an essential question about a node that is not an
    input.  Nodes that are numbers already stay as they are."""

    def number(node):
        return node if isinstance(node, int) else find(node)

    def leaf(node):
        fields = dict(node.__dict__)
        del fields["kind"]
        if "conditions" in fields:
            fields["conditions"] = tuple(
                sorted((number(name), wanted) for name, wanted in node.conditions)
            )
        if node.kind == "rule":
            fields["node"] = number(node.node)
            position = fields.pop("position")
            if rule_table is not None and fields.get("table") is None:
                fields["table"] = rule_table(fields["node"], node.rule, position)
        if node.kind == "essential":
            fields["source"], fields["node"] = number(node.source), number(node.node)
            position = fields.pop("position")
            if check_input is not None:
                check_input(fields["source"], fields["node"], position)
        return Node(node.kind, **fields)

    def inner(node, parts):
        fields = dict(node.__dict__, parts=parts)
        del fields["kind"]
        return Node(node.kind, **fields)

    return fold(tree, leaf, inner)
