"""Damage that changes answers without changing the form of a result, the
file itself damaged, and their repair: the damaged part is named in one line
(by the questions, by `kavel check`), and after `--repair` every answer is
the undamaged sweep's."""

import json
import re
import shutil
import sqlite3
import subprocess
import sys
import zlib

import pytest

from kavel.results.store import merged_runs

CIRCUIT = "X : (~X)(Y)\nY : X + Z\nZ : ~Y\n"
PATTERN = "X max < X min"


def kavel(*args):
    return subprocess.run(
        [sys.executable, "-m", "kavel", *map(str, args)], capture_output=True, timeout=300
    )


QUESTIONS = (
    ("query", "--json", "counts"),
    ("query", "--json", "census"),
    ("query", "--json", "where", "fixedpoint(X=1)", "--all"),
    ("query", "--json", "where", "cyclic(Y=0) or fixedpoint(Z=0)", "--all"),
    ("query", "--json", "multistable", "-k", "1", "--limit", "1000"),
    ("match", "--json", "--quiet", "--workers", "1", PATTERN),
    ("query", "--json", "reach", "", "attractor(X=1)"),
    ("control", "--json", "--workers", "1", "--from", "attractor(X=0)", "--to", "attractor(X=1)"),
)


def ask(db, question):
    command, *rest = question
    if command == "match":
        return kavel("match", db, *rest)
    return kavel(command, db, *rest)


def answer(run):
    """What a question printed, as data (without how much a match computed)."""
    data = json.loads(run.stdout)
    if isinstance(data, dict):
        data.pop("computed", None)
    return data


def answers(db):
    found = []
    for question in QUESTIONS:
        run = ask(db, question)
        assert run.returncode == 0, run.stderr
        found.append(answer(run))
    return found


@pytest.fixture(scope="module")
def reference(tmp_path_factory):
    db = tmp_path_factory.mktemp("integrity") / "ref.db"
    run = kavel("sweep", CIRCUIT, "-o", db, "--quiet", "--workers", "1")
    assert run.returncode == 0, run.stderr
    return db, answers(db)  # the match and the reach store their answers in the database


def statement(sql, *args):
    def damage(path):
        con = sqlite3.connect(path)
        con.execute(sql, args)
        con.commit()
        con.close()

    return damage


def flip_sets(path):
    con = sqlite3.connect(path)
    graph_id, blob = con.execute(
        "SELECT id, sets FROM morse_graphs WHERE fixed_points > 0 ORDER BY id LIMIT 1"
    ).fetchone()
    data = bytearray(blob)
    data[0] ^= 0x01
    data[4] ^= 0x01
    con.execute("UPDATE morse_graphs SET sets = ? WHERE id = ?", (bytes(data), graph_id))
    con.commit()
    con.close()


def flip_answers(table):
    """A damage: a bit flipped amid the stored answers of `table` (the
    pattern answers, matches, or the flow answers, answers)."""

    def flip(path):
        con = sqlite3.connect(path)
        (blob,) = con.execute("SELECT answers FROM %s" % table).fetchone()
        data = bytearray(blob)
        data[len(data) // 2] ^= 0x40
        con.execute("UPDATE %s SET answers = ?" % table, (bytes(data),))
        con.commit()
        con.close()

    return flip


def short_flow(path):
    con = sqlite3.connect(path)
    (blob,) = con.execute("SELECT answers FROM answers").fetchone()
    data = zlib.decompress(blob)
    n = int.from_bytes(data[:4], "little")
    data = (n - 1).to_bytes(4, "little") + data[4 : 3 + n]
    con.execute("UPDATE answers SET answers = ?", (zlib.compress(data),))
    con.commit()
    con.close()


def short_match(path):
    con = sqlite3.connect(path)
    (blob,) = con.execute("SELECT answers FROM matches").fetchone()
    con.execute("UPDATE matches SET answers = ?", (zlib.compress(zlib.decompress(blob)[1:]),))
    con.commit()
    con.close()


def page_of(path, name):
    con = sqlite3.connect(path)
    page_size = con.execute("PRAGMA page_size").fetchone()[0]
    (root,) = con.execute("SELECT rootpage FROM sqlite_master WHERE name = ?", (name,)).fetchone()
    con.close()
    return page_size, root


def edit_index_cell(path, name, change):
    """Edits the middle cell of the root page of the index `name` in the
    file itself: `change(page, pointer)` changes the page's bytes in place
    (`pointer`: where the cell begins)."""
    page_size, root = page_of(path, name)
    with open(path, "r+b") as f:
        f.seek((root - 1) * page_size)
        page = bytearray(f.read(page_size))
        cells = page[3] << 8 | page[4]
        change(page, page[8 + 2 * (cells // 2)] << 8 | page[9 + 2 * (cells // 2)])
        f.seek((root - 1) * page_size)
        f.write(page)


def flip_index_value(path):
    """One value in an entry of the index the census reads, changed in the
    file: the table is right, the index is not."""

    def change(page, pointer):
        # An index cell: payload size, header size, 5 serial types, then the
        # values; the second value (fixed_points) is a one-byte integer.
        header = pointer + 1
        types = page[header + 1 : header + 6]
        offset = header + page[header] + (0 if types[0] < 1 else [0, 1, 2, 3, 4, 6, 8][types[0]])
        page[offset] ^= 0x02

    edit_index_cell(path, "morse_graphs_counts", change)


def flip_key_in_index(path):
    """One byte of a key in the index the census groups by, changed in the
    file: the table is right, the index is not."""

    def change(page, pointer):
        # payload size, header size, then the key's 64 hexadecimal digits
        start = pointer + 1 + page[pointer + 1]
        page[start + 10] = ord("0") if page[start + 10] != ord("0") else ord("1")

    edit_index_cell(path, "morse_graphs_numbers", change)


def garbage_page(path):
    """A page of the Morse graphs' table overwritten with noise."""
    page_size, root = page_of(path, "morse_graphs")
    con = sqlite3.connect(path)
    pages = [
        row[0]
        for row in con.execute(
            "SELECT pageno FROM dbstat WHERE name = 'morse_graphs' ORDER BY pageno"
        )
    ]
    con.close()
    with open(path, "r+b") as f:
        f.seek((pages[-1] - 1) * page_size)
        f.write(bytes((37 * k + 11) % 256 for k in range(page_size)))


DAMAGE = [
    ("sets", flip_sets, "Morse graph \\d+ has set words"),
    (
        "fixed points",
        statement("UPDATE morse_graphs SET fixed_points = fixed_points + 1 WHERE id = 2"),
        "Morse graph 2 has a column 'fixed points'",
    ),
    (
        "cyclic",
        statement("UPDATE morse_graphs SET cyclic = 1 - cyclic WHERE id = 3"),
        "Morse graph 3 has a column 'cyclic'",
    ),
    (
        "annotations",
        statement("UPDATE morse_graphs SET annotations = '[\"FP { 1, 1, 1 }\"]' WHERE id = 1"),
        "Morse graph 1 has a column 'annotations'",
    ),
    (
        "morse sets",
        statement("UPDATE morse_graphs SET morse_sets = morse_sets + 1 WHERE id = 1"),
        "Morse graph 1 has a column 'number of Morse sets'",
    ),
    (
        "facts",
        statement(
            "UPDATE morse_graphs SET facts = json_set(facts, '$.sets[0]', json('[7,7]')) "
            "WHERE fixed_points > 0 AND morse_sets = 1"
        ),
        "Morse graph \\d+ has facts that do not match the fixed point",
    ),
    (
        "not utf-8",
        statement(
            "UPDATE morse_graphs SET json = CAST(x'ff' || CAST(json AS BLOB) AS TEXT) WHERE id = 2"
        ),
        "Morse graph 2 holds a text that is not UTF-8",
    ),
    (
        "row id",
        statement("UPDATE morse_graphs SET id = 1000 WHERE id = 3"),
        "names a Morse graph that is not stored",
    ),
    ("negative start", statement("UPDATE chunks SET start = -5"), "lies outside the space"),
    ("pattern answers", flip_answers("matches"), "stored answers of a pattern .* do not read back"),
    ("short pattern answers", short_match, "stored answers of a pattern .* do not fit"),
    (
        "flow answers",
        flip_answers("answers"),
        "stored reach answers of a question .* do not read back",
    ),
    ("short flow answers", short_flow, "stored reach answers of a question .* do not fit"),
    ("chunk numbers", statement("UPDATE chunks SET ids = x'00'"), "chunk of parameters .* back"),
    ("index entry", flip_index_value, "SQLite finds: "),
    ("key in an index", flip_key_in_index, "SQLite finds: "),
    ("page", garbage_page, "SQLite finds: |malformed"),
]


@pytest.mark.parametrize("damage, named", [case[1:] for case in DAMAGE], ids=[c[0] for c in DAMAGE])
def test_damage_is_named_and_repaired(tmp_path, reference, damage, named):
    db, asked = tmp_path / "d.db", tmp_path / "asked.db"
    shutil.copy(reference[0], db)
    damage(db)
    shutil.copy(db, asked)
    check = kavel("check", db)
    said = check.stdout.decode("utf-8")
    assert check.returncode == 1 and re.search(named, said), said
    assert all(line.startswith("Damaged: ") for line in said.splitlines()[:-1]), said
    # Every question answers as before the damage or refuses in one line.
    for question, expected in zip(QUESTIONS, reference[1]):
        run = ask(asked, question)
        err = run.stderr.decode("utf-8")
        assert "Traceback" not in err and err.count("\n") <= 1, err
        if run.returncode == 0:
            assert answer(run) == expected, question
        else:
            assert run.returncode == 1 and err.startswith("kavel: error: "), err
            assert err.isascii() and "--repair" in err, err
    repair = kavel("sweep", "-o", db, "--repair", "--workers", "1")
    out = repair.stdout.decode("utf-8")
    assert repair.returncode == 0, repair.stderr
    assert "\nDamaged: " in out, out
    assert kavel("check", db).returncode == 0
    assert answers(db) == reference[1]


def test_a_file_whose_schema_is_lost_is_refused_in_one_line(tmp_path, reference):
    db = tmp_path / "lost.db"
    shutil.copy(reference[0], db)
    with open(db, "r+b") as f:
        f.seek(100)  # past the file header: the page that holds the schema
        f.write(bytes((37 * k + 11) % 256 for k in range(3996)))
    for command in (("query", db, "counts"), ("check", db), ("sweep", "-o", db, "--repair")):
        run = kavel(*command)
        err = run.stderr.decode("utf-8")
        assert run.returncode == 1 and err.count("\n") == 1, err
        assert err.startswith("kavel: error: ") and "damaged" in err, err
    assert not (tmp_path / "lost.db.recovered").exists()


def test_repair_alone_recomputes_only_what_it_removed(tmp_path):
    db = tmp_path / "partial.db"
    run = kavel(
        "sweep",
        CIRCUIT,
        "-o",
        db,
        "--quiet",
        "--workers",
        "1",
        "--range",
        "0:50",
        "--chunk-size",
        "10",
    )
    assert run.returncode == 0, run.stderr
    statement("UPDATE morse_graphs SET cyclic = 1 - cyclic WHERE id = 3")(db)
    repair = kavel("sweep", "-o", db, "--repair", "--workers", "1")
    assert repair.returncode == 0, repair.stderr
    con = sqlite3.connect(db)
    assert con.execute(
        "SELECT MIN(start), MAX(stop), SUM(stop - start) FROM chunks"
    ).fetchone() == (
        0,
        50,
        50,
    )
    con.close()


def stored_answers(path):
    con = sqlite3.connect(path)
    (n,) = con.execute(
        "SELECT (SELECT COUNT(*) FROM matches) + (SELECT COUNT(*) FROM answers)"
    ).fetchone()
    con.close()
    return n


def flip_result_and_chunk(path):
    statement("UPDATE morse_graphs SET cyclic = 1 - cyclic WHERE id = 3")(path)
    statement("UPDATE chunks SET ids = x'00' WHERE start = 7")(path)


def garbage_chunks(path):
    """A page of the chunks' table overwritten with noise."""
    page_size, _ = page_of(path, "chunks")
    con = sqlite3.connect(path)
    (page,) = con.execute("SELECT MAX(pageno) FROM dbstat WHERE name = 'chunks'").fetchone()
    con.close()
    with open(path, "r+b") as f:
        f.seek((page - 1) * page_size)
        f.write(bytes((37 * k + 11) % 256 for k in range(page_size)))


@pytest.mark.parametrize("damage", [flip_result_and_chunk, garbage_chunks])
def test_one_repair_removes_the_answers_of_the_runs_it_removes(tmp_path, damage):
    """Small chunks: the repair computes its runs in other chunks than the
    sweep's, so the stored answers of the runs removed fit no run again."""
    db = tmp_path / "chunked.db"
    run = kavel("sweep", CIRCUIT, "-o", db, "--quiet", "--workers", "1", "--chunk-size", "7")
    assert run.returncode == 0, run.stderr
    asked = answers(db)
    stored = stored_answers(db)
    damage(db)
    repair = kavel("sweep", "-o", db, "--repair", "--workers", "1")
    assert repair.returncode == 0, repair.stderr
    out = repair.stdout.decode("utf-8")
    # Each stored answer gone is named.
    gone = stored - stored_answers(db)
    named = re.findall(r"^(?:Removed|Damaged): the stored (?:\w+ )?answers of", out, re.M)
    assert gone > 0 and len(named) == gone, out
    check = kavel("check", db)
    assert check.returncode == 0, check.stdout
    again = kavel("sweep", "-o", db, "--repair", "--workers", "1").stdout.decode("utf-8")
    assert again.startswith("Repaired: nothing was damaged.\n") and "Damaged" not in again, again
    # A salvaged file cannot tell lost work from work not done.
    if damage is flip_result_and_chunk:
        assert answers(db) == asked


def lose_every_chunk(path):
    """Every page of the chunks' table overwritten with noise."""
    page_size, _ = page_of(path, "chunks")
    con = sqlite3.connect(path)
    pages = [row[0] for row in con.execute("SELECT pageno FROM dbstat WHERE name = 'chunks'")]
    con.close()
    with open(path, "r+b") as f:
        for page in pages:
            f.seek((page - 1) * page_size)
            f.write(bytes((37 * k + 11) % 256 for k in range(page_size)))


def unrecorded(damage):
    """The damage, in a database that does not record the runs its sweeps
    asked for (as an older kavel's)."""

    def apply(path):
        statement("DELETE FROM meta WHERE name = 'swept'")(path)
        damage(path)

    return apply


# (what was swept, the damage, the runs held after --repair)
LOST_CHUNKS = [
    ("whole", (), lose_every_chunk, [(0, 108)]),
    ("range", ("--range", "20:60"), lose_every_chunk, [(20, 60)]),
    (
        "two ranges",
        ("--range", "0:30", "+", "--range", "50:70"),
        lose_every_chunk,
        [(0, 30), (50, 70)],
    ),
    ("whole, unrecorded", (), unrecorded(lose_every_chunk), [(0, 108)]),
]


def sweeps(db, swept):
    """The sweeps of CIRCUIT into `db` given by `swept` (ranges apart by "+")."""
    parts, part = [], []
    for word in swept + ("+",):
        if word == "+":
            parts.append(part)
            part = []
        else:
            part.append(word)
    for extra in parts:
        run = kavel(
            "sweep", CIRCUIT, "-o", db, "--quiet", "--workers", "1", "--chunk-size", "7", *extra
        )
        assert run.returncode == 0, run.stderr


@pytest.mark.parametrize(
    "swept, damage, held", [case[1:] for case in LOST_CHUNKS], ids=[c[0] for c in LOST_CHUNKS]
)
def test_a_salvage_that_loses_chunks_computes_what_the_database_held(tmp_path, swept, damage, held):
    db, undamaged = tmp_path / "d.db", tmp_path / "u.db"
    sweeps(db, swept)
    sweeps(undamaged, swept)
    damage(db)
    repair = kavel("sweep", "-o", db, "--repair", "--workers", "1")
    out = repair.stdout.decode("utf-8")
    assert repair.returncode == 0, repair.stderr
    assert "Nothing to do" not in out and "\nDamaged: the file was malformed" in out, out
    con = sqlite3.connect(db)
    runs = con.execute("SELECT start, stop FROM chunks ORDER BY start").fetchall()
    con.close()
    assert merged_runs(runs) == held
    assert kavel("check", db).returncode == 0
    assert answers(db) == answers(undamaged)
