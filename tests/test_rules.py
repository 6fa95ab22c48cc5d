import io
import random

import pytest

import _kvl
import kavel
from kavel import cli, rules
from kavel.errors import KavelError

P53 = "p53 : ~Mdm2n\nMdm2c : p53\nMdm2n : (Mdm2c)(~Dam)\nDam : ~p53"


def random_network(rng):
    names = ["A", "B", "C", "D"][: rng.randint(1, 4)]
    lines = []
    for name in names:
        sources = rng.sample(names, rng.randint(0, min(3, len(names))))
        factors = []
        for s in sources:
            literal = ("~" if rng.random() < 0.4 else "") + s
            if factors and rng.random() < 0.5:
                factors[-1].append(literal)
            else:
                factors.append([literal])
        logic = "".join("(%s)" % " + ".join(f) for f in factors)
        lines.append("%s : %s%s" % (name, logic, " : E" if rng.random() < 0.3 else ""))
    return "\n".join(lines)


def brute_force_table(network, node, text):
    """The truth table of a rule by evaluating it with Python's own operators."""
    inputs = list(network.inputs(node))
    expression = text.replace("!", " not ").replace("&", " and ").replace("|", " or ")
    table = 0
    for c in range(1 << len(inputs)):
        values = {network.name(s): bool(c >> t & 1) for t, s in enumerate(inputs)}
        values.update({"0": False, "1": True})
        tokens = expression.replace("(", " ( ").replace(")", " ) ").split()
        code = " ".join(
            t if t in ("not", "and", "or", "(", ")") else repr(values[t]) for t in tokens
        )
        if eval(code):
            table |= 1 << c
    return table


@pytest.mark.parametrize("seed", range(12))
def test_every_parameters_rules_read_back_to_its_index(seed):
    rng = random.Random(seed)
    network = _kvl.Network(random_network(rng))
    graph = _kvl.ParameterGraph(network)
    indices = range(graph.size()) if graph.size() <= 600 else rng.sample(range(graph.size()), 600)
    for index in indices:
        node_rules = rules.rules(network, index, graph=graph)
        assert list(node_rules) == [network.name(i) for i in range(network.size())]
        parameter = graph.parameter(index)
        for node, text in enumerate(node_rules.values()):
            n = len(network.inputs(node))
            assert brute_force_table(network, node, text) == rules.table_of_code(
                parameter.logic()[node].hex(), n
            ), text
        assert rules.index_of_rules(network, rules.format_rules(node_rules), graph=graph) == index
        bnet = "targets, factors\n" + "\n".join("%s, %s" % kv for kv in node_rules.items())
        assert rules.index_of_rules(network, bnet, graph=graph) == index


@pytest.mark.parametrize(
    "node, code, text",
    [
        ("Mdm2n", "2", "Mdm2c & !Dam"),
        ("p53", "1", "!Mdm2n"),
        ("Mdm2c", "2", "p53"),
    ],
)
def test_readable_rules_of_codes(node, code, text):
    network = _kvl.Network(P53)
    assert rules.rule_of_code(network, network.index(node), code) == text


@pytest.mark.parametrize(
    "spec, node, text",
    [
        ("X : (A + B)(C)\nA : A\nB : B\nC : C", "X", "(A & C) | (B & C)"),
        ("X : (A + B)(C)\nA : A\nB : B\nC : C", "X", "C"),
        ("X : A + B\nA : A\nB : B", "X", "0"),
        ("X : A + B\nA : A\nB : B", "X", "1"),
        ("X : A + ~B\nA : A\nB : B", "X", "A | !B"),
        ("X : A + ~B\nA : A\nB : B", "X", "!B"),
        ("X : A + ~B + C\nA : A\nB : B\nC : C", "X", "A | (!B & C)"),
    ],
)
def test_minimal_disjunctive_form(spec, node, text):
    network = _kvl.Network(spec)
    node = network.index(node)
    table = brute_force_table(network, node, text)
    assert rules.rule_of_table(network, node, table) == text
    assert rules.table_of_rule(network, node, text) == table


@pytest.mark.parametrize(
    "text, message",
    [
        (
            "p53 = !Mdm2n\nMdm2c = !p53\nMdm2n = Mdm2c & !Dam\nDam = !p53",
            (
                "the rule of Mdm2c lies outside the parameter space: it decreases with p53, "
                "which activates Mdm2c"
            ),
        ),
        (
            "p53 = !Mdm2n\nMdm2c = p53\nMdm2n = Mdm2c\nDam = !p53",
            (
                "the rule of Mdm2n lies outside the parameter space: it ignores its input Dam, "
                "and Mdm2n is essential"
            ),
        ),
        (
            "p53 = !Mdm2n\nMdm2c = p53\nMdm2n = Mdm2c ^ Dam\nDam = !p53",
            "the rule of Mdm2n lies outside the parameter space: it is not monotone in Mdm2c",
        ),
        (
            "p53 = !Mdm2n & !Dam\nMdm2c = p53\nMdm2n = Mdm2c & !Dam\nDam = !p53",
            "the rule of p53 names Dam, which is not an input of p53 (position 11)",
        ),
        (
            "p53 = !Mdm2n | Atm\nMdm2c = p53\nMdm2n = Mdm2c & !Dam\nDam = !p53",
            "the rule of p53 names Atm, which is not a node of the network (position 10)",
        ),
        (
            "p53 = !Mdm2n\nMdm2c = p53\nMdm2n = (Mdm2c & !Dam\nDam = !p53",
            "the rule of Mdm2n: expected ')' at position 14",
        ),
        (
            "p53 = !Mdm2n\nMdm2c = p53 &\nMdm2n = Mdm2c & !Dam\nDam = !p53",
            "the rule of Mdm2c: expected an input name, a constant, '!' or '(' at position 6",
        ),
        (
            "p53 = !Mdm2n\nMdm2c = p53 p53\nMdm2n = Mdm2c & !Dam\nDam = !p53",
            (
                "the rule of Mdm2c: expected an operator or the end of the rule, found 'p53' at "
                "position 5"
            ),
        ),
        ("p53 = !Mdm2n\nMdm2n = Mdm2c & !Dam\nDam = !p53", "no rule for Mdm2c"),
        (
            "p53 = !Mdm2n\np53 = 1\nMdm2c = p53\nMdm2n = Mdm2c & !Dam\nDam = !p53",
            "line 2: a second rule for p53",
        ),
        (
            "p53 = !Mdm2n\nAtm = 1\nMdm2c = p53\nMdm2n = Mdm2c & !Dam\nDam = !p53",
            "line 2: the network has no node Atm",
        ),
        ("p53 !Mdm2n", "line 1: expected `NODE = rule` or `NODE, rule`"),
    ],
)
def test_rules_outside_the_space_say_why(text, message):
    network = _kvl.Network(P53.replace("(Mdm2c)(~Dam)", "(Mdm2c)(~Dam) : E"))
    with pytest.raises(KavelError) as error:
        rules.index_of_rules(network, text)
    assert str(error.value).startswith(message)
    assert "\n" not in str(error.value)


def test_rules_and_index_on_the_command_line(tmp_path, capsys):
    network = tmp_path / "p53.txt"
    network.write_text(P53)
    graph = _kvl.ParameterGraph(_kvl.Network(P53))
    for index in (0, graph.size() // 3, graph.size() - 1):
        out = io.StringIO()
        assert cli.main(["rules", str(network), str(index)], out=out) == 0
        assert out.getvalue() == rules.format_rules(kavel.rules(str(network), index)) + "\n"
        written = tmp_path / "rules.txt"
        written.write_text(out.getvalue())
        out = io.StringIO()
        assert cli.main(["index", str(network), str(written)], out=out) == 0
        assert int(out.getvalue()) == index
    out = io.StringIO()
    assert (
        cli.main(["index", str(network), "p53 = 1\nMdm2c = p53\nMdm2n = Dam\nDam = 0"], out=out)
        == 1
    )
    assert capsys.readouterr().err == (
        "kavel: error: the rule of Mdm2n lies outside the parameter space: it increases with "
        "Dam, which represses Mdm2n\n"
    )
