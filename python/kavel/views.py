"""Notebook views of the answers: objects that a notebook shows as the
command line prints them.

`show(answer)` wraps an answer of `kavel.query.Results` (a summary, a
census, a selection of `where`, one parameter or one dynamics) in an object
with `_repr_html_` (or `_repr_svg_` for a Morse graph): Morse sets named by
their nodes, attractors marked, tables of counts and shares; its `str()` is
the text `kavel query` prints.  `parameter(results, index)` shows one
parameter's rules and Morse graph, `space(results)` the nodes of the
parameter graph and how many logic codes each ranges over.  `Results`
itself shows its summary.
"""

from kavel import query
from kavel.display import (
    DYNAMICS_HEADERS,
    MorseGraph,
    dynamics_rows,
    escape,
    html_table,
    percent,
    summary_html,
)
from kavel.errors import KavelError


def census_rows(data):
    return [
        [
            r["class"],
            r["fixed_points"],
            r["cyclic"],
            r["threshold_states"],
            r["count"],
            percent(r["share"]),
        ]
        for r in data["rows"]
    ]


CENSUS_HEADERS = ["", "fixed points", "cyclic", "threshold states", "parameters", "share"]


def census_html(data):
    where = query.meeting(data)
    return "<p>%d parameters%s, by attractors and threshold states:</p>%s" % (
        data["count"],
        escape(where),
        html_table(CENSUS_HEADERS, census_rows(data), right=(1, 2, 3, 4, 5)),
    )


def selection_html(data):
    head = "<p>%d of %d stored parameters meet <code>%s</code> (%s)</p>" % (
        data["count"],
        data["stored"],
        escape(data.get("expression", "")),
        percent(data["share"]),
    )
    table = html_table(
        DYNAMICS_HEADERS[1:], dynamics_rows(data["by_dynamics"], ranked=False), right=(0, 1)
    )
    robust = data.get("robustness")
    tail = ""
    if robust:
        tail = "<p>Robustness: %d of %s stay inside (%s); %s</p>" % (
            robust["inside"],
            query.plural(robust["neighbours"], "swept neighbour"),
            percent(robust["share_inside"]),
            query.plural(robust["regions"], "connected region"),
        )
    return head + table + tail


class Answer:
    """An answer of the questions: HTML in a notebook, the command line's
    text as str()."""

    def __init__(self, data, text, markup):
        self.data = data
        self.text = text
        self.markup = markup

    def __str__(self):
        return self.text

    __repr__ = __str__

    def _repr_html_(self):
        return self.markup


def show(answer):
    """A displayable object of an answer of `kavel.query.Results`."""
    if not isinstance(answer, dict):
        raise KavelError("show takes an answer of the questions, not %s" % type(answer).__name__)
    if "top" in answer:
        return Answer(answer, query.format_summary(answer), summary_html(answer))
    if "rows" in answer and "where" in answer:
        return Answer(answer, query.format_census(answer), census_html(answer))
    if "by_dynamics" in answer:
        return Answer(answer, query.format_where(answer), selection_html(answer))
    if "states" in answer:
        title = (
            "parameter %d" % answer["parameter"]
            if "parameter" in answer
            else "dynamics %s" % answer.get("key", "")[:12]
        )
        return MorseGraph(answer["states"], title)
    raise KavelError("show takes a summary, a census, a selection or a Morse graph")


class Parameter:
    """One parameter of a database: its rules and its named Morse graph."""

    def __init__(self, results, index):
        self.entry = results.parameter(index)
        self.index = index

    def __str__(self):
        return query.format_parameter(self.entry)

    __repr__ = __str__

    def _repr_html_(self):
        rules = html_table(["node", "rule"], list(self.entry["rules"].items()))
        picture = MorseGraph(self.entry["states"], "parameter %d" % self.index)._repr_html_()
        return "<div>%s%s</div>" % (rules, picture)


class Space:
    """The parameter graph of a database: per node its inputs and how many
    logic codes it ranges over, and the size of the space."""

    def __init__(self, results):
        network, graph = results.network(), results.parameter_graph()
        self.rows = [
            [
                network.name(i),
                ", ".join(network.name(s) for s in network.inputs(i)) or "-",
                graph.logicsize(i),
            ]
            for i in range(network.size())
        ]
        self.size = graph.size()

    def __str__(self):
        return query.table(["node", "inputs", "logic codes"], self.rows, right=(2,)) + (
            "\n%d parameters" % self.size
        )

    __repr__ = __str__

    def _repr_html_(self):
        return html_table(
            ["node", "inputs", "logic codes"],
            self.rows,
            right=(2,),
            caption="%d parameters" % self.size,
        )


def parameter(results, index):
    """The displayable parameter `index` of a database (rules, Morse graph)."""
    return Parameter(results, index)


def space(results):
    """The displayable parameter graph of a database."""
    return Space(results)
