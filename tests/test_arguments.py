"""Arguments of the Python interface given with the wrong type or value are
refused in one line (KavelError) before anything is written; numpy integers
count as whole numbers."""

import os

import numpy
import pytest

from kavel import query, rules, sweep
from kavel.errors import KavelError

NETWORK = "X : ~Y + X\nY : (X)(~Y)"


@pytest.fixture(scope="module")
def results(tmp_path_factory):
    path = str(tmp_path_factory.mktemp("arguments") / "r.db")
    sweep.sweep(NETWORK, path, workers=1, progress="none")
    with query.Results(path) as opened:
        yield opened


@pytest.mark.parametrize(
    "options, message",
    [
        (dict(parameters=(0.5, 3)), "a range's start is a whole number, not 0.5"),
        (dict(parameters=(0, 3, 5)), "a range is a pair"),
        (dict(chunk_size=2.5), "the chunk size is a whole number"),
        (dict(workers="2"), "the number of workers is a whole number"),
        (dict(workers=True), "the number of workers is a whole number"),
        (dict(sample=2.5), "the size of a sample is a whole number"),
        (dict(sample=3, seed="abc"), "the seed is a whole number"),
        (dict(pin=b"X = !Y"), "pinned rules are a text, a file name or a dict, not bytes"),
        (dict(essential=5), 'essential is "all" or node names, not 5'),
    ],
)
def test_sweep_arguments_of_the_wrong_type_write_nothing(tmp_path, options, message):
    path = str(tmp_path / "bad.db")
    with pytest.raises(KavelError, match=message.replace("(", r"\(").replace(")", r"\)")):
        sweep.sweep(NETWORK, path, progress="none", **options)
    assert not os.path.exists(path)


@pytest.mark.parametrize(
    "question, message",
    [
        (lambda r: r.first("cyclic()", -1), "limit is at least 0, not -1"),
        (lambda r: r.where("cyclic()", limit=-1), "limit is at least 0, not -1"),
        (lambda r: r.where("cyclic()", limit="5"), "limit is a whole number or None"),
        (lambda r: r.counts(top=-1), "top is at least 0, not -1"),
        (lambda r: r.summary(top=2.5), "top is a whole number or None, not 2.5"),
        (lambda r: r.multistable("5"), "k is a whole number"),
        (lambda r: r.cyclic(limit=-2), "limit is at least 0"),
        (lambda r: r.full_indices([-1]), "parameter -1 lies outside"),
        (lambda r: r.full_indices([26.5]), "parameter numbers are whole numbers, not float64"),
        (lambda r: r.graphs_of([1.5]), "parameter numbers are whole numbers"),
        (lambda r: r.graphs_of(3), "parameter numbers come as a sequence"),
        (lambda r: r.parameter(3.0), "a parameter number is a whole number, not 3.0"),
        (lambda r: r.parameter(True), "a parameter number is a whole number, not True"),
        (lambda r: r.parameter(None), "a parameter number is a whole number, not None"),
        (lambda r: r.first("cyclic((", None), "position"),
    ],
)
def test_questions_with_wrong_arguments_are_refused(results, question, message):
    with pytest.raises(KavelError) as error:
        question(results)
    assert message in str(error.value) and "\n" not in str(error.value)


def test_numpy_integers_are_parameter_numbers(results):
    everything = results.first("morsesets >= 0", None)
    assert len(everything) == results.store.stored_count()  # None: all of them
    index = everything[3]
    assert isinstance(index, numpy.integer)
    entry = results.parameter(index)
    assert type(entry["parameter"]) is int and entry["parameter"] == 3
    assert rules.rules(NETWORK, index) == results.rules(3)
    assert results.neighbours(numpy.int32(3))["parameter"] == 3


def test_closed_results_and_the_package_modules(tmp_path):
    import kavel

    path = str(tmp_path / "c.db")
    kavel.sweep.sweep(NETWORK, path, workers=1, progress="none")  # modules load on first use
    results = kavel.query.Results(path)
    assert results.summary()["stored"] == 36
    results.close()
    for question in (
        results.summary,
        lambda: results.parameter(1),
        lambda: list(results.matching("cyclic()")),
    ):
        with pytest.raises(KavelError, match="are closed: open them again"):
            question()
    with pytest.raises(AttributeError):
        kavel.no_such_module
