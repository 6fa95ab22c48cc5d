"""The batch sweep written out over `_kvl`, one parameter at a time: the
reference that the compiled sweep (`kavel._batch.Sweeper`) is compared with.
Same interface and numbering: results (SHA-256 of the Morse graph, facts)
numbered in order of first meeting; `run(start, stop)` -> (ids, new)."""

import array
import json
import sys

import _kvl
import kavel
from kavel import dynamics
from kavel.results import format as stored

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
            with kavel.logic_path(logic_path):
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
        if codes is not None and len(codes) != nodes:
            raise ValueError("codes has %d entries for a network of %d nodes" % (len(codes), nodes))
        self._digits = []  # (admitted codes, place value) per logic digit, then order digits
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
                    raise ValueError(
                        "node %s has %d logic codes, so no code %d"
                        % (network.name(d), size, admitted[-1])
                    )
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
        groups = dynamics.threshold_states(domain_graph, "boolean" if self._boolean else "domain")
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

    def held(self):
        return len(self._ids)

    def forget(self):
        self._ids = {}
        self._results = []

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
    for x in range(2**nodes):
        label = domain_graph.label(x)
        targets = [x] if label == 0 else []
        for d in range(nodes):
            if label >> (nodes + d) & 1:
                targets.append(x + 2**d)
            if label >> d & 1:
                targets.append(x - 2**d)
        lists.append(sorted(targets))
    return lists


def facts_text(sets, groups):
    """The compact JSON text of a result's facts."""
    return json.dumps({"sets": sets, "ts": groups}, separators=(",", ":"))


def uint32_array(data):
    return stored.uint32_array(data)


def uint32_bytes(values):
    return stored.uint32_bytes(values)
