"""Reduction of a model's rules: fixed nodes and constant rules percolated.

    from kavel import reduce
    names, trees = reduce.read("model.bnet")
    reduced = reduce.reduce(names, trees, {"EGF": 1})
    reduced.constants              # {"EGF": 1, "RAS": 1, ...}: removed, with their values
    reduce.model_text(reduced, "bnet")

A node fixed by the user (`--fix NODE=0|1`) takes that constant as its rule;
a node without a rule keeps its value (an input, `X = X`).  The constants
are put into every rule, which is simplified (`A & 0` is 0, `A | 0` is A,
...); a rule that becomes constant makes its node constant too, until
nothing changes.  The nodes left keep their simplified rules over the nodes
left.  Under the asynchronous dynamics (and the domain graph's, where a
constant node holds no wall) every attractor holds each removed node at its
value, so the attractors of the reduced model, with the removed nodes added
at their values, are those of the full model.  The reduced model is written
as a .bnet, .aeon or SBML-qual file.
"""

import collections
import difflib

from kavel import expressions, models
from kavel.errors import KavelError
from kavel.lang import boolean

Reduced = collections.namedtuple("Reduced", "names rules constants")
Reduced.__doc__ = """A reduced model: the full model's names in order, the
rules of the nodes left ({name: tree}, in order) and the removed nodes with
their values ({name: 0 or 1}, in order)."""

FALSE, TRUE = ("const", False), ("const", True)


def read(path):
    """(names, {name: rule tree}) of a model file; a node without a rule
    reads itself (it keeps its value)."""
    model = models.read_model(path)
    return list(model.names), {name: model.rules.get(name) or ("var", name) for name in model.names}


def parse_fixes(items, names):
    """{name: 0 or 1} of `NODE=0|1` texts (or a dict), checked against the
    model's names."""
    if isinstance(items, dict):
        items = ["%s=%s" % item for item in items.items()]
    fixed = {}
    for item in items or ():
        name, equals, value = str(item).partition("=")
        name, value = name.strip(), value.strip()
        if not equals or value not in ("0", "1"):
            raise KavelError("--fix takes NODE=0 or NODE=1, not %r" % item)
        if name not in names:
            close = difflib.get_close_matches(name, names, n=1)
            raise KavelError(
                "--fix names %s, which is not a node of the model%s"
                % (name, " (did you mean %s?)" % close[0] if close else "")
            )
        if name in fixed and fixed[name] != int(value):
            raise KavelError("--fix gives %s both values" % name)
        fixed[name] = int(value)
    return fixed


def simplify(tree, known):
    """The tree with the known values ({name: 0 or 1}) put in and constants
    folded (bottom up, without recursion: nesting has no limit)."""

    def leaf(t):
        if t[0] != "const" and t[1] in known:
            value = known[t[1]]
            return _const(value if t[0] == "var" else value in t[2])
        return t

    return boolean.fold(tree, leaf, _folded)


def _folded(kind, parts):
    """An operator over simplified parts, with its constants folded."""
    if kind == "not":
        return _negated(parts[0])
    if kind in ("and", "or"):
        absorbing = kind == "or"  # True absorbs an or, False an and
        kept = []
        for part in parts:
            if part[0] == "const":
                if part[1] == absorbing:
                    return part
                continue
            kept.append(part)
        if not kept:
            return _const(not absorbing)
        return kept[0] if len(kept) == 1 else (kind, kept)
    a, b = parts
    if a[0] == "const" and b[0] == "const":
        return _const(boolean.evaluate((kind, a, b), {}))
    if kind == "imp":
        if a[0] == "const":
            return b if a[1] else TRUE
        if b[0] == "const":
            return TRUE if b[1] else _negated(a)
    elif a[0] == "const" or b[0] == "const":
        value, other = (a[1], b) if a[0] == "const" else (b[1], a)
        # xor with 0 and <=> with 1 keep the other side; the rest negate it.
        return other if value == (kind == "iff") else _negated(other)
    return (kind, a, b)


def _negated(tree):
    if tree[0] == "const":
        return _const(not tree[1])
    return tree[1] if tree[0] == "not" else ("not", tree)


def _const(value):
    return TRUE if value else FALSE


def reduce(names, trees, fixed=None):
    """The `Reduced` model of `names` and their rule trees under the fixed
    values ({name: 0 or 1})."""
    known = dict(fixed or {})
    rules = {name: trees[name] for name in names if name not in known}
    changed = True
    while changed:
        changed = False
        for name in list(rules):
            tree = simplify(rules[name], known)
            if tree[0] == "const":
                known[name] = int(tree[1])
                del rules[name]
                changed = True
            else:
                rules[name] = tree
    return Reduced(
        list(names),
        {name: simplify(rules[name], known) for name in names if name in rules},
        {name: known[name] for name in names if name in known},
    )


def removed_text(constants, fixed=()):
    """ "removed 2 nodes: A=1 (fixed) B=0": the removed nodes with their
    values, those fixed by the user marked."""
    return "removed %d node%s: %s" % (
        len(constants),
        "" if len(constants) == 1 else "s",
        " ".join(
            "%s=%d%s" % (name, value, " (fixed)" if name in fixed else "")
            for name, value in constants.items()
        ),
    )


# --- writing ----------------------------------------------------------------------

_OPERATOR = {"and": " & ", "or": " | "}


def rule_text(tree):
    """A rule tree as a .bnet / rule-file expression."""
    return boolean.fold(tree, _leaf_text, _operator_text)[0]


def _leaf_text(tree):
    """(text, whether it needs no parentheses as an operand) of a leaf."""
    if tree[0] == "const":
        return ("1" if tree[1] else "0"), True
    if tree[0] == "var":
        return tree[1], True
    levels = sorted(tree[2])
    text = {(1,): tree[1], (0,): "!" + tree[1], (0, 1): "1"}.get(tuple(levels), "0")
    return text, True


def _operator_text(kind, parts):
    grouped = [text if bare else "(%s)" % text for text, bare in parts]
    if kind == "not":
        return "!" + grouped[0], True
    if kind in _OPERATOR:
        return _OPERATOR[kind].join(grouped), False
    a, b = grouped
    if kind == "xor":
        return "%s ^ %s" % (a, b), False
    if kind == "imp":
        return "!%s | %s" % (a, b), False
    return "(%s & %s) | (!%s & !%s)" % (a, b, a, b), False


def regulators(tree):
    """The names a rule reads with their sign: True (read plainly), False
    (read under a negation) or None (both)."""
    return {
        name: True if signs == {True} else False if signs == {False} else None
        for name, signs in expressions.polarity(tree).items()
    }


def model_text(reduced, fmt):
    """The reduced model as the text of a .bnet, .aeon or SBML-qual file."""
    if not reduced.rules:
        raise KavelError("every node of the model is constant: no model is left to write")
    if fmt == "bnet":
        lines = ["targets, factors"]
        lines += ["%s, %s" % (name, rule_text(tree)) for name, tree in reduced.rules.items()]
        return "\n".join(lines) + "\n"
    plain = models.distinct_names({name: models.plain_name(name) for name in reduced.rules})
    renamed = {name: _renamed(tree, plain) for name, tree in reduced.rules.items()}
    if fmt == "aeon":
        lines = []
        for name, tree in renamed.items():
            lines.append("$%s: %s" % (plain[name], rule_text(tree)))
            for source, sign in regulators(tree).items():
                lines.append(
                    "%s %s %s" % (source, {True: "->", False: "-|"}.get(sign, "-?"), plain[name])
                )
        return "\n".join(lines) + "\n"
    if fmt == "sbml":
        return _sbml_text(reduced, plain, renamed)
    raise KavelError("a reduced model is written as %s, not %r" % (", ".join(models.FORMATS), fmt))


def _renamed(tree, plain):
    def leaf(t):
        return t if t[0] == "const" else (t[0], plain[t[1]]) + tuple(t[2:])

    def node(kind, parts):
        return (kind, list(parts)) if kind in ("and", "or") else (kind,) + tuple(parts)

    return boolean.fold(tree, leaf, node)


def _formula(tree):
    """A rule tree as an SBML level 3 formula over the species' levels."""

    def leaf(t):
        if t[0] == "const":
            return "true" if t[1] else "false"
        if t[0] == "var":
            return "(%s == 1)" % t[1]
        return "(%s)" % " || ".join("(%s == %d)" % (t[1], level) for level in sorted(t[2]))

    def node(kind, parts):
        if kind == "not":
            return "!(%s)" % parts[0]
        if kind in ("and", "or"):
            return "(%s)" % (" && " if kind == "and" else " || ").join(parts)
        a, b = parts
        if kind == "xor":
            return "((%s && !%s) || (!%s && %s))" % (a, b, a, b)
        if kind == "imp":
            return "(!%s || %s)" % (a, b)
        return "((%s && %s) || (!%s && !%s))" % (a, b, a, b)

    return boolean.fold(tree, leaf, node)


def _sbml_text(reduced, plain, renamed):
    libsbml = models.libsbml_module()
    document, plugin = models.sbml_document(list(reduced.rules), plain, "kavel_reduced")
    for name, tree in renamed.items():
        transition = plugin.createTransition()
        transition.setId("tr_" + plain[name])
        for source, sign in regulators(tree).items():
            put = transition.createInput()
            put.setId("in_%s_%s" % (plain[name], source))
            put.setQualitativeSpecies(source)
            put.setTransitionEffect(libsbml.INPUT_TRANSITION_EFFECT_NONE)
            put.setSign(
                {True: libsbml.INPUT_SIGN_POSITIVE, False: libsbml.INPUT_SIGN_NEGATIVE}.get(
                    sign, libsbml.INPUT_SIGN_DUAL
                )
            )
            put.setThresholdLevel(1)
        output = transition.createOutput()
        output.setQualitativeSpecies(plain[name])
        output.setTransitionEffect(libsbml.OUTPUT_TRANSITION_EFFECT_ASSIGNMENT_LEVEL)
        transition.createDefaultTerm().setResultLevel(0)
        term = transition.createFunctionTerm()
        term.setResultLevel(1)
        models.set_math(term, name, _formula(tree))
    return libsbml.writeSBMLToString(document)
