"""The integrity of a result database: what is damaged, and mending it.

Every stored result (a morse_graphs row) is derived from its Morse graph's
JSON text and its facts: the invariant key, the number of Morse sets, the
annotations, the counts of fixed-point and cyclic attractors and the words of
its Morse sets are computed again from them and compared, and the facts must
fit the text (one [AND, OR] pair per Morse set, within the network's nodes,
AND inside OR, a fixed point's pair equal to its annotation).  The chunks must
tile parameters of the space and name only stored results, and the stored
answers of pattern questions must read back, one per parameter of their run.

`verify` does this for the results a process has not met yet, when a
question first uses them (so a damaged result is refused before it answers
anything); `inspect` does all of it and SQLite's own integrity check, for
`kavel check`; `mend` removes what is damaged (after salvaging what SQLite's
recovery reads from a malformed file into a fresh one), so that the sweep of
`--repair` computes it again.
"""

import json
import os
import sqlite3
import struct
import zlib

import _kvl
from kavel import compute, keys
from kavel.errors import KavelError
from kavel.results import store as stored
from kavel.results.format import answers_of, unpack_numbers
from kavel.results.store import Store, _row_problem

_TEXTS = (1, 2, 3, 4, 6)  # the text columns of Store.RESULT_COLUMNS, read as bytes


def _text(value):
    """A stored text column (read as bytes) as str; None when it is no UTF-8."""
    if isinstance(value, bytes):
        try:
            return value.decode("utf-8")
        except UnicodeDecodeError:
            return None
    return value if isinstance(value, str) else None


def result_problem(row, nodes, deep=True):
    """What is wrong with a stored result (a row of RESULT_COLUMNS), or
    None; `nodes` is the number of the network's nodes.  Without `deep` the
    key and SHA-256 are left to the checks of `Store.check_row` (which need
    the canonical labelling and the library): the derived columns and the
    facts are checked all the same."""
    values = list(row)
    for k in _TEXTS:
        values[k] = _text(values[k])
        if values[k] is None:
            return "holds a text that is not UTF-8"
    graph_id, digest, facts, key, text, morse_sets, annotations, fixed, cyclic, sets = values
    problem, shape = _text_check(digest, text, deep)
    if problem:
        return problem
    problem = facts_problem(facts, shape, nodes)
    if problem:
        return problem
    count, _, summary, minimal = shape
    try:
        words = compute.set_bytes(facts, minimal)
        if deep:
            derived = compute.graph_columns(digest, facts, text)
            if derived[0] != key:
                return "has a key that is not the invariant key of its JSON text"
    except (ValueError, KeyError, TypeError):
        return "has facts that do not fit its Morse graph"
    stored = (morse_sets, annotations, fixed, cyclic, sets)
    names = ("number of Morse sets", "annotations", "fixed points", "cyclic", "sets")
    for name, want, have in zip(names, summary + (words,), stored):
        if want != have:
            return "has %s that do not match its Morse graph" % (
                "a column '%s'" % name if name != "sets" else "set words"
            )
    return None


# What the checks found of the Morse graph texts met (many results share
# one): (SHA-256, text, deep) -> (problem or None, shape).  Bounded.
_texts = {}
_TEXTS_HELD = 50000


def _text_check(digest, text, deep):
    """(What is wrong with a Morse graph text (and with `deep` its SHA-256),
    or None; its shape: the number of its Morse sets, [(Morse set, domain)]
    of the minimal fixed points its annotations name, its `keys.summary`
    and whether each Morse set is minimal), once per distinct text."""
    found = _texts.get((digest, text, deep))
    if found is None:
        if len(_texts) >= _TEXTS_HELD:
            _texts.clear()
        found = _texts[digest, text, deep] = _read_text(digest, text, deep)
    return found


def _read_text(digest, text, deep):
    problem = _row_problem(None, digest, text, deep=False)
    if problem:
        return problem, None
    if deep:
        morse_graph = _kvl.MorseGraph()
        try:
            morse_graph.parse(text)
        except (ValueError, RuntimeError, IndexError):
            return "has a JSON text that the library does not read", None
        if morse_graph.SHA256() != digest:
            return "has a SHA-256 that is not the digest of its JSON text", None
    document = json.loads(text)
    poset, annotations = document["poset"], document["annotations"]
    fixed_points = []
    for k, (strings, children) in enumerate(zip(annotations, poset)):
        label = strings[0] if strings else ""
        if not children and label.startswith("FP "):
            digits = label[label.find("{") + 1 : label.rfind("}")].split(",")
            try:
                fixed_points.append((k, sum(1 << d for d, v in enumerate(digits) if int(v))))
            except ValueError:
                return "has a fixed point whose annotation does not read", None
    minimal = [not children for children in poset]
    return None, (len(poset), fixed_points, keys.summary(text), minimal)


def facts_problem(facts, shape, nodes):
    """What is wrong with the facts text of a result whose Morse graph has
    `shape` (its number of Morse sets and its fixed points, as `_text_check`
    gives them), or None."""
    try:
        recorded = json.loads(facts)
        pairs, states = recorded["sets"], recorded["ts"]
    except (ValueError, TypeError, KeyError):
        return "has facts that do not read"
    count, fixed_points = shape[:2]
    everything = (1 << nodes) - 1
    if not isinstance(pairs, list) or len(pairs) != count:
        return "has facts whose Morse set words do not fit its Morse graph"
    for pair in pairs:
        if not _words(pair, 2, everything) or pair[0] & ~pair[1]:
            return "has facts whose Morse set words do not fit its Morse graph"
    if not isinstance(states, list):
        return "has facts whose threshold states do not fit the network"
    for state in states:
        if not _words(state, 3, everything) or state[0] >= nodes:
            return "has facts whose threshold states do not fit the network"
    for k, bits in fixed_points:
        if pairs[k][0] != bits or pairs[k][1] != bits:
            return "has facts that do not match the fixed point of its annotation"
    return None


def _words(values, length, everything):
    if type(values) is not list or len(values) != length:
        return False
    for v in values:
        if type(v) is not int or not 0 <= v <= everything:
            return False
    return True


def verify(store):
    """Checks the results of a store that this process has not checked yet
    (those with an id above the largest checked, as results are only added),
    and that every chunk names stored results only; KavelError naming the
    first damaged part.  Called when a question first uses the results."""
    checked = getattr(store, "verified", 0)
    nodes = len(store.node_names())
    largest = checked
    for row in store.result_rows(checked):
        problem = result_problem(row, nodes, deep=False)
        if problem:
            raise store.damaged("Morse graph %d %s" % (row[0], problem))
        largest = row[0]
    if largest != checked or getattr(store, "verified_runs", None) != store.state():
        known = store.result_id_set()
        # Results are only added, so a chunk once found sound stays sound.
        seen = store.__dict__.setdefault("verified_chunks", set())
        for part in chunk_problems(store, known, seen):
            raise store.damaged(part)
        store.verified_runs = store.state()
    store.verified = largest


def chunk_problems(store, known, seen=None):
    """One line per damaged chunk: outside the space, overlapping the one
    before, or naming a result that is not stored (`known`: the stored ids).
    The Morse graph ids of the chunks in `seen` ((start, stop) pairs) are
    taken as checked; the chunks found sound are added to it."""
    size = store.size()
    position = 0
    for start, stop in store.stored_runs():
        where = "the chunk of parameters %s:%s" % (start, stop)
        if not (isinstance(start, int) and isinstance(stop, int)):
            yield "%s is not numbered" % where
            continue
        if not 0 <= start < stop <= size:
            yield "%s lies outside the space of %d parameters" % (where, size)
            continue
        if start < position:
            yield "%s overlaps the chunk before it" % where
            continue
        if seen is None or (start, stop) not in seen:
            ids, graphs = store.chunk_blobs(start)
            try:
                palette = unpack_numbers(graphs)
                numbers = unpack_numbers(ids)
            except (zlib.error, ValueError, TypeError):
                yield "%s does not read back" % where
                continue
            if len(numbers) != stop - start or (numbers and max(numbers) >= len(palette)):
                yield "%s holds %d numbers of %d Morse graphs" % (where, len(numbers), len(palette))
                continue
            if not set(palette) <= known:
                yield "%s names a Morse graph that is not stored" % where
                continue
            if seen is not None:
                seen.add((start, stop))
        position = stop


def match_problems(store):
    """(pattern, start, line) of every stored pattern answer that does not
    read back as one number per parameter of a stored run."""
    runs = dict(store.stored_runs())
    for pattern, start, answers in store.match_rows():
        name = _text(pattern)
        where = "the stored answers of a pattern for parameters from %s" % start
        try:
            data = zlib.decompress(answers)
        except (zlib.error, TypeError):
            yield pattern, start, "%s do not read back" % where
            continue
        if name is None:
            yield pattern, start, "%s name their pattern in bytes that are not UTF-8" % where
        elif start not in runs or len(data) != runs[start] - start:
            yield pattern, start, "%s do not fit a stored run" % where


def answer_problems(store):
    """(kind, question, start, line) of every stored flow answer that does not
    read back as one count per parameter of a stored run."""
    runs = dict(store.stored_runs())
    for kind, question, start, blob in store.answer_rows():
        name = _text(kind)
        where = "the stored %s answers of a question for parameters from %s" % (
            _printable(name or "flow"),
            start,
        )
        try:
            counts, _ = answers_of(blob)
        except (zlib.error, TypeError, ValueError, struct.error):
            yield kind, question, start, "%s do not read back" % where
            continue
        if name is None or _text(question) is None:
            yield (
                kind,
                question,
                start,
                "%s name their question in bytes that are not UTF-8" % where,
            )
        elif start not in runs or len(counts) != runs[start] - start:
            yield kind, question, start, "%s do not fit a stored run" % where


def inspect(path):
    """One line per damaged part of the result database at `path` (an empty
    list when nothing is damaged); KavelError when it is no result database."""
    store = Store.open(path)
    try:
        found = ["SQLite finds: %s" % _printable(line) for line in store.integrity()]
        try:
            found.extend(_damage(store))
        except sqlite3.DatabaseError as error:
            found.append("reading it failed: %s" % _printable(str(error)))
        return found
    finally:
        store.close()


def _damaged_results(store):
    """(One line per damaged result, the ids of the damaged results.)"""
    nodes = len(store.node_names())
    lines, damaged = [], set()
    for row in store.result_rows():
        problem = result_problem(row, nodes)
        if problem:
            damaged.add(row[0])
            lines.append("Morse graph %d %s" % (row[0], problem))
    return lines, damaged


def _damage(store):
    found, damaged = _damaged_results(store)
    found.extend(chunk_problems(store, store.result_id_set() - damaged))
    found.extend(line for _, _, line in match_problems(store))
    found.extend(line for *_, line in answer_problems(store))
    counted, held = store.counted_parameters(), store.stored_count()
    if counted != held and not found:
        found.append(
            "its Morse graphs count %d parameters, and its chunks hold %d" % (counted, held)
        )
    return found


def failure(error, path):
    """The one line for an error SQLite raised reading the database at
    `path`: damage (a malformed file, a text that is not UTF-8) points to
    the repair; its bytes never reach the terminal raw."""
    text = _printable(str(error))
    if path and any(
        word in text for word in ("malformed", "not a database", "decode", "UTF-8", "corrupt")
    ):
        return "%s is damaged: %s; `kavel sweep --repair -o %s` recomputes what is damaged" % (
            path,
            text,
            path,
        )
    return "the database failed: %s" % text


def _printable(text, limit=200):
    text = " ".join(text.split())
    text = "".join(c if c.isprintable() else repr(c)[1:-1] for c in text)
    return text if len(text) <= limit else text[:limit] + "..."


# --- mending ------------------------------------------------------------------------
def salvage(path):
    """When SQLite finds the file at `path` malformed, copies what still
    reads into a fresh file that takes its place (the damaged file is
    kept beside it as PATH.damaged); a damaged index alone is rebuilt.
    Returns the lines that say what was done (none when the file is sound)."""
    problems = _open_problems(path)
    if problems is None:
        return []
    if problems == "indexes":
        stored.reindex(path)
        return ["an index of the file was damaged; it was rebuilt"]
    fresh = path + ".recovered"
    if os.path.exists(fresh):
        os.remove(fresh)
    stored.recover(path, fresh)
    if not {"format", "network", "nodes", "parameters"} <= stored.meta_names(fresh):
        os.remove(fresh)
        raise KavelError(
            "%s is damaged beyond repair: its network and format do not read (%s); "
            "sweep into a new database" % (path, _printable(problems, 120))
        )
    kept = path + ".damaged"
    for suffix in ("", "-wal", "-shm", "-journal"):
        if os.path.exists(path + suffix):
            os.replace(path + suffix, kept + suffix)
    os.replace(fresh, path)
    return [
        "the file was malformed (%s); what still read of it went into a "
        "fresh file, and the damaged one is kept as %s" % (_printable(problems, 120), kept)
    ]


def _open_problems(path):
    """None when SQLite finds the file sound, "indexes" when only its indexes
    are damaged, else the first problem."""
    lines = stored.file_integrity(path)
    if not lines:
        return None
    if all(_index_line(line) for line in lines):
        return "indexes"
    return lines[0]


def _index_line(line):
    return (
        (line.startswith("row ") and " missing from index " in line)
        or line.startswith("wrong # of entries in index ")
        or (line.startswith("non-unique entry in index ") and "sqlite_autoindex" not in line)
    )


def mend(store):
    """Removes every damaged result, chunk and stored answer of an open
    (writable) store, and the stored answers of pattern and flow questions
    for the runs removed, and recounts the parameters of the results that
    remain; the sweep then computes what was removed again.  Returns (the
    store's repair figures, one line per damaged part, one line per stored
    answer removed with its run)."""
    db = store.db
    db.text_factory = bytes
    try:
        lines, bad_rows = _damaged_results(store)
        bad_matches = list(match_problems(store))
        bad_answers = list(answer_problems(store))
        lines.extend(line for *_, line in bad_matches + bad_answers)
        store.forget(bad_matches, bad_answers)
        known = store.result_id_set() - bad_rows
        lines.extend(chunk_problems(store, known))
        figures = store.repair(bad_rows)
        # What answered the runs just removed no longer fits a stored run.
        stale_matches = list(match_problems(store))
        stale_answers = list(answer_problems(store))
        store.forget(stale_matches, stale_answers)
        removed = [
            line.replace(" do not fit a stored run", " answered a removed run")
            for *_, line in stale_matches + stale_answers
        ]
    finally:
        db.text_factory = str
    return figures, lines, removed
