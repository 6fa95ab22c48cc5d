"""Boolean rules as the peer model formats write them, read into truth tables.

    X = A & !B | C        (a rule file; `X, A & !B | C` is the .bnet form)

Operators, loosest first: `<=>`, `=>`, `|`, `^`, `&`, `!` (prefix); `( )`
group; `0`, `1`, `true`, `false` are constants.  A name is any run of
characters other than blanks and those operators.

`parse(text)` gives a tree of tuples; `table(tree, inputs)` the truth table
over an input list (bit c set when the rule is on for combination c, bit t of
c the state of inputs[t]); `polarity(tree)` the names the rule reads, each
with the signs it reads them in.  Rule files of a network (`X = rule` per
node, for `--pin`) and rule texts written back are `kavel.rules`' business:
this module reads the rules of models, before their network exists.
"""

import re

from kavel.errors import KavelError

_TOKEN = re.compile(r"\s*(<=>|=>|[!&|^()~]|[^\s!&|^()~<=>]+)")
_CONSTANTS = {"0": False, "1": True, "false": False, "true": True}


def parse(text, what="rule"):
    """The tree of a rule: ("const", bool), ("var", name), ("not", a),
    ("and", [..]), ("or", [..]), ("xor", a, b), ("imp", a, b), ("iff", a, b),
    or ("pred", name, levels) for a comparison of a level (SBML)."""
    tokens = []
    position = 0
    text = text.rstrip()
    while position < len(text):
        match = _TOKEN.match(text, position)
        if match is None or not match.group(1):
            raise KavelError(
                "%s %r: cannot read %r at character %d"
                % (what, text, text[position:].strip()[:10], position + 1)
            )
        tokens.append(match.group(1))
        position = match.end()
    reader = _Reader(tokens, text, what)
    if not tokens:
        raise KavelError("%s is empty" % what)
    tree = reader.iff()
    if reader.position != len(tokens):
        reader.fail("an operator")
    return tree


class _Reader:
    def __init__(self, tokens, text, what):
        self.tokens, self.text, self.what, self.position = tokens, text, what, 0

    def peek(self):
        return self.tokens[self.position] if self.position < len(self.tokens) else None

    def fail(self, expected):
        found = self.peek()
        raise KavelError(
            "%s %r: expected %s, found %s"
            % (self.what, self.text, expected, "the end" if found is None else repr(found))
        )

    def iff(self):
        left = self.imp()
        while self.peek() == "<=>":
            self.position += 1
            left = ("iff", left, self.imp())
        return left

    def imp(self):
        left = self.disjunction()
        if self.peek() == "=>":
            self.position += 1
            return ("imp", left, self.imp())
        return left

    def disjunction(self):
        parts = [self.xor()]
        while self.peek() == "|":
            self.position += 1
            parts.append(self.xor())
        return parts[0] if len(parts) == 1 else ("or", parts)

    def xor(self):
        left = self.conjunction()
        while self.peek() == "^":
            self.position += 1
            left = ("xor", left, self.conjunction())
        return left

    def conjunction(self):
        parts = [self.negation()]
        while self.peek() == "&":
            self.position += 1
            parts.append(self.negation())
        return parts[0] if len(parts) == 1 else ("and", parts)

    def negation(self):
        token = self.peek()
        if token in ("!", "~"):
            self.position += 1
            return ("not", self.negation())
        if token == "(":
            self.position += 1
            inner = self.iff()
            if self.peek() != ")":
                self.fail("')'")
            self.position += 1
            return inner
        if token is None or token in ("&", "|", "^", ")", "=>", "<=>"):
            self.fail("a name, a constant or '('")
        self.position += 1
        if token.lower() in _CONSTANTS:
            return ("const", _CONSTANTS[token.lower()])
        return ("var", token)


def evaluate(tree, state):
    """The value of a rule for `state`, a dict from name to 0/1."""
    kind = tree[0]
    if kind == "const":
        return tree[1]
    if kind == "var":
        return bool(state[tree[1]])
    if kind == "pred":
        return state[tree[1]] in tree[2]
    if kind == "not":
        return not evaluate(tree[1], state)
    if kind == "and":
        return all(evaluate(part, state) for part in tree[1])
    if kind == "or":
        return any(evaluate(part, state) for part in tree[1])
    a, b = evaluate(tree[1], state), evaluate(tree[2], state)
    return {"xor": a != b, "imp": (not a) or b, "iff": a == b}[kind]


def names(tree):
    """The names a rule reads, in order of first mention."""
    found = {}
    _polarity(tree, True, found)
    return list(found)


def polarity(tree):
    """Name -> set of signs (True: read plainly, False: under a negation) in
    which the rule mentions it; xor and <=> read both ways."""
    found = {}
    _polarity(tree, True, found)
    return found


def _polarity(tree, sign, found):
    kind = tree[0]
    if kind == "var":
        found.setdefault(tree[1], set()).add(sign)
    elif kind == "pred":
        levels = tree[2]
        signs = {True} if levels == {1} else {False} if levels == {0} else set()
        found.setdefault(tree[1], set()).update(s == sign for s in signs)
    elif kind == "not":
        _polarity(tree[1], not sign, found)
    elif kind in ("and", "or"):
        for part in tree[1]:
            _polarity(part, sign, found)
    elif kind == "imp":
        _polarity(tree[1], not sign, found)
        _polarity(tree[2], sign, found)
    elif kind in ("xor", "iff"):
        for part in tree[1:]:
            _polarity(part, True, found)
            _polarity(part, False, found)


def table(tree, inputs):
    """Truth table of a rule over `inputs`: bit c is the rule's value when
    input t is on exactly for the bits t of c.  The rule must read no other
    name."""
    result = 0
    for c in range(1 << len(inputs)):
        state = {name: c >> t & 1 for t, name in enumerate(inputs)}
        if evaluate(tree, state):
            result |= 1 << c
    return result
