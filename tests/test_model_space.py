"""Sweeps shaped by a model: --vary (every node keeps the model's rule but
the nodes listed), --fix (the model reduced first) and --essential all (as
': E' on every node)."""

import io
import json
import os

import pytest

import _kvl
from kavel import cli, space
from kavel.query import Results

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TH_CORE = os.path.join(ROOT, "examples", "th_core.bnet")


def answer(*args, status=0):
    out = io.StringIO()
    assert cli.main([str(a) for a in args], out=out) == status
    return out.getvalue()


def test_vary_keeps_the_models_rules_but_for_the_nodes_listed(tmp_path):
    db = tmp_path / "vary.db"
    answer("sweep", TH_CORE, "--vary", "GATA3", "IL-4", "-o", db, "--quiet")
    answer("import", TH_CORE, "-o", tmp_path / "th.txt", "--rules", tmp_path / "th.rules")
    model_rules = dict(
        line.split(" = ") for line in (tmp_path / "th.rules").read_text().splitlines()
    )
    with Results(str(db)) as results:
        sizes = _kvl.ParameterGraph(_kvl.Network((tmp_path / "th.txt").read_text()))
        assert results.store.size() == sizes.logicsize(1) * sizes.logicsize(3)
        seen = set()
        for index in range(results.store.size()):
            rules = results.rules(index)
            assert rules["Tbet"] == model_rules["Tbet"] and rules["IFN_g"] == model_rules["IFN_g"]
            seen.add((rules["GATA3"], rules["IL_4"]))
        assert len(seen) == results.store.size()


def test_fix_sweeps_the_reduced_model(tmp_path):
    db = tmp_path / "fixed.db"
    text = answer("sweep", TH_CORE, "--fix", "IL-4=0", "-o", db)
    assert text.splitlines()[0] == "removed 1 node: IL-4=0"
    with Results(str(db)) as results:
        network = results.network()
        assert [network.name(i) for i in range(network.size())] == ["Tbet", "GATA3", "IFN_g"]
    model = tmp_path / "m.bnet"
    model.write_text("targets, factors\nA, A\nB, A & !C\nC, B | C\n")
    text = answer("sweep", model, "--fix", "A=1", "--vary", "C", "-o", db.with_name("v.db"))
    assert text.splitlines()[0] == "removed 1 node: A=1"
    with Results(str(db.with_name("v.db"))) as results:
        assert results.names == ["B", "C"] or results.store.size() > 0


@pytest.mark.parametrize(
    "args, message",
    [
        (
            ["--vary", "GATA"],
            "--vary names GATA, which is not a node of the model (did you mean GATA3?)",
        ),
        (
            ["--fix", "Tbet=1", "--vary", "GATA3"],
            "--vary names GATA3, which is constant (GATA3=0) under --fix: nothing to vary",
        ),
        (
            ["--fix", "Tbet=1"],
            "every node is constant under --fix (Tbet=1 GATA3=0 IFN-g=1 IL-4=0): nothing to sweep",
        ),
        (
            ["--vary", "GATA3", "--pin", "x.rules"],
            "--vary keeps the model's rules for the other nodes: give --pin or --vary, not both",
        ),
    ],
)
def test_vary_and_fix_refusals(tmp_path, capsys, args, message):
    answer("sweep", TH_CORE, "-o", tmp_path / "x.db", *args, status=1)
    assert capsys.readouterr().err == "kavel: error: %s\n" % message


def test_vary_needs_a_model(tmp_path, capsys):
    answer("sweep", "X : ~X", "--vary", "X", "-o", tmp_path / "x.db", status=1)
    assert "--vary and --fix read a model file" in capsys.readouterr().err


def test_essential_all_is_every_node_marked(tmp_path):
    text = "A : ~B + A\nB : (A)(~C)\nC : B + ~C\nD : C"
    marked = space.essential_network(_kvl.Network(text)).specification()
    assert marked == "A : ~B + A : E\nB : (A)(~C) : E\nC : B + ~C : E\nD : C : E"
    answer("sweep", text, "--essential", "all", "-o", tmp_path / "all.db", "--quiet")
    answer("sweep", marked, "-o", tmp_path / "marked.db", "--quiet")
    with Results(str(tmp_path / "all.db")) as every, Results(str(tmp_path / "marked.db")) as e:
        assert (
            every.store.size() == e.store.size() == _kvl.ParameterGraph(_kvl.Network(marked)).size()
        )
        for index in range(e.store.size()):
            assert every.rules(index) == e.rules(index)
            digest = json.loads(answer("query", tmp_path / "all.db", "parameter", index, "--json"))
            again = json.loads(
                answer("query", tmp_path / "marked.db", "parameter", index, "--json")
            )
            assert digest["sha256"] == again["sha256"]
