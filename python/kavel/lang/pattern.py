"""The reader of pattern texts, without a network.

    p53 max < Mdm2c max < Mdm2n max < p53 min
    CycD max, CycB min < Cdh1 max ; CycD down, Cdc20 up

`read(text)` checks the grammar and the order of each node's extrema by name
and gives a `Pattern`: events (name, extremum, group) in order, the groups as
lists of event positions, and the final directions {name: direction}.
`kavel.match.parse_pattern` binds it to a network.
"""

import collections

from kavel.errors import KavelError

EXTREMA = ("max", "min")
DIRECTIONS = ("up", "down", "steady", "any")

Pattern = collections.namedtuple("Pattern", "events groups final")


def read(text):
    """The `Pattern` of a text; KavelError in one line when it does not read."""
    if not isinstance(text, str):
        raise KavelError("a pattern is a text, not %s" % type(text).__name__)
    body, _, final = text.partition(";")
    if not body.strip():
        raise KavelError("a pattern needs at least one event such as 'X max'")
    groups = []
    events = []
    for g, group in enumerate(body.split("<")):
        members = []
        for piece in group.split(","):
            words = piece.split()
            if len(words) != 2 or words[1] not in EXTREMA:
                raise KavelError(
                    "%r is not an event: an event reads NODE max or NODE min" % piece.strip()
                )
            members.append(len(events))
            events.append((words[0], words[1], g))
        groups.append(members)
    last = {}
    for name, extremum, g in events:
        if name in last:
            previous, previous_group = last[name]
            if previous_group == g:
                raise KavelError(
                    "%s has two events in one group; the extrema of one node "
                    "happen one after the other" % name
                )
            if previous == extremum:
                raise KavelError(
                    "%s %s follows %s %s: the extrema of one node alternate"
                    % (name, extremum, name, previous)
                )
        last[name] = (extremum, g)
    directions = {}
    for piece in final.split(",") if final.strip() else ():
        words = piece.split()
        if len(words) != 2 or words[1] not in DIRECTIONS:
            raise KavelError(
                "%r is not a final direction: it reads NODE up, down, steady or any" % piece.strip()
            )
        name, direction = words
        if name in last:
            after = "down" if last[name][0] == "max" else "up"
            if direction != after:
                raise KavelError(
                    "after its last event, a %s, %s goes %s, not %s"
                    % (last[name][0], name, after, direction)
                )
        directions[name] = direction
    return Pattern(events, groups, directions)
