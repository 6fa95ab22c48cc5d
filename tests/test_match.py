import io
import json

import pytest

import _kvl
from kavel import cli, match, rules, sweep
from kavel.errors import KavelError

P53 = "p53 : (~Mdm2n)(Dam)\nMdm2c : p53\nMdm2n : (Mdm2c)(~Dam)\nDam : ~p53 + Dam"


ABC = "A : ~C\nB : A\nC : A"  # A crosses its threshold for two targets at once
RING = "A : ~D\nB : A\nC : (A)(~B)\nD : B + C"


def truth_tables(network, parameter):
    """Per node, its target in every domain, from its truth table."""
    d = network.size()
    targets = []
    for c in range(d):
        inputs = network.inputs(c)
        table = int(parameter.logic()[c].hex() or "0", 16)
        row = []
        for x in range(2**d):
            combination = sum((x >> j & 1) << t for t, j in enumerate(inputs))
            row.append(table >> combination & 1)
        targets.append(row)
    return targets


def attractors(domain_graph):
    """The cyclic attractors, in the numbering of the Morse decomposition."""
    decomposition = _kvl.MorseDecomposition(domain_graph.digraph())
    poset = decomposition.poset()
    return [
        sorted(decomposition.morseset(k))
        for k in range(poset.size())
        if not poset.children(k) and len(decomposition.morseset(k)) >= 2
    ]


def rule_edges(network, parameter, domains):
    """{(source, target): [(node, "max" or "min")]} of the edges inside a set
    of domains: every node whose target changes along the edge, a max where
    it falls."""
    d = network.size()
    targets = truth_tables(network, parameter)
    graph = _kvl.DomainGraph(parameter)
    inside = set(domains)
    edges = {}
    for s in domains:
        for t in graph.digraph().adjacencies(s):
            if t in inside:
                edges[(s, t)] = [
                    (c, "max" if targets[c][s] else "min")
                    for c in range(d)
                    if targets[c][s] != targets[c][t]
                ]
    return edges


def cycle_matches(network, parameter, domains, document):
    """Whether the pattern happens along a cycle through the domains: a walk
    from a domain back to it along which every event happens once, in an
    order the pattern allows (events of one edge in any order), while every
    domain's directions agree with the directions of the stage it is in."""
    d = network.size()
    events, label = document["events"], document["label"]
    before = [set() for _ in events]
    for a, later in enumerate(document["poset"]):
        for b in later:
            before[b].add(a)
    extremum = {}  # event -> (node, kind), the kind from the direction after it
    for k, node in enumerate(events):
        after = [j for j in range(len(events)) if events[j] == node and j > k]
        last_max = label >> node & 1
        kind = (
            ("max" if last_max else "min")
            if len(after) % 2 == 0
            else ("min" if last_max else "max")
        )
        extremum[k] = (node, kind)
    full = frozenset(range(len(events)))

    def stage_label(done):
        word = label
        for k in full - done:
            word ^= (1 << events[k]) | (1 << (d + events[k]))
        return word

    graph = _kvl.DomainGraph(parameter)
    edges = rule_edges(network, parameter, domains)

    def agrees(x, done):
        return graph.label(x) & stage_label(done) == graph.label(x)

    def taken(done, happening):
        """Every set of events reached by taking some of the extrema of one edge."""
        out = {done}
        for k in full - done:
            if extremum[k] in happening and before[k] <= done:
                rest = list(happening)
                rest.remove(extremum[k])
                out |= taken(done | {k}, rest)
        return out

    for start in domains:
        if not (agrees(start, frozenset()) and agrees(start, full)):
            continue
        seen, stack = set(), [(start, frozenset())]
        while stack:
            x, done = stack.pop()
            if (x, done) in seen:
                continue
            seen.add((x, done))
            if x == start and done == full:
                return True
            for (s, t), happening in edges.items():
                if s == x:
                    stack += [(t, n) for n in taken(done, happening) if agrees(t, n)]
    return False


def direct(spec, pattern_json, index):
    """(cyclic attractors, those where the pattern happens along a cycle),
    computed from the truth tables."""
    network = _kvl.Network(spec)
    parameter = _kvl.ParameterGraph(network).parameter(index)
    found = attractors(_kvl.DomainGraph(parameter))
    document = json.loads(pattern_json)
    return len(found), sum(cycle_matches(network, parameter, a, document) for a in found)


@pytest.fixture(scope="module")
def p53_db(tmp_path_factory):
    path = str(tmp_path_factory.mktemp("match") / "p53.db")
    sweep.sweep(P53, path, workers=1, progress="none")
    return path


@pytest.mark.parametrize(
    "spec, pattern",
    [
        (P53, "p53 max < Mdm2c max < Mdm2n max < p53 min"),
        (P53, "p53 max, Dam min < Mdm2n max"),
        (P53, "Mdm2n min < Mdm2n max ; p53 up"),
        (P53, "Dam max ; Mdm2c steady"),
        (ABC, "B max < B min"),
        (ABC, "C max < C min"),
        (ABC, "B max < C min < B min"),
        (RING, "C max < D max < C min"),
        (RING, "B max, C max < B min"),
        (RING, "B max < C max"),
    ],
)
def test_match_agrees_with_a_direct_computation_from_the_truth_tables(tmp_path, spec, pattern):
    path = str(tmp_path / "m.db")
    sweep.sweep(spec, path, workers=1, progress="none")
    network = _kvl.Network(spec)
    pattern_json = match.parse_pattern(pattern, network)
    size = _kvl.ParameterGraph(network).size()
    answers = [direct(spec, pattern_json, i) for i in range(size)]
    expected = [i for i in range(size) if answers[i][1] > 0]
    answer = match.match(path, pattern, limit=None, workers=2)
    assert answer["parameters"] == expected
    assert (answer["count"], answer["asked"]) == (len(expected), sum(a[0] > 0 for a in answers))
    again = match.match(path, pattern, limit=None, workers=1)
    assert again["computed"] == 0 and again["parameters"] == expected


@pytest.mark.parametrize("spec", [P53, ABC, RING])
def test_the_extrema_of_every_edge_follow_the_rules(spec):
    network = _kvl.Network(spec)
    graph = _kvl.ParameterGraph(network)
    d = network.size()
    document = match.parse_pattern("%s max" % network.name(0), network)
    matcher = match.Matcher(spec, _kvl.configuration().get_path(), document)
    everything = b"".join(i.to_bytes(8, "little") for i in range(graph.size()))
    cyclic, _ = matcher.run(everything)
    fan_out = 0
    for index in range(graph.size()):
        parameter = graph.parameter(index)
        found = attractors(_kvl.DomainGraph(parameter))
        assert cyclic[index] == len(found)
        for k, domains in enumerate(found):
            listed, labels, edges = matcher.attractor_edges(index, k)
            assert listed == domains
            words = {(s, t): w for s, t, w in edges}
            expected = rule_edges(network, parameter, domains)
            assert set(words) == set(expected)
            for edge, happening in expected.items():
                word = sum(1 << (c if kind == "max" else d + c) for c, kind in happening)
                assert words[edge] == word, (spec, index, edge)
                fan_out += len(happening) > 1
    assert fan_out > 0  # some crossings give several extrema at once


def test_the_reproducer_attributes_extrema_by_the_rules(tmp_path):
    """Where B is held at 1 it has no extremum; C = A oscillates with A."""
    path = str(tmp_path / "abc.db")
    sweep.sweep(ABC, path, workers=1, progress="none")
    held = rules.index_of_rules(ABC, "A = !C\nB = 1\nC = A")
    b_answer = match.match(path, "B max < B min", limit=None, workers=1)
    c_answer = match.match(path, "C max < C min", limit=None, workers=1)
    assert held not in b_answer["parameters"]
    assert c_answer["count"] == c_answer["asked"] == 3 and held in c_answer["parameters"]


def test_stored_answers_after_a_resumed_sweep_equal_a_fresh_sweep(tmp_path):
    pattern = "p53 max < Mdm2c max < Mdm2n max < p53 min"
    partial = str(tmp_path / "partial.db")
    fresh = str(tmp_path / "fresh.db")
    sweep.sweep(P53, partial, parameters="100:400", workers=1, progress="none", chunk_size=64)
    first = match.match(partial, pattern, limit=None, workers=2)
    assert first["computed"] > 0 and all(100 <= p < 400 for p in first["parameters"])
    sweep.sweep(P53, partial, workers=1, progress="none", chunk_size=64)
    resumed = match.match(partial, pattern, limit=None, workers=2)
    sweep.sweep(P53, fresh, workers=1, progress="none")
    expected = match.match(fresh, pattern, limit=None, workers=1)
    assert resumed["parameters"] == expected["parameters"]
    assert resumed["computed"] == expected["asked"] - first["asked"]


def test_where_restricts_and_later_questions_reuse_the_answers(p53_db):
    pattern = "Mdm2c max < p53 min"
    narrow = match.match(p53_db, pattern, where='rule(Mdm2n) == "Mdm2c & !Dam"', limit=None)
    everything = match.match(p53_db, pattern, limit=None)
    network = _kvl.Network(P53)
    graph = _kvl.ParameterGraph(network)
    mdm2n = network.index("Mdm2n")
    wanted = {i for i in range(graph.size()) if graph.parameter(i).logic()[mdm2n].hex() == "2"}
    assert narrow["parameters"] == [p for p in everything["parameters"] if p in wanted]
    assert 0 < narrow["count"] < narrow["asked"] and everything["count"] > narrow["count"]
    assert everything["computed"] == everything["asked"] - narrow["asked"]


@pytest.mark.parametrize(
    "pattern, message",
    [
        ("", "a pattern needs at least one event"),
        ("p53 top", "'p53 top' is not an event"),
        ("Atm max", "the network has no node Atm"),
        ("p53 max < p53 max", "p53 max follows p53 max: the extrema of one node alternate"),
        ("p53 max, p53 min", "p53 has two events in one group"),
        ("p53 max ; p53 up", "after its last event, a max, p53 goes down, not up"),
        ("p53 max ; Dam sideways", "'Dam sideways' is not a final direction"),
    ],
)
def test_malformed_patterns(pattern, message):
    with pytest.raises(KavelError, match="^" + message):
        match.parse_pattern(pattern, _kvl.Network(P53))


def test_pattern_documents():
    network = _kvl.Network(P53)
    document = json.loads(match.parse_pattern("p53 max, Dam min < Mdm2n max ; Mdm2c up", network))
    # p53 0, Mdm2c 1, Mdm2n 2, Dam 3: p53 down after its max (bit 0), Mdm2c up (bit 4 + 1),
    # Mdm2n down after its max (bit 2), Dam up after its min (bit 4 + 3).
    assert document == {
        "poset": [[2], [2], []],
        "events": [0, 3, 2],
        "label": 1 | 1 << 5 | 1 << 2 | 1 << 7,
        "dimension": 4,
    }


def test_match_on_the_command_line(p53_db, capsys):
    out = io.StringIO()
    assert (
        cli.main(
            ["match", p53_db, "p53 max < Mdm2c max < Mdm2n max < p53 min", "--json", "--quiet"],
            out=out,
        )
        == 0
    )
    data = json.loads(out.getvalue())
    assert data["count"] == len(data["parameters"]) > 0
    out = io.StringIO()
    assert cli.main(["match", p53_db, "p53 max < p53 max", "--quiet"], out=out) == 1
    assert capsys.readouterr().err == (
        "kavel: error: p53 max follows p53 max: the extrema of one node alternate\n"
    )
