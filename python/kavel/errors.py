"""The one exception class of the kavel tool: a problem with what the user
asked for (a network that does not parse, a database that is not ours, a
range outside the parameter graph, ...), reported as one line."""

import numbers


class KavelError(Exception):
    """A failure the user can act on; its text is the whole message, on one
    line: the line breaks and other control characters of what it quotes
    (a name, a file name, a piece of a text) are written as escapes."""

    def __init__(self, message="", *args):
        if isinstance(message, str):
            message = "".join(repr(c)[1:-1] if c in _CONTROL else c for c in message.rstrip("\n"))
        super().__init__(message, *args)


class Terminated(KeyboardInterrupt):
    """SIGTERM, handled like an interrupt: a sweep stops its workers and
    keeps every finished chunk."""


def terminate(signum, frame):
    """The SIGTERM handler of the tool."""
    raise Terminated()


# The control characters (Unicode category Cc) that would break a line or
# move the cursor.
_CONTROL = frozenset(chr(c) for c in list(range(32)) + list(range(127, 160)))


def whole_number(value, what, minimum=0, none=False):
    """`value` as an int when it is a whole number (an int or a numpy integer,
    not a bool) of at least `minimum`, or None when `none` allows it;
    KavelError naming `what` otherwise."""
    if value is None and none:
        return None
    if isinstance(value, bool) or not isinstance(value, numbers.Integral):
        raise KavelError(
            "%s is a whole number%s, not %r" % (what, " or None" if none else "", value)
        )
    if value < minimum:
        raise KavelError("%s is at least %d, not %d" % (what, minimum, value))
    return int(value)


def parameter_number(index, size, space="parameter graph"):
    """`index` as an int when it numbers one of `size` parameters; KavelError
    (a number of another type, or one outside the space) otherwise."""
    index = whole_number(index, "a parameter number", minimum=-(2**63))
    if not 0 <= index < size:
        raise KavelError("parameter %d lies outside the %s of %d parameters" % (index, space, size))
    return index
