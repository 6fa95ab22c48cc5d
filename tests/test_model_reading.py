"""Model files read as model repositories and peer tools write them."""

import io
import os

import pytest

import _kvl
from kavel import cli, expressions, models, rules
from kavel.errors import KavelError
from kavel.network import read_network

try:
    import libsbml
except ImportError:  # python-libsbml is an optional dependency
    libsbml = None

DATA = os.path.join(os.path.dirname(__file__), "data")
needs_sbml = pytest.mark.skipif(libsbml is None, reason="python-libsbml is not installed")


def run(capsys, *args):
    out = io.StringIO()
    status = cli.main([str(a) for a in args], out=out)
    return status, out.getvalue(), capsys.readouterr().err


def wiring(text):
    network = read_network(text)[0]
    return {
        (network.name(s), network.name(t), bool(network.interaction(s, t)))
        for t in range(network.size())
        for s in network.inputs(t)
    }


def meaning(imported):
    """Per node, the sets of its inputs' names on which its rule is on."""
    network = read_network(imported.network)[0]
    result = {}
    for i, rule in rules.parse_rules(imported.rules, network).items():
        inputs = [network.name(s) for s in network.inputs(i)]
        table = rules.table_of_rule(network, i, rule)
        result[network.name(i)] = {
            frozenset(inputs[t] for t in range(len(inputs)) if c >> t & 1)
            for c in range(1 << len(inputs))
            if table >> c & 1
        }
    return result


def repository_sbml(transitions):
    """SBML-qual as model repositories export it: species without a
    compartment, an `essential` attribute on inputs, an empty list of inputs
    where a node has none, and no terms for a node that keeps its value.
    `transitions`: {target: ([(source, activating)], formula or None)}."""
    document = libsbml.SBMLDocument(libsbml.SBMLNamespaces(3, 1, "qual", 1))
    document.setPackageRequired("qual", True)
    model = document.createModel()
    model.setId("repository_model")
    plugin = model.getPlugin("qual")
    for name in transitions:
        species = plugin.createQualitativeSpecies()
        species.setId(name)
        species.setConstant(False)
        species.setMaxLevel(1)
    for target, (inputs, formula) in transitions.items():
        transition = plugin.createTransition()
        transition.setId("tr_" + target)
        for source, activating in inputs:
            put = transition.createInput()
            put.setQualitativeSpecies(source)
            put.setTransitionEffect(libsbml.INPUT_TRANSITION_EFFECT_NONE)
            put.setSign(libsbml.INPUT_SIGN_POSITIVE if activating else libsbml.INPUT_SIGN_NEGATIVE)
        if not inputs:
            transition.createInput()  # written as an empty list below
        output = transition.createOutput()
        output.setQualitativeSpecies(target)
        output.setTransitionEffect(libsbml.OUTPUT_TRANSITION_EFFECT_ASSIGNMENT_LEVEL)
        if formula is not None:
            transition.createDefaultTerm().setResultLevel(0)
            term = transition.createFunctionTerm()
            term.setResultLevel(1)
            term.setMath(libsbml.parseL3Formula(formula))
    text = libsbml.writeSBMLToString(document)
    text = text.replace(
        "<qual:listOfInputs>\n          <qual:input/>\n        </qual:listOfInputs>",
        "<qual:listOfInputs/>",
    )
    assert "<qual:listOfInputs/>" in text or all(i for i, _ in transitions.values())
    return text.replace('qual:sign="', 'qual:essential="true" qual:sign="')


# --- published models -----------------------------------------------------------------
@pytest.mark.parametrize(
    "name, indexed", [("xiao_wnt5a", True), ("krumsiek_myeloid", True), ("faure_cellcycle", False)]
)
def test_published_models_import_with_their_own_rules(tmp_path, capsys, name, indexed):
    path = os.path.join(DATA, name + ".bnet")
    out, pins = tmp_path / "net.txt", tmp_path / "net.rules"
    status, text, err = run(capsys, "import", path, "-o", out, "--rules", pins)
    assert (status, err) == (0, "")
    network = read_network(str(out))[0]
    model = models.read_model(path)
    read = rules.parse_rules(pins.read_text(), network)
    assert sorted(read) == list(range(network.size()))
    for i, rule in read.items():
        inputs = [network.name(s) for s in network.inputs(i)]
        assert rules.table_of_rule(network, i, rule) == expressions.table(
            model.rules[network.name(i)], inputs
        )
    # CycA has 6 inputs: its rule is pinned in the space the index numbers.
    index = int(text.split("The model's rules are parameter ")[1].split()[0])
    assert ("space with CycA pinned" in text) == (not indexed)
    status, again, err = run(capsys, "index", out, pins)
    assert (status, err, int(again.splitlines()[0])) == (0, "", index)


def test_a_bnet_name_without_a_line_is_an_input_that_keeps_its_value(tmp_path, capsys):
    with open(os.path.join(DATA, "xiao_wnt5a.bnet")) as f:
        full = f.read()
    free = tmp_path / "free.bnet"
    free.write_text(full.replace("x4,  x4\n", ""))
    status, text, err = run(capsys, "import", free, "-o", tmp_path / "free.txt")
    assert (status, err) == (0, "")
    lines = [line for line in text.splitlines() if line.startswith("input ")]
    assert lines == ["input x4: the model gives it no rule, so it keeps its value (x4 : x4)"]
    imported, reference = (
        models.import_model(str(free)),
        models.import_model(os.path.join(DATA, "xiao_wnt5a.bnet")),
    )
    assert wiring(imported.network) == wiring(reference.network)
    assert meaning(imported) == meaning(reference)


# --- the three formats ------------------------------------------------------------------
TOGGLE_WITH_INPUT = {
    "bnet": "X, !Y & U\nY, !X\n",
    "aeon": "Y -| X\nU -> X\nX -| Y\nU -> U\n$X: !Y & U\n$Y: !X\n$U: U\n",
}


@needs_sbml
def test_repository_sbml_reads_as_the_same_model_in_every_format(tmp_path):
    sbml = repository_sbml(
        {
            "X": ([("Y", False), ("U", True)], "(Y == 0) && (U == 1)"),
            "Y": ([("X", False)], "X == 0"),
            "U": ([], None),
        }
    )
    paths = {"sbml": tmp_path / "m.sbml"}
    paths["sbml"].write_text(sbml)
    for fmt, text in TOGGLE_WITH_INPUT.items():
        paths[fmt] = tmp_path / ("m." + fmt)
        paths[fmt].write_text(text)
    imported = {fmt: models.import_model(str(path)) for fmt, path in paths.items()}
    assert imported["sbml"].notes == [
        "input U: the model gives it no rule, so it keeps its value (U : U)"
    ]
    for fmt in ("sbml", "bnet", "aeon"):
        assert wiring(imported[fmt].network) == {
            ("Y", "X", False),
            ("U", "X", True),
            ("X", "Y", False),
            ("U", "U", True),
        }
        assert sorted(imported[fmt].rules.splitlines()) == ["U = U", "X = !Y & U", "Y = !X"]


@needs_sbml
def test_sbml_math_has_no_nesting_limit(tmp_path):
    path = tmp_path / "deep.sbml"
    deep = "!" * 3001 + "(Y == 1) && xor(Y == 1, Y == 0, Y == 1)"
    path.write_text(repository_sbml({"X": ([("Y", False)], deep), "Y": ([("X", False)], "X == 0")}))
    assert models.import_model(str(path)).rules == "X = !Y\nY = !X\n"


@needs_sbml
def test_other_sbml_errors_are_still_one_line(tmp_path):
    path = tmp_path / "bad.sbml"
    path.write_text(
        repository_sbml({"X": ([("X", True)], "X == 1")}).replace(
            'qual:maxLevel="1"', 'qual:maxLevel="one"'
        )
    )
    with pytest.raises(KavelError) as error:
        models.import_model(str(path))
    assert "is not a readable SBML file" in str(error.value) and "\n" not in str(error.value)


@pytest.mark.parametrize(
    "fmt, text, sign",
    [
        ("aeon", "X -> Z\nY -| Z\n$Z: X\n$X: X\n$Y: Y\n", False),  # declared
        ("aeon", "X -> Z\nY -> Z\n$Z: X | X & !Y\n$X: X\n$Y: Y\n", True),  # declared beats mention
        ("bnet", "Z, X | X & !Y\nX, X\nY, Y\n", False),  # the one way it is mentioned
        ("bnet", "Z, X | Y & !Y\nX, X\nY, Y\n", None),  # nothing fixes it: left out
        ("aeon", "X -> Z\nY -? Z\n$Z: X | Y & !Y\n$X: X\n$Y: Y\n", None),
    ],
)
def test_one_rule_for_the_sign_of_an_ignored_regulator(tmp_path, fmt, text, sign):
    path = tmp_path / ("m." + fmt)
    path.write_text(text)
    imported = models.import_model(str(path))
    edges = {(s, t): a for s, t, a in wiring(imported.network) if t == "Z"}
    assert "Z = X" in imported.rules.splitlines()
    if sign is None:
        assert edges == {("X", "Z"): True}
        assert imported.notes == [
            "Y -> Z left out: the rule of Z ignores Y and nothing fixes the regulation's sign"
        ]
    else:
        assert edges == {("X", "Z"): True, ("Y", "Z"): sign}


@pytest.mark.parametrize("fmt", models.FORMATS)
def test_names_that_map_onto_each_other_export_distinct(tmp_path, fmt):
    if fmt == "sbml" and libsbml is None:
        pytest.skip("python-libsbml is not installed")
    source = tmp_path / "m.bnet"
    source.write_text("v-1, !v_1\nv_1, !v-1\n")
    imported = models.import_model(str(source))
    network = read_network(imported.network)[0]
    graph = _kvl.ParameterGraph(network)
    text = models.export(network, graph.parameter(imported.index), fmt, imported.names)
    back = tmp_path / ("back." + fmt)
    back.write_text(text)
    again = models.import_model(str(back))
    assert again.index == imported.index and read_network(again.network)[0].size() == 2


def test_an_aeon_rule_line_names_one_variable(tmp_path):
    path = tmp_path / "m.aeon"
    path.write_text("a -> b\n$a, b: true\n")
    with pytest.raises(KavelError) as error:
        models.import_model(str(path))
    assert "line 2: 'a, b' is not a variable name" in str(error.value)
