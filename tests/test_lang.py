"""One lexicon and one reader: names, rules, queries and patterns agree."""

import io
import itertools
import pathlib
import re
import string

import pytest

import _kvl
from kavel import cli, expr, match, models, rules
from kavel.errors import KavelError
from kavel.lang import boolean, names, query, tables
from kavel.network import read_network
from kavel.query import Results
from kavel.sweep import sweep


def count(results, expression=None):
    return int(results.tally(expression).sum())


def run(capsys, *args):
    out = io.StringIO()
    status = cli.main([str(a) for a in args], out=out)
    return status, out.getvalue(), capsys.readouterr().err


def brute_table(text, inputs):
    """The truth table of a rule by Python's own operators, `=>` grouped to
    the right by hand in the cases below."""
    result = 0
    for c in range(1 << len(inputs)):
        env = {name: bool(c >> t & 1) for t, name in enumerate(inputs)}
        if eval(text, {}, env):
            result |= 1 << c
    return result


# --- the rule language ------------------------------------------------------------
@pytest.mark.parametrize(
    "rule, python",
    [
        ("A => B => C", "(not A) or ((not B) or C)"),
        ("(A => B) => C", "(not ((not A) or B)) or C"),
        ("A <=> B <=> C", "(A == B) == C"),
        ("A | B => C", "(not (A or B)) or C"),
        ("A => B <=> C", "((not A) or B) == C"),
        ("!A & B ^ C | A", "(((not A) and B) != C) or A"),
        ("~(A & B) => !C", "(A and B) or (not C)"),
        ("true & A | FALSE", "A"),
    ],
)
def test_operators_group_the_same_in_every_flavour(rule, python):
    inputs = ["A", "B", "C"]
    expected = brute_table(python, inputs)
    for flavour in boolean.FLAVOURS:
        assert tables.table(boolean.read(rule, flavour).tree, inputs) == expected


def test_an_implication_chain_imports_and_indexes_alike(tmp_path, capsys):
    # The model's X reads A => B => C, i.e. !A | !B | C.
    model = tmp_path / "chain.bnet"
    model.write_text("X, A => B => C\nA, A\nB, B\nC, C\n")
    status, _, err = run(capsys, "import", model, "-o", tmp_path / "chain.txt")
    assert status == 0, err
    imported = models.import_model(str(model))
    network = read_network(imported.network)[0]
    x = network.index("X")
    assert rules.table_of_rule(network, x, "A => B => C") == rules.table_of_rule(
        network, x, "!A | !B | C"
    )
    text = "X = A => B => C\nA = A\nB = B\nC = C\n"
    status, out, err = run(capsys, "index", tmp_path / "chain.txt", text)
    assert (status, err) == (0, "")
    assert int(out) == imported.index


def test_no_nesting_limit_in_rules_models_or_queries(tmp_path):
    deep = "(" * 20000 + "!Y" + ")" * 20000
    nots = "!" * 100001 + "Y"
    network = _kvl.Network("X : ~Y\nY : ~X")
    for rule in (deep, nots):
        assert rules.table_of_rule(network, 0, rule) == rules.table_of_rule(network, 0, "!Y")
    model = tmp_path / "deep.bnet"
    model.write_text("X, %s\nY, !X\n" % deep)
    assert models.import_model(str(model)).rules == "X = !Y\nY = !X\n"
    deep = "not " * 241 + "(" * 3000 + "cyclic() or " * 2 + "attractor(X=1)" + ")" * 3000
    plain = "not (cyclic() or cyclic() or attractor(X=1))"
    assert repr(expr.parse(deep, network)) == repr(expr.parse(plain, network))
    sweep(network, str(tmp_path / "t.db"), workers=1, progress=False)
    # not (not E and (R or not R)) is E, nested 1500 deep through rule questions
    nested = "attractor(X=1)"
    for _ in range(1500):
        nested = 'not (not (%s) and (rule(X) == "!Y" or not rule(X) == "!Y"))' % nested
    with Results(str(tmp_path / "t.db")) as results:
        assert count(results, deep) == count(results, plain) > 0
        assert count(results, nested) == count(results, "attractor(X=1)") > 0
    alternating = "".join("not (fixedpoint(X=%d) and " % (k % 2) for k in range(3000))
    tree = query.read(alternating + "cyclic()" + ")" * 3000)
    assert repr(tree).count("not(") == 3000
    assert len(list(query.leaves(tree))) == 3001


# --- one lexicon -------------------------------------------------------------------
# ':' and '"' are the network text's own (field separator, quotes dropped).
@pytest.mark.parametrize("c", sorted(set(string.punctuation) - set(':"')))
def test_a_name_the_network_accepts_works_everywhere(tmp_path, c):
    name = "A" + c
    text = "%s : ~Y\nY : ~%s\n" % (name, name)
    try:
        network = read_network(text)[0]
    except KavelError as error:
        assert repr(c) in str(error) and "\n" not in str(error)
        assert not names.is_name(name)
        return
    assert names.is_name(name)
    assert [network.name(i) for i in range(network.size())] == [name, "Y"]
    y = network.index("Y")
    assert rules.table_of_rule(network, y, "!" + name) == 1
    graph = _kvl.ParameterGraph(network)
    printed = rules.rules(network, 4, graph=graph)
    assert rules.index_of_rules(network, rules.format_rules(printed), graph=graph) == 4
    tree = expr.parse(
        'attractor(%s=1) and rule(Y) == "!%s" and essential(%s -> Y)'
        % (name, name.replace("\\", "\\\\"), name),  # a rule in quotes escapes '\\'
        network,
    )
    assert [leaf.kind for leaf in expr.leaves(tree)] == ["sets", "rule", "essential"]
    assert '"events":[0,1]' in match.parse_pattern("%s max < Y max" % name, network)
    model = tmp_path / "m.bnet"
    model.write_text("%s, !Y\nY, !%s\n" % (name, name))
    assert models.import_model(str(model)).names == {}


@pytest.mark.parametrize(
    "text, message",
    [
        ("B' : ~X\nX : ~B'", 'node name "B\'" (line 1) holds "\'"'),
        ("A* : ~X\nX : ~A*", "holds '*', which queries read as 'varies'"),
        ("true : true", "'true' (line 1) is a constant of the rule language"),
        ("X : ~Y\n# the toggle switch\nY : ~X", "line 2, '# the toggle switch', would make a node"),
        (
            "X : ~Y\nY : ~X\nA# : X",
            "line 3, 'A# : X', would make a node named 'A#', which holds '#'",
        ),
        ("X : ~Y\nY : ~X\nno colon on this line", "would make a node named 'nocolononthisline'"),
        ("my gene : ~Y\nY : ~mygene", "which holds blanks: a comment line"),
        ("X : ~Y # represses\nY : ~X", "reads #, which is not a node of the network: a network"),
    ],
)
def test_names_that_would_break_a_language_are_refused_when_read(text, message):
    with pytest.raises(KavelError) as error:
        read_network(text)
    assert message in str(error.value) and "\n" not in str(error.value)
    if "#" in text or "colon" in text:
        assert "comment line" in str(error.value) and "starts with '.' or '@'" in str(error.value)


# --- the network text's grammar ---------------------------------------------------
@pytest.mark.parametrize(
    "text, said",
    [
        ("X : ~X +", "node X, line 1: the logic ends in '+'"),
        ("X : X\nY : (X)(~Y", "node Y, line 2: '(' is never closed"),
        ("X : X\nY : X ) ~Y", "node Y, line 2: ')' closes no '('"),
        ("X : X\nY : X ++ ~Y", "node Y, line 2: '+' adds two inputs"),
        ("X : X\nY : + X", "node Y, line 2: '+' adds two inputs"),
        ("X : X\nY : X ~", "node Y, line 2: the logic ends in '~'"),
        ("X : X\nY : ~~X", "node Y, line 2: an input takes one sign"),
        ("X : X\nY : ~(X)", "node Y, line 2: a sign belongs to an input"),
        ("X : X\nY : X ()", "node Y, line 2: '()' holds no input"),
        ("X : X\nY : ((X))", "node Y, line 2: parentheses do not nest"),
        ("X : X\nY : (X + )", "node Y, line 2: ')' after '+' or '~'"),
        ("X : X\nY : X : F", "node Y, line 2: 'F' is not a flag: the only flag is E"),
        ("X : X\nY : X : E : E", "node Y, line 2: a line has at most two ':'"),
        ("X : X\nY : X X", "node Y (line 2) reads X more than once"),
        ("X : X\nY : ~X + X", "node Y (line 2) reads X more than once"),
        ("X : X\nY : (X!)(~X)", "node Y (line 2) reads X more than once"),
        ('X : X\nY : "X', "line 2, 'Y : \"X', opens a double quote it does not close"),
        ("X : X\nY :", "node Y, line 2: nothing follows ':'; write 'Y : Y' to keep Y"),
        ("X : X\nY :  : E", "node Y, line 2: nothing follows ':'"),
    ],
)
def test_malformed_network_texts_are_refused_with_their_line(tmp_path, capsys, text, said):
    with pytest.raises(KavelError) as error:
        read_network(text)
    assert said in str(error.value) and "\n" not in str(error.value)
    with pytest.raises(KavelError, match=re.escape(said)):
        sweep(text, str(tmp_path / "python.db"), progress=False)
    path = tmp_path / "network.txt"
    path.write_text(text + "\n")
    status, _, err = run(capsys, "sweep", path, "-o", tmp_path / "cli.db")
    assert status == 1 and err == "kavel: error: %s\n" % error.value
    assert not (tmp_path / "cli.db").exists() and not (tmp_path / "python.db").exists()


@pytest.mark.parametrize(
    "text, nodes, logic_of_y, essential",
    [
        ("X : X\nY : X : E", ["X", "Y"], [[("X", True)]], True),
        ("X : X\nY : - X", ["X", "Y"], [[("X", False)]], False),
        ("X : X\nZ : Z\nY : X! + ~Z :E", ["X", "Z", "Y"], [[("Z", False), ("X", True)]], True),
        ("X : X\nZ : Z\nY : X Z + ~Y", ["X", "Z", "Y"], None, False),
        ('. c: "d\nX : X\n\n@ e\nY : (X)(~Y)', ["X", "Y"], [[("X", True)], [("Y", False)]], False),
        ('"my gene" : ~Y\nY : "my gene"', ["mygene", "Y"], [[("mygene", True)]], False),
        ('"my gene" : ~Y\nY : ~"my gene"', ["mygene", "Y"], [[("mygene", False)]], False),
        ('"my  gene" : ~Y\nY : ~ "my gene" + "Y"', ["mygene", "Y"], None, False),
        ("X : ~Y + X\nY", ["X", "Y"], [], False),
    ],
)
def test_well_formed_network_texts_read_as_the_library_reads_them(
    text, nodes, logic_of_y, essential
):
    network = read_network(text)[0]
    assert [network.name(i) for i in range(network.size())] == nodes
    y = network.index("Y")
    assert bool(network.essential(y)) == essential
    if logic_of_y is not None:
        assert [
            sorted((network.name(s), bool(network.interaction(s, y))) for s in factor)
            for factor in network.logic(y)
        ] == [sorted(f) for f in logic_of_y]


def test_a_database_swept_from_a_line_with_nothing_after_its_colon_keeps_reading(tmp_path, capsys):
    """Older versions read `Y :` as a node without inputs: their databases
    hold such texts, and reading them does not refuse the text again."""
    db = tmp_path / "old.db"
    sweep(_kvl.Network("X : ~Y + X\nY :"), str(db), parameters=(0, 2), progress="none")
    for command in (
        ("sweep", "-o", db, "--quiet"),
        ("query", db, "counts"),
        ("rules", db, "3"),
        ("draw", "morse-graph", db, "--parameter", "3", "-o", tmp_path / "m.svg"),
    ):
        status, _, err = run(capsys, *command)
        assert status == 0 and err == "", (command, err)
    with Results(str(db)) as results:
        summary = results.summary()
        assert summary["stored"] == summary["size"] and summary["network"].endswith("Y :")


def test_every_bundled_network_still_reads():
    folder = pathlib.Path(__file__).resolve().parent.parent / "examples"
    texts = sorted(folder.glob("**/*.txt"))
    assert texts
    for path in texts:
        assert read_network(str(path))[0].size() > 0, path


@pytest.mark.parametrize("argument", ["X = ~X", "X=~X", "X = ~Y\nY = ~X\n"])
def test_a_rule_given_for_a_network_says_how_a_network_line_reads(tmp_path, capsys, argument):
    status, _, err = run(capsys, "sweep", argument, "-o", tmp_path / "r.db")
    assert status == 1 and err.count("\n") == 1
    assert "reads like" in err and "rule" in err and "'NAME : LOGIC'" in err
    assert "no such" not in err


def test_comment_lines_start_with_a_dot_or_an_at():
    network = read_network(". the toggle switch\n@ two nodes\nX : ~Y\n.: also a comment\nY : ~X\n")[
        0
    ]
    assert network.size() == 2 and _kvl.ParameterGraph(network).size() == 9


def test_nodes_named_like_the_query_words_can_be_asked_about(tmp_path, capsys):
    db = tmp_path / "words.db"
    sweep("and : ~or\nor : ~and\nnot : not + and", str(db), workers=1, progress=False)
    with Results(str(db)) as results:
        total = count(results)
        both = count(results, "fixedpoint(and=1, or=0) and fixedpoint(and=0, or=1)")
        pinned = count(results, 'rule(and) == "!or" and essential(and -> not)')
        assert 0 < both < total and 0 < pinned < total
        assert count(results, "not not attractor(not=1)") == count(results, "attractor(not=1)")
    status, out, err = run(capsys, "rules", db, 5)
    assert status == 0, err
    status, again, err = run(capsys, "index", db, out)
    assert (status, err, int(again)) == (0, "", 5)


# --- argument forms and sizes --------------------------------------------------------
def test_an_existing_rules_file_is_a_file_for_index_and_pin(tmp_path, capsys):
    network = tmp_path / "toggle.txt"
    network.write_text("X : ~Y\nY : ~X\n")
    pins = tmp_path / "toggle,1.rules"  # a name that reads like rule text
    pins.write_text("# the toggle\nX = !Y  # X represses Y\nY = !X\n")
    status, out, err = run(capsys, "index", network, pins)
    assert (status, err) == (0, "")
    status, _, err = run(
        capsys, "sweep", network, "-o", tmp_path / "p.db", "--pin", pins, "--quiet"
    )
    assert status == 0, err
    with Results(str(tmp_path / "p.db")) as results:
        assert count(results) == 1 and results.full_index(0) == int(out)


def test_a_model_file_over_the_size_limit_is_refused(tmp_path, capsys):
    model = tmp_path / "big.bnet"
    with open(model, "w") as f:
        f.write("X, !Y\n")
        line = "#" * 1023 + "\n"
        for _ in range(64 << 10):
            f.write(line)
        f.write("Y, !X\n")  # the tail a truncating reader would lose
    status, out, err = run(capsys, "import", model, "-o", tmp_path / "big.txt")
    assert status == 1 and err.count("\n") == 1
    assert "big.bnet is larger than 64 MB: not a model file" in err
    assert not (tmp_path / "big.txt").exists()


def test_truth_table_helpers_agree_with_brute_force():
    for n in range(5):
        for t in range(n):
            mask = sum(1 << c for c in range(1 << n) if c >> t & 1)
            assert tables.input_mask(n, t) == mask
    inputs = list("ABCD")
    for a, b in itertools.combinations(inputs, 2):
        tree = boolean.read("%s & !%s" % (a, b)).tree
        table = tables.table(tree, inputs)
        assert tables.direction(table, 4, inputs.index(a)) == 1
        assert tables.direction(table, 4, inputs.index(b)) == -1
        assert boolean.polarity(tree) == {a: {True}, b: {False}}
