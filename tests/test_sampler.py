import json
import locale
import os
import random
import shutil
import subprocess

import pytest

import _kvl
from kavel import logic_resources, sampler_database

from conftest import folder_writer
from sampler_reference import Reference


@pytest.fixture
def cad(resource_root):
    """A fresh resource directory; returns a writer of its cell databases:
    write(name, entries_or_text)."""
    return folder_writer(resource_root, "CAD", lambda d: d if isinstance(d, str) else json.dumps(d))


def entries(database):
    return [{"Hex": code, "Instance": instance} for code, instance in database.items()]


def products(network, d, values, combination):
    """The product of the term sums of node d when bit k of the combination
    puts input k at its high value."""
    name = network.name(d)
    inputs = network.inputs(d)
    position = {s: k for k, s in enumerate(inputs)}
    p = 1.0
    for term in network.logic(d):
        s = 0.0
        for source in term:
            high = combination >> position[source] & 1
            s += values["%s[%s->%s]" % ("U" if high else "L", network.name(source), name)]
        p *= s
    return p


def region_violations(network, parameter, text, strict=True):
    """The places where a sampled point leaves the parameter's region: every
    product of every node must lie between its bin's thresholds, read in the
    raw convention (bit t of a code's combination = source t above threshold),
    and 0 < L < U.  Not strict: ends included, 0 <= L <= U."""
    values = json.loads(text)["Parameter"]
    wrong = []
    for d in range(network.size()):
        logic = parameter.logic()[d]
        inputs = network.inputs(d)
        n, m = len(inputs), logic.numOutputs()
        r = sum(1 << k for k, s in enumerate(inputs) if not network.interaction(s, d))
        outputs = network.outputs(d)
        targets = [
            network.name(outputs[parameter.order()[d](t)]) if outputs else "" for t in range(m)
        ]
        T = [values["T[%s->%s]" % (network.name(d), target)] for target in targets]
        for k, s in enumerate(inputs):
            edge = "%s->%s" % (network.name(s), network.name(d))
            low, high = values["L[%s]" % edge], values["U[%s]" % edge]
            if not (0 < low < high if strict else 0 <= low <= high):
                wrong.append(("L/U", edge))
        for c in range(1 << n):
            b = logic.bin(c ^ r)
            p = products(network, d, values, c)
            low = 0.0 if b == 0 else T[b - 1]
            high = float("inf") if b == m else T[b]
            if not (low < p < high if strict else low <= p <= high):
                wrong.append((network.name(d), c, low, p, high))
    return wrong


def code_of(network, d, instance, m, repressing=0):
    """The hex code (m thresholds) that an instance realises, read the way the
    sampler reads it."""
    n = len(network.inputs(d))
    values = {}
    for k, s in enumerate(network.inputs(d)):
        edge = "%s->%s" % (network.name(s), network.name(d))
        values["L[%s]" % edge] = instance["L[%d]" % (k + 1)]
        values["U[%s]" % edge] = instance["U[%d]" % (k + 1)]
    T = [instance["T[%d]" % (t + 1)] for t in range(m)]
    table = 0
    for c in range(1 << n):
        p = products(network, d, values, c)
        b = sum(1 for t in T if t < p)
        raw = c ^ repressing
        table |= ((1 << b) - 1) << (raw * m)
    return "%0*X" % (max(1, ((m << n) + 3) // 4), table)


# A hand-written all-activating network: A has three out-edges and two terms,
# B two out-edges, C none.
NETWORK = "A : (A)(B)\nB : A\nC : A + B\n"
INSTANCES = {
    0: (
        {"L[1]": 1.0, "U[1]": 2.0, "L[2]": 0.5, "U[2]": 3.0, "T[1]": 0.8, "T[2]": 1.5, "T[3]": 4.0},
        "2_3_1_1.json",
    ),
    1: ({"L[1]": 0.25, "U[1]": 2.0, "T[1]": 0.5, "T[2]": 1.0}, "1_2_1.json"),
    2: ({"L[1]": 1.0, "U[1]": 2.0, "L[2]": 0.5, "U[2]": 1.25, "T[1]": 2.25}, "2_1_2.json"),
}


def hand_written(cad):
    network = _kvl.Network(NETWORK)
    logic, order, database = [], [], {}
    for d, (instance, file_name) in INSTANCES.items():
        m = max(len(network.outputs(d)), 1)
        code = code_of(network, d, instance, m)
        cad(file_name, entries({code: instance}))
        database[d, m] = {code: instance}
        logic.append(_kvl.LogicParameter(len(network.inputs(d)), m, code))
        order.append(_kvl.OrderParameter(list(reversed(range(m)))))
    return network, _kvl.Parameter(logic, order, network), database


def test_first_samples_match_the_algorithm(cad):
    network, parameter, database = hand_written(cad)
    sampler = _kvl.ParameterSampler(network)
    reference = Reference(network, database)
    texts = [sampler.sample(parameter) for _ in range(3)]
    assert texts == [reference.sample(parameter) for _ in range(3)]
    assert len(set(texts)) == 3
    for text in texts:
        assert region_violations(network, parameter, text) == []
    # Each sampler owns its generator: a fresh one starts the sequence again.
    assert _kvl.ParameterSampler(network).sample(parameter) == texts[0]
    keys = list(json.loads(texts[0])["Parameter"])
    assert keys == sorted(keys, key=str.encode)
    assert [k[0] for k in keys] == sorted(k[0] for k in keys)
    # Thresholds are named by the targets in the parameter's order (reversed).
    assert "T[A->C]" in keys and "T[C->]" in keys
    assert texts[0].startswith('{"Parameter":{"L[A->A]" : ') and ", " in texts[0]


def test_empty_sampler_and_empty_network(cad):
    assert _kvl.ParameterSampler().sample(_kvl.Parameter()) == '{"Parameter":{}}'
    empty = _kvl.Network(".:")
    assert _kvl.ParameterSampler(empty).sample(_kvl.Parameter(empty)) == '{"Parameter":{}}'


def test_database_is_read_once_at_construction(cad):
    network, parameter, _ = hand_written(cad)
    sampler = _kvl.ParameterSampler(network)
    expected = _kvl.ParameterSampler(network).sample(parameter)
    _kvl.configuration().set_path(str(cad.root / "nowhere"))
    assert sampler.sample(parameter) == expected


@pytest.fixture
def decimal_comma(tmp_path, monkeypatch):
    """Switches the process's numeric locale to one with a decimal comma (an
    installed one, or one compiled into tmp_path); restores it afterwards."""
    saved = locale.setlocale(locale.LC_NUMERIC)

    def switch():
        for name in ("de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "fr_FR.utf8"):
            try:
                locale.setlocale(locale.LC_NUMERIC, name)
                return True
            except locale.Error:
                pass
        if shutil.which("localedef") is None:
            return False
        compiled = tmp_path / "locales"
        compiled.mkdir()
        made = subprocess.run(
            ["localedef", "-i", "de_DE", "-f", "UTF-8", str(compiled / "de_DE.UTF-8")],
            capture_output=True,
        )
        if made.returncode not in (0, 1) or not (compiled / "de_DE.UTF-8").exists():
            return False
        monkeypatch.setenv("LOCPATH", str(compiled))
        try:
            locale.setlocale(locale.LC_NUMERIC, "de_DE.UTF-8")
            return True
        except locale.Error:
            return False

    if not switch() or locale.localeconv()["decimal_point"] != ",":
        locale.setlocale(locale.LC_NUMERIC, saved)
        pytest.skip("no locale with a decimal comma available")
    yield
    locale.setlocale(locale.LC_NUMERIC, saved)


def test_output_is_json_under_a_decimal_comma_locale(cad, decimal_comma):
    network, parameter, database = hand_written(cad)
    text = _kvl.ParameterSampler(network).sample(parameter)
    assert text == Reference(network, database).sample(parameter)
    assert "," not in text.replace(", ", "")
    json.loads(text)


# ------------------------------------------------------------ parameter graph


def graph_of(cad, spec, database):
    """Network, parameter graph and reference database of a network whose
    logic resources follow its actual input positions; `database` maps a CAD
    file name to {code: instance}."""
    network = _kvl.Network(spec)
    logic_resources.write_resources_for(network, str(cad.root))
    for name, instances in database.items():
        cad(name, entries(instances))
    return network, _kvl.ParameterGraph(network)


@pytest.mark.parametrize(
    "spec, node, instance, code",
    [
        # Z is on when X is high and the repressor Y is low (raw combination 1):
        # all three inputs at their high values must reach the threshold.
        (
            "X : X\nY : Y\nZ : (X)(~Y)\n",
            2,
            {"L[1]": 1, "U[1]": 2, "L[2]": 1, "U[2]": 2, "T[1]": 3},
            "2",
        ),
        # One term, the repressor Y first: on at raw combination 2 (X above, Y below).
        (
            "X : X\nY : Y\nZ : X - Y\n",
            2,
            {"L[1]": 1, "U[1]": 2, "L[2]": 1, "U[2]": 2, "T[1]": 3.5},
            "4",
        ),
    ],
)
def test_repressing_inputs_read_in_the_raw_convention(cad, spec, node, instance, code):
    network = _kvl.Network(spec)
    terms = "_".join(str(len(t)) for t in network.logic(node))
    n = len(network.inputs(node))
    self_loop = {"L[1]": 1, "U[1]": 2, "T[1]": 1.5}
    network, graph = graph_of(
        cad, spec, {"1_1_1.json": {"2": self_loop}, "%d_1_%s.json" % (n, terms): {code: instance}}
    )
    r = sum(1 << k for k, s in enumerate(network.inputs(node)) if not network.interaction(s, node))
    assert r != 0 and code_of(network, node, instance, 1, r) == code
    parameter = next(
        graph.parameter(i)
        for i in range(graph.size())
        if [lp.hex() for lp in graph.parameter(i).logic()] == ["2", "2", code]
    )
    database = {(0, 1): {"2": self_loop}, (1, 1): {"2": self_loop}, (2, 1): {code: instance}}
    sampler = _kvl.ParameterSampler(network)
    reference = Reference(network, database)
    for _ in range(3):
        text = sampler.sample(parameter)
        assert text == reference.sample(parameter)
        assert region_violations(network, parameter, text) == []


def test_several_out_edges_use_the_logic_s_own_threshold_count(cad):
    # X regulates X, Y and Z; the parameter graph gives it one threshold.
    spec = "X : X\nY : X\nZ : X\n"
    one = {
        "0": {"L[1]": 1, "U[1]": 2, "T[1]": 3},
        "2": {"L[1]": 1, "U[1]": 2, "T[1]": 1.5},
        "3": {"L[1]": 1, "U[1]": 2, "T[1]": 0.5},
    }
    network, graph = graph_of(cad, spec, {"1_1_1.json": one})
    sampler = _kvl.ParameterSampler(network)
    reference = Reference(network, {(d, 1): one for d in range(3)})
    for i in range(graph.size()):
        parameter = graph.parameter(i)
        text = sampler.sample(parameter)
        assert text == reference.sample(parameter)
        assert region_violations(network, parameter, text) == []
        assert "T[X->X]" in text and "T[Y->]" in text
    # A hand-built parameter with three thresholds for X needs the file of
    # three thresholds, which is missing: a clear failure at sampling.
    three = _kvl.Parameter(
        [_kvl.LogicParameter(1, 3, "38")] + graph.parameter(0).logic()[1:],
        [_kvl.OrderParameter(3, 0)] + graph.parameter(0).order()[1:],
        network,
    )
    with pytest.raises(RuntimeError, match="^Missing CAD database .*/CAD/1_3_1.json$"):
        sampler.sample(three)


def test_mended_term_sums_and_large_values(cad):
    # A term whose sum is 0 (L = 0 alone in it, or an empty instance) and
    # values beyond e^-708: every printed point lies in its region.
    spec = "X : X\nY : Y\nZ : (X)(Y)\n"
    instances = {
        "8": {"L[1]": 0, "U[1]": 2, "L[2]": 1, "U[2]": 2, "T[1]": 3},
        "E": {},
        "0": {"L[1]": 800, "U[1]": 801, "L[2]": 800, "U[2]": 801, "T[1]": 700000},
    }
    loop = {"2": {"L[1]": 800, "U[1]": 900, "T[1]": 850}}
    network, graph = graph_of(cad, spec, {"1_1_1.json": loop, "2_1_1_1.json": instances})
    sampler = _kvl.ParameterSampler(network)
    reference = Reference(network, {(0, 1): loop, (1, 1): loop, (2, 1): instances})
    for code in instances:
        parameter = next(
            graph.parameter(i)
            for i in range(graph.size())
            if graph.parameter(i).logic()[2].hex() == code
            and graph.parameter(i).logic()[0].hex() == "2"
            and graph.parameter(i).logic()[1].hex() == "2"
        )
        for _ in range(2):
            try:
                text = sampler.sample(parameter)
            except RuntimeError as failure:
                assert "node Z" in str(failure)
                with pytest.raises(Exception):
                    reference.sample(parameter)
                continue
            assert "inf" not in text and "nan" not in text
            assert text == reference.sample(parameter)
            # An empty instance starts on the region's boundary and may stay there.
            assert region_violations(network, parameter, text, strict=bool(instances[code])) == []


def test_an_instance_outside_its_code_raises_naming_the_node(cad):
    # Code 2 of one activating input: on at the low value only, which no
    # instance with L < U realises.
    network = _kvl.Network("X : X\n")
    cad("1_1_1.json", entries({"1": {"L[1]": 1, "U[1]": 2, "T[1]": 1.5}}))
    parameter = _kvl.Parameter(
        [_kvl.LogicParameter(1, 1, "1")], [_kvl.OrderParameter(1, 0)], network
    )
    with pytest.raises(RuntimeError, match="node X"):
        _kvl.ParameterSampler(network).sample(parameter)


# ------------------------------------------------------------------ database


def one_node(cad, document, code="2", spec="X : X\n", file_name="1_1_1.json", n=1):
    network = _kvl.Network(spec)
    cad(file_name, document)
    parameter = _kvl.Parameter(
        [_kvl.LogicParameter(n, 1, code)], [_kvl.OrderParameter(1, 0)], network
    )
    return network, parameter


GOOD = {"L[1]": 1, "U[1]": 2, "T[1]": 1.5}


@pytest.mark.parametrize(
    "document",
    [
        json.dumps(entries({"2": GOOD})),
        # An object's member values in key order; a later entry replaces an earlier one.
        json.dumps(
            {
                "b": {"Hex": "2", "Instance": GOOD},
                "a": {"Hex": "2", "Instance": {"L[1]": 5, "U[1]": 6, "T[1]": 9}},
            }
        ),
        json.dumps(entries({"2": {"L[1]": 5, "U[1]": 6, "T[1]": 9}}) + entries({"2": GOOD})),
        # Extra variables with other first letters are ignored; integers and floats both read.
        json.dumps(entries({"2": dict(GOOD, **{"X[7]": 1.0, "Y[1]": 3})})),
        json.dumps(entries({"2": GOOD})) + "\n[garbage on the second line",
    ],
)
def test_database_documents(cad, document):
    network, parameter = one_node(cad, document)
    expected = Reference(network, {(0, 1): {"2": GOOD}}).sample(parameter)
    assert _kvl.ParameterSampler(network).sample(parameter) == expected


@pytest.mark.parametrize(
    "document, error, message",
    [
        ("null", IndexError, "^map::at$"),
        ("[]", IndexError, "^map::at$"),
        ('[{"Hex":"1","Instance":{"L[1]":1,"U[1]":2,"T[1]":3}}]', IndexError, "^map::at$"),
        ('[{"Hex":"2",\n"Instance":{}}]', ValueError, "^parse error - unexpected"),
        # A number beyond the range of a double cannot be read either.
        (
            '[{"Hex":"2","Instance":{"L[1]":1e400}}]',
            ValueError,
            "^parse error - unexpected '1e400'; number overflow$",
        ),
        ("[1]", ValueError, "^cannot use operator\\[\\] with number$"),
        ('[{"Instance":{}}]', ValueError, "^type must be string, but is null$"),
        ('[{"Hex":2}]', ValueError, "^type must be string, but is number$"),
        ('[{"Hex":"2","Instance":"x"}]', ValueError, "^type must be object, but is string$"),
        ('[{"Hex":"2","Instance":[1]}]', ValueError, "^type must be object, but is array$"),
        (
            '[{"Hex":"2","Instance":{"L[1]":"1"}}]',
            ValueError,
            "^type must be number, but is string$",
        ),
        (
            '[{"Hex":"2","Instance":{"L[3]":1}}]',
            ValueError,
            r"variable L\[3\] .*outside L\[1\]..L\[1\]",
        ),
        ('[{"Hex":"2","Instance":{"T[0]":1}}]', ValueError, r"variable T\[0\] "),
        ('[{"Hex":"2","Instance":{"T[2]":1}}]', ValueError, r"variable T\[2\] "),
        ('[{"Hex":"2","Instance":{"L[x]":1}}]', ValueError, r"variable L\[x\] .*is not named like"),
        (
            '[{"Hex":"2","Instance":{"L[99999999999999999999]":1}}]',
            ValueError,
            r"variable L\[9+\] .*is not named like L\[1\]",
        ),
        ('[{"Hex":"2","Instance":{"L":1}}]', ValueError, "variable L of code 2 in .*is not named"),
        ('[{"Hex":"2","Instance":{"":1}}]', ValueError, "variable  of code 2 in .*is not named"),
    ],
)
def test_database_errors(cad, document, error, message):
    network, parameter = one_node(cad, document)
    with pytest.raises(error, match=message):
        _kvl.ParameterSampler(network).sample(parameter)


def test_instances_that_differ_only_in_name_boundaries_stay_apart(cad):
    # The bytes of 1.5839800103804824e+40 are "ABCDEFGH": code 3's one variable
    # name spells code 2's two variables and its first value, but sets L[1]
    # only (U[1] starts at 0, which bounds the first draw of L[1]).
    two = '{"Hex":"2","Instance":{"L[1]":1.5839800103804824e+40,"U[1]":3}}'
    three = '{"Hex":"3","Instance":{"L[1]\\u0000ABCDEFGHU[1]":3}}'
    texts = []
    for document in ("[%s,%s]" % (two, three), "[%s]" % three):
        network, parameter = one_node(cad, document, code="3")
        texts.append(_kvl.ParameterSampler(network).sample(parameter))
    assert texts[0] == texts[1]
    assert texts[1] == Reference(network, {(0, 1): {"3": {"L[1]": 3}}}).sample(parameter)


def test_empty_instance_is_all_zero_and_never_printed_outside(cad):
    network, parameter = one_node(cad, '[{"Hex":"2","Instance":[]}]')
    sampler = _kvl.ParameterSampler(network)
    reference = Reference(network, {(0, 1): {"2": {}}})
    for _ in range(3):
        try:
            text = sampler.sample(parameter)
        except RuntimeError:
            with pytest.raises(Exception):
                reference.sample(parameter)
            continue
        assert text == reference.sample(parameter)
        assert region_violations(network, parameter, text, strict=False) == []


@pytest.mark.parametrize(
    "spec, expected",
    [
        ("X : (a + b)(c)\na : a\nb : b\nc : c\n", "3_1_1_2.json"),  # terms sorted by size
        ("X : a\na : a\n", "1_1_1.json"),  # no out-edge: one threshold
        ("X : \n.:\n", "0_1.json"),
        ("X : (~a)(b)\na : X\nb : X\n", "2_2_1_1.json"),  # two out-edges
    ],
)
def test_missing_database_names_the_file(cad, spec, expected):
    with pytest.raises(
        RuntimeError,
        match="^Missing CAD database %s$"
        % (str(cad.root) + "/CAD/" + expected).replace(".", r"\."),
    ):
        _kvl.ParameterSampler(_kvl.Network(spec))


def test_a_database_that_never_ends_is_refused(cad):
    # Only the first line is read, and a first line too long to hold is
    # refused instead of being read into memory.
    cad.root.joinpath("CAD", "1_1_1.json").symlink_to("/dev/zero")
    with pytest.raises(ValueError, match="CAD database .*1_1_1.json has a line longer than"):
        _kvl.ParameterSampler(_kvl.Network("X : X\n"))


def test_input_counts_beyond_thirty_are_refused(cad):
    names = ["A%d" % i for i in range(31)]
    spec = "".join("%s : %s\n" % (a, a) for a in names) + "Z : " + " + ".join(names) + "\n"
    with pytest.raises(ValueError, match="31 inputs"):
        _kvl.ParameterSampler(_kvl.Network(spec))


def test_parameter_with_fewer_nodes_is_refused(cad):
    network, _ = one_node(cad, json.dumps(entries({"2": GOOD})))
    with pytest.raises(ValueError):
        _kvl.ParameterSampler(network).sample(_kvl.Parameter())


def test_order_beyond_the_outputs_is_refused(cad):
    network, _ = one_node(cad, json.dumps(entries({"2": GOOD})))
    parameter = _kvl.Parameter(
        [_kvl.LogicParameter(1, 1, "2")], [_kvl.OrderParameter([1, 0])], network
    )
    with pytest.raises(ValueError, match="output position 1"):
        _kvl.ParameterSampler(network).sample(parameter)


# ----------------------------------------------------------- default database


@pytest.fixture(scope="module")
def generated(tmp_path_factory):
    """The default database for node shapes with up to three inputs."""
    root = tmp_path_factory.mktemp("generated")
    lines = []
    sampler_database.write_default_database(str(root), 3, report=lines.append)
    return root, lines


@pytest.mark.parametrize("n, expected_codes", [(0, 2), (1, 4), (2, 14), (3, 104)])
def test_generated_database_holds_every_code_with_a_checked_instance(generated, n, expected_codes):
    root, lines = generated
    names = sorted(p.name for p in (root / "CAD").iterdir() if p.name.startswith("%d_" % n))
    assert names == sorted(
        sampler_database.file_name(n, s) for s in sampler_database.term_splits(n)
    )
    unate = {
        code
        for table in logic_resources.monotone_functions(n)
        for code in (
            ("%0*X" % (max(1, ((1 << n) + 3) // 4), t))
            for t in (sampler_database.flip(table, n, r) for r in range(1 << n))
        )
    }
    assert len(unate) == expected_codes
    for name in names:
        sizes = [int(s) for s in name[:-5].split("_")[2:]]
        first, *rest = (root / "CAD" / name).read_text().split("\n")
        assert rest == [""]
        document = json.loads(first)
        codes = [entry["Hex"] for entry in document]
        assert codes == sorted(set(codes)) and set(codes) == unate
        assert any(
            line.startswith(name + ": %d of %d codes" % (len(unate), len(unate))) for line in lines
        )
        for entry in document:
            instance = entry["Instance"]
            low = [instance["L[%d]" % (k + 1)] for k in range(n)]
            high = [instance["U[%d]" % (k + 1)] for k in range(n)]
            assert set(instance) == {"T[1]"} | {
                "%s[%d]" % (x, k + 1) for x in "LU" for k in range(n)
            }
            table = int(entry["Hex"], 16)
            patterns = [
                r
                for r in range(1 << n)
                if sampler_database.flip(table, n, r) in set(logic_resources.monotone_functions(n))
            ]
            assert patterns
            # The instance serves the code under every sign pattern that admits it.
            for r in patterns:
                assert sampler_database.realises(
                    sizes, low, high, instance["T[1]"], sampler_database.flip(table, n, r)
                )
            assert max(sampler_database.sampler_products(sizes, low, high)) < 700


def test_generation_is_deterministic(tmp_path):
    first, second = tmp_path / "a", tmp_path / "b"
    for root in (first, second):
        sampler_database.write_default_database(str(root), 3, report=lambda line: None)
    for name in sorted(p.name for p in (first / "CAD").iterdir()):
        assert (first / "CAD" / name).read_bytes() == (second / "CAD" / name).read_bytes()


def random_network(rng, size):
    """A network of `size` nodes with up to three inputs each, mixed signs,
    several out-edges and random splits into terms."""
    names = ["N%d" % i for i in range(size)]
    lines = []
    for name in names:
        inputs = rng.sample(names, rng.randint(0 if rng.random() < 0.2 else 2, min(3, size)))
        terms, rest = [], list(inputs)
        while rest:
            take = rng.randint(1, len(rest))
            terms.append(rest[:take])
            rest = rest[take:]
        logic = " ".join(
            "(%s)" % " + ".join(("~" if rng.random() < 0.4 else "") + s for s in term)
            for term in terms
        )
        lines.append("%s : %s%s" % (name, logic, " : E" if rng.random() < 0.2 else ""))
    return _kvl.Network("\n".join(lines) + "\n")


@pytest.mark.parametrize("seed", range(16))
def test_generated_database_keeps_random_parameters_in_their_regions(
    generated, resource_root, seed
):
    rng = random.Random(seed)
    network = random_network(rng, rng.randint(3, 5))
    logic_resources.write_resources_for(network, str(resource_root))
    (resource_root / "CAD").symlink_to(generated[0] / "CAD")
    graph = _kvl.ParameterGraph(network)
    sampler = _kvl.ParameterSampler(network)
    for index in rng.sample(range(graph.size()), min(graph.size(), 25)):
        parameter = graph.parameter(index)
        for _ in range(2):
            text = sampler.sample(parameter)
            assert region_violations(network, parameter, text) == [], (
                network.specification(),
                text,
            )


EXAMPLE = os.path.join(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "examples", "network.txt"
)


def test_every_parameter_of_the_bundled_example_with_the_default_resources():
    """Out of the box (after set-up): the default logic resources and the
    default sampler database."""
    network = _kvl.Network(EXAMPLE)
    graph = _kvl.ParameterGraph(network)
    for d in range(network.size()):
        inputs = network.inputs(d)
        repressing = [k for k, s in enumerate(inputs) if not network.interaction(s, d)]
        own_order = logic_resources.codes(len(inputs), repressing, network.essential(d))
        if sorted(int(c, 16) for c in graph.factorgraph(d)) != sorted(
            int(c, 16) for c in own_order
        ):
            pytest.skip(
                "the parameter graph does not hand out node %s's codes in its own "
                "input order" % network.name(d)
            )
    sampler = _kvl.ParameterSampler(network)
    for index in range(graph.size()):
        parameter = graph.parameter(index)
        assert region_violations(network, parameter, sampler.sample(parameter)) == []


def test_every_parameter_of_the_bundled_example_with_its_own_resources(generated, resource_root):
    network = _kvl.Network(EXAMPLE)
    logic_resources.write_resources_for(network, str(resource_root))
    (resource_root / "CAD").symlink_to(generated[0] / "CAD")
    graph = _kvl.ParameterGraph(network)
    sampler = _kvl.ParameterSampler(network)
    for index in range(graph.size()):
        parameter = graph.parameter(index)
        assert region_violations(network, parameter, sampler.sample(parameter)) == []


@pytest.mark.parametrize("name", ["b\\", 'b"', "b\\\\n", "b\u00e9"])
def test_node_names_are_escaped_in_the_json_text(name):
    # With the default resources: any node name gives a JSON text whose keys
    # read back to the names.
    network = _kvl.Network("a : a\n%s : a\n" % name)
    name = network.name(1)
    parameter = _kvl.ParameterGraph(network).parameter(0)
    keys = set(json.loads(_kvl.ParameterSampler(network).sample(parameter))["Parameter"])
    assert {"L[a->%s]" % name, "U[a->%s]" % name, "T[%s->]" % name} <= keys
