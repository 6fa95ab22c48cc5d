"""The tutorial notebook docs/tutorial.ipynb runs from top to bottom, and
what it shows is what the command line prints: named Morse sets, attractor
marks, the census's numbers."""

import os
import re
import shutil

import pytest

from kavel.query import Results

nbformat = pytest.importorskip("nbformat", reason="nbformat is in the dev dependencies")
nbclient = pytest.importorskip("nbclient", reason="nbclient is in the dev dependencies")

# The kernel is a process of its own, started by Jupyter's machinery; the
# sanitized run checks the compiled code through the other tests.
pytestmark = pytest.mark.skipif(
    bool(os.environ.get("KVL_SANITIZED")), reason="the notebook runs in the plain test run"
)

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def test_the_tutorial_runs_and_shows_names_marks_and_counts(tmp_path):
    shutil.copytree(os.path.join(ROOT, "examples"), tmp_path / "examples")
    (tmp_path / "docs").mkdir()
    notebook = nbformat.read(os.path.join(ROOT, "docs", "tutorial.ipynb"), as_version=4)
    client = nbclient.NotebookClient(
        notebook,
        timeout=600,
        kernel_name="python3",
        resources={"metadata": {"path": str(tmp_path / "docs")}},
    )
    client.execute()
    outputs = [o for cell in notebook.cells if cell.cell_type == "code" for o in cell.outputs]
    assert not [o for o in outputs if o.output_type == "error"]
    shown = [o["data"] for o in outputs if o.output_type == "execute_result"]
    printed = "".join(
        o["text"] for o in outputs if o.output_type == "stream" and o.name == "stdout"
    )

    network_svg = shown[0]["image/svg+xml"]
    assert all(name in network_svg for name in ("p53", "Mdm2c", "Mdm2n", "Dam"))
    with Results(str(tmp_path / "docs" / "p53.db")) as results:
        census = results.census()
        entry = results.parameter(26)
        bistable = results.where(results.parse("fixedpoints >= 2"), 10)
    census_html = next(d["text/html"] for d in shown if "by attractors" in d.get("text/html", ""))
    for row in census["rows"]:
        assert re.search(r'<td class="number">%d</td>' % row["count"], census_html)
    # The Morse graph alone: its sets named by their nodes, the attractor double-bordered.
    picture = shown[5]["image/svg+xml"]
    for state in entry["states"]["morse_sets"]:
        assert " ".join("%s=%s" % kv for kv in state["nodes"].items()) in picture
    assert "(attractor)" in shown[4]["text/html"]
    assert (
        "%d parameters of %d stored meet fixedpoints >= 2 (%.1f%%)"
        % (
            bistable["count"],
            bistable["stored"],
            100 * bistable["share"],
        )
        in printed
    )
    assert "Robustness:" in printed
    assert re.search(r"^\d+ pictures in p53\.html$", printed, re.M)
    assert (tmp_path / "docs" / "p53.html").read_text().startswith("<!DOCTYPE html>")
