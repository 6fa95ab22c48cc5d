"""The Morse graphs of a run of parameters through the compiled batch sweep
(`kavel._batch`), and the unit of work of every sweep (`compute_chunk`).

A `Sweeper` numbers the distinct results it meets 0, 1, 2, ... in order of
first meeting: a result is a Morse graph (its SHA-256) with its facts, the
compact JSON text {"sets":[[and,or],...],"ts":[[node,and,or],...]}: per Morse
set (in the Morse graph's numbering) the bitwise AND and OR of its domain
numbers, and the connected groups of threshold states of the self-regulating
nodes (none under the "boolean" semantics).  `run(start, stop)` returns the
numbers of parameters start to stop - 1 as little-endian uint32 bytes and, for
the numbers first met in that call, (number, JSON text, SHA-256, facts).
"""

import collections
import functools
import json
import os
import threading

import _kvl
from kavel import _batch, explicit, flow, keys, resources
from kavel.results.format import (
    answers_blob,
    pack_numbers,
    read_facts,
    recorded_set_words,
    uint32_bytes,
)
from kavel.results.format import set_bytes as word_bytes

SEMANTICS = ("domain", "boolean")


def memory_need(nodes):
    """Bytes a sweeper of a network of `nodes` nodes needs, at most: the
    true figure, also where it does not fit in 64 bits (the compiled
    `memory_need` saturates there)."""
    return 2**nodes * _batch.memory_per_domain(nodes)


def memory_budget():
    """Bytes one process may take: half of the machine's memory (0 when unknown)."""
    return _batch.memory_budget()


def space_size(graph, codes=None):
    """The number of parameters of a parameter graph whose logic codes are
    restricted to `codes` (None, or per node None or the admitted codes)."""
    size = 1
    for d in range(graph.dimension()):
        admitted = None if codes is None else codes[d]
        size *= (graph.logicsize(d) if admitted is None else len(admitted)) * graph.ordersize(d)
    return size


def Sweeper(network_spec, logic_path, semantics="domain", codes=None):
    """The compiled batch sweep of a network over the logic resources under
    `logic_path` (see `kavel._batch.Sweeper`), or over the explicit logic
    codes `codes` gives (`kavel.explicit`).  A worker of a cluster that
    lacks the client's resource directory serves the network from its own
    (the files are the same wherever they are written)."""
    if codes is not None and explicit.is_explicit(codes):
        graph = explicit.graph_of(_kvl.Network(network_spec), codes, logic_path)
        lists = [graph.factorgraph(d) for d in range(graph.dimension())]
        return _batch.Sweeper(network_spec, logic_path, semantics, None, logic=lists)
    if not os.path.isdir(logic_path):
        logic_path = resources.serving_path(_kvl.Network(network_spec))
    return _batch.Sweeper(network_spec, logic_path, semantics, codes)


# The result of one chunk.  `ids`: the stored form (kavel.results.format) of the
# chunk-local number of each parameter's result; `graphs`: per local number,
# ascending, (SHA-256, facts, JSON text, how many parameters of the chunk) and
# optionally the text's `keys.columns`; `basins`: None, or the basins of every
# parameter's Morse sets in the stored form of flow answers
# (kavel.results.format.answers_blob), made on the worker.
Chunk = collections.namedtuple("Chunk", "start stop ids graphs basins", defaults=(None,))


# The sweeper of the network this process sweeps: it keeps its tables and
# the results it met from one chunk to the next.  Each thread that computes
# chunks has its own sibling of it, which shares those results.
_sweepers = {}
_making = threading.Lock()
_mine = threading.local()


def cached_sweeper(network_spec, logic_path, semantics="domain", codes=None):
    """The calling thread's sweeper for these arguments, made on first use:
    the process's, or a sibling sharing its results."""
    key = (
        network_spec,
        logic_path,
        semantics,
        None if codes is None else tuple(None if c is None else tuple(c) for c in codes),
    )
    mine = getattr(_mine, "sweeper", None)
    if mine is not None and mine[0] == key and _sweepers.get(key) is mine[1]:
        return mine[2]
    with _making:
        base = _sweepers.get(key)
        if base is None:
            _sweepers.clear()
            base = sweeper = _sweepers[key] = Sweeper(network_spec, logic_path, semantics, codes)
        elif mine is None or mine[1] is not base:
            sweeper = base.sibling()
        else:
            sweeper = mine[2]
    _mine.sweeper = (key, base, sweeper)
    return sweeper


def release_sweepers():
    """Lets go of the process's sweeper and the results it holds."""
    with _making:
        _sweepers.clear()


# What a process remembers of the columns between chunks is bounded: past
# this many results (or Morse graph texts, which take more room each) it
# starts afresh.  The compiled sweeper bounds its own memory.
HELD = 200000
HELD_TEXTS = 20000


# The database columns (invariant key and summary) of the Morse graph texts
# this process met, with which of their Morse sets are minimal; and the whole
# columns of each result met (its Morse graph with its facts).  They are
# computed where the chunks are, once per text or result, so that the writer
# only stores them.
_columns = {}
_results = {}


def graph_columns(digest, facts, text):
    """`keys.columns` of a result's Morse graph JSON text and the stored
    words of its Morse sets (from its facts), remembered by the result's
    SHA-256 and facts."""
    found = _results.get((digest, facts))
    if found is None:
        if len(_results) >= HELD:
            _results.clear()
        summary, minimal = _text_columns_remembered(text)
        found = _results[digest, facts] = summary + (set_bytes(facts, minimal),)
    return found


def set_bytes(facts, minimal):
    """The stored words of a result's Morse sets, from its facts and which
    of its Morse sets are minimal."""
    try:
        return _batch.set_bytes(facts, minimal)
    except ValueError:
        return word_bytes(recorded_set_words(minimal, read_facts(facts)["sets"]))


def _text_columns_remembered(text):
    found = _columns.get(text)
    if found is None:
        if len(_columns) >= HELD_TEXTS:
            _columns.clear()
        found = _columns[text] = text_columns(text)
    return found


@functools.cache
def _column_reader():
    return _batch.ColumnReader(keys.canonical_order)


def text_columns(text):
    """(`keys.columns` of a Morse graph JSON text, whether each Morse set is
    minimal): read in C++ (the canonical labelling of each shape asked of
    igraph once), or in Python for a text the C++ reader does not render."""
    try:
        return _column_reader().read(text)
    except ValueError:
        minimal = [not children for children in json.loads(text)["poset"]]
        return keys.columns(text), minimal


def compute_chunk(
    network_spec, logic_path, start, stop, semantics="domain", codes=None, basins=False
):
    """Results of parameters start to stop - 1 (of the space restricted to
    `codes`), numbered within the chunk, each with its database columns, and
    with `basins` the basins of their Morse sets (see kavel.reach).  A pure
    function of its arguments: a lost chunk is computed again anywhere with
    the same result."""
    sweeper = cached_sweeper(network_spec, logic_path, semantics, codes)
    found = None
    if basins:
        ids, graphs, counts, records = sweeper.run_chunk(start, stop, True)
        found = _basins_beyond_kernel(
            sweeper, network_spec, logic_path, semantics, start, counts, records
        )
    else:
        ids, graphs = sweeper.run_chunk(start, stop)
    graphs = [graph + (graph_columns(*graph[:3]),) for graph in graphs]
    return Chunk(start, stop, pack_numbers(ids), graphs, found)


def _basins_beyond_kernel(sweeper, network_spec, logic_path, semantics, start, counts, records):
    """The stored form of a chunk's basins, those the kernel could not hold
    (count 255) computed by the reacher."""
    import numpy  # (only for basins; kavel.flow works on numpy arrays)

    counts = numpy.frombuffer(counts, dtype=numpy.uint8)
    lost = numpy.flatnonzero(counts == flow.NOT_COMPUTED)
    if len(lost):
        indices = numpy.array([sweeper.full_index(start + int(i)) for i in lost], dtype="<u8")
        found = flow.Reacher(network_spec, logic_path, semantics).basins(indices.tobytes())
        counts, records = flow.merge(counts, flow.records_of(records), lost, *found)
    return answers_blob(counts, records)


# The result of a batch of sampled parameters: `indices` ascending, `ids`
# numbers into `graphs` in the stored form, as in `Chunk`.
SampleChunk = collections.namedtuple("SampleChunk", "indices ids graphs")


def compute_sample(network_spec, logic_path, indices, semantics="domain", codes=None):
    """Results of the given parameters, numbered within the batch."""
    sweeper = cached_sweeper(network_spec, logic_path, semantics, codes)
    local = {}
    graphs = []
    ids = []
    for index in indices:
        _, ((digest, facts, text, _),) = sweeper.run_chunk(index, index + 1)
        k = local.get((digest, facts))
        if k is None:
            k = local[digest, facts] = len(graphs)
            graphs.append([digest, facts, text, 0])
        graphs[k][3] += 1
        ids.append(k)
    return SampleChunk(
        tuple(indices),
        pack_numbers(uint32_bytes(ids)),
        [tuple(g) + (graph_columns(*g[:3]),) for g in graphs],
    )
