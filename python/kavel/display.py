"""HTML of the answers: tables and named Morse graph pictures, for
notebooks (`_repr_html_`, `_repr_svg_`) and the report page.

`MorseGraph(states)` shows `describe`'s data of a Morse graph as the command
line's pictures do: Morse sets named by their nodes, attractors with a
double border, threshold states dashed; its `str()` is the command line's
lines.  `kavel.views` wraps the answers of the questions in such objects.
"""

import html

from kavel import describe, draw
from kavel.errors import KavelError


def escape(text):
    return html.escape(str(text), quote=True)


def html_table(headers, rows, right=(), caption=None):
    """An HTML table; cells are texts (escaped here, a line break per
    newline) or `Markup` (written as they are)."""

    def cell(value, tag, i):
        align = ' class="number"' if i in right else ""
        inner = value.text if isinstance(value, Markup) else escape(value).replace("\n", "<br>")
        return "<%s%s>%s</%s>" % (tag, align, inner, tag)

    out = ['<table class="kavel">']
    if caption:
        out.append("<caption>%s</caption>" % escape(caption))
    out.append("<thead><tr>%s</tr></thead><tbody>" % "".join(cell(h, "th", -1) for h in headers))
    for row in rows:
        out.append("<tr>%s</tr>" % "".join(cell(v, "td", i) for i, v in enumerate(row)))
    out.append("</tbody></table>")
    return "\n".join(out)


class Markup:
    """HTML written into a table cell as it is."""

    def __init__(self, text):
        self.text = text


def percent(share):
    return "-" if share is None else "%.1f%%" % (100.0 * share)


def state_lines(states):
    """The command line's lines of a Morse graph: numbered Morse sets named
    by their nodes, `(attractor)` or the sets below, then threshold states."""
    return describe.lines(states)


def morse_graph_svg(states):
    """The Morse graph picture of `describe`'s data as an <svg> element:
    nodes named, attractors with a double border, threshold states dashed."""
    return draw.inline_svg(describe.graphviz(states))


class MorseGraph:
    """A named Morse graph: a picture in a notebook, its lines as text."""

    def __init__(self, states, title=None):
        self.states = states
        self.title = title

    def __str__(self):
        head = [self.title] if self.title else []
        return "\n".join(head + state_lines(self.states))

    __repr__ = __str__

    def _repr_svg_(self):
        try:
            return morse_graph_svg(self.states)
        except KavelError:
            return None  # no Graphviz: the notebook falls back to the text

    def _repr_html_(self):
        try:
            picture = morse_graph_svg(self.states)
        except KavelError:
            picture = ""
        title = "<p><b>%s</b></p>" % escape(self.title) if self.title else ""
        lines = "".join("<li>%s</li>" % escape(line) for line in state_lines(self.states))
        return '<div class="kavel-morse">%s%s<ul>%s</ul></div>' % (title, picture, lines)


def dynamics_rows(entries, ranked=True):
    """Table rows of dynamics entries: rank, parameters, share, key and the
    Morse sets as the command line names them."""
    rows = []
    for rank, e in enumerate(entries, 1):
        row = [
            e["count"],
            percent(e.get("share")),
            e["key"][:12],
            "\n".join(state_lines(e["states"])),
        ]
        rows.append([rank] + row if ranked else row)
    return rows


DYNAMICS_HEADERS = ["#", "parameters", "share", "dynamics", "Morse sets"]


def summary_html(data):
    top = html_table(DYNAMICS_HEADERS, dynamics_rows(data["top"]), right=(0, 1, 2))
    return "<p>%s: %d of %d parameters stored, %d dynamics (%d digests)</p>%s" % (
        escape(", ".join(data["nodes"])),
        data["stored"],
        data["size"],
        data["dynamics"],
        data["digests"],
        top,
    )
