import itertools
import json
import random

import pytest

import _kvl
from kavel import keys

LABELS = [["FC"], ["FP { 0, 1 }"], ["FP { 1, 0 }"], ["PC {X, Y}"], ["FP { 0, 1 }", "FC"]]


def random_order(rng, n):
    """Edges of a random order on n elements (i < j when i reaches j)."""
    return [(i, j) for i in range(n) for j in range(i + 1, n) if rng.random() < 0.4]


def morse_graph(n, edges, labels, relabel):
    """MorseGraph of an order and labels, element k presented as relabel[k]."""
    digraph = _kvl.Digraph()
    digraph.resize(n)
    for i, j in edges:
        digraph.add_edge(relabel[i], relabel[j])
    digraph.finalize()
    annotations = {}
    for k in range(n):
        annotation = _kvl.Annotation()
        for text in labels[k]:
            annotation.append(text)
        annotations[relabel[k]] = annotation
    return _kvl.MorseGraph(_kvl.Poset(digraph), annotations)


def brute_force_form(text):
    """The least presentation of a Morse graph over every renumbering."""
    document = json.loads(text)
    poset, annotations = document["poset"], document["annotations"]
    n = len(poset)
    forms = []
    for place in itertools.permutations(range(n)):
        edges = sorted((place[j], place[c]) for j in range(n) for c in poset[j])
        labels = [None] * n
        for k in range(n):
            labels[place[k]] = annotations[k]
        forms.append((edges, labels))
    return repr(min(forms))


def random_graphs(seed, count):
    rng = random.Random(seed)
    for _ in range(count):
        n = rng.randint(0, 5)
        # Few label kinds, so that many Morse sets tie on their annotation.
        yield n, random_order(rng, n), [rng.choice(LABELS[:3]) for _ in range(n)]


def relabelled_text(n, edges, labels, relabel):
    """Morse graph JSON text with element k presented as relabel[k], as it
    stands (the library's constructor would renumber it first)."""
    poset = [[] for _ in range(n)]
    annotations = [None] * n
    for i, j in edges:
        poset[relabel[i]].append(relabel[j])
    for k in range(n):
        annotations[relabel[k]] = labels[k]
    return json.dumps({"poset": [sorted(c) for c in poset], "annotations": annotations})


@pytest.mark.parametrize("seed", range(4))
@pytest.mark.parametrize("present", [morse_graph, relabelled_text])
def test_every_relabelling_gives_the_same_key(seed, present):
    for n, edges, labels in random_graphs(seed, 12):
        found = set()
        for relabel in itertools.permutations(range(n)):
            found.add(keys.invariant_key(present(n, edges, labels, relabel)))
        assert len(found) == 1


def test_keys_are_equal_exactly_for_isomorphic_morse_graphs():
    rng = random.Random(7)
    by_key, by_form = {}, {}
    for n, edges, labels in random_graphs(11, 80):
        relabel = list(range(n))
        rng.shuffle(relabel)
        text = relabelled_text(n, edges, labels, relabel)
        by_key.setdefault(keys.invariant_key(text), set()).add(brute_force_form(text))
        by_form.setdefault(brute_force_form(text), set()).add(keys.invariant_key(text))
    assert all(len(forms) == 1 for forms in by_key.values())
    assert all(len(found) == 1 for found in by_form.values())
    assert len(by_key) > 40


@pytest.mark.parametrize(
    "text, morse_sets, fixed_points, cyclic",
    [
        ('{"poset":[[1,2],[],[]],"annotations":[["FC"],["FP { 0, 1 }"],["FP { 1, 0 }"]]}', 3, 2, 0),
        ('{"poset":[[1],[]],"annotations":[["FP { 0, 0 }"],["PC {X, Y}"]]}', 2, 0, 1),
        ('{"poset":[[]],"annotations":[["FC"]]}', 1, 0, 1),
        ('{"poset":[],"annotations":[]}', 0, 0, 0),
    ],
)
def test_facts_count_minimal_morse_sets(text, morse_sets, fixed_points, cyclic):
    found = keys.facts(text)
    assert (found.morse_sets, found.fixed_points, found.cyclic) == (
        morse_sets,
        fixed_points,
        cyclic,
    )
    assert found.key == keys.invariant_key(text) and len(found.key) == 64
    lines = keys.describe(found.poset, found.annotations)
    assert len(lines) == max(1, morse_sets)
    if not morse_sets:
        assert "no Morse sets" in lines[0]


def test_key_tells_annotations_and_order_apart():
    texts = [
        '{"poset":[[1],[]],"annotations":[["FC"],["FP { 0, 1 }"]]}',
        '{"poset":[[1],[]],"annotations":[["FP { 0, 1 }"],["FC"]]}',
        '{"poset":[[],[]],"annotations":[["FC"],["FP { 0, 1 }"]]}',
        '{"poset":[[1],[]],"annotations":[["FC"],["FP { 1, 0 }"]]}',
        '{"poset":[[1],[]],"annotations":[["FC"],["FP { 0, 1 }", "FC"]]}',
    ]
    assert len({keys.invariant_key(t) for t in texts}) == len(texts)


def reader_and_python(text):
    from kavel import _batch, compute

    reader = _batch.ColumnReader(keys.canonical_order)
    python = (keys.columns(text), [not c for c in json.loads(text)["poset"]])
    return reader.read(text), python, compute.text_columns(text)


@pytest.mark.parametrize("seed", range(4))
def test_the_compiled_reader_writes_the_columns_of_the_python_reference(seed):
    rng = random.Random(seed)
    names = ["X", "Y", "Zé", 'a"b', "c\\d", "tab\there", "\u2028", "\U0001f9ec", "ctl\x01"]
    labels = LABELS + [["PC {%s}" % ", ".join(rng.sample(names, 3))] for _ in range(6)]
    for n, edges, _ in random_graphs(seed, 150):
        chosen = [rng.choice(labels) for _ in range(n)]
        relabel = list(range(n))
        rng.shuffle(relabel)
        text = relabelled_text(n, edges, chosen, relabel)
        read, python, used = reader_and_python(text)
        assert tuple(read[0]) == python[0] and read[1] == python[1] and used == read
        # The same Morse graph written with other spacing reads the same.
        spaced = json.dumps(json.loads(text), indent=1, ensure_ascii=True)
        assert reader_and_python(spaced)[0] == read


@pytest.mark.parametrize(
    "text",
    [
        '{"poset":[[1]],"annotations":[["FP { 0 }"]]}',  # a child outside
        '{"poset":[[]],"annotations":[]}',  # an annotation missing
        '{"poset":[[0.5]],"annotations":[["FC"]]}',
        '{"poset":[[]],"annotations":[["FC"]],"extra":1}',
        '{"poset":[[]],"poset":[[]],"annotations":[["FC"]]}',
        '{"poset":[[]],"annotations":[[1]]}',
        "[]",
        "not json",
    ],
)
def test_texts_the_compiled_reader_does_not_render_are_left_to_python(text):
    from kavel import _batch, compute

    with pytest.raises(ValueError):
        _batch.ColumnReader(keys.canonical_order).read(text)
    try:
        expected = keys.columns(text), [not c for c in json.loads(text)["poset"]]
    except Exception as error:
        with pytest.raises(type(error)):
            compute.text_columns(text)
    else:
        assert compute.text_columns(text) == expected


def test_the_canonical_order_read_off_the_permutation_is_the_carried_one():
    rng = random.Random(5)
    for n, edges, _ in random_graphs(11, 300):
        colours = tuple(rng.randrange(3) for _ in range(n))
        assert keys.canonical_order(n, tuple(edges), colours) == keys._carried_order(
            n, tuple(edges), colours
        )


@pytest.mark.parametrize("seed", range(3))
def test_the_compiled_set_words_are_the_python_ones(seed):
    from kavel import _batch
    from kavel.results.format import recorded_set_words, set_bytes

    rng = random.Random(seed)
    for n in range(8):
        minimal = [rng.random() < 0.5 for _ in range(n)]
        pairs = [
            sorted(rng.choice([0, 2**32 - 1, rng.getrandbits(32)]) for _ in "ab") for _ in minimal
        ]
        expected = set_bytes(recorded_set_words(minimal, pairs))
        compact = json.dumps({"sets": pairs, "ts": [[0, 1]]}, separators=(",", ":"))
        for facts in (compact, json.dumps({"ts": [], "sets": pairs}, indent=2)):
            assert _batch.set_bytes(facts, minimal) == expected


@pytest.mark.parametrize(
    "facts",
    [
        '{"sets":[[1,2]],"ts":[]}',  # one pair for two Morse sets
        '{"sets":[[1,2],[3]],"ts":[]}',
        '{"sets":[[1,-2],[3,4]],"ts":[]}',
        '{"sets":[[1,4294967296],[3,4]],"ts":[]}',
        '{"sets":[[01,2],[3,4]],"ts":[]}',
        '{"sets":[[1,2],[3,4]',
        '{"ts":[]}',
        "[]",
        "",
    ],
)
def test_facts_without_a_pair_per_morse_set_are_refused(facts):
    from kavel import _batch

    with pytest.raises(ValueError):
        _batch.set_bytes(facts, [True, False])
