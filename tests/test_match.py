import io
import json

import pytest

import _kvl
from kavel import cli, match, sweep
from kavel.errors import KavelError

P53 = "p53 : (~Mdm2n)(Dam)\nMdm2c : p53\nMdm2n : (Mdm2c)(~Dam)\nDam : ~p53 + Dam"


def direct(spec, pattern_json, index):
    """(cyclic attractors, those where the pattern happens along a cycle) by
    the library, one Morse set at a time."""
    graph = _kvl.ParameterGraph(_kvl.Network(spec))
    domain_graph = _kvl.DomainGraph(graph.parameter(index))
    morse_graph = _kvl.MorseGraph(domain_graph)
    pattern = _kvl.Pattern()
    pattern.parse(pattern_json)
    pattern_graph = _kvl.PatternGraph(pattern)
    cyclic = matched = 0
    permutation = morse_graph.permutation()
    for c in range(morse_graph.poset().size()):
        if morse_graph.poset().children(c) or morse_graph.annotation(c)[0].startswith("FP"):
            continue
        cyclic += 1
        search = _kvl.SearchGraph(domain_graph, permutation.index(c))
        matched += _kvl.QueryCycleMatch(_kvl.MatchingGraph(search, pattern_graph))
    return cyclic, matched


@pytest.fixture(scope="module")
def p53_db(tmp_path_factory):
    path = str(tmp_path_factory.mktemp("match") / "p53.db")
    sweep.sweep(P53, path, workers=1, progress="none")
    return path


@pytest.mark.parametrize(
    "pattern",
    [
        "p53 max < Mdm2c max < Mdm2n max < p53 min",
        "p53 max, Dam min < Mdm2n max",
        "Mdm2n min < Mdm2n max ; p53 up",
        "Dam max ; Mdm2c steady",
    ],
)
def test_match_agrees_with_a_direct_loop_over_the_library(p53_db, pattern):
    network = _kvl.Network(P53)
    pattern_json = match.parse_pattern(pattern, network)
    size = _kvl.ParameterGraph(network).size()
    expected = [i for i in range(size) if direct(P53, pattern_json, i)[1] > 0]
    asked = sum(1 for i in range(size) if direct(P53, pattern_json, i)[0] > 0)
    answer = match.match(p53_db, pattern, limit=None, workers=1)
    assert answer["parameters"] == expected
    assert (answer["count"], answer["asked"]) == (len(expected), asked)
    compiled = match.Matcher(P53, _kvl.configuration().get_path(), pattern_json)
    fallback = match.PythonMatcher(P53, _kvl.configuration().get_path(), pattern_json)
    everything = b"".join(i.to_bytes(8, "little") for i in range(size))
    assert compiled.run(everything) == fallback.run(everything)
    again = match.match(p53_db, pattern, limit=None, workers=1)
    assert again["computed"] == 0 and again["parameters"] == expected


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
