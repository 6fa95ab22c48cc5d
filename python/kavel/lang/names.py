"""The lexicon: which node names the tool accepts.

A node name is a run of printable characters none of which any of the tool's
languages reads as its own: blanks, the network text's operators, the rule
operators, the query language's and the pattern texts' punctuation, the
comment marks of rule files and models, the .aeon rule mark.  A name must not
start with `.` or `@` (the network text reads such a line as a comment) and
must not be a constant of the rule language (`0`, `1`, `true`, `false`).
Every name that passes is written the same way in every language; a network
text holding any other is refused when it is read, naming the character.
Model formats allow more: an imported name is mapped onto a legal one
(`mapped`).
"""

from kavel.errors import KavelError

# Each reserved character with the language that reads it.
_WHY = dict.fromkeys("()+-~:", "the network text reads as an operator")
_WHY.update(dict.fromkeys("!&|^=", "rules read as an operator"))
_WHY.update(
    {
        ",": "separates the fields of a .bnet line and the events of a pattern",
        "<": "orders the events of a pattern",
        ">": "queries read as a comparison",
        "*": "queries read as 'varies' (X=*)",
        "'": "queries read as a quote",
        '"': "queries read as a quote",
        "#": "starts a comment in rule files and models",
        ";": "starts the final directions of a pattern",
        "$": "marks a rule line in .aeon models",
    }
)
RESERVED = frozenset(_WHY)
CONSTANTS = {"0": False, "1": True, "false": False, "true": True}
COMMENT_MARKS = (".", "@")


def bad_character(name):
    """The first character of `name` that no node name may hold, or None."""
    for c in name:
        if c in RESERVED or c.isspace() or not c.isprintable():
            return c
    return None


def is_name(name):
    """Whether `name` is a legal node name."""
    return (
        bool(name)
        and bad_character(name) is None
        and not name.startswith(COMMENT_MARKS)
        and name.lower() not in CONSTANTS
    )


def why(c):
    """Why a character cannot be part of a name, as a relative clause."""
    if c.isspace():
        return "separates names"
    if not c.isprintable():
        return "is not printable"
    return _WHY[c]


def check_name(name, line=None):
    """KavelError in one line when `name` is not a legal node name."""
    where = "node name %r%s" % (name, "" if line is None else " (line %d)" % line)
    c = bad_character(name)
    if c is not None:
        raise KavelError(
            "%s holds %r, which %s: rename it (e.g. %s), or bring the model in "
            "with kavel import, which maps names" % (where, c, why(c), mapped(name))
        )
    if name.lower() in CONSTANTS:
        raise KavelError(
            "%s is a constant of the rule language: rename it (e.g. %s)" % (where, mapped(name))
        )


def mapped(name):
    """The legal name nearest to `name`: reserved, blank and unprintable
    characters become '_'; a name starting with a comment mark, empty or a
    constant gains a leading 'n'."""
    base = "".join("_" if c in RESERVED or c.isspace() or not c.isprintable() else c for c in name)
    if not base or base.startswith(COMMENT_MARKS) or base.lower() in CONSTANTS:
        base = "n" + base
    return base
