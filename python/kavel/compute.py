"""The Morse graphs of a run of parameters: the one place that chooses
between the compiled batch sweep (`kavel._batch`) and the same loop over
`_kvl` in Python, and the unit of work of every sweep (`compute_chunk`).

A `Sweeper` numbers the distinct results it meets 0, 1, 2, ... in order of
first meeting: a result is a Morse graph (its SHA-256) with its facts, the
compact JSON text {"sets":[[and,or],...],"ts":[[node,and,or],...]}: per Morse
set (in the Morse graph's numbering) the bitwise AND and OR of its domain
numbers, and the connected groups of threshold states of the self-regulating
nodes (none under the "boolean" semantics).  `run(start, stop)` returns the
numbers of parameters start to stop - 1 as little-endian uint32 bytes and, for
the numbers first met in that call, (number, JSON text, SHA-256, facts).
"""

import array
import collections
import json
import os
import sys
import zlib

import _kvl

from kavel import resources

try:
    from kavel import _batch
except ImportError:
    _batch = None


SEMANTICS = ("domain", "boolean")


class PythonSweeper:
    """The batch sweep's interface over `_kvl`, one parameter at a time."""

    _graphs = {}

    def __init__(self, network_spec, logic_path, semantics="domain", codes=None):
        if semantics not in SEMANTICS:
            raise ValueError('the semantics is "domain" or "boolean", not %r' % (semantics,))
        key = (network_spec, logic_path)
        graph = self._graphs.get(key)
        if graph is None:
            with resources.logic_path(logic_path):
                graph = _kvl.ParameterGraph(_kvl.Network(network_spec))
            # One parameter graph per process is enough: a worker sweeps one network.
            PythonSweeper._graphs = {key: graph}
        self._graph = graph
        self._boolean = semantics == "boolean"
        self._ids = {}
        self._results = []
        network = graph.network()
        nodes = network.size()
        self._nodes = nodes
        self._self_regulating = [i for i in range(nodes) if i in network.inputs(i)]
        if codes is not None and len(codes) != nodes:
            raise ValueError("codes has %d entries for a network of %d nodes" % (len(codes), nodes))
        self._digits = []   # (admitted codes, place value) per logic digit, then order digits
        place = 1
        for d in range(nodes):
            size = graph.logicsize(d)
            admitted = list(range(size))
            if codes is not None and codes[d] is not None:
                admitted = sorted(codes[d])
                if not admitted:
                    raise ValueError("no logic code admitted for node %s" % network.name(d))
                if len(set(admitted)) != len(admitted):
                    raise ValueError("a logic code admitted twice for node %s" % network.name(d))
                if admitted[0] < 0 or admitted[-1] >= size:
                    raise ValueError("node %s has %d logic codes, so no code %d"
                                     % (network.name(d), size, admitted[-1]))
            self._digits.append((admitted, place))
            place *= size
        for d in range(nodes):
            self._digits.append((list(range(graph.ordersize(d))), place))
            place *= graph.ordersize(d)
        self._size = 1
        for admitted, _ in self._digits:
            self._size *= len(admitted)

    def size(self):
        return self._size

    def full_index(self, i):
        if not 0 <= i < self._size:
            raise IndexError("parameter %d is out of range (size %d)" % (i, self._size))
        full = 0
        for admitted, place in self._digits:
            full += admitted[i % len(admitted)] * place
            i //= len(admitted)
        return full

    def result(self, index):
        """(Morse graph, facts) of parameter `index` of the parameter graph."""
        domain_graph = _kvl.DomainGraph(self._graph.parameter(index))
        digraph = domain_graph.digraph()
        if self._boolean:
            digraph = _kvl.Digraph(boolean_transitions(domain_graph, self._nodes))
        decomposition = _kvl.MorseDecomposition(digraph)
        morse_graph = _kvl.MorseGraph(domain_graph, decomposition)
        sets = [None] * morse_graph.poset().size()
        for k, number in enumerate(morse_graph.permutation()):
            vertices = decomposition.morseset(k)
            sets[number] = [_and(vertices), _or(vertices)]
        groups = [] if self._boolean else threshold_states(
            domain_graph.label, self._nodes, self._self_regulating)
        return morse_graph, facts_text(sets, groups)

    def run(self, start, stop):
        if start < 0 or stop < 0:
            raise ValueError("parameter indices are not negative")
        if start > stop:
            raise ValueError("start %d lies after stop %d" % (start, stop))
        if stop > self._size:
            raise IndexError("stop %d lies beyond the %d parameters" % (stop, self._size))
        ids = array.array("I")
        new = []
        known = self._ids
        for index in range(start, stop):
            morse_graph, facts = self.result(self.full_index(index))
            digest = morse_graph.SHA256()
            number = known.get((digest, facts))
            if number is None:
                number = known[digest, facts] = len(known)
                new.append((number, morse_graph.stringify(), digest, facts))
            ids.append(number)
        if sys.byteorder == "big":
            ids.byteswap()
        self._results.extend((digest, facts, text) for _, text, digest, facts in new)
        return ids.tobytes(), new

    def run_chunk(self, start, stop):
        """The range numbered within itself: (ids, graphs) with ids 0, 1, ...
        in order of first meeting in the range and graphs, per number,
        (SHA-256, facts, JSON text, how many parameters of the range)."""
        ids, _ = self.run(start, stop)
        local = {}
        numbers = array.array("I")
        counts = []
        for number in uint32_array(ids):
            k = local.get(number)
            if k is None:
                k = local[number] = len(local)
                counts.append(0)
            counts[k] += 1
            numbers.append(k)
        graphs = [self._results[number] + (counts[k],) for number, k in local.items()]
        return uint32_bytes(numbers), graphs


def _and(values):
    result = -1
    for v in values:
        result &= v
    return result


def _or(values):
    result = 0
    for v in values:
        result |= v
    return result


def boolean_transitions(domain_graph, nodes):
    """Adjacency lists of the asynchronous Boolean state transition graph of
    a domain graph's labels: every exit is an edge, a domain without exits
    has a self-loop."""
    lists = []
    for x in range(2 ** nodes):
        label = domain_graph.label(x)
        targets = [x] if label == 0 else []
        for d in range(nodes):
            if label >> (nodes + d) & 1:
                targets.append(x + 2 ** d)
            if label >> d & 1:
                targets.append(x - 2 ** d)
        lists.append(sorted(targets))
    return lists


def threshold_states(label, nodes, self_regulating):
    """Sorted [node, AND, OR] of each connected group of faces where domain x
    (x_i = 0) exits up through node i's threshold and x + 2^i exits down."""
    groups = []
    for i in self_regulating:
        bit = 1 << i
        faces = {x for x in range(2 ** nodes)
                 if not x & bit and label(x) >> (nodes + i) & 1 and label(x | bit) >> i & 1}
        while faces:
            todo = [faces.pop()]
            group = []
            while todo:
                y = todo.pop()
                group.append(y)
                for j in range(nodes):
                    z = y ^ (1 << j)
                    if j != i and z in faces:
                        faces.remove(z)
                        todo.append(z)
            groups.append([i, _and(group), _or(group)])
    return sorted(groups)


def facts_text(sets, groups):
    """The compact JSON text of a result's facts."""
    return json.dumps({"sets": sets, "ts": groups}, separators=(",", ":"))


def memory_need(nodes):
    """Bytes a sweeper of a network of `nodes` nodes needs, at most."""
    if _batch is not None:
        return _batch.memory_need(nodes)
    return 2 ** nodes * (128 + 8 * (nodes + 1))


def memory_budget():
    """Bytes one process may take: half of the machine's memory (0 when unknown)."""
    if _batch is not None:
        return _batch.memory_budget()
    try:
        return os.sysconf("SC_PHYS_PAGES") // 2 * os.sysconf("SC_PAGE_SIZE")
    except (ValueError, OSError):
        return 0


def space_size(graph, codes=None):
    """The number of parameters of a parameter graph whose logic codes are
    restricted to `codes` (None, or per node None or the admitted codes)."""
    size = 1
    for d in range(graph.dimension()):
        admitted = None if codes is None else codes[d]
        size *= (graph.logicsize(d) if admitted is None else len(admitted)) * graph.ordersize(d)
    return size


def Sweeper(network_spec, logic_path, semantics="domain", codes=None):
    """The compiled batch sweep when it is built, otherwise `PythonSweeper`."""
    if _batch is not None:
        return _batch.Sweeper(network_spec, logic_path, semantics, codes)
    return PythonSweeper(network_spec, logic_path, semantics, codes)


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
# chunk-local number of each parameter's result; `graphs`: per local number,
# ascending, (SHA-256, facts, JSON text, how many parameters of the chunk).
Chunk = collections.namedtuple("Chunk", "start stop ids graphs")


# The sweeper of the network this process sweeps: it keeps its tables and
# the results it met from one chunk to the next.
_sweepers = {}


def cached_sweeper(network_spec, logic_path, semantics="domain", codes=None):
    """The process's sweeper for these arguments, made on first use."""
    key = (network_spec, logic_path, semantics,
           None if codes is None else tuple(None if c is None else tuple(c) for c in codes))
    sweeper = _sweepers.get(key)
    if sweeper is None:
        _sweepers.clear()
        sweeper = _sweepers[key] = Sweeper(network_spec, logic_path, semantics, codes)
    return sweeper


def compute_chunk(network_spec, logic_path, start, stop, semantics="domain", codes=None):
    """Results of parameters start to stop - 1 (of the space restricted to
    `codes`), numbered within the chunk.  A pure function of its arguments: a
    lost chunk is computed again anywhere with the same result."""
    ids, graphs = cached_sweeper(network_spec, logic_path, semantics, codes).run_chunk(start, stop)
    return Chunk(start, stop, zlib.compress(ids, 6), graphs)


# The result of a batch of sampled parameters: `indices` ascending, `ids`
# zlib-compressed little-endian uint32 numbers into `graphs`, as in `Chunk`.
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
    return SampleChunk(tuple(indices), zlib.compress(uint32_bytes(ids), 6),
                       [tuple(g) for g in graphs])
