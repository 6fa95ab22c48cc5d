"""The result database of a sweep: one SQLite file, nothing to start.

Tables:
  meta          name -> value: the format, the network text, its keys, the
                parameter count, the library version, the semantics, and for
                a sample of uniformly drawn parameters the seed of the draw
                (sample).
  morse_graphs  one row per distinct result: a Morse graph (SHA-256) with
                its facts (the node values each Morse set fixes, in the Morse
                graph's numbering, and the threshold states), its JSON text,
                invariant key, number of Morse sets, annotations, minimal
                Morse sets that are fixed points / cyclic, how many of the
                stored parameters show it, and `sets`: per Morse set, the
                attractors first, the AND and OR of its domains' coordinates
                (little-endian uint32) and a flags byte (attractor, constants
                known), for the questions of kavel.expr.
  matches       answers of pattern questions: per pattern (its JSON
                document) and stored run, zlib-compressed uint8 per
                parameter of the run: in how many cyclic attractors the
                pattern matches, 255 where it is not computed.
  answers       answers of flow questions (basins, reach, perturbations, control),
                created on first use: per kind and question and stored run,
                zlib-compressed: a little-endian uint32 n, n uint8 per
                parameter of the run (how many records it has, 255 where it
                is not computed), then its records, five little-endian uint32
                each (see RECORD).
  chunks        one row per swept run start..stop-1 of parameter indices:
                `ids`, zlib-compressed little-endian uint32, the chunk-local
                number of each parameter's Morse graph, and `graphs`, the same
                encoding, the morse_graphs id of each chunk-local number.
                A parameter's Morse graph is one indexed look-up of the chunk
                that holds it and one decompression.
Each chunk commits in one transaction with its Morse graphs and counts, so
the file is consistent after any interruption and a sweep resumes with the
runs that are missing.

This module holds every SQL statement of the tool, and kavel.results.format
every codec of what the tables hold; the rest of the package asks them.  Dynamics are results grouped by
invariant key (equal dynamics, one key); digests are the SHA-256 of the
library's Morse graphs (one dynamics may show as several digests).
"""

import array
import collections
import json
import os
import sqlite3
import struct
import time
import zlib
from urllib.parse import quote

import _kvl
from kavel.errors import KavelError
from kavel.keys import columns, invariant_key
from kavel.results.format import (
    ANSWERS_SCHEMA,
    APPLICATION_ID,
    FORMAT,
    FORMATS,
    NOT_COMPUTED,
    SCHEMA,
    SET_SIZE,
    SET_WORDS,
    answers_blob,
    answers_of,
    is_database,
    is_sqlite,
    pack_numbers,
    read_facts,
    set_bytes,
    set_words,
    uint32_bytes,
    unpack_bytes,
    unpack_numbers,
)

# Conditions on a result row that questions select by (name -> SQL with at
# most one parameter).
CONDITIONS = {
    None: "1",
    "fixed_points": "fixed_points >= ?",  # at least so many fixed-point attractors
    "cyclic": "cyclic >= 1",  # a cyclic attractor
    "key": "key = ?",  # one dynamics
}


def _condition(name, value):
    if name not in CONDITIONS:
        raise ValueError("no stored condition %r" % (name,))
    return CONDITIONS[name], (() if "?" not in CONDITIONS[name] else (value,))


class Store:
    """An open result database."""

    def __init__(self, path, connection):
        self.path = path
        self.db = connection
        self._checked = set()  # morse_graphs ids whose row was checked
        self._staged = []  # chunks waiting for flush()
        self._staged_pairs = set()  # (SHA-256, facts) of the results they hold
        self._ids = {}  # (SHA-256, facts) -> id of the Morse graphs met
        self._pending_ids = {}
        self._version = None
        self._complete = False

    # --- opening ----------------------------------------------------------
    @classmethod
    def open(cls, path, writable=False):
        """Opens an existing result database; KavelError if it is missing or
        not one of ours."""
        if not os.path.exists(path):
            raise KavelError("no such database: %s" % path)
        if os.path.isdir(path) or not is_sqlite(path):
            raise KavelError("%s is not a kavel result database" % path)
        return cls._connect(path, writable, check=True)

    @classmethod
    def _connect(cls, path, writable, check):
        db = None
        try:
            if writable:
                _check_writable(path)
                db = sqlite3.connect(path, isolation_level=None, timeout=30)
                db.execute("PRAGMA synchronous=FULL")
                # The writer's inserts land all over the indexes of morse_graphs,
                # and pages written again soon are copied into the file once.
                db.execute("PRAGMA cache_size=-65536")
                db.execute("PRAGMA wal_autocheckpoint=16384")
            else:
                db = _open_read_only(path)
            store = cls(path, db)
            if check:
                store._check()
            return store
        except (sqlite3.DatabaseError, KavelError) as error:
            if db is not None:
                db.close()
            if isinstance(error, KavelError):
                raise
            if "malformed" in str(error):
                raise cls(path, None).damaged(str(error)) from None
            raise KavelError("%s is not a kavel result database (%s)" % (path, error)) from None

    def _check(self):
        application = self.db.execute("PRAGMA application_id").fetchone()[0]
        if application != APPLICATION_ID:
            raise sqlite3.DatabaseError("not written by kavel")
        found = self.meta("format")
        if found not in FORMATS:
            raise KavelError(
                "%s holds results in the format %r, and this kavel reads %s; "
                "sweep into a new database"
                % (self.path, found, " and ".join(repr(f) for f in FORMATS))
            )

    @classmethod
    def for_sweep(cls, path, meta, wait=30.0):
        """Opens the database of a sweep, creating it when it does not exist
        (or is empty); an existing one must hold the same network over the
        same logic codes.  Two sweeps that create one database at once take
        turns: the one that finds it locked waits (up to `wait` seconds) and
        then opens what the other created."""
        deadline = time.monotonic() + wait
        while True:
            try:
                return cls._for_sweep(path, meta)
            except sqlite3.OperationalError as error:
                if "locked" not in str(error) or time.monotonic() > deadline:
                    raise KavelError("cannot open the database %s: %s" % (path, error)) from None
                time.sleep(0.05)

    @classmethod
    def _for_sweep(cls, path, meta):
        if os.path.isdir(path):
            raise KavelError(
                "%s is a folder: name the database file (e.g. %s)"
                % (path, os.path.join(path, "results.db"))
            )
        fresh = not os.path.exists(path) or (os.path.isfile(path) and os.path.getsize(path) == 0)
        if not fresh and is_database(path):
            # A sweep killed while it created the database leaves one without tables.
            fresh = _without_tables(path)
        if not fresh:
            store = cls.open(path, writable=True)
            store._same_network(meta)
            try:
                store.db.execute("PRAGMA journal_mode=WAL")
            except sqlite3.OperationalError:
                store.db.close()
                raise
            return store
        directory = os.path.dirname(os.path.abspath(path))
        if not os.path.isdir(directory):
            raise KavelError("no such folder for the database: %s" % directory)
        store = cls._connect(path, True, check=False)
        db = store.db
        try:
            db.execute("PRAGMA journal_mode=WAL")
            db.execute("BEGIN IMMEDIATE")
            if db.execute("SELECT COUNT(*) FROM sqlite_master").fetchone()[0]:
                # Another sweep created it first, while this one waited.
                db.execute("ROLLBACK")
                db.close()
                store = cls.open(path, writable=True)
                store._same_network(meta)
                return store
            for statement in SCHEMA.split(";"):
                if statement.strip():
                    db.execute(statement)
            db.executemany(
                "INSERT INTO meta (name, value) VALUES (?, ?)",
                [("format", FORMAT)] + sorted(meta.items()),
            )
            db.execute("PRAGMA application_id=%d" % APPLICATION_ID)
            db.execute("COMMIT")
        except sqlite3.DatabaseError as error:
            if db.in_transaction:
                db.execute("ROLLBACK")
            db.close()
            if isinstance(error, sqlite3.OperationalError) and "locked" in str(error):
                raise
            raise KavelError("cannot create the database %s: %s" % (path, error)) from None
        return store

    def _same_network(self, meta):
        if self.sampled() != ("sample" in meta):
            self.db.close()
            if "sample" in meta:
                raise KavelError(
                    "%s holds a sweep of parameter runs, not a sample; sample "
                    "into a new database" % self.path
                )
            raise KavelError(
                "%s holds a sample; continue it with --sample, or sweep into a "
                "new database" % self.path
            )
        semantics = self.meta("semantics")
        if semantics != meta.get("semantics"):
            self.db.close()
            raise KavelError(
                "%s holds a sweep under the %s semantics, not the %s one; sweep "
                "with --semantics %s, or into another database"
                % (self.path, semantics, meta.get("semantics"), semantics)
            )
        for name, why in (
            (
                "codes",
                "holds a sweep of this network over other admitted logic codes (other "
                "--pin, --essential, --logic or essential input marks)",
            ),
            (
                "walls",
                "groups its threshold states by the touching faces of a wall (an older "
                "kavel), and this one by the flow on the wall",
            ),
        ):
            if self.meta(name) != meta.get(name) and (
                name != "walls" or self.meta("network_key") == meta["network_key"]
            ):
                self.db.close()
                raise KavelError("%s %s: sweep into a new database" % (self.path, why))
        if self.meta("network_key") == meta["network_key"]:
            return
        same_structure = self.meta("structure_key") == meta["structure_key"]
        self.db.close()
        if same_structure:
            raise KavelError(
                "%s holds a sweep of this network over other logic resources" % self.path
            )
        raise KavelError("%s holds the sweep of another network" % self.path)

    def close(self):
        self.db.close()
        self.closed = True

    closed = False

    def check_open(self):
        """KavelError once the store is closed (instead of SQLite's own)."""
        if self.closed:
            raise KavelError("the results of %s are closed: open them again" % self.path)

    def settle(self):
        """Leaves WAL mode once a sweep is done, so that the file alone holds
        everything and stays readable on a read-only share.  Another process
        that has it open keeps it in WAL mode; that is harmless."""
        try:
            self.db.execute("PRAGMA busy_timeout=0")
            self.db.execute("PRAGMA journal_mode=DELETE")
        except sqlite3.OperationalError:
            pass

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    # --- reading ----------------------------------------------------------
    def meta(self, name):
        row = self.db.execute("SELECT value FROM meta WHERE name = ?", (name,)).fetchone()
        return row[0] if row else None

    def size(self):
        """Number of parameters of the network's parameter graph."""
        try:
            return int(self.meta("parameters"))
        except (TypeError, ValueError):
            raise self.damaged(
                "its parameter count %r is no number" % self.meta("parameters")
            ) from None

    def stored_runs(self):
        """The stored runs (start, stop), ascending."""
        return self.db.execute("SELECT start, stop FROM chunks ORDER BY start").fetchall()

    def threshold_state_count(self):
        """Stored parameters whose result holds threshold states."""
        return self.db.execute(
            "SELECT COALESCE(SUM(parameters), 0) FROM morse_graphs "
            "WHERE json_array_length(facts, '$.ts') > 0"
        ).fetchone()[0]

    def threshold_state_arrays(self):
        """Flat numpy arrays over the threshold states of every result, as
        its facts list them: "row" (the Morse graph id), "node" (the node
        held at its threshold), "low" and "high" (uint64, the AND and OR of
        the lower domains of its faces).  Results whose facts hold no list
        of threshold states (an older kavel) have none."""
        import numpy  # slow to load: only the questions that read whole arrays need it

        try:
            rows = self.db.execute(
                "SELECT m.id, json_extract(t.value, '$[0]'), json_extract(t.value, '$[1]'), "
                "json_extract(t.value, '$[2]') FROM morse_graphs AS m, "
                "json_each(m.facts, '$.ts') AS t ORDER BY m.id"
            ).fetchall()
            table = numpy.array(rows, dtype=numpy.int64).reshape(-1, 4)
        except (sqlite3.Error, ValueError, TypeError, OverflowError):
            raise self.damaged("the threshold states of its results do not read") from None
        return {
            "row": table[:, 0],
            "node": table[:, 1],
            "low": table[:, 2].astype(numpy.uint64),
            "high": table[:, 3].astype(numpy.uint64),
        }

    def ids_of_same_digest(self, graph_id):
        """The ids of the results whose Morse graph has the SHA-256 digest of
        result `graph_id`."""
        return [
            row[0]
            for row in self.db.execute(
                "SELECT id FROM morse_graphs WHERE sha256 = "
                "(SELECT sha256 FROM morse_graphs WHERE id = ?)",
                (graph_id,),
            )
        ]

    def swept(self):
        """The runs [(start, stop)] the sweeps into the database were asked
        for (a sweep that stopped early asked for more than it stored), or
        None when it does not record them (a sweep of an older kavel, or the
        record damaged)."""
        try:
            runs = json.loads(self.meta("swept") or "null")
            if runs is None:
                return None
            runs = [(int(a), int(b)) for a, b in runs]
        except (TypeError, ValueError):
            return None
        size = self.size()
        return [(a, b) for a, b in runs if 0 <= a < b <= size] or None

    def record_swept(self, start, stop):
        """Adds start..stop-1 to the runs the database records as asked for."""
        held = self.swept() or []
        if any(a <= start and stop <= b for a, b in held):
            return  # recorded already: a finished sweep run again writes nothing
        db = self.db
        db.execute("BEGIN IMMEDIATE")
        try:
            runs = merged_runs((self.swept() or []) + [(start, stop)])
            db.execute(
                "INSERT OR REPLACE INTO meta (name, value) VALUES ('swept', ?)",
                (json.dumps(runs),),
            )
            db.execute("COMMIT")
        except BaseException as error:
            self._abandon(error)

    def held_results(self, pairs):
        """The (SHA-256, facts) pairs among `pairs` that the database holds."""
        held = set()
        pairs = list(pairs)
        for first in range(0, len(pairs), 500):
            part = pairs[first : first + 500]
            held.update(
                self.db.execute(
                    "SELECT sha256, facts FROM morse_graphs WHERE sha256 IN (%s)"
                    % ",".join("?" * len(part)),
                    [digest for digest, _ in part],
                )
            )
        return held.intersection(pairs)

    def stored_count(self):
        return self.db.execute("SELECT COALESCE(SUM(stop - start), 0) FROM chunks").fetchone()[0]

    def missing(self, start, stop):
        """The runs of start..stop-1 that are not stored, ascending."""
        gaps = []
        position = start
        rows = self.db.execute(
            "SELECT start, stop FROM chunks WHERE stop > ? AND start < ? ORDER BY start",
            (start, stop),
        )
        for run_start, run_stop in rows:
            if run_start > position:
                gaps.append((position, run_start))
            position = max(position, run_stop)
        if position < stop:
            gaps.append((position, stop))
        return gaps

    def graph_of(self, parameter):
        """The morse_graphs id of a stored parameter, or None."""
        if not 0 <= parameter < 2**63:
            return None  # beyond SQLite's integers, so never stored
        row = self.db.execute(
            "SELECT start, stop, ids, graphs FROM chunks WHERE start <= ? "
            "ORDER BY start DESC LIMIT 1",
            (parameter,),
        ).fetchone()
        if row is None or parameter >= row[1]:
            return None
        locals_, palette = self.decode(*row)
        return palette[locals_[parameter - row[0]]]

    def runs(self):
        """(start, graph id of every parameter of the run) for each stored
        run, ascending."""
        for row in self.db.execute("SELECT start, stop, ids, graphs FROM chunks ORDER BY start"):
            locals_, palette = self.decode(*row)
            yield row[0], [palette[k] for k in locals_]

    def _array(self, start, stop, blob, what):
        """A numpy uint32 array of a compressed column of a chunk row; a
        one-line error naming the chunk when it does not read back."""
        import numpy  # slow to load: only the questions that read whole arrays need it

        try:
            data = unpack_bytes(blob)
        except (zlib.error, TypeError):
            data = None
        if data is None or len(data) % 4:
            raise self.damaged(
                "the %s of the chunk of parameters %d:%d do not read back" % (what, start, stop)
            )
        return numpy.frombuffer(data, dtype="<u4")

    def _arrays(self, start, stop, ids, graphs):
        """(local ids, palette as int64) of a chunk row, checked."""
        palette = self._array(start, stop, graphs, "Morse graph ids").astype("int64")
        local = self._array(start, stop, ids, "parameters")
        if len(local) != stop - start or (len(local) and int(local.max()) >= len(palette)):
            raise self.damaged(
                "the chunk of parameters %d:%d holds %d numbers of %d Morse graphs"
                % (start, stop, len(local), len(palette))
            )
        return local, palette

    def chunk_arrays(self):
        """(start, local ids, palette) of each stored run, ascending: numpy
        arrays, the chunk-local number of every parameter's Morse graph
        (uint32) and the morse_graphs id of each local number (int64).  One
        chunk at a time is in memory."""
        for start, stop, ids, graphs in self.db.execute(
            "SELECT start, stop, ids, graphs FROM chunks ORDER BY start"
        ):
            yield (start, *self._arrays(start, stop, ids, graphs))

    def chunk_palettes(self):
        """(start, stop, palette) of each stored run, ascending, without
        decompressing the per-parameter numbers."""
        for start, stop, graphs in self.db.execute(
            "SELECT start, stop, graphs FROM chunks ORDER BY start"
        ):
            yield start, stop, self._array(start, stop, graphs, "Morse graph ids")

    def chunk_ids(self, start):
        """The local ids (numpy uint32) of the run that begins at `start`."""
        row = self.db.execute(
            "SELECT start, stop, ids, graphs FROM chunks WHERE start = ?", (start,)
        ).fetchone()
        return self._arrays(*row)[0]

    def chunk_palette(self, start):
        """The palette (numpy int64) of the run that begins at `start`."""
        row = self.db.execute(
            "SELECT start, stop, ids, graphs FROM chunks WHERE start = ?", (start,)
        ).fetchone()
        return self._arrays(*row)[1]

    def graph_numbers(self):
        """Flat list of (id, fixed_points, cyclic, parameters, morse_sets)
        of every Morse graph row, read from a narrow index."""
        flat = []
        for row in self.db.execute(
            "SELECT id, fixed_points, cyclic, parameters, morse_sets FROM morse_graphs"
        ):
            flat.extend(row)
        return flat

    def graph_keys_ranked(self):
        """(keys ascending, distinct digests per key, flat list of (id, key
        number) per Morse graph row), read from an index in key order."""
        keys = []
        digests = []
        flat = []
        previous_key = previous_sha = None
        for key, sha, graph_id in self.db.execute(
            "SELECT key, sha256, id FROM morse_graphs ORDER BY key, sha256"
        ):
            if key != previous_key:
                keys.append(key)
                digests.append(0)
                previous_key, previous_sha = key, None
            if sha != previous_sha:
                digests[-1] += 1
                previous_sha = sha
            flat.append(graph_id)
            flat.append(len(keys) - 1)
        return keys, digests, flat

    def graph_counts(self):
        """[(id, fixed_points, cyclic, key, parameters, sha256)] of every
        Morse graph row, by id."""
        return self.db.execute(
            "SELECT id, fixed_points, cyclic, key, parameters, sha256 FROM morse_graphs ORDER BY id"
        ).fetchall()

    def graph_keys(self, graph_ids):
        """{id: (key, sha256)} of the given Morse graph rows."""
        found = {}
        ids = [int(i) for i in graph_ids]
        for first in range(0, len(ids), 500):
            part = ids[first : first + 500]
            for row in self.db.execute(
                "SELECT id, key, sha256 FROM morse_graphs WHERE id IN (%s)"
                % ",".join("?" * len(part)),
                part,
            ):
                found[row[0]] = (row[1], row[2])
        return found

    def max_graph_id(self):
        return self.db.execute("SELECT COALESCE(MAX(id), 0) FROM morse_graphs").fetchone()[0]

    def columns(self, table):
        return [row[1] for row in self.db.execute("PRAGMA table_info(%s)" % table)]

    def parameters_of(self, graph_ids, limit=None):
        """(count, parameters ascending, at most `limit` of them) of the
        stored parameters whose Morse graph id is in `graph_ids`.  Chunks
        without such a graph are skipped without reading their ids."""
        wanted = set(graph_ids)
        count = 0
        found = []
        for start, stop, ids, graphs in self.db.execute(
            "SELECT start, stop, ids, graphs FROM chunks ORDER BY start"
        ):
            palette = self._palette(start, stop, graphs)
            local = {k for k, g in enumerate(palette) if g in wanted}
            if not local:
                continue
            locals_, _ = self.decode(start, stop, ids, graphs)
            hits = [start + j for j, k in enumerate(locals_) if k in local]
            count += len(hits)
            if limit is None or len(found) < limit:
                found.extend(hits if limit is None else hits[: limit - len(found)])
        return count, found

    # --- results, dynamics and digests -------------------------------------
    def counts(self):
        """(dynamics, digests): how many distinct invariant keys and SHA-256
        digests the stored results show."""
        return tuple(
            self.db.execute(
                "SELECT COUNT(DISTINCT key), COUNT(DISTINCT sha256) FROM morse_graphs"
            ).fetchone()
        )

    def result_ids(self, condition=None, value=None):
        """The ids of the results that meet a condition of CONDITIONS."""
        where, args = _condition(condition, value)
        return [
            row[0] for row in self.db.execute("SELECT id FROM morse_graphs WHERE %s" % where, args)
        ]

    def _facts_column(self):
        """The facts column, or NULL in a layout without one."""
        if getattr(self, "_facts", None) is None:
            columns = [row[1] for row in self.db.execute("PRAGMA table_info(morse_graphs)")]
            self._facts = "facts" if "facts" in columns else "NULL"
        return self._facts

    def dynamics(self, condition=None, value=None, top=None):
        """One row per dynamics (invariant key) among the results that meet a
        condition, most parameters first, ties by key, at most `top`: (id,
        key, sha256, json, fixed_points, cyclic, parameters, digests, facts,
        variants) of the key's result with the smallest SHA-256 (then facts),
        so that the same stored content always answers the same whatever order
        it was swept in, with the parameters of all the key's results, how
        many digests they have and how many (digest, facts) presentations."""
        where, args = _condition(condition, value)
        return self.db.execute(
            "SELECT m.id, m.key, m.sha256, m.json, m.fixed_points, m.cyclic, g.count, g.digests, "
            "       %s, g.variants FROM "
            "(SELECT key, SUM(parameters) AS count, COUNT(DISTINCT sha256) AS digests, "
            "        COUNT(DISTINCT sha256 || ' ' || %s) AS variants "
            " FROM morse_graphs WHERE %s GROUP BY key) AS g JOIN "
            "(SELECT *, ROW_NUMBER() OVER (PARTITION BY key ORDER BY sha256, facts) AS place "
            " FROM morse_graphs) AS m ON m.key = g.key AND m.place = 1 "
            "ORDER BY g.count DESC, g.key %s"
            % (
                self._facts_column().replace("facts", "m.facts"),
                self._facts_column(),
                where,
                "" if top is None else "LIMIT %d" % min(top, 2**63 - 1),
            ),
            args,
        ).fetchall()

    def result(self, result_id):
        """(id, key, sha256, json, fixed_points, cyclic, parameters, facts) of
        one result, or None."""
        return self.db.execute(
            "SELECT id, key, sha256, json, fixed_points, cyclic, parameters, %s "
            "FROM morse_graphs WHERE id = ?" % self._facts_column(),
            (result_id,),
        ).fetchone()

    def results_of_keys(self, keys):
        """(id, key, sha256, json, facts) of every result of the given
        invariant keys, by key, then SHA-256, then facts."""
        facts = self._facts_column()
        return self.db.execute(
            "SELECT id, key, sha256, json, %s FROM morse_graphs WHERE key IN (%s) "
            "ORDER BY key, sha256, %s" % (facts, ",".join("?" * len(keys)), facts),
            list(keys),
        ).fetchall()

    def reading(self):
        """Whether a read transaction is open."""
        return self.db.in_transaction

    def begin_reading(self):
        """Opens a read transaction: the reads until `end_reading` see one
        state of the file, whatever a sweep writes meanwhile."""
        self.db.execute("BEGIN")

    def end_reading(self):
        if self.db.in_transaction:
            self.db.execute("COMMIT")

    def state(self):
        """(largest result id, number of stored runs): changes whenever a
        sweep commits."""
        return self.db.execute(
            "SELECT (SELECT COALESCE(MAX(id), 0) FROM morse_graphs), (SELECT COUNT(*) FROM chunks)"
        ).fetchone()

    def results_by_ids(self, ids):
        """(id, key, sha256, json, facts) of the given results."""
        return self.db.execute(
            "SELECT id, key, sha256, json, %s FROM morse_graphs WHERE id IN (%s)"
            % (self._facts_column(), ",".join("?" * len(ids))),
            list(ids),
        ).fetchall()

    def key_table(self):
        """{result id: invariant key}."""
        return dict(self.db.execute("SELECT id, key FROM morse_graphs"))

    def keys_named_by(self, prefix):
        """The invariant keys that begin with `prefix` or whose results have a
        digest that does (upper-case hexadecimal digits)."""
        return {
            row[0]
            for row in self.db.execute(
                "SELECT DISTINCT key FROM morse_graphs WHERE key GLOB ? OR sha256 GLOB ?",
                (prefix + "*", prefix + "*"),
            )
        }

    def digests_of(self, key):
        """(sha256, parameters) of each digest of one dynamics, first met first."""
        return self.db.execute(
            "SELECT sha256, SUM(parameters) FROM morse_graphs WHERE key = ? "
            "GROUP BY sha256 ORDER BY MIN(id)",
            (key,),
        ).fetchall()

    def node_names(self):
        """The node names of the swept network, in node order."""
        if getattr(self, "_names", None) is None:
            self._names = json.loads(self.meta("nodes"))
        return self._names

    def morse_set_arrays(self, everything=False):
        """Flat numpy arrays over the attractors (with `everything`: all
        Morse sets) of every Morse graph: "row" (the Morse graph id),
        "low", "high" (uint64) and "flags" (uint8), as `set_words` describes
        them.  The attractors lead each row's words, so only their bytes are
        read unless every Morse set is asked for."""
        import numpy  # slow to load: only the questions that read whole arrays need it

        ids = []
        blobs = []
        column = (
            "sets" if everything else "substr(sets, 1, %d * (fixed_points + cyclic))" % SET_SIZE
        )
        for graph_id, blob in self.db.execute(
            "SELECT id, %s FROM morse_graphs ORDER BY id" % column
        ):
            ids.append(graph_id)
            # (SQLite's substr of an empty blob is NULL: a result without
            # Morse sets.)
            blobs.append(blob or b"")
        lengths = numpy.fromiter(
            (len(b) // SET_SIZE for b in blobs), dtype=numpy.int64, count=len(blobs)
        )
        words = numpy.frombuffer(b"".join(blobs), dtype=SET_WORDS)
        return {
            "row": numpy.repeat(numpy.array(ids, dtype=numpy.int64), lengths),
            "low": words["low"].astype(numpy.uint64),
            "high": words["high"].astype(numpy.uint64),
            "flags": words["flags"].copy(),
        }

    def stored_matches(self, pattern):
        """{run start: numpy uint8 per parameter} of the stored answers of a
        pattern question; answers that do not read back count as not stored
        (the question computes them again)."""
        import numpy  # slow to load: only the questions that read whole arrays need it

        found = {}
        for start, answers in self.db.execute(
            "SELECT start, answers FROM matches WHERE pattern = ?", (pattern,)
        ):
            try:
                found[start] = numpy.frombuffer(zlib.decompress(answers), dtype=numpy.uint8)
            except (zlib.error, TypeError):
                pass
        return found

    def stored_answers(self, kind, question):
        """{run start: (counts, records)} of the stored answers of a flow
        question (see answers_of); none before the first is stored."""
        found = self.db.execute(
            "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'answers'"
        ).fetchone()
        if found is None:
            return {}
        try:
            return {
                start: answers_of(blob)
                for start, blob in self.db.execute(
                    "SELECT start, answers FROM answers WHERE kind = ? AND question = ?",
                    (kind, question),
                )
            }
        except (zlib.error, struct.error, ValueError):
            raise self.damaged("its stored %s answers do not read" % kind) from None

    # --- checks -------------------------------------------------------------
    def damaged(self, what):
        """The one-line error for a damaged part of the database."""
        return KavelError(
            "%s is damaged: %s; `kavel sweep --repair -o %s` recomputes what is "
            "damaged" % (self.path, what, self.path)
        )

    def _palette(self, start, stop, graphs):
        try:
            return unpack_numbers(graphs)
        except (zlib.error, ValueError, TypeError):
            raise self.damaged(
                "the chunk of parameters %d:%d does not read back" % (start, stop)
            ) from None

    def decode(self, start, stop, ids, graphs):
        """(chunk-local number of every parameter, morse_graphs id of every
        local number) of a chunk row, checked: both decompress, there is one
        number per parameter, and every number has an id."""
        palette = self._palette(start, stop, graphs)
        try:
            locals_ = unpack_numbers(ids)
        except (zlib.error, ValueError, TypeError):
            raise self.damaged(
                "the chunk of parameters %d:%d does not read back" % (start, stop)
            ) from None
        if len(locals_) != stop - start or (locals_ and max(locals_) >= len(palette)):
            raise self.damaged(
                "the chunk of parameters %d:%d holds %d numbers of %d Morse graphs"
                % (start, stop, len(locals_), len(palette))
            )
        return locals_, palette

    def check_row(self, graph_id, key, digest, text, deep=True):
        """The JSON document of a morse_graphs row, checked once per row: it
        reads as a Morse graph, its key is the invariant key of that graph and
        its SHA-256 the digest of it (`deep`; otherwise only its form)."""
        if graph_id in self._checked:
            return json.loads(text)
        problem = _row_problem(key, digest, text, deep)
        if problem:
            raise self.damaged("Morse graph %d %s" % (graph_id, problem))
        if deep:
            self._checked.add(graph_id)
        return json.loads(text)

    def check_counts(self):
        """The parameter counts of the Morse graphs add up to the stored parameters."""
        counted = self.counted_parameters()
        stored = self.stored_count()
        if counted != stored:
            raise self.damaged(
                "its Morse graphs count %d parameters, and its chunks hold %d" % (counted, stored)
            )

    def repair(self, bad_rows=None):
        """Removes every damaged chunk and Morse graph row (`bad_rows`: the
        ids of the damaged rows, when the caller found them), and recounts
        the parameters of every Morse graph from the chunks that remain; a
        sweep then computes the removed chunks again.  Returns (chunks
        removed, parameters in them, Morse graph rows removed, counts
        corrected, the removed runs)."""
        db = self.db
        size = self.size()
        db.execute("BEGIN IMMEDIATE")
        try:
            if bad_rows is None:
                bad_rows = {
                    graph_id
                    for graph_id, key, digest, text in db.execute(
                        "SELECT id, key, sha256, json FROM morse_graphs"
                    )
                    if _row_problem(key, digest, text)
                }
            bad_rows = set(bad_rows)
            known = {row[0] for row in db.execute("SELECT id FROM morse_graphs")} - bad_rows
            counts = collections.Counter()
            bad_chunks = []
            position = 0
            for start, stop, ids, graphs in db.execute(
                "SELECT start, stop, ids, graphs FROM chunks ORDER BY start"
            ).fetchall():
                try:
                    if not (isinstance(start, int) and isinstance(stop, int)):
                        raise self.damaged("unnumbered chunk")
                    if not position <= start < stop <= size:
                        raise self.damaged("overlapping chunk")
                    locals_, palette = self.decode(start, stop, ids, graphs)
                    if not set(palette) <= known:
                        raise self.damaged("unknown Morse graph")
                except KavelError:
                    bad_chunks.append((start, stop))
                    continue
                position = stop
                for local, n in collections.Counter(locals_).items():
                    counts[palette[local]] += n
            db.executemany("DELETE FROM chunks WHERE start = ? AND stop = ?", bad_chunks)
            db.executemany("DELETE FROM morse_graphs WHERE id = ?", [(g,) for g in bad_rows])
            recounted = sum(
                1
                for g, n in db.execute("SELECT id, parameters FROM morse_graphs")
                if counts.get(g, 0) != n
            )
            db.execute("UPDATE morse_graphs SET parameters = 0")
            db.executemany(
                "UPDATE morse_graphs SET parameters = ? WHERE id = ?",
                [(n, g) for g, n in counts.items()],
            )
            db.execute("COMMIT")
        except BaseException:
            if db.in_transaction:
                db.execute("ROLLBACK")
            raise
        self._checked.clear()
        self._version = None
        removed = [(a, b) for a, b in bad_chunks if isinstance(a, int) and isinstance(b, int)]
        return (
            len(bad_chunks),
            sum(max(0, min(b, size) - max(a, 0)) for a, b in removed),
            len(bad_rows),
            recounted,
            removed,
        )

    # --- writing ----------------------------------------------------------
    def store_matches(self, pattern, start, answers):
        """Stores the answers of a pattern question for the run beginning at
        `start` (one transaction)."""
        try:
            self.db.execute(
                "INSERT OR REPLACE INTO matches (pattern, start, answers) VALUES (?, ?, ?)",
                (pattern, start, pack_numbers(answers.tobytes())),
            )
        except sqlite3.Error as error:
            raise KavelError("writing to %s failed: %s" % (self.path, error)) from None

    def store_answers(self, kind, question, start, counts, records):
        """Stores the answers of a flow question for the run beginning at
        `start` (one transaction)."""
        try:
            self.db.execute(ANSWERS_SCHEMA)
            self.db.execute(
                "INSERT OR REPLACE INTO answers (kind, question, start, answers) "
                "VALUES (?, ?, ?, ?)",
                (kind, question, start, answers_blob(counts, records)),
            )
        except sqlite3.Error as error:
            raise KavelError("writing to %s failed: %s" % (self.path, error)) from None

    def commit_chunk(self, chunk):
        """Stores one computed chunk and its Morse graphs in one transaction."""
        self.stage_chunk(chunk)
        self.flush()

    def stage_chunk(self, chunk):
        """Keeps a computed chunk to be written by the next `flush` (a store
        closed before it forgets the chunk).  A result staged already keeps
        its text and columns once: the chunk keeps only its count."""
        start, stop, ids, graphs = chunk[:4]
        locals_ = unpack_numbers(ids)
        if len(locals_) != stop - start or (locals_ and max(locals_) >= len(graphs)):
            raise KavelError(
                "a worker returned a malformed result for parameters %d:%d" % (start, stop)
            )
        pairs = self._staged_pairs
        slim = []
        for graph in graphs:
            pair = (graph[0], graph[1])
            if pair in pairs:
                graph = (graph[0], graph[1], None, graph[3])
            else:
                pairs.add(pair)
            slim.append(graph)
        self._staged.append(chunk._replace(graphs=slim))

    def staged(self):
        """How many parameters wait for the next `flush`."""
        return sum(chunk.stop - chunk.start for chunk in self._staged)

    def staged_results(self):
        """How many distinct results the staged chunks hold."""
        return len(self._staged_pairs)

    def flush(self):
        """Writes every staged chunk and its Morse graphs in one transaction:
        a sweep that stops keeps either all of them or none."""
        staged, self._staged = self._staged, []
        self._staged_pairs = set()
        if not staged:
            return
        db = self.db
        db.execute("BEGIN IMMEDIATE")
        try:
            for chunk in staged:
                self._refuse_stored(chunk.start, chunk.stop)
            palettes = self._store_graphs([chunk.graphs for chunk in staged])
            db.executemany(
                "INSERT INTO chunks (start, stop, ids, graphs) VALUES (?, ?, ?, ?)",
                [
                    (chunk.start, chunk.stop, chunk.ids, pack_numbers(uint32_bytes(palette)))
                    for chunk, palette in zip(staged, palettes)
                ],
            )
            self._store_swept_basins(staged)
            db.execute("COMMIT")
        except BaseException as error:
            self._abandon(error)
        self._remember()

    def _store_swept_basins(self, staged):
        """The basins computed with the chunks (see kavel.compute.Chunk),
        stored as the answers of the basins question, in the transaction of
        their chunks."""
        found = [chunk for chunk in staged if getattr(chunk, "basins", None) is not None]
        if not found:
            return
        import numpy  # (for the codec of flow answers)

        rows = []
        for chunk in found:
            try:
                counts, records = answers_of(chunk.basins)
                held = int(counts[counts != NOT_COMPUTED].sum(dtype=numpy.int64))
                sound = len(counts) == chunk.stop - chunk.start and len(records) == held
            except (zlib.error, struct.error, ValueError, TypeError):
                sound = False
            if not sound:
                raise KavelError(
                    "a worker returned malformed basins for parameters %d:%d"
                    % (chunk.start, chunk.stop)
                )
            rows.append(("basins", "", chunk.start, chunk.basins))
        self.db.execute(ANSWERS_SCHEMA)
        self.db.executemany(
            "INSERT OR REPLACE INTO answers (kind, question, start, answers) VALUES (?, ?, ?, ?)",
            rows,
        )

    def commit_sample(self, chunk):
        """Stores the results of sampled parameters (a `SampleChunk`), each
        as a run of one parameter, in one transaction."""
        indices, ids, graphs = chunk
        locals_ = unpack_numbers(ids)
        if len(locals_) != len(indices) or (locals_ and max(locals_) >= len(graphs)):
            raise KavelError(
                "a worker returned a malformed result for %d sampled parameters" % len(indices)
            )
        db = self.db
        db.execute("BEGIN IMMEDIATE")
        try:
            # A sample holds runs of one parameter only.
            for first in range(0, len(indices), 500):
                part = list(indices[first : first + 500])
                clash = db.execute(
                    "SELECT start FROM chunks WHERE start IN (%s) LIMIT 1"
                    % ",".join("?" * len(part)),
                    part,
                ).fetchone()
                if clash is not None:
                    raise KavelError(
                        "parameter %d is stored already: another sweep is "
                        "writing to %s" % (clash[0], self.path)
                    )
            (palette,) = self._store_graphs([graphs])
            first = pack_numbers(uint32_bytes([0]))
            db.executemany(
                "INSERT INTO chunks (start, stop, ids, graphs) VALUES (?, ?, ?, ?)",
                [
                    (index, index + 1, first, pack_numbers(uint32_bytes([palette[k]])))
                    for index, k in zip(indices, locals_)
                ],
            )
            db.execute("COMMIT")
        except BaseException as error:
            self._abandon(error)
        self._remember()

    def _refuse_stored(self, start, stop):
        clash = self.db.execute(
            "SELECT start, stop FROM chunks WHERE start < ? AND stop > ? LIMIT 1", (stop, start)
        ).fetchone()
        if clash is not None:
            raise KavelError(
                "parameters %d:%d are stored already: another sweep is "
                "writing to %s" % (clash[0], clash[1], self.path)
            )

    # The writer remembers the ids of the Morse graphs stored (all of them
    # while there are at most this many; memory stays bounded), so that a
    # sweep looks up only the results it has not met yet.
    REMEMBERED = 100000

    def _known_ids(self):
        """The remembered ids, and whether they are every stored Morse graph.
        Read afresh when another connection changed the database since this
        one last wrote (ids can then have changed)."""
        version = self.db.execute("PRAGMA data_version").fetchone()[0]
        if version != self._version:
            self._ids.clear()
            self._complete = False
            if self.max_graph_id() <= self.REMEMBERED:
                self._ids.update(
                    ((digest, facts), number)
                    for digest, facts, number in self.db.execute(
                        "SELECT sha256, facts, id FROM morse_graphs"
                    )
                )
                self._complete = True
        elif len(self._ids) > self.REMEMBERED:
            self._ids.clear()
            self._complete = False
        self._version = version
        return self._ids

    def _remember(self):
        self._ids.update(self._pending_ids)
        self._pending_ids.clear()
        self._version = self.db.execute("PRAGMA data_version").fetchone()[0]

    def _store_graphs(self, graph_lists):
        """Per list of results (SHA-256, facts, JSON text, count, and the
        columns the workers computed) the morse_graphs ids of its results,
        inserting the new ones and counting them all (inside the caller's
        transaction)."""
        db = self.db
        known = self._known_ids()
        self._pending_ids.clear()
        missing = (
            ()
            if self._complete
            else sorted(
                {g[0] for graphs in graph_lists for g in graphs if (g[0], g[1]) not in known}
            )
        )
        found = {}
        for first in range(0, len(missing), 500):
            part = missing[first : first + 500]
            found.update(
                ((digest, facts), number)
                for digest, facts, number in db.execute(
                    "SELECT sha256, facts, id FROM morse_graphs WHERE sha256 IN (%s)"
                    % ",".join("?" * len(part)),
                    part,
                )
            )
        next_id = None
        rows = {}  # new Morse graphs: id -> row
        added = collections.Counter()  # parameters of stored Morse graphs, by id
        palettes = []
        for graphs in graph_lists:
            palette = array.array("I")
            for digest, facts, text, count, *computed in graphs:
                pair = (digest, facts)
                number = known.get(pair)
                if number is None:
                    number = found.get(pair)
                if number is None:
                    if next_id is None:
                        next_id = self.max_graph_id() + 1
                    number = found[pair] = next_id
                    next_id += 1
                    rows[number] = [number, digest, facts, text, 0] + self._graph_columns(
                        text, facts, computed
                    )
                if number in rows:
                    rows[number][4] += count
                else:
                    added[number] += count
                palette.append(number)
            palettes.append(palette)
        db.executemany(
            "INSERT INTO morse_graphs (id, sha256, facts, json, parameters, key, "
            "morse_sets, annotations, fixed_points, cyclic, sets) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)",
            rows.values(),
        )
        db.executemany(
            "UPDATE morse_graphs SET parameters = parameters + ? WHERE id = ?",
            [(count, number) for number, count in added.items()],
        )
        self._pending_ids.update(found)
        return palettes

    def _graph_columns(self, text, facts, computed):
        """The key, summary and set words of a new Morse graph: as the
        workers sent them, or computed here."""
        if computed:
            return list(computed[0])
        recorded = read_facts(facts)["sets"] if facts else None
        return list(columns(text)) + [set_bytes(set_words(text, self.node_names(), recorded))]

    def _abandon(self, error):
        if self.db.in_transaction:
            self.db.execute("ROLLBACK")
        if isinstance(error, sqlite3.Error):
            raise KavelError("writing to %s failed: %s" % (self.path, error)) from None
        raise error

    def stored_starts(self, start, stop):
        """The stored parameters start <= i < stop that begin a run (for a
        sample, every stored parameter)."""
        return {
            row[0]
            for row in self.db.execute(
                "SELECT start FROM chunks WHERE start >= ? AND start < ?", (start, stop)
            )
        }

    def sampled(self):
        """Whether the database holds uniformly drawn parameters (a sample)."""
        return self.meta("sample") is not None

    # --- the rows as stored, for the integrity checks -----------------------
    # A stored result as the checks read it, in this order (the text columns
    # as bytes, so that a text that is not UTF-8 reads too).
    RESULT_COLUMNS = (
        "id, CAST(sha256 AS BLOB), CAST(facts AS BLOB), CAST(key AS BLOB), CAST(json AS BLOB), "
        "morse_sets, CAST(annotations AS BLOB), fixed_points, cyclic, sets"
    )

    def result_rows(self, after=0):
        """Every stored result with an id above `after`, ascending by id, as
        RESULT_COLUMNS lists its columns."""
        return self.db.execute(
            "SELECT %s FROM morse_graphs WHERE id > ? ORDER BY id" % self.RESULT_COLUMNS, (after,)
        )

    def result_id_set(self):
        """The ids of every stored result."""
        return {row[0] for row in self.db.execute("SELECT id FROM morse_graphs")}

    def counted_parameters(self):
        """The sum of the parameter counts of the stored results."""
        (counted,) = self.db.execute(
            "SELECT COALESCE(SUM(parameters), 0) FROM morse_graphs"
        ).fetchone()
        return counted

    def chunk_blobs(self, start):
        """(ids, graphs) of the run that begins at `start`, as stored
        (compressed, unchecked)."""
        return self.db.execute(
            "SELECT ids, graphs FROM chunks WHERE start = ?", (start,)
        ).fetchone()

    def match_rows(self):
        """(pattern as bytes, start, compressed answers) of every stored
        answer of a pattern question."""
        return self.db.execute("SELECT CAST(pattern AS BLOB), start, answers FROM matches")

    def answer_rows(self):
        """(kind, question (both as bytes), start, answers blob) of every
        stored answer of a flow question; none where the table is missing."""
        if not _has_answers(self.db):
            return []
        return self.db.execute(
            "SELECT CAST(kind AS BLOB), CAST(question AS BLOB), start, answers FROM answers"
        ).fetchall()

    def integrity(self):
        """The lines of SQLite's own integrity check that are not "ok"."""
        factory = self.db.text_factory
        self.db.text_factory = bytes
        try:
            return integrity(self.db)
        finally:
            self.db.text_factory = factory

    def forget(self, matches, answers):
        """Deletes stored pattern answers, given as (pattern, start, ...),
        and flow answers, given as (kind, question, start, ...), in one
        transaction."""
        if not (matches or answers):
            return
        db = self.db
        db.execute("BEGIN IMMEDIATE")
        try:
            if matches:
                db.executemany(
                    "DELETE FROM matches WHERE CAST(pattern AS BLOB) = ? AND start = ?",
                    [(pattern, start) for pattern, start, *_ in matches],
                )
            if answers:
                db.executemany(
                    "DELETE FROM answers WHERE CAST(kind AS BLOB) = ? "
                    "AND CAST(question AS BLOB) = ? AND start = ?",
                    [(kind, question, start) for kind, question, start, *_ in answers],
                )
            db.execute("COMMIT")
        except BaseException:
            if db.in_transaction:
                db.execute("ROLLBACK")
            raise


def merged_runs(runs):
    """Runs (start, stop) merged where they touch or overlap, ascending."""
    merged = []
    for a, b in sorted(runs):
        if merged and a <= merged[-1][1]:
            merged[-1] = (merged[-1][0], max(b, merged[-1][1]))
        else:
            merged.append((a, b))
    return merged


def _check_writable(path):
    """A sweep writes the database and a journal beside it: a read-only
    place is named before SQLite fails with its own words."""
    folder = os.path.dirname(os.path.abspath(path))
    if not os.access(folder, os.W_OK) or (os.path.exists(path) and not os.access(path, os.W_OK)):
        if os.path.exists(path):
            raise KavelError(
                "%s lies in a read-only place: a sweep writes the database and a "
                "journal beside it; copy it to a writable folder to sweep there "
                "(queries read it where it is)" % path
            )
        raise KavelError(
            "cannot create the database %s: the folder %s is read-only" % (path, folder)
        )


def _open_read_only(path):
    """A connection that only reads.  In a read-only place (a write-protected
    folder, a read-only file system) SQLite cannot make the files it shares
    with writers, so the file is read as immutable there: nobody can be
    writing it."""
    uri = "file:%s?mode=ro" % _uri_path(path)
    db = sqlite3.connect(uri, uri=True, isolation_level=None, timeout=30)
    try:
        db.execute("SELECT COUNT(*) FROM sqlite_master").fetchone()
        return db
    except sqlite3.OperationalError:
        db.close()
        folder = os.path.dirname(os.path.abspath(path))
        if os.access(folder, os.W_OK):
            raise
    uri = "file:%s?mode=ro&immutable=1" % _uri_path(path)
    return sqlite3.connect(uri, uri=True, isolation_level=None, timeout=30)


def _row_problem(key, digest, text, deep=True):
    """What is wrong with a morse_graphs row, or None; without `deep` only
    the form of its JSON text is checked."""
    try:
        document = json.loads(text)
        poset, annotations = document["poset"], document["annotations"]
        n = len(poset)
        if not (
            isinstance(poset, list)
            and isinstance(annotations, list)
            and len(annotations) == n
            and all(
                isinstance(c, list) and all(isinstance(j, int) and 0 <= j < n for j in c)
                for c in poset
            )
            and all(isinstance(a, list) and all(isinstance(t, str) for t in a) for a in annotations)
        ):
            return "has a JSON text that is no Morse graph"
    except (ValueError, TypeError, KeyError):
        return "has a JSON text that does not read"
    if not deep:
        return None
    if invariant_key(text) != key:
        return "has a key that is not the invariant key of its JSON text"
    morse_graph = _kvl.MorseGraph()
    try:
        morse_graph.parse(text)
    except (ValueError, RuntimeError, IndexError):
        return "has a JSON text that the library does not read"
    if morse_graph.SHA256() != digest:
        return "has a SHA-256 that is not the digest of its JSON text"
    return None


def _without_tables(path):
    try:
        db = sqlite3.connect("file:%s?mode=ro" % _uri_path(path), uri=True)
        try:
            return db.execute("SELECT COUNT(*) FROM sqlite_master").fetchone()[0] == 0
        finally:
            db.close()
    except sqlite3.DatabaseError:
        return False


def _uri_path(path):
    return quote(os.path.abspath(path))


# --- the file as SQLite reads it, for mending --------------------------------------
def integrity(db):
    """The lines of SQLite's own integrity check on a connection that are
    not "ok"."""
    try:
        lines = [row[0] for row in db.execute("PRAGMA integrity_check")]
    except sqlite3.DatabaseError as error:
        return [str(error)]
    lines = [line.decode("utf-8", "replace") if isinstance(line, bytes) else line for line in lines]
    return [line for line in lines if line != "ok"]


def file_integrity(path):
    """The lines of SQLite's integrity check of the file at `path` (read
    only) that are not "ok", or the one line of why it does not open."""
    try:
        db = sqlite3.connect("file:%s?mode=ro" % _uri_path(path), uri=True, isolation_level=None)
    except sqlite3.Error as error:
        return [str(error)]
    try:
        db.text_factory = bytes
        return integrity(db)
    finally:
        db.close()


def reindex(path):
    """Rebuilds the indexes of the file at `path`."""
    db = sqlite3.connect(path, isolation_level=None)
    try:
        db.execute("REINDEX")
    finally:
        db.close()


def meta_names(path):
    """The names the meta table of the file at `path` holds."""
    db = sqlite3.connect(path)
    try:
        return {row[0] for row in db.execute("SELECT name FROM meta")}
    finally:
        db.close()


def recover(path, fresh):
    """Copies every row of the result tables that still reads from `path`
    into the new file `fresh`, in order of row id, jumping over the ones
    that do not (a text that is not UTF-8 keeps U+FFFD in place of its
    damaged bytes; the checks then find its row damaged)."""
    old = sqlite3.connect("file:%s?mode=ro" % _uri_path(path), uri=True, isolation_level=None)
    old.text_factory = lambda data: data.decode("utf-8", "replace")
    new = sqlite3.connect(fresh, isolation_level=None)
    try:
        new.executescript(SCHEMA)
        new.execute("PRAGMA application_id=%d" % APPLICATION_ID)
        tables = [("meta", 2), ("morse_graphs", 11), ("chunks", 4), ("matches", 3)]
        if _has_answers(old):
            new.execute(ANSWERS_SCHEMA)
            tables.append(("answers", 4))
        for table, width in tables:
            new.execute("BEGIN")
            for row in _readable_rows(old, table):
                if len(row) == width:
                    try:
                        new.execute(
                            "INSERT OR IGNORE INTO %s VALUES (%s)" % (table, ",".join("?" * width)),
                            row,
                        )
                    except sqlite3.Error:
                        pass  # a row that does not fit the table is lost like an unreadable one
            new.execute("COMMIT")
    finally:
        old.close()
        new.close()


def _has_answers(db):
    """Whether the database holds the table of flow answers (the schema may
    not read in a malformed file: then nothing of it is taken)."""
    try:
        return bool(
            db.execute(
                "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'answers'"
            ).fetchone()
        )
    except sqlite3.DatabaseError:
        return False


def _readable_rows(db, table, step=256):
    """The rows of a table that read, by ascending row id: past a row id
    where reading fails, the next one tried lies twice as far each time."""
    last = -(2**63)
    skip = 0
    while last < 2**63 - 1:
        try:
            rows = db.execute(
                "SELECT rowid, * FROM %s WHERE rowid > ? ORDER BY rowid LIMIT ?" % table,
                (last, 1 if skip else step),
            ).fetchall()
        except sqlite3.DatabaseError:
            if last == -(2**63):
                last = -1  # row ids are not negative here, but a damaged one can be
            skip = max(1, 2 * skip)
            last = min(2**63 - 1, last + skip)
            continue
        if not rows:
            return
        skip = 0
        for row in rows:
            yield tuple(row[1:])
        last = rows[-1][0]
