"""The stored format as a versioned decision: tests/data/golden-results.db was
written by scripts/make-golden-database.py in the current format, and this
version must read it exactly as it reads a database it writes now.  A change
of the layout without a new kavel.results.format.FORMAT fails here; with one, the
golden database is written again (and older ones are refused, unless the
version still reads them: golden-results-5.db, whose format differs from
today's only in its indexes)."""

import os
import shutil
import sqlite3

import pytest

from kavel import query, sweep
from kavel.errors import KavelError
from kavel.results import store
from kavel.results.format import FORMAT

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "data", "golden-results.db")
NETWORK = "X : ~X + Y\nY : (X)(~Y)"


GOLDEN_5 = os.path.join(HERE, "data", "golden-results-5.db")


def copy(source, tmp_path):
    """A copy of a golden database (opening never touches the checked-in file)."""
    path = tmp_path / os.path.basename(source)
    shutil.copyfile(source, path)
    return str(path)


@pytest.fixture
def golden(tmp_path):
    return copy(GOLDEN, tmp_path)


@pytest.fixture
def fresh(tmp_path):
    path = str(tmp_path / "fresh.db")
    sweep.sweep(NETWORK, path, workers=1, chunk_size=7, progress=False)
    return path


def layout(path):
    db = sqlite3.connect(path)
    try:
        return sorted(db.execute("SELECT type, name, sql FROM sqlite_master"))
    finally:
        db.close()


def test_golden_database_has_the_current_format_and_layout(golden, fresh):
    with store.Store.open(golden) as s:
        assert s.meta("format") == FORMAT, (
            "the stored format changed: run scripts/make-golden-database.py"
        )
    assert layout(golden) == layout(fresh)


@pytest.mark.parametrize("source", [GOLDEN, GOLDEN_5])
def test_golden_database_reads_as_a_fresh_sweep(source, fresh, tmp_path):
    golden = copy(source, tmp_path)

    def per_parameter(path):
        with store.Store.open(path) as s:
            return [s.result(g)[1:4] for _, ids in s.runs() for g in ids], s.counts()

    assert per_parameter(golden) == per_parameter(fresh)
    with query.Results(golden) as old, query.Results(fresh) as new:
        assert old.summary() == new.summary()
        assert old.parameter(17) == new.parameter(17)


def test_a_format_5_database_is_swept_into_as_it_is(tmp_path, fresh):
    """Half of the golden sweep removed from a format 5 database and swept
    again: the same results, the old indexes kept."""
    old = copy(GOLDEN_5, tmp_path)
    db = sqlite3.connect(old)
    db.execute("DELETE FROM chunks WHERE start >= 20")
    db.execute("DELETE FROM morse_graphs WHERE id > (SELECT MAX(id) FROM morse_graphs) / 2")
    db.commit()
    db.close()
    with store.Store.open(old, writable=True) as s:
        s.repair()
    sweep.sweep(NETWORK, old, workers=1, chunk_size=7, progress=False)
    with store.Store.open(old) as s, store.Store.open(fresh) as f:
        assert s.meta("format") == "kavel results 5"
        rows = "SELECT sha256, facts, parameters FROM morse_graphs ORDER BY sha256, facts"
        assert s.db.execute(rows).fetchall() == f.db.execute(rows).fetchall()
        assert [s.result(g)[1:4] for _, ids in s.runs() for g in ids] == [
            f.result(g)[1:4] for _, ids in f.runs() for g in ids
        ]
    assert "morse_graphs_key" in str(layout(old))


@pytest.mark.parametrize("format_text", ["kavel results 2", "kavel results 99", ""])
def test_databases_of_another_format_are_refused_in_one_line(golden, format_text):
    db = sqlite3.connect(golden)
    db.execute("UPDATE meta SET value = ? WHERE name = 'format'", (format_text,))
    db.commit()
    db.close()
    with pytest.raises(KavelError) as error:
        store.Store.open(golden)
    assert "\n" not in str(error.value) and repr(format_text) in str(error.value)
