"""The Morse graphs of a run of parameters: the one place that chooses
between the compiled batch sweep (`kavel._batch`) and the same loop over
`_kvl` in Python, and the unit of work of every sweep (`compute_chunk`).

A `Sweeper` numbers the distinct Morse graphs it meets 0, 1, 2, ... in order
of first meeting (equal SHA-256, same number).  `run(start, stop)` returns
the numbers of parameters start to stop - 1 as little-endian uint32 bytes and,
for the numbers first met in that call, (number, JSON text, SHA-256).
"""

import array
import collections
import sys
import zlib

import _kvl

from kavel import resources

try:
    from kavel import _batch
except ImportError:
    _batch = None


class PythonSweeper:
    """The batch sweep's interface over `_kvl`, one parameter at a time."""

    _graphs = {}

    def __init__(self, network_spec, logic_path):
        key = (network_spec, logic_path)
        graph = self._graphs.get(key)
        if graph is None:
            with resources.logic_path(logic_path):
                graph = _kvl.ParameterGraph(_kvl.Network(network_spec))
            # One parameter graph per process is enough: a worker sweeps one network.
            PythonSweeper._graphs = {key: graph}
        self._graph = graph
        self._ids = {}

    def size(self):
        return self._graph.size()

    def run(self, start, stop):
        if start < 0 or stop < 0:
            raise ValueError("parameter indices are not negative")
        if start > stop:
            raise ValueError("start %d lies after stop %d" % (start, stop))
        if stop > self._graph.size():
            raise IndexError("stop %d lies beyond the %d parameters" % (stop, self._graph.size()))
        ids = array.array("I")
        new = []
        graph = self._graph
        known = self._ids
        for index in range(start, stop):
            morse_graph = _kvl.MorseGraph(_kvl.DomainGraph(graph.parameter(index)))
            digest = morse_graph.SHA256()
            number = known.get(digest)
            if number is None:
                number = known[digest] = len(known)
                new.append((number, morse_graph.stringify(), digest))
            ids.append(number)
        if sys.byteorder == "big":
            ids.byteswap()
        return ids.tobytes(), new


def Sweeper(network_spec, logic_path):
    """The compiled batch sweep when it is built, otherwise `PythonSweeper`."""
    if _batch is not None:
        return _batch.Sweeper(network_spec, logic_path)
    return PythonSweeper(network_spec, logic_path)


def uint32_array(data):
    """An array('I') of little-endian uint32 bytes."""
    values = array.array("I")
    values.frombytes(data)
    if sys.byteorder == "big":
        values.byteswap()
    return values


def uint32_bytes(values):
    """Little-endian uint32 bytes of a sequence of ints."""
    values = array.array("I", values)
    if sys.byteorder == "big":
        values.byteswap()
    return values.tobytes()


# The result of one chunk.  `ids`: zlib-compressed little-endian uint32, the
# chunk-local number of each parameter's Morse graph; `graphs`: per local
# number, ascending, (SHA-256, JSON text, how many parameters of the chunk).
Chunk = collections.namedtuple("Chunk", "start stop ids graphs")


def compute_chunk(network_spec, logic_path, start, stop):
    """Morse graphs of parameters start to stop - 1, numbered within the
    chunk.  A pure function of its arguments: a lost chunk is computed again
    anywhere with the same result."""
    ids, new = Sweeper(network_spec, logic_path).run(start, stop)
    counts = collections.Counter(uint32_array(ids))
    graphs = [(digest, text, counts[number]) for number, text, digest in new]
    return Chunk(start, stop, zlib.compress(ids, 6), graphs)
