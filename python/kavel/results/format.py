"""The stored format of a result database: its versions, its tables, and
every codec of what the tables hold.

Codecs:
  chunk numbers   the per-parameter arrays of a chunk (the chunk-local number
                  of each parameter's result, and the result id of each local
                  number): little-endian uint32, zlib-compressed.
  Morse-set words per Morse set LOW, the AND of its domains' coordinates (bit
                  d set when node d stays 1), HIGH, their OR (bit d clear when
                  d stays 0), and FLAGS: MINIMAL for an attractor, KNOWN when
                  the values of its constant nodes are recorded.  A fixed point
                  has LOW == HIGH; a cyclic set differs somewhere.  Stored as
                  nine bytes per set (uint32, uint32, uint8), attractors first.
  facts           the compact JSON text {"sets":[[and,or],...],"ts":[...]} a
                  sweep records beside each Morse graph (see kavel.compute).

`kavel.results.store` holds every SQL statement; this module holds what they
read and write, and nothing here opens a database.
"""

import array
import json
import os
import re
import struct
import sys
import zlib

APPLICATION_ID = 0x4B56454C  # "KVEL"
# Format 2: invariant keys from the canonical labelling read the right way round.
# Format 3: results told apart by their Morse graph and facts.
# Format 4: the words of every Morse set (column sets) and stored answers of
# pattern questions (table matches).
# Format 5: the Morse set words in nine bytes, attractors first, and narrow
# covering indexes for the questions of kavel.query.
# Format 6: results found by an index of their SHA-256 alone (the writer tells
# apart equal digests with other facts), and no index of the key alone (the
# numbers index starts with it): a new result costs the writer two B-trees
# fewer, and none of them holds its facts text.
FORMAT = "kavel results 6"
# Formats this version reads and sweeps into: they differ only in indexes.
FORMATS = ("kavel results 5", FORMAT)

SCHEMA = """
CREATE TABLE meta (name TEXT PRIMARY KEY, value TEXT NOT NULL);
CREATE TABLE morse_graphs (
    id INTEGER PRIMARY KEY,
    sha256 TEXT NOT NULL,
    facts TEXT NOT NULL,
    key TEXT NOT NULL,
    json TEXT NOT NULL,
    morse_sets INTEGER NOT NULL,
    annotations TEXT NOT NULL,
    fixed_points INTEGER NOT NULL,
    cyclic INTEGER NOT NULL,
    parameters INTEGER NOT NULL DEFAULT 0,
    sets BLOB NOT NULL
);
CREATE INDEX morse_graphs_sha256 ON morse_graphs (sha256);
CREATE INDEX morse_graphs_numbers ON morse_graphs (key, sha256, id);
CREATE INDEX morse_graphs_counts
    ON morse_graphs (id, fixed_points, cyclic, parameters, morse_sets);
CREATE INDEX morse_graphs_sets ON morse_graphs (id, fixed_points, cyclic, sets);
CREATE TABLE chunks (
    start INTEGER PRIMARY KEY,
    stop INTEGER NOT NULL,
    ids BLOB NOT NULL,
    graphs BLOB NOT NULL
);
CREATE TABLE matches (
    pattern TEXT NOT NULL,
    start INTEGER NOT NULL,
    answers BLOB NOT NULL,
    PRIMARY KEY (pattern, start)
);
"""


# --- chunk numbers -----------------------------------------------------------------
def little_endian_array(data, typecode="I"):
    """An array of little-endian bytes (uint32 by default; "Q" for uint64)."""
    values = array.array(typecode)
    values.frombytes(data)
    if sys.byteorder == "big":
        values.byteswap()
    return values


def uint32_array(data):
    """An array('I') of little-endian uint32 bytes."""
    return little_endian_array(data)


def uint32_bytes(values):
    """Little-endian uint32 bytes of a sequence of ints."""
    values = array.array("I", values)
    if sys.byteorder == "big":
        values.byteswap()
    return values.tobytes()


def pack_numbers(data):
    """The stored form of per-parameter bytes (little-endian uint32 numbers,
    or uint8 answers): zlib-compressed."""
    return zlib.compress(data, 6)


def unpack_bytes(blob):
    """The bytes of a stored blob (a chunk's numbers, or the stored answers
    of a pattern question: uint8 per parameter)."""
    return zlib.decompress(blob)


def unpack_numbers(blob):
    """The numbers of a stored blob, as an array('I')."""
    return uint32_array(zlib.decompress(blob))


def is_sqlite(path):
    with open(path, "rb") as f:
        return f.read(16) == b"SQLite format 3\x00"


def is_database(path):
    """Whether `path` is an SQLite file (as opposed to a network file)."""
    try:
        return os.path.isfile(path) and is_sqlite(path)
    except OSError:
        return False


# --- the Morse-set words ------------------------------------------------------------
MINIMAL = 1
KNOWN = 2
# The stored words of a Morse set: AND and OR of its domains (little-endian
# uint32: at most 32 nodes) and the flags byte.
SET_WORDS = [("low", "<u4"), ("high", "<u4"), ("flags", "u1")]
SET_SIZE = 9


def set_words(text, names, recorded=None):
    """[(LOW, HIGH, FLAGS)] of the Morse sets of a Morse graph (its JSON
    text), over the node names `names`.  `recorded`: the [AND, OR] of each
    Morse set when the sweep computed them; without it fixed points read
    their values from the annotation, cyclic sets their varying nodes, and a
    partially cyclic set does not know the values of its constant nodes."""
    document = json.loads(text)
    poset, annotations = document["poset"], document["annotations"]
    if recorded is not None:
        return recorded_set_words([not children for children in poset], recorded)
    everything = (1 << len(names)) - 1
    index = {name: d for d, name in enumerate(names)}
    words = []
    for k, strings in enumerate(annotations):
        flags = 0 if poset[k] else MINIMAL
        label = strings[0] if strings else ""
        kind = label.split(" ", 1)[0]
        if kind == "FP":
            bits = sum(1 << d for d, v in enumerate(re.findall(r"\d+", label)) if int(v))
            words.append((bits, bits, flags | KNOWN))
        elif kind == "PC" and "{" in label:
            inside = label[label.index("{") + 1 : label.rindex("}")]
            varying = sum(1 << index[n.strip()] for n in inside.split(",") if n.strip() in index)
            words.append((0, varying, flags))
        else:
            words.append((0, everything, flags | KNOWN))
    return words


def recorded_set_words(minimal, recorded):
    """`set_words` of the Morse sets whose [AND, OR] the sweep recorded;
    `minimal` tells which Morse sets are minimal (attractors)."""
    return [
        (low, high, (MINIMAL if bottom else 0) | KNOWN)
        for (low, high), bottom in zip(recorded, minimal)
    ]


def set_bytes(words):
    """The stored form of `set_words`, the attractors first."""
    ordered = sorted(words, key=lambda w: not w[2] & MINIMAL)
    return b"".join(struct.pack("<IIB", *w) for w in ordered)


# --- facts --------------------------------------------------------------------------
def read_facts(facts):
    """The facts of a Morse graph as a dict with "sets" and "ts" lists, from
    their JSON text, a dict or None (no facts: both lists None)."""
    if facts is None:
        return {"sets": None, "ts": None}
    if isinstance(facts, str):
        facts = json.loads(facts)
    return {"sets": facts.get("sets"), "ts": facts.get("ts")}


# How the threshold states of a sweep are grouped, recorded in the meta
# "walls": by the flow on the wall.  An older kavel grouped the touching
# faces of a wall into one threshold state.  The two differ only where the
# faces of a wall of one node touch across the threshold of another node
# that activates itself (a node that no flow on the wall moves), so the meta
# is recorded for domain sweeps of such networks; an older database of one
# stays readable but takes no new parameters, which would be grouped
# otherwise.
WALLS = "flow"


def walls_meta(network, semantics):
    """The "walls" meta of a sweep ({} where both groupings agree)."""
    nodes = range(network.size())
    held = [i for i in nodes if i in network.inputs(i)]
    activating = [j for j in held if network.interaction(j, j)]
    if semantics != "domain" or not any(i != j for i in held for j in activating):
        return {}
    return {"walls": WALLS}


ANSWERS_SCHEMA = """
CREATE TABLE IF NOT EXISTS answers (
    kind TEXT NOT NULL,
    question TEXT NOT NULL,
    start INTEGER NOT NULL,
    answers BLOB NOT NULL,
    PRIMARY KEY (kind, question, start)
)
"""
# A record of a flow answer: a Morse set of one parameter (the AND and OR of its
# domains' coordinates, 1 for an attractor, the sizes of its weak and strict
# basins), as kavel._batch.Reacher hands them out; for the answers of control,
# a held choice that works (see control_records).
RECORD = [("low", "<u4"), ("high", "<u4"), ("minimal", "<u4"), ("weak", "<u4"), ("strict", "<u4")]
NOT_COMPUTED = 255


def answers_blob(counts, records):
    """The stored form of one run's flow answers: numpy uint8 counts per
    parameter and the bytes of their records."""
    # (level 1: the records are written as fast as the reacher makes them)
    return zlib.compress(struct.pack("<I", len(counts)) + counts.tobytes() + bytes(records), 1)


def control_records(zero, one):
    """The records of the stored answers of `kavel control`, one per held
    choice that leaves only the target attractors: the nodes it holds at 0
    (as the low word) and at 1 (as the high word), the other words 0; numpy
    arrays of node masks in, numpy RECORD records out."""
    import numpy  # slow to load: only the questions that read whole arrays need it

    records = numpy.zeros(len(zero), dtype=numpy.dtype(RECORD))
    records["low"] = zero
    records["high"] = one
    return records


def control_question(target, size):
    """The question text of stored control answers: the target's words
    (kind, one, zero, vary) and the number of nodes held at once."""
    return json.dumps([list(target), size])


def answers_of(blob):
    """(numpy uint8 counts, numpy RECORD records) of a stored run."""
    import numpy  # slow to load: only the questions that read whole arrays need it

    data = zlib.decompress(blob)
    (n,) = struct.unpack_from("<I", data)
    counts = numpy.frombuffer(data, dtype=numpy.uint8, count=n, offset=4)
    records = numpy.frombuffer(data, dtype=numpy.dtype(RECORD), offset=4 + n)
    return counts, records
