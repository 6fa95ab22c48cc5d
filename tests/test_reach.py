"""Basins, reachability, held nodes and control against a brute-force
search of the asynchronous flow, parameter by parameter, under both
semantics."""

import io
import itertools
import json

import numpy
import pytest

import _kvl
from kavel import cli, flow, perturb, reach, sweep
from kavel.errors import KavelError
from kavel.query import Results
from kavel.resources import current_logic_path as _logic_path
from kavel.results.store import Store

# Self-regulation (threshold faces), fan-out and a negative loop.
LOOPS = "A : ~C + A\nB : A\nC : (A)(~B) + C\n"
P53 = "p53 : (~Mdm2n)(Dam)\nMdm2c : p53\nMdm2n : (Mdm2c)(~Dam)\nDam : ~p53 + Dam\n"
# Self-inhibition: the flow stops at threshold states (dead ends of the domain graph).
WALLS = "X : (~X)(Z)\nY : X + Y\nZ : ~Y\n"
NETWORKS = {"loops": LOOPS, "p53": P53, "walls": WALLS}
SEMANTICS = ("domain", "boolean")


# --- the brute force ------------------------------------------------------------------
def flow_of(graph, index, boolean, held=()):
    """(successors per domain, whether each is a fixed point) of one
    parameter, from its labels: one step along every exit, no step between
    two domains that exit into each other unless boolean; a held node exits
    only towards its value."""
    n = graph.dimension()
    domain_graph = _kvl.DomainGraph(graph.parameter(index))
    labels = []
    for x in range(2**n):
        label = domain_graph.label(x)
        for node, value in held:
            label &= ~((1 << node) | (1 << (n + node)))
            if value and not x >> node & 1:
                label |= 1 << (n + node)
            if not value and x >> node & 1:
                label |= 1 << node
        labels.append(label)
    successors = []
    for x, label in enumerate(labels):
        out = set()
        for d in range(n):
            up, down = x + (1 << d), x - (1 << d)
            if label >> (n + d) & 1 and (boolean or not labels[up] >> d & 1):
                out.add(up)
            if label >> d & 1 and (boolean or not labels[down] >> (n + d) & 1):
                out.add(down)
        successors.append(out)
    return successors, [label == 0 for label in labels]


def brute(graph, index, boolean, held=()):
    """(successors, reach sets, Morse sets, attractors) by search."""
    successors, fixed = flow_of(graph, index, boolean, held)
    reach_sets = []
    for x in range(len(successors)):
        seen, todo = {x}, [x]
        while todo:
            for y in successors[todo.pop()]:
                if y not in seen:
                    seen.add(y)
                    todo.append(y)
        reach_sets.append(seen)
    sets = []
    for x in range(len(successors)):
        component = frozenset(y for y in reach_sets[x] if x in reach_sets[y])
        if min(component) == x and (fixed[x] or len(component) > 1):
            sets.append(component)
    attractors = [s for s in sets if not any(t != s and reach_sets[min(s)] & t for t in sets)]
    return successors, reach_sets, sets, attractors


def words(members):
    low, high = -1, 0
    for x in members:
        low &= x
        high |= x
    return low & high, high


def brute_records(graph, index, boolean, held=()):
    """Sorted (AND, OR, attractor, weak, strict) of every Morse set: strict
    where the flow can reach no other attractor, nor a dead end, that the
    Morse set does not lead to."""
    successors, reach_sets, sets, attractors = brute(graph, index, boolean, held)
    # Where the flow stops without a fixed point (a threshold state).
    dead = {x for x, out in enumerate(successors) if not out} - {min(s) for s in sets}
    found = []
    for s in sets:
        weak = {x for x, seen in enumerate(reach_sets) if seen & s}
        others = [a for a in attractors if a != s and not reach_sets[min(s)] & a]
        others += [{x} for x in dead - reach_sets[min(s)]]
        strict = {x for x in weak if not any(reach_sets[x] & a for a in others)}
        found.append((*words(s), int(s in attractors), len(weak), len(strict)))
    return sorted(found)


def stored_records(database, kind="basins", question=""):
    """{parameter: sorted records} of a stored flow answer."""
    with Store.open(database) as store:
        stored = store.stored_answers(kind, question)
    found = {}
    for start, (counts, records) in stored.items():
        offset = 0
        for i, c in enumerate(counts.tolist()):
            if c == 255:
                continue
            found[start + i] = sorted(
                tuple(int(v) for v in r) for r in records[offset : offset + c]
            )
            offset += c
    return found


def meets(members, target, n):
    kind, conditions = target
    low, high = words(members)
    for node, value in conditions:
        varies = (low ^ high) >> node & 1
        if value == "*" and not varies or value != "*" and (varies or (low >> node & 1) != value):
            return False
    return kind != "fixedpoint" or len(members) == 1


@pytest.fixture
def loops_db(tmp_path):
    database = str(tmp_path / "loops.db")
    sweep.sweep(LOOPS, database, workers=1, progress="none")
    return database


@pytest.fixture(scope="module", params=[(n, s) for n in NETWORKS for s in SEMANTICS])
def swept(request, tmp_path_factory):
    name, semantics = request.param
    path = str(tmp_path_factory.mktemp("reach") / ("%s-%s.db" % request.param))
    sweep.sweep(NETWORKS[name], path, workers=1, progress="none", semantics=semantics)
    return path, _kvl.ParameterGraph(_kvl.Network(NETWORKS[name])), semantics == "boolean"


# --- basins ---------------------------------------------------------------------------
def test_basins_of_every_parameter_equal_the_brute_force(swept):
    database, graph, boolean = swept
    data = reach.basins(database, workers=2)
    assert data["asked"] == graph.size()
    stored = stored_records(database)
    assert sorted(stored) == list(range(graph.size()))
    for index in range(graph.size()):
        assert stored[index] == brute_records(graph, index, boolean), index
    # Asked again, nothing is computed.
    assert reach.basins(database)["computed"] == 0


@pytest.mark.parametrize("name", sorted(NETWORKS))
@pytest.mark.parametrize("semantics", SEMANTICS)
def test_basins_swept_with_the_morse_graphs_equal_the_brute_force(tmp_path, name, semantics):
    network = NETWORKS[name]
    graph = _kvl.ParameterGraph(_kvl.Network(network))
    database = str(tmp_path / "swept.db")
    half = graph.size() // 2
    # Several chunks on two workers; the second half is swept without basins.
    sweep.sweep(
        network,
        database,
        parameters=(0, half),
        workers=2,
        chunk_size=37,
        progress="none",
        semantics=semantics,
        basins=True,
    )
    stored = stored_records(database)
    assert sorted(stored) == list(range(half))
    for index in range(half):
        assert stored[index] == brute_records(graph, index, semantics == "boolean"), index
    sweep.sweep(network, database, workers=1, progress="none")
    assert reach.basins(database)["computed"] == graph.size() - half


def test_basins_swept_beyond_the_kernel_come_from_the_library(tmp_path):
    # 11 nodes: no bit kernel, every parameter through the library's reacher.
    ring = "\n".join(
        "%s : %s%s" % (chr(65 + i), "~" if i == 0 else "", chr(65 + (i - 1) % 11))
        for i in range(11)
    )
    database = str(tmp_path / "ring.db")
    sweep.sweep(ring, database, parameters=(0, 2), workers=1, progress="none", basins=True)
    graph = _kvl.ParameterGraph(_kvl.Network(ring))
    assert stored_records(database) == {i: brute_records(graph, i, False) for i in range(2)}


def test_basins_beyond_a_stored_count_are_left_out_with_a_word(tmp_path):
    # Nine nodes that keep their values: 512 fixed points, more than a count holds.
    still = "".join("%s : %s\n" % (c, c) for c in "ABCDEFGHI")
    database = str(tmp_path / "still.db")
    sweep.sweep(still, database, parameters=(9842, 9844), workers=1, progress="none", basins=True)
    data = reach.basins(database, workers=1, top=None)
    assert data["asked"] == 2 and data["beyond"] == 1
    assert sum(e["parameters"] for e in data["attractors"]) == 128
    assert "1 parameter with more than 254 Morse sets left out" in reach.format_basins(data)
    # Holding a node leaves the same parameter out, and says so.
    held = perturb.perturb(database, "A=0", workers=1)
    assert (held["asked"], held["beyond"]) == (1, 1)
    assert "1 parameter with more than 254 Morse sets left out" in perturb.format_perturb(held)


@pytest.mark.parametrize(
    "options, message",
    [
        ({"basins": "yes"}, "basins is True or False"),
        ({"basins": True, "sample": 5}, "those of a sample are computed by `kavel basins`"),
    ],
)
def test_sweep_refuses_basins_it_cannot_compute(tmp_path, options, message):
    with pytest.raises(KavelError, match=message):
        sweep.sweep(LOOPS, str(tmp_path / "x.db"), progress="none", **options)


@pytest.mark.parametrize("semantics", SEMANTICS)
@pytest.mark.parametrize("network, held", [(LOOPS, [(1, 0)]), (WALLS, []), (WALLS, [(2, 1)])])
def test_the_library_reacher_gives_the_brute_force_answers(semantics, network, held):
    graph = _kvl.ParameterGraph(_kvl.Network(network))
    library = flow.LibraryReacher(network, _logic_path(), semantics, held)
    indices = numpy.arange(0, graph.size(), 3, dtype="<u8")
    counts, records = library.basins(indices.tobytes())
    got = flow.records_of(records)
    offset = 0
    for index, c in zip(indices.tolist(), counts):
        found = sorted(tuple(int(v) for v in r) for r in got[offset : offset + c])
        offset += c
        assert found == brute_records(graph, index, semantics == "boolean", held)


def test_basin_questions_count_the_strict_basins_of_matching_attractors(swept):
    database, graph, boolean = swept
    reach.basins(database)
    n = graph.dimension()
    name = graph.network().name(0)
    for value, share in ((1, 0.5), (0, 0.25), (1, 0.0)):
        expected = 0
        for index in range(graph.size()):
            # The strict basins (checked above) of the attractors with node 0 at value.
            total = sum(
                strict
                for low, high, attractor, _, strict in brute_records(graph, index, boolean)
                if attractor and not (low ^ high) & 1 and (low & 1) == value
            )
            expected += total / 2**n >= share
        with Results(database) as results:
            expression = "basin(%s=%d) >= %s" % (name, value, share)
            assert results.where(expression)["count"] == expected, expression


def test_basin_questions_need_the_basins_stored(loops_db):
    database = loops_db
    with Results(database) as results:
        with pytest.raises(KavelError, match="kavel basins"):
            results.where("basin(A=1) >= 0.5")
        for bad in ("basin(A=1) >= 2", "basin(A=1) >= x", "basin(A=1) 0.5"):
            with pytest.raises(KavelError, match="position"):
                results.parse(bad)


# --- reach ----------------------------------------------------------------------------
TARGETS = [
    ("attractor", "attractor(%s=1)", [(0, 1)]),
    ("fixedpoint", "fixedpoint(%s=0)", [(0, 0)]),
    ("morseset", "morseset(%s=*)", [(0, "*")]),
]


@pytest.mark.parametrize("kind, text, conditions", TARGETS, ids=[t[0] for t in TARGETS])
def test_reach_answers_equal_the_brute_force(swept, kind, text, conditions):
    database, graph, boolean = swept
    network = graph.network()
    n = graph.dimension()
    start = "%s=0 %s=1" % (network.name(0), network.name(n - 1))
    starts = [x for x in range(2**n) if not x & 1 and x >> (n - 1) & 1]
    data = reach.reach(database, start, text % network.name(0), limit=None)
    can = must = some = 0
    listed = []
    for index in range(graph.size()):
        successors, reach_sets, sets, attractors = brute(graph, index, boolean)
        pool = sets if kind == "morseset" else attractors
        goal = set().union(*(s for s in pool if meets(s, (kind, conditions), n)))
        # Must: every path meets the goal (a least fixed point).
        sure = set(goal)
        while True:
            fresh = {x for x in range(2**n) if x not in sure and successors[x] <= sure}
            fresh = {x for x in fresh if successors[x]}
            if not fresh:
                break
            sure |= fresh
        every = all(reach_sets[x] & goal for x in starts)
        can += every
        must += all(x in sure for x in starts)
        some += any(reach_sets[x] & goal for x in starts)
        if every:
            listed.append(index)
    assert (data["can"], data["must"], data["some"]) == (can, must, some)
    assert data["parameters"] == listed
    assert data["asked"] == graph.size()


def test_reach_is_stored_and_follows_the_selection(loops_db):
    database = loops_db
    first = reach.reach(database, "A=0", "attractor(A=1)", where="fixedpoints >= 2")
    with Results(database) as results:
        assert first["asked"] == results.where("fixedpoints >= 2")["count"]
    assert first["computed"] == first["asked"]
    again = reach.reach(database, "A=0", "attractor(A=1)")
    assert again["computed"] == again["asked"] - first["asked"]
    assert reach.reach(database, "A=0", "attractor(A=1)")["computed"] == 0


@pytest.mark.parametrize(
    "start, target, message",
    [
        ("A=*", "attractor(A=1)", "0 or 1"),
        ("Q=1", "attractor(A=1)", "no node Q"),
        ("A=1", "fixedpoints >= 2", "names Morse sets"),
        ("A=1", "attractor(A=1", "position"),
    ],
)
def test_reach_refuses_malformed_questions_in_one_line(loops_db, start, target, message):
    database = loops_db
    with pytest.raises(KavelError, match=message):
        reach.reach(database, start, target)


# --- perturbations --------------------------------------------------------------------
@pytest.mark.parametrize("held", [[(1, 0)], [(0, 1), (2, 0)]])
def test_held_dynamics_equal_the_held_brute_force(swept, held):
    database, graph, boolean = swept
    network = graph.network()
    fix = " ".join("%s=%d" % (network.name(node), value) for node, value in held)
    assert perturb.parse_fix(fix, network) == held
    data = perturb.perturb(database, fix, top=None, limit=None)
    stored = stored_records(database, "perturb", fix)
    kept, lost, gained = {}, {}, {}
    changed = []
    for index in range(graph.size()):
        assert stored[index] == brute_records(graph, index, boolean, held), index
        old = {words(a) for a in brute(graph, index, boolean)[3]}
        new = {words(a) for a in brute(graph, index, boolean, held)[3]}
        for tally, states in ((kept, old & new), (lost, old - new), (gained, new - old)):
            for w in states:
                tally[w] = tally.get(w, 0) + 1
        if old != new:
            changed.append(index)
    assert data["changed"] == len(changed) and data["parameters"] == changed
    rows = {e["state"]: (e["kept"], e["lost"], e["gained"]) for e in data["attractors"]}
    names = [network.name(i) for i in range(graph.dimension())]
    expected = {
        reach.state_text(*w, names): (kept.get(w, 0), lost.get(w, 0), gained.get(w, 0))
        for w in set(kept) | set(lost) | set(gained)
    }
    assert rows == expected


def test_comparisons_ask_about_both_dynamics(loops_db):
    database = loops_db
    graph = _kvl.ParameterGraph(_kvl.Network(LOOPS))
    expression = "before(attractor(C=1)) and not after(attractor(C=1)) and fixedpoints >= 1"
    data = perturb.perturb(database, "A=0", where=expression, limit=None)
    expected = []
    for index in range(graph.size()):
        before = brute(graph, index, False)[3]
        after = brute(graph, index, False, [(0, 0)])[3]
        has = lambda sets: any(meets(s, ("attractor", [(2, 1)]), 3) for s in sets)  # noqa: E731
        fixed = any(len(s) == 1 for s in before)
        if has(before) and not has(after) and fixed:
            expected.append(index)
    assert data["asked"] == len(expected) and data["parameters"] == expected


@pytest.mark.parametrize(
    "fix, where, message",
    [
        ("Q=0", None, "no node Q"),
        ("A=2", None, "--fix holds nodes at 0 or 1: A=0 or A=1, not 'A=2'"),
        ("A=*", None, "--fix holds nodes at 0 or 1: A=0 or A=1, not 'A=\\*'"),
        ("B=0 A", None, "--fix holds nodes at 0 or 1: A=0 or A=1, not 'A'$"),
        (["A=0", "A=1"], None, "two values"),
        ("A=0", 'after(rule(B) == "A")', "asks about the dynamics"),
        ("A=0", "before(after(attractor(A=1)))", "position"),
    ],
)
def test_perturb_refuses_malformed_questions_in_one_line(loops_db, fix, where, message):
    database = loops_db
    with pytest.raises(KavelError, match=message):
        perturb.perturb(database, fix, where=where)


# --- control --------------------------------------------------------------------------
@pytest.mark.parametrize("size", [1, 2])
def test_control_counts_equal_the_brute_force(swept, size):
    database, graph, boolean = swept
    network = graph.network()
    n = graph.dimension()
    name = network.name(0)
    source = "attractor(%s=0)" % name
    target = "attractor(%s=1)" % name
    data = perturb.control(database, source, target, size=size, workers=2)
    singles = [(d, v) for d in range(n) for v in (0, 1)]
    choices = (
        [[p] for p in singles]
        if size == 1
        else [[a, b] for a, b in itertools.combinations(singles, 2) if a[0] != b[0]]
    )
    counts = {}
    asked = 0
    for index in range(graph.size()):
        if not any(meets(a, ("attractor", [(0, 0)]), n) for a in brute(graph, index, boolean)[3]):
            continue
        asked += 1
        for held in choices:
            attractors = brute(graph, index, boolean, held)[3]
            if attractors and all(meets(a, ("attractor", [(0, 1)]), n) for a in attractors):
                key = perturb.fix_text(held, network)
                counts[key] = counts.get(key, 0) + 1
    assert data["asked"] == asked
    assert {e["fix"]: e["parameters"] for e in data["controls"]} == counts
    # Stored per parameter: asked again, read back; a selection reads its part.
    again = perturb.control(database, source, target, size=size)
    assert again["computed"] == 0 and again["controls"] == data["controls"]
    some = perturb.control(database, source, target, size=size, where="morsesets >= 3")
    assert some["computed"] == 0 and some["asked"] <= asked


def test_the_commands_say_whether_they_read_stored_answers(tmp_path):
    database = str(tmp_path / "fresh.db")
    assert (
        cli.main(["sweep", LOOPS, "-o", database, "--quiet", "--workers", "1"], io.StringIO()) == 0
    )
    for argv, first in [
        (["query", database, "reach", "", "attractor(A=1)"], "From every domain, of "),
        (["perturb", database, "--fix", "A=0"], "Holding A=0"),
        (["control", database, "--from", "attractor(A=0)", "--to", "attractor(B=1)"], "Of "),
    ]:
        said = []
        for _ in range(2):
            out = io.StringIO()
            assert cli.main(argv, out) == 0
            said.append(out.getvalue())
        assert said[0].startswith(first), said[0]
        assert "computed now)" in said[0] and "the rest read" not in said[0], said[0]
        assert "the rest read from the database)" in said[1], said[1]


def test_the_commands_answer_and_refuse_in_one_line(loops_db, capsys):
    database = loops_db
    for argv, shown in [
        (["basins", database, "--quiet"], "strict"),
        (["query", database, "reach", "A=0", "attractor(A=1)", "--quiet"], "must reach it"),
        (["perturb", database, "--fix", "A=0", "--fix", "B=1", "--quiet"], "Holding A=0 B=1"),
        (["control", database, "--from", "attractor(A=0)", "--to", "attractor(A=1)"], "held"),
    ]:
        out = io.StringIO()
        assert cli.main(argv, out) == 0
        assert shown in out.getvalue()
    assert cli.main(["perturb", database, "--fix", "Z=0"], io.StringIO()) == 1
    lines = capsys.readouterr().err.strip().splitlines()
    assert lines[-1].startswith("kavel: error: ") and "Z" in lines[-1]


@pytest.mark.parametrize("semantics", SEMANTICS)
def test_the_library_reacher_answers_reach_and_control_as_the_batch_one(semantics):
    from kavel import _batch

    indices = numpy.arange(0, 360, 11, dtype="<u8").tobytes()
    library = flow.LibraryReacher(LOOPS, _logic_path(), semantics)
    compiled = _batch.Reacher(LOOPS, _logic_path(), semantics)
    for target in [(1, 1, 0, 0), (0, 0, 4, 0), (3, 0, 0, 2)]:
        assert library.reach(indices, 1, 2, target) == compiled.reach(indices, 1, 2, target)
        for size in (1, 2):
            assert library.perturbations(size) == [
                [tuple(p) for p in held] for held in compiled.perturbations(size)
            ]
            assert (
                library.control(indices, target, size)[0]
                == compiled.control(indices, target, size)[0]
            )


@pytest.mark.parametrize("semantics", SEMANTICS)
@pytest.mark.parametrize("value", [0, 1])
def test_holding_a_node_equals_the_network_where_it_has_no_inputs(tmp_path, semantics, value):
    """B held at a value against the network whose B reads no input: its two
    logic codes are the two constants, and the library's Morse graphs of
    that network (digits of A and C unchanged) have the same attractors."""
    from brute_results import brute_result

    database = str(tmp_path / "loops.db")
    sweep.sweep(LOOPS, database, workers=1, progress="none", semantics=semantics)
    perturb.perturb(database, "B=%d" % value)
    stored = stored_records(database, "perturb", "B=%d" % value)
    held = _kvl.ParameterGraph(_kvl.Network(LOOPS.replace("B : A", "B : ")))
    assert [held.logicsize(d) for d in range(3)] == [6, 2, 20]

    def exits_of_b(code):
        """B's exits (down, up) per domain under its logic code."""
        domain_graph = _kvl.DomainGraph(held.parameter(6 * code))
        return [(domain_graph.label(x) >> 1 & 1, domain_graph.label(x) >> 4 & 1) for x in range(8)]

    # The code that keeps B at `value`: down where it is 1 (for 0), up where it is 0 (for 1).
    wanted = [(int(x >> 1 & 1 and not value), int(not x >> 1 & 1 and value)) for x in range(8)]
    (code,) = [c for c in range(2) if exits_of_b(c) == wanted]
    for index in range(360):
        a, c = index % 6, index // 18
        _, facts, text = brute_result(held, a + 6 * code + 12 * c, semantics == "boolean")
        poset = json.loads(text)["poset"]
        expected = sorted(tuple(s) for s, below in zip(facts["sets"], poset) if not below)
        found = sorted((r[0], r[1]) for r in stored[index] if r[2])
        assert found == expected, index


@pytest.mark.parametrize(
    "ask, message",
    [
        (lambda db: reach.basins(db, top="x"), "top is a whole number"),
        (lambda db: reach.basins(db, workers=0), "number of workers"),
        (lambda db: reach.reach(db, "A=0", "attractor(A=1)", limit=-1), "limit"),
        (lambda db: reach.reach(db, 7, "attractor(A=1)"), "a text"),
        (lambda db: perturb.perturb(db, "A=0", limit=1.5), "limit"),
        (lambda db: perturb.perturb(db, 3), "held nodes are a text"),
        (lambda db: perturb.control(db, "attractor(A=0)", "attractor(A=1)", size=3), "1 or 2"),
        (lambda db: perturb.control(db, "attractor(A=0)", "attractor(A=1)", size=True), "size"),
        (lambda db: perturb.control(db, "attractor(A=0)", "fixedpoints >= 1"), "names Morse"),
    ],
)
def test_python_arguments_are_refused_in_one_line(loops_db, ask, message):
    with pytest.raises(KavelError, match=message):
        ask(loops_db)
    with Store.open(loops_db) as store:
        assert store.stored_answers("basins", "") == {}


def test_the_batch_reacher_holds_more_than_64_cyclic_morse_sets():
    """Z repressing itself alone makes, under the boolean semantics, a cyclic
    Morse set of every strong component of the rest (up to 128): basins and
    reach as the library reacher gives them."""
    from kavel import _batch

    spec = "Z : ~Z\nA : A\nB : A\nC : ~B + A\nD : C\nE : D\nF : E + B\nG : ~F"
    indices = numpy.arange(5, 26244, 1637, dtype="<u8").tobytes()
    library = flow.LibraryReacher(spec, _logic_path(), "boolean")
    compiled = _batch.Reacher(spec, _logic_path(), "boolean")

    def per_parameter(counts, records):
        """Per parameter its sorted records (each reacher lists them in its
        own numbering)."""
        records = flow.records_of(records).tolist()
        found, offset = [], 0
        for c in numpy.frombuffer(counts, dtype="u1").tolist():
            found.append(sorted(records[offset : offset + c]))
            offset += c
        return found

    got = per_parameter(*compiled.basins(indices))
    assert max(sum(low != high for low, high, *_ in r) for r in got) > 64
    assert got == per_parameter(*library.basins(indices))
    target = (1, 0, 0, 0)
    assert compiled.reach(indices, 1, 2, target) == library.reach(indices, 1, 2, target)
