"""The report of a result database: one self-contained HTML page to read
in a browser, print or send to a colleague.

    write_report("results.db", "report.html", where=["fixedpoints >= 2"])

The page needs nothing from the network when it is opened: the pictures are
inline SVG (the network and the Morse graphs by Graphviz, the charts by
matplotlib, their text kept as text), the style sheet is in the page and
there are no scripts.  It shows the network, the census as a chart and a
table, the most frequent dynamics with their Morse graph pictures and named
Morse sets, a section per `where` expression (the share of the phenotype,
its dynamics, its census, its robustness and the sizes of its connected
regions in the parameter graph), the threshold states, and the basins of
the attractors where the database stores them (`kavel basins`).  Each section
carries the text `kavel query` prints for the same question, so the numbers
of both agree.
"""

import datetime
import io
import os
import re

from kavel import display, draw, query, reach, views
from kavel.display import escape, html_table, percent
from kavel.errors import KavelError

TOP = 5

STYLE = """
body { font-family: sans-serif; max-width: 60em; margin: 2em auto; padding: 0 1em;
       color: #222; line-height: 1.4; }
h1 { font-size: 1.6em; } h2 { border-bottom: 1px solid #aaa; margin-top: 2em; }
table.kavel { border-collapse: collapse; margin: 0.5em 0; }
table.kavel th, table.kavel td { border: 1px solid #bbb; padding: 0.2em 0.6em;
       vertical-align: top; text-align: left; }
table.kavel td.number, table.kavel th.number { text-align: right; }
table.kavel caption { text-align: left; font-style: italic; }
pre { background: #f4f4f4; padding: 0.6em; overflow-x: auto; font-size: 0.85em; }
figure { margin: 1em 0; } figure svg { max-width: 100%; height: auto; }
figcaption { font-size: 0.9em; color: #555; }
.dynamics { border: 1px solid #ddd; padding: 0.5em 1em; margin: 1em 0; }
@media print {
  body { max-width: none; margin: 0; }
  section, .dynamics, figure, table { page-break-inside: avoid; }
  pre { white-space: pre-wrap; }
}
"""


def write_report(database, output, where=(), top=TOP, title=None):
    """Writes the report page of a database to `output`."""
    with query.Results(database) as results:
        page = report_html(results, where, top, title or os.path.basename(database))
    try:
        with open(output, "w", encoding="utf-8", newline="\n") as f:
            f.write(page)
    except OSError as error:
        raise KavelError("cannot write %s: %s" % (output, error.strerror or error)) from None


def report_html(results, where=(), top=TOP, title="results"):
    """The report page of open `Results` as one HTML text."""
    selections = [(expression, results.parse(expression)) for expression in where]
    summary = results.summary(top=top)
    network = results.network()
    sections = [
        _network_section(network),
        _census_section(results.census()),
        _dynamics_section(summary),
        _threshold_section(summary),
    ]
    for expression, tree in selections:
        sections.append(_selection_section(results, expression, tree))
    sections.append(_basins_section(results, top))
    made = datetime.datetime.now().strftime("%Y-%m-%d %H:%M")
    head = "<p>%s</p><pre>%s</pre>" % (
        escape("Made by kavel report on %s." % made),
        escape(query.format_summary(summary)),
    )
    return (
        '<!DOCTYPE html>\n<html lang="en">\n<head>\n<meta charset="utf-8">\n'
        '<meta name="viewport" content="width=device-width, initial-scale=1">\n'
        "<title>%s</title>\n<style>%s</style>\n</head>\n<body>\n<h1>%s</h1>\n%s\n%s\n"
        "</body>\n</html>\n"
        % (escape(title), STYLE, escape("KAVEL report: " + title), head, "\n".join(sections))
    )


def _section(heading, body):
    return "<section>\n<h2>%s</h2>\n%s\n</section>" % (escape(heading), body)


def _figure(svg, caption):
    return "<figure>%s<figcaption>%s</figcaption></figure>" % (svg, escape(caption))


def _network_section(network):
    text = network.specification()
    try:
        picture = _figure(draw.inline_svg(network.graphviz()), "The network.")
    except KavelError as error:
        picture = "<p>%s</p>" % escape("No picture: %s" % error)
    return _section("Network", picture + "<pre>%s</pre>" % escape(text))


def _census_section(census):
    labels = [row[0] for row in views.census_rows(census)]
    counts = [row["count"] for row in census["rows"]]
    chart = bar_chart(
        [
            "%s (%d FP, %d cyclic)" % (label, r["fixed_points"], r["cyclic"])
            for label, r in zip(labels, census["rows"])
        ],
        counts,
        "parameters",
        ["%d (%s)" % (r["count"], percent(r["share"])) for r in census["rows"]],
    )
    body = (
        _figure(chart, "Parameters by their number of fixed-point and cyclic attractors.")
        + views.census_html(census)
        + "<pre>%s</pre>" % escape(query.format_census(census))
    )
    return _section("Census", body)


def _dynamics_section(summary):
    entries = summary["top"]
    if not entries:
        return _section("Most frequent dynamics", "<p>No parameter is stored yet.</p>")
    chart = bar_chart(
        ["#%d %s" % (rank, e["key"][:12]) for rank, e in enumerate(entries, 1)],
        [e["count"] for e in entries],
        "parameters",
        ["%d (%s)" % (e["count"], percent(e["share"])) for e in entries],
    )
    parts = [
        _figure(
            chart,
            "The %d most frequent of %d dynamics (distinct invariant keys)."
            % (len(entries), summary["dynamics"]),
        )
    ]
    for rank, e in enumerate(entries, 1):
        heading = "#%d: %d parameters (%s), dynamics %s" % (
            rank,
            e["count"],
            percent(e["share"]),
            e["key"][:12],
        )
        parts.append(
            '<div class="dynamics"><h3>%s</h3>%s</div>'
            % (escape(heading), display.MorseGraph(e["states"])._repr_html_())
        )
    return _section("Most frequent dynamics", "\n".join(parts))


def _threshold_section(summary):
    if summary["semantics"] == "boolean":
        return _section(
            "Threshold states",
            "<p>The Boolean semantics has no threshold states.</p>",
        )
    rows = []
    for rank, e in enumerate(summary["top"], 1):
        for state in e["states"]["threshold_states"]:
            rows.append([rank, e["key"][:12], state["held"], state["text"]])
    body = (
        "<p>%d parameters show threshold states (a node that regulates itself held at "
        % (summary["threshold_states"])
        + "its threshold, outside every Morse set).</p>"
    )
    if rows:
        body += html_table(["#", "dynamics", "held", "threshold state"], rows, right=(0,))
    else:
        body += "<p>None of the most frequent dynamics shows one.</p>"
    return _section("Threshold states", body)


def _basins_section(results, top):
    if not results.store.stored_answers("basins", ""):
        return _section(
            "Basins",
            "<p>This database stores no basins of attraction (<code>kavel basins "
            "DATABASE</code> computes and stores them; the report shows them then).</p>",
        )
    # Parameters swept after the basins were stored get theirs now (stored too).
    data = reach.basins(results.store.path, workers=1, top=top)
    rows = [
        [e["parameters"], "%.3f" % e["weak"], "%.3f" % e["strict"], e["state"]]
        for e in data["attractors"]
    ]
    chart = bar_chart(
        [e["state"] for e in data["attractors"]],
        [e["weak"] for e in data["attractors"]],
        "mean share of the domains",
        ["reach %.3f, strict %.3f" % (e["weak"], e["strict"]) for e in data["attractors"]],
    )
    body = (
        _figure(
            chart,
            "The %d most frequent attractors: the mean share of domains from which the flow "
            "can reach each (reach), and from which it reaches it and no other (strict)."
            % len(rows),
        )
        + html_table(["parameters", "reach", "strict", "attractor"], rows, right=(0, 1, 2))
        + "<pre>%s</pre>" % escape(reach.format_basins(data))
    )
    return _section("Basins", body)


def _selection_section(results, expression, tree):
    data = results.where(tree, 20)
    data["expression"] = expression
    if data["count"]:
        data["robustness"] = results.robustness(tree)
    census = results.census(expression)
    parts = [views.selection_html(data)]
    if data["count"]:
        parts.append(
            _figure(
                bar_chart(
                    ["meet it", "do not"],
                    [data["count"], data["stored"] - data["count"]],
                    "parameters",
                    [
                        "%d (%s)" % (data["count"], percent(data["share"])),
                        "%d" % (data["stored"] - data["count"]),
                    ],
                ),
                "The share of the stored parameters that meet %s." % expression,
            )
        )
        parts.append(views.census_html(census))
        sizes = data["robustness"]["region_sizes"]
        parts.append(
            _figure(
                bar_chart(
                    ["region %d" % (k + 1) for k in range(len(sizes[:20]))],
                    sizes[:20],
                    "parameters",
                    ["%d (%s)" % (size, percent(size / data["count"])) for size in sizes[:20]],
                ),
                "The connected regions of the selection in the parameter graph, with "
                "their share of it (largest first%s)."
                % (", the first 20" if len(sizes) > 20 else ""),
            )
        )
    parts.append("<pre>%s</pre>" % escape(query.format_where(data)))
    return _section("Phenotype: " + expression, "\n".join(parts))


def bar_chart(labels, values, unit, annotations):
    """A horizontal bar chart as an <svg> element (matplotlib, text kept as
    text): one bar per label, each annotated."""
    import matplotlib  # slow to import: only the report draws charts

    matplotlib.use("Agg")
    from matplotlib import pyplot  # slow to import, as above

    style = {"svg.fonttype": "none", "svg.hashsalt": "kavel", "font.size": 10}
    with matplotlib.rc_context(style):
        height = 0.9 + 0.35 * max(len(labels), 1)
        figure, axes = pyplot.subplots(figsize=(7.5, height))
        try:
            positions = list(range(len(labels)))
            bars = axes.barh(positions, values, color="#4a7ab5")
            axes.set_yticks(positions, labels)
            axes.invert_yaxis()
            axes.bar_label(bars, annotations, padding=3)
            axes.set_xlabel(unit)
            axes.set_xlim(0, max(values, default=1) * 1.3 or 1)
            for side in ("top", "right"):
                axes.spines[side].set_visible(False)
            figure.tight_layout()
            out = io.StringIO()
            figure.savefig(out, format="svg", metadata={"Date": None})
        finally:
            pyplot.close(figure)
    picture = out.getvalue()
    # The page needs no descriptive metadata (it names the library's site).
    picture = re.sub(r"<metadata>.*?</metadata>\s*", "", picture, flags=re.S)
    return picture[picture.index("<svg") :]
