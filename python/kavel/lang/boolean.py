"""The one reader of Boolean rules.

    X = A & !B | C        (a rule file; `X, A & !B | C` is the .bnet form)

Operators, loosest first: `<=>`, `=>`, `|`, `^`, `&`, `!` or `~` (prefix);
`( )` group; `0`, `1`, `true`, `false` (any case) are constants.  `=>` groups
to the right (`A => B => C` is `A => (B => C)`), the others to the left.

Flavours differ only in what a name is: in a rule file (`"rules"`) a name is
a legal node name of the lexicon; in the model formats (`"bnet"`, `"aeon"`)
it is any run of characters other than blanks and the operators, since models
name their variables more freely and import maps the names afterwards.

A tree is made of tuples: ("const", bool), ("var", name), ("not", a),
("and", [..]), ("or", [..]), ("xor", a, b), ("imp", a, b), ("iff", a, b),
and ("pred", name, levels) for a comparison of a level (SBML-qual math).
Reading, walking and evaluating use explicit stacks: nesting has no limit.
"""

import re

from kavel.errors import KavelError
from kavel.lang import names as lexicon

FLAVOURS = ("rules", "bnet", "aeon")
_OPERATORS = "<=>|=>|[!~&|^()]"
_NAME = {
    "rules": r"[^\s!~&|^()<=>,\"'#]+",
    "bnet": r"[^\s!~&|^()<=>]+",
    "aeon": r"[^\s!~&|^()<=>]+",
}
_TOKENS = {
    flavour: re.compile(r"\s*(?:(%s)|(%s))" % (_OPERATORS, name)) for flavour, name in _NAME.items()
}
# operator -> (precedence, groups to the right)
_BINARY = {"<=>": (0, False), "=>": (1, True), "|": (2, False), "^": (3, False), "&": (4, False)}
_KIND = {"<=>": "iff", "=>": "imp", "|": "or", "^": "xor", "&": "and"}


class Parsed:
    """A rule read: its tree and the position (from 0) where each name is
    first mentioned."""

    __slots__ = ("positions", "tree")

    def __init__(self, tree, positions):
        self.tree = tree
        self.positions = positions


def tokenize(text, flavour="rules", what="the rule"):
    """[(kind, text, position)] of a rule: kind "op" or "name", then one
    ("end", "", len(text))."""
    pattern = _TOKENS[flavour]
    tokens = []
    position = 0
    while True:
        while position < len(text) and text[position].isspace():
            position += 1
        if position >= len(text):
            break
        match = pattern.match(text, position)
        if match is None or match.end() == position:
            _fail(what, position, "unexpected %r" % text[position])
        if match.group(1):
            tokens.append(("op", match.group(1), match.start(1)))
        else:
            tokens.append(("name", match.group(2), match.start(2)))
        position = match.end()
    tokens.append(("end", "", len(text)))
    return tokens


def _fail(what, position, message):
    raise KavelError("%s: %s at position %d" % (what, message, position + 1))


def _combine(op, left, right):
    kind = _KIND[op]
    if kind in ("and", "or"):
        parts = left[1] if left[0] == kind else [left]
        return (kind, parts + (right[1] if right[0] == kind else [right]))
    return (kind, left, right)


def read(text, flavour="rules", what="the rule"):
    """The `Parsed` rule of a text; KavelError (one line, with the
    position) when it does not read."""
    if not isinstance(text, str):
        raise KavelError("%s must be a text, not %s" % (what, type(text).__name__))
    if flavour not in _TOKENS:
        raise ValueError("no rule flavour %r" % (flavour,))
    tokens = tokenize(text, flavour, what)
    if tokens[0][0] == "end":
        raise KavelError("%s is empty" % what)
    positions = {}
    operands = []
    operators = []  # "!", "(" or a binary operator
    expect_operand = True

    def reduce_once():
        op = operators.pop()
        right = operands.pop()
        operands.append(_combine(op, operands.pop(), right))

    def close_operand(tree):
        while operators and operators[-1] == "!":
            operators.pop()
            tree = ("not", tree)
        operands.append(tree)

    for kind, token, position in tokens:
        if expect_operand:
            if kind == "op" and token in "!~":
                operators.append("!")
            elif kind == "op" and token == "(":
                operators.append("(")
            elif kind == "name":
                constant = lexicon.CONSTANTS.get(token.lower())
                if constant is not None:
                    close_operand(("const", constant))
                else:
                    positions.setdefault(token, position)
                    close_operand(("var", token))
                expect_operand = False
            else:
                _fail(
                    what,
                    position,
                    "expected an input name, a constant, '!' or '('"
                    + ("" if kind == "end" else ", found %r" % token),
                )
            continue
        if kind == "op" and token in _BINARY:
            precedence, right = _BINARY[token]
            while operators and operators[-1] in _BINARY:
                top = _BINARY[operators[-1]][0]
                if top > precedence or (top == precedence and not right):
                    reduce_once()
                else:
                    break
            operators.append(token)
            expect_operand = True
        elif kind == "op" and token == ")" and "(" in operators:
            while operators[-1] != "(":
                reduce_once()
            operators.pop()
            close_operand(operands.pop())
        elif kind == "end":
            while operators and operators[-1] != "(":
                reduce_once()
            if operators:
                _fail(what, position, "expected ')'")
        else:
            _fail(what, position, "expected an operator or the end of the rule, found %r" % token)
    return Parsed(operands[0], positions)


def parse(text, what="the rule", flavour="bnet"):
    """The tree of a rule as the model formats write it."""
    return read(text, flavour, what).tree


def children(tree):
    """The subtrees directly under a tree node."""
    kind = tree[0]
    if kind in ("and", "or"):
        return tree[1]
    if kind == "not":
        return (tree[1],)
    if kind in ("xor", "imp", "iff"):
        return tree[1:]
    return ()


def fold(tree, leaf, node):
    """Bottom-up value of a tree without recursion: `leaf(tree)` for a
    "const", "var" or "pred" leaf, `node(kind, values)` for an operator over
    its children's values."""
    stack = [(tree, False)]
    values = []
    while stack:
        current, ready = stack.pop()
        below = children(current)
        if not below and current[0] in ("const", "var", "pred"):
            values.append(leaf(current))
        elif ready:
            k = len(below)
            args = values[len(values) - k :]
            del values[len(values) - k :]
            values.append(node(current[0], args))
        else:
            stack.append((current, True))
            stack.extend((child, False) for child in reversed(below))
    return values[0]


def evaluate(tree, state):
    """The value of a rule for `state`, a dict from name to 0/1."""

    def leaf(t):
        if t[0] == "const":
            return t[1]
        if t[0] == "var":
            return bool(state[t[1]])
        return state[t[1]] in t[2]

    return fold(tree, leaf, _boolean)


def _boolean(kind, values):
    if kind == "not":
        return not values[0]
    if kind == "and":
        return all(values)
    if kind == "or":
        return any(values)
    a, b = values
    return {"xor": a != b, "imp": (not a) or b, "iff": a == b}[kind]


def polarity(tree):
    """Name -> set of signs (True: read plainly, False: under a negation) in
    which the rule mentions it, in order of first mention; xor and <=> read
    both ways."""
    found = {}
    stack = [(tree, frozenset((True,)))]
    while stack:
        current, signs = stack.pop()
        kind = current[0]
        if kind == "var":
            found.setdefault(current[1], set()).update(signs)
        elif kind == "pred":
            levels = current[2]
            wanted = {True} if levels == {1} else {False} if levels == {0} else set()
            found.setdefault(current[1], set()).update(w == s for w in wanted for s in signs)
        elif kind == "not":
            stack.append((current[1], frozenset(not s for s in signs)))
        elif kind in ("and", "or"):
            stack.extend((part, signs) for part in reversed(current[1]))
        elif kind == "imp":
            stack.append((current[2], signs))
            stack.append((current[1], frozenset(not s for s in signs)))
        elif kind in ("xor", "iff"):
            both = frozenset((True, False))
            stack.extend((part, both) for part in reversed(current[1:]))
    return found


def names(tree):
    """The names a rule reads, in order of first mention."""
    return list(polarity(tree))
