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

try:
    from kavel import _batch
except ImportError:
    _batch = None


class PythonSweeper:
    """The batch sweep's interface over `_kvl`, one parameter at a time."""

    _graphs = {}

    def __init__(self, network_spec, logic_path, codes=None):
        key = (network_spec, logic_path)
        graph = self._graphs.get(key)
        if graph is None:
            config = _kvl.configuration()
            saved = config.get_path()
            config.set_path(logic_path)
            try:
                graph = _kvl.ParameterGraph(_kvl.Network(network_spec))
            finally:
                config.set_path(saved)
            # One parameter graph per process is enough: a worker sweeps one network.
            PythonSweeper._graphs = {key: graph}
        self._graph = graph
        self._ids = {}
        # The restricted space: per node its admitted logic indices (None: all).
        sizes = [graph.logicsize(i) for i in range(graph.dimension())]
        self._codes = None
        self._size = graph.size()
        if codes is not None:
            if len(codes) != len(sizes):
                raise ValueError("codes has %d entries for %d nodes" % (len(codes), len(sizes)))
            self._codes = [list(range(size)) if c is None else [int(k) for k in c]
                           for c, size in zip(codes, sizes)]
            for c, size in zip(self._codes, sizes):
                if not c or any(not 0 <= k < size for k in c):
                    raise ValueError("admitted logic indices lie in 0..%d" % (size - 1))
            self._places = [1]
            for size in sizes[:-1]:
                self._places.append(self._places[-1] * size)
            self._size = 1
            for c in self._codes:
                self._size *= len(c)

    def size(self):
        return self._size

    def full_index(self, index):
        if self._codes is None:
            return index
        full = 0
        for c, place in zip(self._codes, self._places):
            index, digit = divmod(index, len(c))
            full += c[digit] * place
        return full

    def run(self, start, stop):
        if start < 0 or stop < 0:
            raise ValueError("parameter indices are not negative")
        if start > stop:
            raise ValueError("start %d lies after stop %d" % (start, stop))
        if stop > self._size:
            raise IndexError("stop %d lies beyond the %d parameters" % (stop, self._size))
        ids = array.array("I")
        new = []
        graph = self._graph
        known = self._ids
        for index in range(start, stop):
            parameter = graph.parameter(self.full_index(index))
            morse_graph = _kvl.MorseGraph(_kvl.DomainGraph(parameter))
            digest = morse_graph.SHA256()
            number = known.get(digest)
            if number is None:
                number = known[digest] = len(known)
                new.append((number, morse_graph.stringify(), digest))
            ids.append(number)
        if sys.byteorder == "big":
            ids.byteswap()
        return ids.tobytes(), new


def Sweeper(network_spec, logic_path, codes=None):
    """The compiled batch sweep when it is built, otherwise `PythonSweeper`.
    `codes`: None, or per node None or its admitted logic indices."""
    if _batch is not None:
        if codes is None:
            return _batch.Sweeper(network_spec, logic_path)
        try:
            return _batch.Sweeper(network_spec, logic_path, codes=codes)
        except TypeError:
            pass  # a batch sweep without restricted spaces
    return PythonSweeper(network_spec, logic_path, codes)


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


def compute_chunk(network_spec, logic_path, start, stop, codes=None):
    """Morse graphs of parameters start to stop - 1 (of the space restricted
    to `codes`, see `Sweeper`), numbered within the chunk.  A pure function of
    its arguments: a lost chunk is computed again anywhere with the same
    result."""
    ids, new = Sweeper(network_spec, logic_path, codes).run(start, stop)
    counts = collections.Counter(uint32_array(ids))
    graphs = [(digest, text, counts[number]) for number, text, digest in new]
    return Chunk(start, stop, zlib.compress(ids, 6), graphs)
