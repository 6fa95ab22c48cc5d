"""The one exception class of the kavel tool: a problem with what the user
asked for (a network that does not parse, a database that is not ours, a
range outside the parameter graph, ...), reported as one line."""


class KavelError(Exception):
    """A failure the user can act on; its text is the whole message."""
