"""The report page and the notebook views: what they show is read back from
their text (node names, attractor marks, the numbers `kavel query` prints),
and the page is opened in a real headless browser."""

import html
import json
import os
import re
import shutil
import subprocess
import sys

import pytest

from kavel import display, views
from kavel.cli import main
from kavel.query import Results
from kavel.sweep import sweep

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
P53 = os.path.join(ROOT, "examples", "p53.txt")
PHENOTYPES = ["fixedpoints >= 2", "cyclic(p53=*, Mdm2n=*)"]


@pytest.fixture(scope="module")
def p53(tmp_path_factory):
    database = str(tmp_path_factory.mktemp("report") / "p53.db")
    sweep(P53, database, progress="none")
    return database


@pytest.fixture(scope="module")
def page(p53, tmp_path_factory):
    path = tmp_path_factory.mktemp("page") / "p53.html"
    args = ["report", p53, "-o", str(path), "--top", "3"]
    for expression in PHENOTYPES:
        args += ["--where", expression]
    assert main(args) == 0
    return path


def query_json(database, *question):
    out = _Out()
    assert main(["query", database, *question, "--json"], out=out) == 0
    return json.loads(out.text)


class _Out:
    def __init__(self):
        self.text = ""

    def write(self, text):
        self.text += text

    def flush(self):
        pass


def svg_texts(svg):
    """The texts of an SVG picture, unescaped."""
    return [html.unescape(t).strip() for t in re.findall(r"<text[^>]*>(.*?)</text>", svg, re.S)]


def figures(text):
    return re.findall(r"<figure>(.*?)</figure>", text, re.S)


def test_the_page_is_self_contained(page):
    text = page.read_text()
    assert "<script" not in text and "<link" not in text and "<img" not in text
    # The only addresses are the SVG namespaces, which load nothing.
    addresses = set(re.findall(r"""(?:https?:)?//[^\s"'<>)]+""", text))
    assert addresses <= {"http://www.w3.org/2000/svg", "http://www.w3.org/1999/xlink"}, addresses


def test_the_charts_show_the_numbers_query_prints(page, p53):
    text = page.read_text()
    census, summary = query_json(p53, "census"), query_json(p53, "summary", "--top", "3")
    charts = figures(text)
    census_chart = svg_texts(charts[1])
    for row in census["rows"]:
        assert "%d (%.1f%%)" % (row["count"], 100 * row["share"]) in census_chart
    top_chart = svg_texts(charts[2])
    for entry in summary["top"]:
        assert "%d (%.1f%%)" % (entry["count"], 100 * entry["share"]) in top_chart
        assert any(entry["key"][:12] in label for label in top_chart)
    for expression in PHENOTYPES:
        where = query_json(p53, "where", expression, "--robustness")
        section = text.split("Phenotype: %s" % html.escape(expression))[1].split("</section>")[0]
        (share, regions) = [svg_texts(f) for f in figures(section)]
        assert "%d (%.1f%%)" % (where["count"], 100 * where["share"]) in share
        sizes = [int(m.group(1)) for m in map(re.compile(r"(\d+) \(").match, regions) if m]
        assert sizes == where["robustness"]["region_sizes"][:20]
        assert "(%.1f%%); %d connected region" % (
            100 * where["robustness"]["share_inside"],
            where["robustness"]["regions"],
        ) in html.unescape(section)


def test_the_most_frequent_dynamics_are_drawn_with_names_and_marks(page, p53):
    text = page.read_text()
    summary = query_json(p53, "summary", "--top", "3")
    blocks = [b.split("</ul>")[0] for b in text.split('<div class="dynamics">')[1:]]
    assert len(blocks) == len(summary["top"])
    for block, entry in zip(blocks, summary["top"]):
        labels = svg_texts(block)
        for state in entry["states"]["morse_sets"]:
            values = " ".join("%s=%s" % item for item in state["nodes"].items())
            assert values in labels
            assert html.escape(state["text"]) in block
        attractors = sum(s["attractor"] for s in entry["states"]["morse_sets"])
        assert block.count("(attractor)") == attractors


def test_report_errors_are_one_line(p53, tmp_path, capsys):
    cases = [
        (["report", str(tmp_path / "none.db"), "-o", str(tmp_path / "r.html")], "no such database"),
        (["report", p53, "-o", str(tmp_path / "no" / "r.html")], "cannot write"),
        (["report", p53, "-o", str(tmp_path / "r.html"), "--where", "fixedpoints >="], "position"),
        (["report", P53, "-o", str(tmp_path / "r.html")], "not a kavel result database"),
    ]
    for args, message in cases:
        assert main(args) == 1, args
        err = capsys.readouterr().err
        assert err.startswith("kavel: error: ") and message in err and err.count("\n") == 1, err
    assert not (tmp_path / "r.html").exists()


def test_notebook_views_name_nodes_and_mark_attractors(p53):
    with Results(p53) as results:
        summary = results.summary(top=3)
        assert "<table" in results._repr_html_() and summary["top"][0]["key"][:12] in (
            results._repr_html_()
        )
        entry = results.parameter(26)
        picture = views.show(entry)
        svg = picture._repr_svg_()
        named = svg_texts(svg)
        for state in entry["states"]["morse_sets"]:
            assert " ".join("%s=%s" % item for item in state["nodes"].items()) in named
        # An attractor is drawn with a double border: two outlines for its node.
        node = re.search(r'<g id="node1" class="node">(.*?)</g>', svg, re.S).group(1)
        assert len(re.findall(r"<(?:ellipse|polygon)", node)) == 2
        assert str(picture).splitlines()[1].endswith("(attractor)")
        census = views.show(results.census())
        assert "bistable" in census._repr_html_() and str(census) == _printed(p53, "census")
        where = results.where(results.parse("fixedpoints >= 2"), 5)
        where["expression"] = "fixedpoints >= 2"
        shown = views.show(where)._repr_html_()
        assert "157 of 648" in shown and "FP p53=" in shown
        rules = views.parameter(results, 26)._repr_html_()
        assert "Mdm2c &amp; !Dam" in rules and "(attractor)" in rules
        space = views.space(results)
        assert "648 parameters" in space._repr_html_() and "Mdm2n" in str(space)
        with pytest.raises(Exception, match="show takes"):
            views.show([1, 2])


def test_a_morse_graph_view_of_a_non_attractor_names_what_lies_below():
    states = {
        "morse_sets": [
            {
                "number": 0,
                "kind": "FP",
                "attractor": True,
                "below": [],
                "nodes": {"X": 0},
                "text": "FP X=0",
            },
            {
                "number": 1,
                "kind": "FC",
                "attractor": False,
                "below": [0],
                "nodes": {"X": "*"},
                "text": "FC X=*",
            },
        ],
        "threshold_states": [],
        "threshold_states_known": True,
    }
    view = display.MorseGraph(states)
    assert str(view).splitlines() == ["0: FP X=0  (attractor)", "1: FC X=*  -> 0"]
    assert view._repr_html_().count("<li>") == 2


def _printed(database, *question):
    out = _Out()
    assert main(["query", database, *question], out=out) == 0
    return out.text.rstrip("\n")


def chromium():
    for name in ("chromium", "chromium-browser", "google-chrome"):
        found = shutil.which(name)
        if found:
            return found
    return None


def open_in_browser(path):
    """(DOM after loading, console messages) of a page in headless Chromium."""
    run = subprocess.run(
        [
            chromium(),
            "--headless",
            "--no-sandbox",
            "--disable-gpu",
            "--no-first-run",
            # Any address but a file's goes nowhere: the page must need none.
            "--proxy-server=127.0.0.1:9",
            "--enable-logging=stderr",
            "--v=0",
            "--user-data-dir=%s" % (path.parent / "chromium-profile"),
            "--dump-dom",
            path.as_uri(),
        ],
        capture_output=True,
        text=True,
        timeout=180,
    )
    assert run.returncode == 0, run.stderr[-2000:]
    console = [line for line in run.stderr.splitlines() if ":CONSOLE" in line]
    return run.stdout, console


needs_chromium = pytest.mark.skipif(
    chromium() is None or bool(os.environ.get("KVL_SANITIZED")),
    reason="no Chromium (scripts/run-tests.sh installs Debian's chromium as root)"
    if chromium() is None
    else "the sanitized run preloads its runtime into every child, a browser too",
)


@needs_chromium
def test_the_page_loads_in_a_browser_without_console_errors(page, p53, tmp_path):
    # The harness sees console errors: a page with one shows it.
    broken = tmp_path / "broken.html"
    broken.write_text("<!DOCTYPE html><p>x</p><script>console.error('broken page')</script>")
    assert any("broken page" in line for line in open_in_browser(broken)[1])

    dom, console = open_in_browser(page)
    assert console == []
    census = query_json(p53, "census")
    assert "KAVEL report" in dom and dom.count("<svg") >= 2 + 3 + 2 * len(PHENOTYPES)
    loaded = figures(dom)
    for row in census["rows"]:
        assert "%d (%.1f%%)" % (row["count"], 100 * row["share"]) in svg_texts(loaded[1])


def test_the_report_runs_as_a_module_too(p53, tmp_path):
    out = tmp_path / "r.html"
    run = subprocess.run(
        [sys.executable, "-m", "kavel", "report", p53, "-o", str(out)],
        capture_output=True,
        text=True,
        timeout=300,
    )
    assert run.returncode == 0, run.stderr
    assert out.read_text().startswith("<!DOCTYPE html>")


def test_stored_basins_are_shown_as_kavel_basins_prints_them(page, p53, tmp_path):
    assert "stores no basins" in page.read_text()
    database = str(tmp_path / "basins.db")
    shutil.copy(p53, database)
    assert main(["basins", database, "--quiet", "--workers", "1"], out=_Out()) == 0
    out = _Out()
    assert main(["basins", database, "--json", "--top", "5"], out=out) == 0
    basins = json.loads(out.text)
    assert basins["computed"] == 0
    path = tmp_path / "basins.html"
    assert main(["report", database, "-o", str(path)]) == 0
    section = path.read_text().split("<h2>Basins</h2>")[1]
    chart = svg_texts(figures(section)[0])
    for entry in basins["attractors"]:
        assert "reach %.3f, strict %.3f" % (entry["weak"], entry["strict"]) in chart
        assert entry["state"] in chart
    assert "0 parameters computed now" in section
