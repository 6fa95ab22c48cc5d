"""The stored format as a versioned decision: tests/data/golden-results.db was
written by scripts/make-golden-database.py in the current format, and this
version must read it exactly as it reads a database it writes now.  A change
of the layout without a new kavel.store.FORMAT fails here; with one, the
golden database is written again (and older ones are refused)."""

import os
import shutil
import sqlite3

import pytest

from kavel import query, store, sweep
from kavel.errors import KavelError

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "data", "golden-results.db")
NETWORK = "X : ~X + Y\nY : (X)(~Y)"


@pytest.fixture
def golden(tmp_path):
    """A copy of the golden database (opening never touches the checked-in file)."""
    path = tmp_path / "golden.db"
    shutil.copyfile(GOLDEN, path)
    return str(path)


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
        assert s.meta("format") == store.FORMAT, (
            "the stored format changed: run scripts/make-golden-database.py"
        )
    assert layout(golden) == layout(fresh)


def test_golden_database_reads_as_a_fresh_sweep(golden, fresh):
    def per_parameter(path):
        with store.Store.open(path) as s:
            return [s.result(g)[1:4] for _, ids in s.runs() for g in ids], s.counts()

    assert per_parameter(golden) == per_parameter(fresh)
    with query.Results(golden) as old, query.Results(fresh) as new:
        assert old.summary() == new.summary()
        assert old.parameter(17) == new.parameter(17)


@pytest.mark.parametrize("format_text", ["kavel results 2", "kavel results 99", ""])
def test_databases_of_another_format_are_refused_in_one_line(golden, format_text):
    db = sqlite3.connect(golden)
    db.execute("UPDATE meta SET value = ? WHERE name = 'format'", (format_text,))
    db.commit()
    db.close()
    with pytest.raises(KavelError) as error:
        store.Store.open(golden)
    assert "\n" not in str(error.value) and repr(format_text) in str(error.value)
