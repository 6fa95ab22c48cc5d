import collections
import io
import json

import pytest

import _kvl
from kavel import cli, expr, query, sweep
from kavel.errors import KavelError
from kavel.rules import table_of_code

from brute_results import threshold_groups

TH = "Tbet : (Tbet)(~GATA3)\nGATA3 : (GATA3)(~Tbet)\nIFNg : Tbet\nIL4 : GATA3 + ~IFNg"
P53 = "p53 : (~Mdm2n)(Dam)\nMdm2c : p53\nMdm2n : (Mdm2c)(~Dam)\nDam : ~p53 + Dam"
# X represses itself: some parameters hold it at its threshold, with no Morse set.
REP = "X : ~X + Y\nY : (X)(~Y)"


class Set:
    """A Morse set read straight off the library's decomposition."""

    def __init__(self, coordinates, minimal):
        self.minimal = minimal
        self.fixed = len(coordinates) == 1
        self.value = [c[0] if len(set(c)) == 1 else "*" for c in zip(*coordinates)]


def library_sets(graph, index):
    domain_graph = _kvl.DomainGraph(graph.parameter(index))
    decomposition = _kvl.MorseDecomposition(domain_graph.digraph())
    poset = decomposition.poset()
    return [
        Set([domain_graph.coordinates(d) for d in decomposition.morseset(k)], not poset.children(k))
        for k in range(poset.size())
    ]


def truth(network, node, parameter):
    return table_of_code(parameter.logic()[node].hex(), len(network.inputs(node)))


def depends_by_flipping(network, source, node, parameter):
    n = len(network.inputs(node))
    t = list(network.inputs(node)).index(source)
    table = truth(network, node, parameter)
    return any((table >> c & 1) != (table >> (c ^ 1 << t) & 1) for c in range(1 << n))


@pytest.fixture(scope="module")
def databases(tmp_path_factory):
    folder = tmp_path_factory.mktemp("language")
    found = {}
    for name, spec in (("th", TH), ("p53", P53), ("rep", REP)):
        path = str(folder / (name + ".db"))
        sweep.sweep(spec, path, workers=1, progress="none")
        network = _kvl.Network(spec)
        graph = _kvl.ParameterGraph(network)
        facts = [library_sets(graph, i) for i in range(graph.size())]
        found[name] = (path, network, graph, facts)
    return found


# Each case: the database, the expression, and the same question in plain Python over
# (network, parameter, Morse sets).  Node numbers: Tbet 0, GATA3 1, IFNg 2, IL4 3;
# p53 0, Mdm2c 1, Mdm2n 2, Dam 3.
CASES = [
    (
        "th",
        "attractor(Tbet=1, GATA3=0) and attractor(Tbet=0, GATA3=1)",
        lambda n, p, s: (
            any(a.minimal and a.value[0] == 1 and a.value[1] == 0 for a in s)
            and any(a.minimal and a.value[0] == 0 and a.value[1] == 1 for a in s)
        ),
    ),
    (
        "th",
        "fixedpoint(Tbet=1 IFNg=1)",
        lambda n, p, s: any(
            a.minimal and a.fixed and a.value[0] == 1 and a.value[2] == 1 for a in s
        ),
    ),
    ("th", "fixedpoints >= 2", lambda n, p, s: sum(a.minimal and a.fixed for a in s) >= 2),
    (
        "th",
        "attractors == 1 or not morsesets(IL4=0) < 2",
        lambda n, p, s: sum(a.minimal for a in s) == 1 or not sum(a.value[3] == 0 for a in s) < 2,
    ),
    (
        "th",
        'rule(Tbet) == "Tbet & !GATA3" and fixedpoints == 1',
        lambda n, p, s: truth(n, 0, p) == 0b0010 and sum(a.minimal and a.fixed for a in s) == 1,
    ),
    (
        "th",
        "rule(IL4) != 'GATA3 | !IFNg' or essential(Tbet -> IFNg)",
        lambda n, p, s: truth(n, 3, p) != table_of_code("D", 2) or depends_by_flipping(n, 0, 2, p),
    ),
    (
        "th",
        "not (essential(IFNg -> IL4) and fixedpoint(IL4=0))",
        lambda n, p, s: (
            not (
                depends_by_flipping(n, 2, 3, p)
                and any(a.minimal and a.fixed and a.value[3] == 0 for a in s)
            )
        ),
    ),
    ("p53", "cyclic()", lambda n, p, s: any(a.minimal and not a.fixed for a in s)),
    (
        "p53",
        "cyclic(p53=*, Mdm2n=*)",
        lambda n, p, s: any(
            a.minimal and not a.fixed and a.value[0] == "*" and a.value[2] == "*" for a in s
        ),
    ),
    (
        "p53",
        "cyclics >= 1 and fixedpoints >= 1",
        lambda n, p, s: (
            any(a.minimal and not a.fixed for a in s) and any(a.minimal and a.fixed for a in s)
        ),
    ),
    (
        "p53",
        "morseset(Dam=*) and not attractor(Dam=*)",
        lambda n, p, s: (
            any(a.value[3] == "*" for a in s)
            and not any(a.minimal and a.value[3] == "*" for a in s)
        ),
    ),
    (
        "p53",
        'essential(Dam -> Mdm2n) and (attractors >= 2 or rule(Dam) == "!p53")',
        lambda n, p, s: (
            depends_by_flipping(n, 3, 2, p)
            and (sum(a.minimal for a in s) >= 2 or truth(n, 3, p) == table_of_code("5", 2))
        ),
    ),
]


CASES += [
    (
        "rep",
        "attractor(X=1) or fixedpoints(Y=0) >= 1",
        lambda n, p, s: (
            any(a.minimal and a.value[0] == 1 for a in s)
            or sum(a.fixed and a.value[1] == 0 for a in s) >= 1
        ),
    ),
    (
        "rep",
        "not cyclic(X=*) and not fixedpoint(X=0)",
        lambda n, p, s: (
            not any(a.minimal and not a.fixed and a.value[0] == "*" for a in s)
            and not any(a.fixed and a.value[0] == 0 for a in s)
        ),
    ),
]


@pytest.mark.parametrize("name, expression, reference", CASES, ids=[c[1] for c in CASES])
def test_expressions_against_every_parameter(databases, name, expression, reference):
    path, network, graph, facts = databases[name]
    expected = [i for i in range(graph.size()) if reference(network, graph.parameter(i), facts[i])]
    assert expected and len(expected) < graph.size(), "a case that tells nothing"
    with query.Results(path) as results:
        answer = results.where(expression, limit=None, top=None)
        assert answer["parameters"] == expected
        assert answer["count"] == len(expected)
        assert sum(e["count"] for e in answer["by_dynamics"]) == len(expected)
        assert answer["dynamics"] == len(answer["by_dynamics"])
        assert answer["dynamics"] == len({results.parameter(i)["key"] for i in expected})
        counts = [e["count"] for e in results.where(expression, top=3)["by_dynamics"]]
        assert counts == sorted((e["count"] for e in answer["by_dynamics"]), reverse=True)[:3]
        census = results.census(expression)
        assert sum(row["count"] for row in census["rows"]) == len(expected)
        classes = collections.Counter()
        for i in expected:
            domain_graph = _kvl.DomainGraph(graph.parameter(i))
            labels = [domain_graph.label(x) for x in range(2 ** network.size())]
            walls = threshold_groups(labels, network.size(), network)
            fixed = sum(a.minimal and a.fixed for a in facts[i])
            classes[fixed, sum(a.minimal and not a.fixed for a in facts[i]), len(walls)] += 1
        assert {
            (row["fixed_points"], row["cyclic"], row["threshold_states"]): row["count"]
            for row in census["rows"]
        } == classes
        assert [int(i) for i in results.first(expression, 7)] == expected[:7]


def test_constant_values_in_cyclic_sets(databases):
    """`X=0` / `X=1` in a cyclic set come from the constants the sweep
    records; every dynamics listed is shown by a presentation that meets the
    question (a key groups presentations whose constants differ)."""
    path, _, graph, facts = databases["p53"]
    expected = [
        i
        for i in range(graph.size())
        if any(a.minimal and not a.fixed and a.value[3] == 1 for a in facts[i])
    ]
    with query.Results(path) as results:
        answer = results.where("cyclic(Dam=1)", limit=None, top=None)
    assert expected and answer["parameters"] == expected
    for entry in answer["by_dynamics"]:
        assert any(
            m["attractor"] and m["kind"] != "FP" and m["nodes"]["Dam"] == 1
            for m in entry["states"]["morse_sets"]
        )


def test_census_without_expression_counts_attractors(databases):
    path, _network, graph, facts = databases["p53"]
    with query.Results(path) as results:
        census = results.census()
    expected = {}
    for sets in facts:
        kind = (
            sum(a.minimal and a.fixed for a in sets),
            sum(a.minimal and not a.fixed for a in sets),
        )
        expected[kind] = expected.get(kind, 0) + 1
    assert {(r["fixed_points"], r["cyclic"]): r["count"] for r in census["rows"]} == expected
    assert census["count"] == graph.size()


@pytest.mark.parametrize(
    "expression, message",
    [
        ("attractor(Tbet=1", "position 17: expected ',' or ')', found the end"),
        ("attractor(Tbet=2)", "position 16: expected 0, 1 or *, found '2'"),
        ("attractor(Th1=1)", "position 11: the network has no node Th1"),
        ("attractor(Tbet=1 and", "position 18: expected a node name, found 'and'"),
        ("attractors >= two", "position 15: expected a whole number, found 'two'"),
        ("attractors", "position 11: expected a comparison (==, !=, <, <=, >, >=), found the end"),
        ("fixedpoint(Tbet=1) or", "position 22: expected a question such as"),
        (
            "fixedpoint(Tbet=1) fixedpoint(GATA3=1)",
            "position 20: expected 'and', 'or' or the end of the expression, found 'fixedpoint'",
        ),
        ("(cyclic()", "position 10: expected ')', 'and' or 'or', found the end"),
        ("rule(IL4) == GATA3", "position 14: expected a rule in quotes, found 'GATA3'"),
        ('rule(IL4) >= "GATA3"', "position 11: expected '==' or '!=', found '>='"),
        ('rule(IL4) == "GATA3 &"', "position 14: the rule of IL4: expected an input name"),
        (
            'rule(IL4) == "Tbet"',
            ("position 14: the rule of IL4 names Tbet, which is not an input of IL4"),
        ),
        (
            'rule(IL4) == "IFNg"',
            (
                "position 14: the rule of IL4 lies outside the parameter "
                "space: it increases with IFNg, which represses IL4"
            ),
        ),
        ('rule(IL4) == "GATA3', "position 14: a text that is never closed"),
        ("essential(Tbet -> IL4)", "position 1: Tbet is not an input of IL4"),
        ("essential(Tbet IL4)", "position 16: expected '->', found 'IL4'"),
        ("attractor(Tbet=1, Tbet=0)", "position 19: Tbet is asked twice with different values"),
        (
            "attractor(Tbet=1) & cyclic()",
            "position 19: expected 'and', 'or' or the end of the expression, found '&'",
        ),
        ("", "position 1: expected a question such as"),
        (
            "attractor(Tbet=theta)",
            "position 16: a Morse set holds no node at its threshold; ask threshold(Tbet=theta)",
        ),
        ("threshold(Tbet=2)", "position 16: expected 0, 1, * or theta, found '2'"),
        ("thresholds(Tbet=theta) >= x", "position 27: expected a whole number, found 'x'"),
        ("like(Tbet)", "position 6: expected a parameter number, found 'Tbet'"),
        ("digest(3", "position 9: expected ')', found the end"),
        ("like(100000000)", "parameter 100000000 lies outside the parameter graph"),
    ],
)
def test_malformed_expressions_name_the_position(databases, expression, message):
    path = databases["th"][0]
    with query.Results(path) as results, pytest.raises(KavelError) as error:
        results.where(expression)
    assert str(error.value).startswith(message)
    assert "\n" not in str(error.value)


def test_where_on_the_command_line(databases, capsys):
    path, _network, graph, facts = databases["th"]
    expected = [i for i in range(graph.size()) if sum(a.minimal and a.fixed for a in facts[i]) >= 3]

    def run(*args):
        out = io.StringIO()
        status = cli.main(["query", path] + list(args), out=out)
        return status, out.getvalue()

    status, text = run("where", "fixedpoints >= 3", "--json", "--all")
    assert status == 0 and json.loads(text)["parameters"] == expected
    status, text = run("where", "fixedpoints >= 3", "--csv", "--all")
    lines = text.splitlines()
    assert lines[0] == "parameter,key" and [int(x.split(",")[0]) for x in lines[1:]] == expected
    with query.Results(path) as results:
        keys = {int(i): results.parameter(int(i))["key"] for i in expected[:3]}
    assert all(line.split(",")[1] == keys[int(line.split(",")[0])] for line in lines[1:4])
    status, text = run("where", "fixedpoints >= 3", "--limit", "3")
    assert status == 0 and "%d parameters of %d stored" % (len(expected), graph.size()) in text
    assert (
        "Parameters: %s ... and %d more" % (" ".join(map(str, expected[:3])), len(expected) - 3)
        in text
    )
    status, text = run("where", "fixedpoints >= 3", "--all")
    assert text.split("Parameters:\n")[1].split() == [str(i) for i in expected]
    status, text = run("census", "--where", "fixedpoints >= 3", "--json")
    assert sum(r["count"] for r in json.loads(text)["rows"]) == len(expected)
    assert run("where", "fixedpoints >=")[0] == 1
    assert capsys.readouterr().err == (
        "kavel: error: position 15: expected a whole number, found the end of the expression\n"
    )
    assert run("where", "fixedpoints >= 3", "--csv", "--robustness")[0] == 1
    err = capsys.readouterr().err
    assert err.startswith("kavel: error: --csv ") and err.count("\n") == 1, err


def test_the_tree_keeps_rule_questions_apart():
    network = _kvl.Network(TH)
    tree = expr.parse('fixedpoints >= 2 and (rule(IFNg) == "Tbet" or cyclic())', network)
    assert tree.on_parameters()
    assert not tree.parts[0].on_parameters()
    assert [leaf.kind for leaf in expr.leaves(tree)] == ["count", "rule", "sets"]


def test_neighbours_and_robustness_against_the_parameter_graph(databases):
    path, network, graph, _facts = databases["th"]
    expression = "attractors == 1 and fixedpoint(Tbet=1)"
    with query.Results(path) as results:
        selected = [int(i) for i in results.where(expression, limit=None)["parameters"]]
        key = {i: results.parameter(i)["key"] for i in range(graph.size())}
        for index in (0, selected[0], graph.size() - 1):
            answer = results.neighbours(index)
            assert [e["parameter"] for e in answer["neighbours"]] == graph.adjacencies(index)
            assert [e["same"] for e in answer["neighbours"]] == [
                key[j] == key[index] for j in graph.adjacencies(index)
            ]
            for e in answer["neighbours"]:
                node = network.index(e["node"])
                code = graph.parameter(e["parameter"]).logic()[node].hex()
                assert e["rule"] == results.rules(e["parameter"])[e["node"]]
                assert code != graph.parameter(index).logic()[node].hex()
        robust = results.robustness(expression)
    inside = set(selected)
    pairs = [(i, j) for i in selected for j in graph.adjacencies(i)]
    assert robust["neighbours"] == len(pairs)
    assert robust["inside"] == sum(1 for _, j in pairs if j in inside)
    parent = {i: i for i in selected}

    def root(i):
        while parent[i] != i:
            i = parent[i]
        return i

    for i, j in pairs:
        if j in inside:
            parent[root(i)] = root(j)
    sizes = {}
    for i in selected:
        sizes[root(i)] = sizes.get(root(i), 0) + 1
    assert robust["region_sizes"] == sorted(sizes.values(), reverse=True)
    assert robust["regions"] > 1


def test_frame_is_the_dynamics_table(databases):
    pandas = pytest.importorskip("pandas")
    with query.Results(databases["th"][0]) as results:
        frame = results.frame()
        counts = results.counts()
    assert isinstance(frame, pandas.DataFrame)
    assert list(frame["key"]) == [e["key"] for e in counts]
    assert frame["count"].sum() == databases["th"][2].size()
    # The Morse sets named and marked as the command line prints them.
    assert all(any("(attractor)" in line for line in lines) for lines in frame["states"])


def test_questions_on_a_shaped_space(tmp_path):
    """A sweep with pinned rules numbers its parameters within its space:
    rule questions, neighbours, robustness and patterns work in that
    numbering."""
    from kavel import match

    path = str(tmp_path / "shaped.db")
    sweep.sweep(P53, path, workers=1, progress="none", pin={"Mdm2c": "p53"}, essential=["Mdm2n"])
    network = _kvl.Network(P53)
    graph = _kvl.ParameterGraph(network)
    with query.Results(path) as results:
        size = results.store.size()
        full = [results.full_index(i) for i in range(size)]
        assert size < graph.size() and len(set(full)) == size
        assert [int(f) for f in results.full_indices(list(range(size)))] == full
        expected = [
            i
            for i in range(size)
            if truth(network, 3, graph.parameter(full[i])) == table_of_code("5", 2)
            and depends_by_flipping(network, 3, 2, graph.parameter(full[i]))
        ]
        assert expected
        assert (
            results.where('rule(Dam) == "!p53" and essential(Dam -> Mdm2n)', limit=None)[
                "parameters"
            ]
            == expected
        )
        answer = results.neighbours(expected[0])
        inside = {f: i for i, f in enumerate(full)}
        assert [(e["full_index"], e["parameter"]) for e in answer["neighbours"]] == [
            (j, inside.get(j)) for j in graph.adjacencies(full[expected[0]])
        ]
        assert answer["outside_space"] == sum(
            1 for j in graph.adjacencies(full[expected[0]]) if j not in inside
        )
        robust = results.robustness('rule(Dam) == "!p53"')
        selected = set(results.where('rule(Dam) == "!p53"', limit=None)["parameters"])
        pairs = [
            (i, inside[j]) for i in selected for j in graph.adjacencies(full[i]) if j in inside
        ]
        assert (robust["neighbours"], robust["inside"]) == (
            len(pairs),
            sum(1 for _, j in pairs if j in selected),
        )
    pattern = "p53 max < Mdm2c max < Mdm2n max < p53 min"
    document = match.parse_pattern(pattern, network)
    found = match.match(path, pattern, limit=None, workers=1)["parameters"]
    matcher = match.Matcher(P53, _kvl.configuration().get_path(), document)
    answers = matcher.run(b"".join(f.to_bytes(8, "little") for f in full))[1]
    assert found and found == [i for i in range(size) if answers[i]]


@pytest.mark.parametrize(
    "k, n, low, high",
    [(0, 10, 0.0, 0.2775), (5, 10, 0.2366, 0.7634), (10, 10, 0.7225, 1.0), (0, 0, 0.0, 1.0)],
)
def test_wilson_interval(k, n, low, high):
    from kavel.stats import share_interval

    assert share_interval(k, n) == pytest.approx((low, high), abs=1e-4)


def test_shares_of_a_sample_carry_their_interval(databases, tmp_path):
    """On a database that holds a sample, where and census give the 95%
    interval of every share they report."""
    import shutil
    import sqlite3

    from kavel.stats import share_interval

    path = str(tmp_path / "sample.db")
    shutil.copy(databases["th"][0], path)
    with sqlite3.connect(path) as db:
        db.execute("INSERT INTO meta (name, value) VALUES ('sample', '7')")
    with query.Results(path) as results:
        answer = results.where("fixedpoints >= 2")
        census = results.census()
        stored = results.store.stored_count()
        # The conveniences are the general question, and every entry of
        # dynamics, wherever it appears, has one field set with its interval.
        assert results.multistable(2, limit=20, top=20) == answer
        assert results.cyclic(top=5) == results.where("cyclics >= 1", limit=None, top=5)
        lists = [
            answer["by_dynamics"],
            results.cyclic()["by_dynamics"],
            results.counts(top=5),
            results.summary(top=5)["top"],
            [results.graph(answer["by_dynamics"][0]["key"])],
        ]
        fields = set(lists[0][0])
        assert {"key", "count", "share", "share_interval", "states", "fixed_points"} <= fields
        for entries in lists:
            for entry in entries:
                assert set(entry) - {"parameters", "by_digest"} == fields
                assert entry["share_interval"] == list(share_interval(entry["count"], stored))
    assert answer["share_interval"] == list(share_interval(answer["count"], answer["stored"]))
    assert all(
        row["share_interval"] == list(share_interval(row["count"], census["count"]))
        for row in census["rows"]
    )


def test_neighbours_without_morse_sets_say_so(databases):
    path, network, graph, facts = databases["rep"]
    empty = {i for i in range(graph.size()) if not facts[i]}
    index = next(i for i in range(graph.size()) if facts[i] and set(graph.adjacencies(i)) & empty)
    with query.Results(path) as results:
        rows = query.format_neighbours(results.neighbours(index)).split("\n")[5:]
    for j, row in zip(graph.adjacencies(index), rows):
        assert row.split()[0] == str(j)
        assert row.endswith("no Morse sets") == (j in empty)
