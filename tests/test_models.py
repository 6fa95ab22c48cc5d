"""Bringing models in and shaping the space: network text forms, .bnet /
.aeon / SBML-qual import and export, pinned rules, essential nodes and
inputs, --logic written and the one-line refusals."""

import io
import itertools
import json
import os

import numpy as np
import pytest

import _kvl
from kavel import cli, expressions, models, resources, rules, sampler_database, space
from kavel.errors import KavelError
from kavel.network import parameter_graph, read_network
from kavel.query import Results
from kavel.sweep import sweep

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
EXAMPLES = os.path.join(ROOT, "examples")


def _read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


LOGIC = resources.current_logic_path()
TOGGLE = "X : ~Y\nY : ~X\n"

try:
    import libsbml as _libsbml  # noqa: F401

    HAVE_SBML = True
except ImportError:
    HAVE_SBML = False


def run(capsys, *args):
    out = io.StringIO()
    status = cli.main([str(a) for a in args], out=out)
    return status, out.getvalue(), capsys.readouterr().err


def wiring(network):
    return {
        (network.name(s), network.name(t), bool(network.interaction(s, t)))
        for t in range(network.size())
        for s in network.inputs(t)
    }


def table_of(network, parameter, i):
    n = len(network.inputs(i))
    return int(parameter.logic()[i].hex(), 16) & ((1 << (1 << n)) - 1)


# --- network text -------------------------------------------------------------------
@pytest.mark.parametrize(
    "name, data",
    [
        ("crlf.txt", b"X : ~Y\r\nY : ~X\r\n"),
        ("bom-tabs.txt", b"\xef\xbb\xbfX\t:\t~Y\nY :\t~X\n"),
        ("old-mac.txt", b"X : ~Y\rY : ~X\r"),
        ("with:colon.txt", b"X : ~Y\nY : ~X\n"),
        ("no-colon.txt", b"X\nY\n"),
    ],
)
def test_network_text_forms_read_as_the_plain_text(tmp_path, name, data):
    path = tmp_path / name
    path.write_bytes(data)
    network, marks = read_network(str(path))
    plain = _kvl.Network("X\nY\n.:" if name == "no-colon.txt" else TOGGLE)
    assert marks == []
    assert [network.name(i) for i in range(2)] == ["X", "Y"]
    assert wiring(network) == wiring(plain)
    assert parameter_graph(network).size() == parameter_graph(plain).size()


@pytest.mark.parametrize("source", ["X : \0", "a\0b", "x.bnet\0", "X : Y\0.bnet"])
def test_a_network_source_with_a_nul_character_is_refused_in_one_line(tmp_path, source):
    with pytest.raises(KavelError):
        sweep(source, str(tmp_path / "x.db"), progress="none", workers=1)
    assert not (tmp_path / "x.db").exists()


@pytest.mark.parametrize(
    "text, marks, logic",
    [
        ("X : (X!)(~Y)\nY : X", [("X", "X")], [[[0], [1]], [[0]]]),
        ("X : X + ~Y!\nY : X!", [("Y", "X"), ("X", "Y")], [[[1, 0]], [[0]]]),
    ],
)
def test_essential_input_marks_are_read_and_removed(text, marks, logic):
    network, found = read_network(text)
    assert found == marks
    assert [network.logic(i) for i in range(network.size())] == logic
    assert "!" not in network.specification()


# --- one-line refusals ----------------------------------------------------------------
SIX_INPUTS = "A\nB\nC\nD\nE\nF\nZ : A + B + C + D + E + F\n"
FILES = {
    "six.txt": SIX_INPUTS,
    "dash.txt": "IFN-g : IFN-g\nZ : IFN-g\n",
    "toggle.txt": "X, !Y\nY, !X\n",
    "bang.txt": "X : ~Y\nY : !X\n",
    "toggle.net": TOGGLE,
    "xor.bnet": "Z, X ^ Y\nX, X\nY, Y\n",
    "noisy.bnet": "X, !Y\nY, !X & \n",
    "unsigned.aeon": "X -? Y\n$X: true\n",
    "clash.aeon": "X -> Y\n$Y: !X\n$X: X\n",
    "bin.txt": b"\x7fELF\x02\x01\x01\x00\x00\x00",
    "broken.sbml": "<sbml",
    "wide.bnet": "".join("N%d, N%d\n" % (k, k) for k in range(20))
    + "Z, %s\n" % " | ".join("N%d" % k for k in range(20)),
    "levels.sbml": _read(os.path.join(EXAMPLES, "th_core.sbml")).replace(
        'qual:maxLevel="1"', 'qual:maxLevel="2"', 1
    ),
    "undeclared.sbml": _read(os.path.join(EXAMPLES, "th_core.sbml")).replace(
        "<ci> GATA3 </ci>", "<ci> GATA33 </ci>", 1
    ),
}


@pytest.mark.parametrize(
    "args, message",
    [
        (["sweep", "{tmp}/six.txt", "-o", "{out}"], "node Z has 6 inputs; at most 5 are supported"),
        (
            ["sweep", "{tmp}/dash.txt", "-o", "{out}"],
            "node name 'IFN-g' (line 1) holds '-', which the network text reads as an operator: "
            "rename it (e.g. IFN_g)",
        ),
        (
            ["sweep", "{tmp}/toggle.txt", "-o", "{out}"],
            "reads like a .bnet model (line 1: 'X, !Y')",
        ),
        (["sweep", "X, !Y\nY, !X", "-o", "{out}"], "reads like a .bnet model"),
        (["sweep", "{tmp}/bin.txt", "-o", "{out}"], "bin.txt is a binary file, not a network text"),
        (["sweep", "{tmp}/bang.txt", "-o", "{out}"], "'!X' holds '!': write ~X"),
        (
            ["draw", "network", "{tmp}/xor.bnet", "-o", "{out}"],
            "is a model file, not a network text",
        ),
        (["import", "{tmp}/xor.bnet", "-o", "{out}"], "the rule of Z is not monotone in X"),
        (["import", "{tmp}/noisy.bnet", "-o", "{out}"], "line 2: the rule of Y"),
        (
            ["import", "{tmp}/unsigned.aeon", "-o", "{out}"],
            "the sign of the regulation X -> Y is not declared, and Y has no rule",
        ),
        (
            ["import", "{tmp}/clash.aeon", "-o", "{out}"],
            "declares X -> Y activating, and the rule of Y falls with X",
        ),
        (["import", "{tmp}/toggle.net", "-o", "{out}"], "is not a model file"),
        (["import", "{tmp}/wide.bnet", "-o", "{out}"], "Z has 20 regulators; kavel's nodes have"),
        (["import", "{tmp}/broken.sbml", "-o", "{out}"], "broken.sbml is not a readable SBML file"),
        (
            ["import", "{tmp}/levels.sbml", "-o", "{out}"],
            "species Tbet has 3 levels; kavel's nodes are Boolean",
        ),
        (
            ["sweep", "{tmp}/undeclared.sbml", "-o", "{out}"],
            "reads GATA33, which is not a variable of the model",
        ),
        (
            ["import", "{tmp}/toggle.bnet", "-o", "{out}", "--rules", "{tmp}/no/such/r.txt"],
            "no such folder",
        ),
        (
            ["sweep", TOGGLE, "-o", "{out}", "--pin", "X = Y & !Y | Z"],
            "the rule of X names Z, which is not a node of the network",
        ),
        (
            ["sweep", TOGGLE, "-o", "{out}", "--pin", "W = 1"],
            "--pin (the pinned rules): line 1: the network has no node W",
        ),
        (["sweep", TOGGLE, "-o", "{out}", "--pin", "X = (Y"], "expected ')'"),
        (["sweep", TOGGLE, "-o", "{out}", "--pin", "{tmp}/missing.txt"], "no such rule file"),
        (["sweep", TOGGLE, "-o", "{out}", "--essential", "Q"], "--essential names Q"),
        (["sweep", TOGGLE, "-o", "{out}", "--essential", "all", "X"], "'all' or node names"),
        (
            ["sweep", "X : X\nY : ~X", "-o", "{out}", "--essential", "X", "--pin", "X = 1"],
            "no logic of node X is left under essential and pinned",
        ),
        (["sweep", TOGGLE, "-o", "{out}", "--logic", "written"], None),  # accepted: see below
    ],
)
def test_bad_input_is_one_line_and_writes_nothing(tmp_path, capsys, args, message):
    if any(a.endswith(".sbml") for a in args) and not HAVE_SBML:
        pytest.skip("python-libsbml is an optional dependency")
    for name, data in FILES.items():
        (tmp_path / name).write_bytes(data if isinstance(data, bytes) else data.encode())
    (tmp_path / "toggle.bnet").write_text("X, !Y\nY, !X\n")
    out = tmp_path / "out.db"
    args = [a.format(tmp=tmp_path, out=out) for a in args]
    status, _, err = run(capsys, *args)
    if message is None:
        assert status == 0 and out.exists()
        return
    assert status == 1, err
    assert err.startswith("kavel: error: ") and err.count("\n") == 1
    assert message in err
    assert not out.exists()
    assert not (tmp_path / "no").exists()


def test_a_sweep_resumes_only_over_the_same_space(tmp_path, capsys):
    db = tmp_path / "x.db"
    assert run(capsys, "sweep", TOGGLE, "-o", db, "--quiet", "--essential", "X", "Y")[0] == 0
    before = db.read_bytes()
    # (--essential all marks every node ': E': a space numbered by itself.)
    others = (
        [],
        ["--logic", "written", "--essential", "Y"],
        ["--pin", "X = !Y"],
        ["--essential", "all"],
    )
    for extra in others:
        status, _, err = run(capsys, "sweep", TOGGLE, "-o", db, *extra)
        assert status == 1 and "over other admitted logic codes" in err and err.count("\n") == 1
    assert db.read_bytes() == before
    # The same options, or none with the network taken from the database, resume.
    assert run(capsys, "sweep", TOGGLE, "-o", db, "--quiet", "--essential", "X", "Y")[0] == 0
    assert run(capsys, "sweep", "-o", db, "--quiet")[0] == 0


def test_a_space_beyond_64_bit_indices_names_its_count_and_nodes(capsys):
    five = "A\nB\nC\nD\nE\n" + "".join("%s : A + B + C + D + E\n" % x for x in "PQRST")
    status, _, err = run(capsys, "sweep", five, "-o", "/nonexistent/x.db")
    sizes = [
        len(_kvl.ParameterGraph(_kvl.Network("A:\nB:\nC:\nD:\nE:\nP : A+B+C+D+E")).factorgraph(5))
    ] * 5
    assert status == 1
    assert (
        "the parameter space has %d parameters, beyond 64-bit indices"
        % (2**5 * np.prod(sizes, dtype=object))
        in err
    )
    assert "(largest nodes: P %d, Q %d, R %d, S %d)" % tuple(sizes[:4]) in err


# --- import ------------------------------------------------------------------------
with open(os.path.join(ROOT, "tests", "data", "toggle.sbml"), encoding="utf-8") as f:
    SBML_TOGGLE = f.read()


def check_rules_hold(imported, model):
    """The imported index is the parameter whose every node computes the
    model's own rule."""
    network = read_network(imported.network)[0]
    parameter = parameter_graph(network).parameter(imported.index)
    original = {valid: name for name, valid in models.valid_names(model.names).items()}
    for i in range(network.size()):
        inputs = [original[network.name(s)] for s in network.inputs(i)]
        expected = expressions.table(model.rules[original[network.name(i)]], inputs)
        assert table_of(network, parameter, i) == expected, network.name(i)


@pytest.mark.parametrize(
    "files",
    [
        [
            ("toggle.bnet", "targets, factors\nX, !Y\nY, !X\n"),
            ("toggle.aeon", "#name:toggle\nX -| Y\nY -| X\n$X: !Y\n$Y: !X\n"),
            ("toggle.sbml", SBML_TOGGLE),
        ],
        [("th_core.bnet", None), ("th_core.sbml", None)],
        [
            ("cycle.bnet", "# comment\nA-1, !C | A-1 & B\nB, A-1\nC, B & !A-1\n"),
            (
                "cycle.aeon",
                "A-1 ->? B\nA-1 -> A-1\nB -> A-1\nB -> C\nA-1 -| C\nC -| A-1\n"
                "$A-1: !C | (A-1 & B)\n$B: A-1 | false\n$C: !(A-1 | !B)\n",
            ),
        ],
    ],
)
def test_every_format_imports_to_the_same_network_and_index(tmp_path, files):
    results = []
    for name, text in files:
        if name.endswith(".sbml") and not HAVE_SBML:
            continue  # python-libsbml is an optional dependency
        path = os.path.join(EXAMPLES, name) if text is None else str(tmp_path / name)
        if text is not None:
            with open(path, "w") as f:
                f.write(text)
        imported = models.import_model(path)
        check_rules_hold(imported, models.read_model(path))
        results.append(imported)
    first = results[0]
    assert first.index is not None
    for other in results[1:]:
        assert other.network == first.network
        assert other.rules == first.rules
        assert other.index == first.index


def test_import_maps_names_and_writes_what_sweep_pins(tmp_path, capsys):
    model = os.path.join(EXAMPLES, "th_core.bnet")
    network, rules = tmp_path / "net.txt", tmp_path / "rules.txt"
    status, out, _ = run(capsys, "import", model, "-o", network, "--rules", rules)
    assert status == 0
    assert "name IFN-g -> IFN_g" in out and "name IL-4 -> IL_4" in out
    index = int(out.split("are parameter ")[1].split()[0])
    db = tmp_path / "pinned.db"
    assert run(capsys, "sweep", network, "-o", db, "--pin", rules, "--quiet")[0] == 0
    # The one parameter left is the model's, and sweeping the model file directly with
    # its own rules pinned gives the same database content and keeps the name map.
    direct = tmp_path / "direct.db"
    status, out, _ = run(capsys, "sweep", model, "-o", direct, "--pin", model)
    assert status == 0 and "IFN-g -> IFN_g" in out
    with Results(str(db)) as a, Results(str(direct)) as b:
        assert a.space().full_index(0) == b.space().full_index(0) == index
        assert a.parameter(0)["sha256"] == b.parameter(0)["sha256"]
        assert b.store.meta("names") == '{"IFN_g": "IFN-g", "IL_4": "IL-4"}'


# --- export ------------------------------------------------------------------------
ROUND_TRIP = [
    TOGGLE,
    "A : A + ~B + C\nB : A\nC : ~B\n",
    "P : ~P + ~Q\nQ : P + R\nR :\n",
]


@pytest.mark.parametrize("spec", ROUND_TRIP)
def test_every_parameter_exports_and_imports_back_to_its_index(tmp_path, spec):
    network = _kvl.Network(spec)
    graph = _kvl.ParameterGraph(network)
    formats = ["bnet", "aeon"] + (["sbml"] if HAVE_SBML else [])
    reference = None
    for index in range(graph.size()):
        parameter = graph.parameter(index)
        for fmt in formats:
            path = tmp_path / ("model." + fmt)
            path.write_text(models.export(network, parameter, fmt))
            imported = models.import_model(str(path))
            back = read_network(imported.network)[0]
            assert wiring(back) == wiring(network), (index, fmt)
            assert imported.index == index, (index, fmt, path.read_text())
            reference = reference or imported.network
            assert imported.network == reference


def test_export_from_a_shaped_database_writes_the_parameter_it_numbers(tmp_path, capsys):
    db = tmp_path / "x.db"
    spec = os.path.join(EXAMPLES, "network.txt")
    assert run(capsys, "sweep", spec, "-o", db, "--quiet", "--pin", "Z = X | Y")[0] == 0
    network = _kvl.Network(spec)
    graph = _kvl.ParameterGraph(network)
    with Results(str(db)) as results:
        shaped = results.space()
    for index in (0, shaped.size - 1):
        status, out, _ = run(capsys, "export", db, index, "--format", "bnet")
        assert status == 0
        model = rules.parse_rules(out, network)
        parameter = graph.parameter(shaped.full_index(index))
        for i in range(network.size()):
            assert rules.table_of_rule(network, i, model[i]) == table_of(network, parameter, i)
        assert out.splitlines()[3] == "Z, X | Y"


def test_export_of_an_imported_model_writes_its_own_names(tmp_path, capsys):
    model = os.path.join(EXAMPLES, "th_core.bnet")
    imported = models.import_model(model)
    db = tmp_path / "th.db"
    assert run(capsys, "sweep", model, "-o", db, "--quiet", "--range", "0:1")[0] == 0
    out = tmp_path / "back.bnet"
    assert run(capsys, "export", db, imported.index, "--format", "bnet", "-o", out)[0] == 0
    text = out.read_text()
    assert "IFN-g, Tbet" in text and "IFN_g" not in text
    back = models.import_model(str(out))
    assert (back.network, back.index, back.names) == (
        imported.network,
        imported.index,
        imported.names,
    )


# --- shaping the space ---------------------------------------------------------------
def depends_all(network, parameter, i, only=None):
    n = len(network.inputs(i))
    table = table_of(network, parameter, i)
    positions = range(n) if only is None else [list(network.inputs(i)).index(only)]
    return all(rules.depends(table, n, t) for t in positions)


EXAMPLE = _read(os.path.join(EXAMPLES, "network.txt"))


@pytest.mark.parametrize(
    "text, options, admitted",
    [
        (
            EXAMPLE,
            {"pin": "Z = X | Y\nW = Z"},
            lambda n, p: table_of(n, p, 2) == 0b1110 and table_of(n, p, 3) == 0b10,
        ),
        (EXAMPLE, {"pin": {"Y": "1"}}, lambda n, p: table_of(n, p, 1) == 0b11),
        (
            EXAMPLE,
            {"essential": ["Z", "X"]},
            lambda n, p: depends_all(n, p, 2) and depends_all(n, p, 0),
        ),
        (EXAMPLE.replace("Z : X + Y", "Z : X! + Y"), {}, lambda n, p: depends_all(n, p, 2, only=0)),
        (
            EXAMPLE.replace("X : (X)(~W)", "X : (X)(~W!)"),
            {"pin": "Y = X"},
            lambda n, p: depends_all(n, p, 0, only=3) and table_of(n, p, 1) == 0b10,
        ),
    ],
)
def test_a_shaped_sweep_is_the_matching_slice_of_the_full_sweep(
    tmp_path, full_example, text, options, admitted
):
    db = tmp_path / "shaped.db"
    sweep(text, str(db), progress="none", workers=1, **options)
    network = read_network(text)[0]
    graph = _kvl.ParameterGraph(network)
    expected = [i for i in range(graph.size()) if admitted(network, graph.parameter(i))]
    with Results(str(db)) as shaped, Results(full_example) as full:
        space_ = shaped.space()
        assert shaped.store.size() == len(expected) < graph.size()
        assert [space_.full_index(r) for r in range(space_.size)] == expected
        for r, i in enumerate(expected):
            entry = shaped.parameter(r)
            assert entry["sha256"] == full.parameter(i)["sha256"]
            assert entry["full_index"] == i and entry["rules"] == full.parameter(i)["rules"]
            assert space_.index_of(i) == r


@pytest.fixture(scope="module")
def full_example(tmp_path_factory):
    db = tmp_path_factory.mktemp("full") / "full.db"
    sweep(EXAMPLE, str(db), progress="none", workers=1)
    return str(db)


# --- one numbering on a shaped database ------------------------------------------------
@pytest.fixture(scope="module")
def shaped_examples(tmp_path_factory):
    """The example swept with Z pinned (54 parameters) and with Z and W essential."""
    folder = tmp_path_factory.mktemp("shaped")
    databases = {"pinned": str(folder / "pinned.db"), "essential": str(folder / "essential.db")}
    sweep(EXAMPLE, databases["pinned"], progress="none", workers=1, pin="Z = X | Y")
    sweep(EXAMPLE, databases["essential"], progress="none", workers=1, essential=["Z", "W"])
    return databases


def _neighbours(out, picture, full):
    # A neighbour that changes the pinned Z leaves the space: only its place in the
    # parameter graph and its rule are the same in both numberings.
    return [
        (e["full_index"], e["node"], e["rule"])
        + ((full(e["parameter"]), e["key"]) if e["node"] != "Z" else ())
        for e in json.loads(out)["neighbours"]
    ]


# (command with {db}, {n}, {rules}, {picture}; whether it also takes a network text;
# the answer compared, given the standard output, the picture and the map from the
# command's numbers to the parameter graph's)
ONE_PARAMETER = [
    (["rules", "{db}", "{n}"], True, lambda out, picture, full: out),
    (["rules", "{db}", "{n}", "--json"], True, lambda out, picture, full: json.loads(out)),
    (["index", "{db}", "{rules}"], True, lambda out, picture, full: full(int(out))),
    (
        ["query", "{db}", "parameter", "{n}", "--json"],
        False,
        lambda out, picture, full: {
            k: v for k, v in json.loads(out).items() if k not in ("parameter", "full_index")
        },
    ),
    (["query", "{db}", "neighbours", "{n}", "--json"], False, _neighbours),
    (["export", "{db}", "{n}", "--format", "aeon"], False, lambda out, picture, full: out),
    (
        ["sample", "{db}", "{n}", "--count", "2"],
        True,
        lambda out, picture, full: [
            (full(p["parameter"]), p["Parameter"]) for p in map(json.loads, out.splitlines())
        ],
    ),
    (
        ["draw", "domain-graph", "{db}", "--parameter", "{n}", "-o", "{picture}"],
        True,
        lambda out, picture, full: picture.read_bytes(),
    ),
    (
        ["draw", "morse-graph", "{db}", "--parameter", "{n}", "-o", "{picture}"],
        True,
        lambda out, picture, full: picture.read_bytes(),
    ),
]


def _words(command):
    return " ".join(w for w in command if not w.startswith(("{", "-")) and "\n" not in w)


@pytest.mark.parametrize(
    "command, takes_network, answer",
    ONE_PARAMETER,
    ids=[_words(row[0]) + (" --json" if "--json" in row[0] else "") for row in ONE_PARAMETER],
)
def test_a_shaped_database_numbers_every_command_within_its_space(
    tmp_path, capsys, full_example, shaped_examples, command, takes_network, answer
):
    """Parameter i of the pinned database answers as parameter full_index(i) of the
    full sweep (and of the network text, for the commands that take one)."""
    network = tmp_path / "network.txt"
    network.write_text(EXAMPLE)
    picture = tmp_path / "picture.svg"

    def ask(db, n, full):
        words = {
            "db": db,
            "n": n,
            "picture": picture,
            "rules": rules.format_rules(rules.rules(EXAMPLE, full(n))),
        }
        status, out, err = run(capsys, *[w.format(**words) for w in command])
        assert status == 0, err
        return answer(out, picture, full)

    with Results(shaped_examples["pinned"]) as shaped:
        for i in (0, 3, shaped.store.size() - 1):
            f = shaped.full_index(i)
            expected = ask(shaped_examples["pinned"], i, shaped.full_index)
            assert ask(full_example, f, int) == expected
            if takes_network:
                assert ask(str(network), f, int) == expected


@pytest.mark.parametrize(
    "command",
    [
        ["match", "{db}", "X max < X min", "--json", "--workers", "1", "--quiet"],
        ["query", "{db}", "where", "cyclics >= 1 or fixedpoints >= 2", "--all", "--json"],
        ["query", "{db}", "multistable", "--json"],
        ["query", "{db}", "cyclic", "--json"],
    ],
    ids=_words,
)
def test_a_shaped_database_lists_parameters_in_its_numbering(
    capsys, full_example, shaped_examples, command
):
    """The parameters a question lists on the pinned database are, mapped to the
    parameter graph, those the full sweep lists within the pinned space."""

    def listed(db):
        status, out, err = run(capsys, *[w.format(db=db) for w in command])
        assert status == 0, err
        return json.loads(out)["parameters"]

    with Results(shaped_examples["pinned"]) as shaped:
        space_ = {shaped.full_index(i) for i in range(shaped.store.size())}
        found = [shaped.full_index(i) for i in listed(shaped_examples["pinned"])]
    assert found == [f for f in listed(full_example) if f in space_] != []


RULES_75 = "X = X\nY = 0\nZ = X | Y\nW = 0"  # parameter 75 of the example's parameter graph


@pytest.mark.parametrize(
    "db, command, message",
    [
        ("pinned", ["rules", "{db}", "54"], "parameter 54 lies outside the space of 54 parameters"),
        ("pinned", ["rules", "{db}", "60"], "parameter 60 lies outside the space of 54 parameters"),
        ("pinned", ["query", "{db}", "parameter", "54"], "parameter 54 lies outside the space"),
        ("pinned", ["query", "{db}", "neighbours", "54"], "parameter 54 lies outside the space"),
        ("pinned", ["export", "{db}", "54", "--format", "bnet"], "parameter 54 lies outside"),
        ("pinned", ["sample", "{db}", "54"], "parameter 54 lies outside the space"),
        (
            "pinned",
            ["draw", "morse-graph", "{db}", "--parameter", "54"],
            "parameter 54 lies outside the space",
        ),
        (
            "pinned",
            ["draw", "domain-graph", "{db}", "--parameter", "75"],
            "parameter 75 lies outside the space of 54 parameters",
        ),
        (
            "pinned",
            ["sweep", "-o", "{db}", "--range", "0:55"],
            "range 0:55 lies outside the space of 54 parameters (0:54)",
        ),
        (
            "pinned",
            ["index", "{db}", RULES_75.replace("Z = X | Y", "Z = 0")],
            "the rule of Z lies outside the space of {db}, which keeps Z = X | Y",
        ),
        (
            "essential",
            ["index", "{db}", RULES_75.replace("Z = X | Y", "Z = X")],
            "the rule of Z lies outside the space of {db}, which keeps 2 of the 6 rules "
            "of Z: X & Y; X | Y",
        ),
    ],
    ids=lambda value: _words(value) if isinstance(value, list) else value.split()[0],
)
def test_a_shaped_database_refuses_numbers_outside_its_space(
    capsys, shaped_examples, db, command, message
):
    db = shaped_examples[db]
    before = os.path.getmtime(db)
    status, out, err = run(capsys, *[w.format(db=db) for w in command])
    assert (status, out) == (1, "")
    assert err.startswith("kavel: error: " + message.format(db=db))
    assert err.count("\n") == 1
    assert os.path.getmtime(db) == before


def realisable(sizes, steps=24):
    """Codes (under every sign pattern) of the functions a product of sums
    with terms of these sizes puts around a threshold, found on a grid of
    weights: each term's low values sum to 1, input k adds w_k when high,
    every product at least the sampler's margin from the threshold."""
    n = sum(sizes)
    high = sampler_database._max_weight(sizes)
    grid = np.exp(np.linspace(np.log(sampler_database.MIN_WEIGHT), np.log(high), steps))
    weights = np.array(list(itertools.product(grid, repeat=n))) if n else np.zeros((1, 0))
    combos = (np.arange(1 << n)[:, None] >> np.arange(n)[None, :]) & 1
    products = np.ones((len(weights), 1 << n))
    start = 0
    for size in sizes:
        products *= 1.0 + weights[:, start : start + size] @ combos[:, start : start + size].T
        start += size
    order = np.argsort(products, axis=1)
    ordered = np.take_along_axis(products, order, axis=1)
    # A gap between consecutive products wide enough for the margin on both sides
    # puts the combinations above it on: their bits, or-ed from the top down.
    wide = ordered[:, 1:] >= ordered[:, :-1] * sampler_database.MARGIN**2
    above = np.bitwise_or.accumulate(np.left_shift(1, order)[:, ::-1], axis=1)[:, ::-1]
    rows, gaps = np.nonzero(wide)
    tables = {0, (1 << (1 << n)) - 1} | set(np.unique(above[rows, gaps + 1]).tolist())
    codes = set()
    for table in tables:
        relevant = [t for t in range(n) if rules.depends(table, n, t)]
        for flips in itertools.product((0, 1), repeat=len(relevant)):
            r = sum(1 << t for t, f in zip(relevant, flips) if f)
            codes.add(sum(1 << c for c in range(1 << n) if table >> (c ^ r) & 1))
    return codes


@pytest.mark.parametrize("sizes", [s for n in range(1, 5) for s in sampler_database.term_splits(n)])
def test_logic_written_keeps_the_functions_its_products_of_sums_realise(sizes):
    names = "ABCD"[: sum(sizes)]
    factors, k = [], 0
    for size in sizes:
        # The first input represses, so that signs and input order both count.
        factors.append(
            "(%s)" % " + ".join(("~" if k + j == 0 else "") + names[k + j] for j in range(size))
        )
        k += size
    spec = "".join("%s :\n" % x for x in names) + "Z : %s\n" % "".join(factors)
    network = _kvl.Network(spec)
    graph = _kvl.ParameterGraph(network)
    z = network.size() - 1
    codes = [int(code, 16) for code in graph.factorgraph(z)]
    shaped = space.shape(network, graph, LOGIC, logic="written")
    found = realisable(sizes)
    expected = [k for k, code in enumerate(codes) if code in found]
    kept = shaped.codes[z] if shaped.codes[z] is not None else list(range(len(codes)))
    assert kept == expected
    if sum(sizes) <= 2:
        assert shaped.codes[z] is None  # for two inputs nothing changes


def test_logic_written_tells_shapes_of_four_inputs_apart():
    kept = {}
    for factors in ["(A + B)(C + D)", "A + B + C + D", "(A)(B)(C)(D)"]:
        network = _kvl.Network("A:\nB:\nC:\nD:\nZ : %s\n" % factors)
        graph = _kvl.ParameterGraph(network)
        shaped = space.shape(network, graph, LOGIC, logic="written")
        kept[factors] = {graph.factorgraph(4)[k] for k in shaped.codes[4]}
    assert kept["(A + B)(C + D)"] != kept["A + B + C + D"]
    # (A | B) & (C | D) is the product of the two sums, and no threshold on one sum of
    # four inputs or on a product of four single inputs gives it.
    table = "%04X" % expressions.table(expressions.parse("(A | B) & (C | D)"), list("ABCD"))
    assert table in kept["(A + B)(C + D)"]
    assert table not in kept["A + B + C + D"] and table not in kept["(A)(B)(C)(D)"]


def test_rules_refused_with_their_reason():
    network = _kvl.Network("X : X + ~Y\nY : X : E\n")
    graph = _kvl.ParameterGraph(network)
    cases = [
        ("X", "X & Y", "it increases with Y, which represses X"),
        ("X", "X ^ Y", "it is not monotone in Y"),
        ("Y", "1", "it ignores its input X, and Y is essential"),
    ]
    for node, rule, reason in cases:
        with pytest.raises(KavelError, match=reason.replace("(", r"\(").replace(")", r"\)")):
            space.shape(network, graph, LOGIC, pin={network.index(node): rule})


@pytest.mark.parametrize(
    "names, expected",
    [
        (["A-b", "A_b", "X"], ["A_b_2", "A_b", "X"]),  # the valid name keeps it
        (["A-b", "A+b", ".x"], ["A_b", "A_b_2", "n.x"]),
        (["IFN-g", "IFN_g_2", "IFN_g"], ["IFN_g_3", "IFN_g_2", "IFN_g"]),
    ],
)
def test_imported_names_that_need_no_change_keep_it(names, expected):
    assert list(models.valid_names(names).values()) == expected
