"""Following the flow of single parameters: the Morse sets with their weak
and strict basins, whether the flow can or must reach some Morse sets from a
set of domains, and which held nodes leave only some attractors.

A node held at 0 exits down wherever it is 1 and never up (a knockout), a
node held at 1 the other way round (over-expression), whatever its logic
says.  The batch reacher (kavel._batch.Reacher) follows the flow with the
bit kernel's word-level closures for networks of up to 10 nodes;
`LibraryReacher` does it over the library's DomainGraph for larger networks
and for the rare parameter with more cyclic Morse sets than the kernel
holds.  `Reacher` picks between them; all three give the same answers.

Numpy is imported where it is used: importing kavel stays quick.
"""

import struct

import _kvl
from kavel import _batch, explicit
from kavel.errors import KavelError
from kavel.expr import KNOWN, MINIMAL, Parser
from kavel.network import stored_network
from kavel.results.format import NOT_COMPUTED, RECORD, control_records

KINDS = {"morseset": 0, "attractor": 1, "fixedpoint": 2, "cyclic": 3}
CAN, MUST, SOME = 1, 2, 4


# --- the questions ------------------------------------------------------------------
def parse_target(text, network):
    """The Node of a Morse set question such as 'attractor(Tbet=1, GATA3=0)'."""
    parser = Parser(text, network)
    tree = parser.parse()
    if tree.kind != "sets":
        raise KavelError(
            "a target names Morse sets, such as attractor(Tbet=1, GATA3=0), not %r" % text
        )
    return tree


def target_words(tree):
    """(kind, one, zero, vary) of a Morse set question, as the reacher reads it."""
    one = sum(1 << node for node, value in tree.conditions if value == 1)
    zero = sum(1 << node for node, value in tree.conditions if value == 0)
    vary = sum(1 << node for node, value in tree.conditions if value == "*")
    return (KINDS[tree.what], one, zero, vary)


def parse_start(text, network):
    """{node: 0 or 1} of start conditions such as 'IFNg=1 Tbet=0 GATA3=0'."""
    if not isinstance(text, str):
        raise KavelError("start conditions are a text, not %s" % type(text).__name__)
    parser = Parser(text + " )", network)
    conditions = parser.conditions()
    if parser.peek().kind != "end":
        parser.fail(parser.peek(), "the end of the start conditions")
    for node, value in conditions:
        if value == "*":
            raise KavelError(
                "the start conditions fix nodes at 0 or 1; leave %s out to start from both"
                % network.name(node)
            )
    return dict(conditions)


# --- computing ----------------------------------------------------------------------
class LibraryReacher:
    """The reacher over the library's DomainGraph one parameter at a time:
    for networks beyond the bit kernel and the parameters it cannot hold;
    the same answers."""

    def __init__(self, network_spec, logic_path, semantics="domain", held=(), codes=None):
        self.graph = explicit.space_graph(stored_network(network_spec), codes, logic_path)
        self.boolean = semantics == "boolean"
        self.held = list(held)
        self.nodes = self.graph.dimension()

    def size(self):
        return self.graph.size()

    def dimension(self):
        return self.nodes

    def perturbations(self, size):
        singles = [(d, v) for d in range(self.nodes) for v in (0, 1)]
        if size == 1:
            return [[p] for p in singles]
        return [[a, b] for i, a in enumerate(singles) for b in singles[i + 1 :] if a[0] < b[0]]

    def _flow(self, index, extra=()):
        """(successors per domain, Morse sets as sets of domains, the Morse
        sets each reaches, which are attractors) of one parameter."""
        n = self.nodes
        domain_graph = _kvl.DomainGraph(self.graph.parameter(int(index)))
        labels = [domain_graph.label(x) for x in range(1 << n)]
        for node, value in list(self.held) + list(extra):
            mask = (1 << node) | (1 << (n + node))
            for x in range(1 << n):
                high = x >> node & 1
                exit_ = (1 << node) if value == 0 and high else 0
                exit_ |= (1 << (n + node)) if value == 1 and not high else 0
                labels[x] = labels[x] & ~mask | exit_
        successors = []
        for x, label in enumerate(labels):
            targets = []
            for d in range(n):
                if label >> (n + d) & 1 and (self.boolean or not labels[x + (1 << d)] >> d & 1):
                    targets.append(x + (1 << d))
                if label >> d & 1 and (self.boolean or not labels[x - (1 << d)] >> (n + d) & 1):
                    targets.append(x - (1 << d))
            successors.append(targets)
        # A domain without exits is a fixed point: a loop makes it recurrent.
        lists = [t if t or labels[x] else [x] for x, t in enumerate(successors)]
        decomposition = _kvl.MorseDecomposition(_kvl.Digraph(lists))
        poset = decomposition.poset()
        sets = [set(decomposition.morseset(k)) for k in range(poset.size())]
        below = [set(poset.descendants(k)) - {k} for k in range(poset.size())]
        minimal = [not below[k] for k in range(poset.size())]
        return successors, sets, below, minimal

    @staticmethod
    def _reached(successors, start):
        """The domains the flow can reach from those of `start`."""
        seen, todo = set(start), list(start)
        while todo:
            for y in successors[todo.pop()]:
                if y not in seen:
                    seen.add(y)
                    todo.append(y)
        return seen

    @classmethod
    def _reaching(cls, successors, goal):
        """The domains from which the flow can reach those of `goal`."""
        back = [[] for _ in successors]
        for x, targets in enumerate(successors):
            for y in targets:
                back[y].append(x)
        return cls._reached(back, goal)

    def basins(self, indices):
        counts, records = bytearray(), bytearray()
        for index in _uint64_values(indices):
            successors, sets, below, minimal = self._flow(index)
            if len(sets) >= NOT_COMPUTED:  # (more Morse sets than a count holds)
                counts.append(NOT_COMPUTED)
                continue
            weak = [self._reaching(successors, s) for s in sets]
            # Dead ends: the flow stops there, though they are no fixed point.
            fixed = {x for s in sets for x in s if not successors[x]}
            dead = {x for x, targets in enumerate(successors) if not targets} - fixed
            for k, members in enumerate(sets):
                others = set()
                for j in range(len(sets)):
                    if j != k and minimal[j] and j not in below[k]:
                        others |= weak[j]
                if dead:
                    others |= self._reaching(successors, dead - self._reached(successors, members))
                low = high = None
                for x in members:
                    low = x if low is None else low & x
                    high = x if high is None else high | x
                records += struct.pack(
                    "<5I", low, high, int(minimal[k]), len(weak[k]), len(weak[k] - others)
                )
            counts.append(len(sets))
        return bytes(counts), bytes(records)

    def _goal(self, sets, minimal, target):
        kind, one, zero, vary = target
        goal = set()
        for members, bottom in zip(sets, minimal):
            low = high = None
            for x in members:
                low = x if low is None else low & x
                high = x if high is None else high | x
            fixed = len(members) == 1
            if kind != 0 and not bottom or kind == 2 and not fixed or kind == 3 and fixed:
                continue
            if low & one == one and not high & zero and (low ^ high) & vary == vary:
                goal |= members
        return goal

    def reach(self, indices, one, zero, target):
        starts = [x for x in range(1 << self.nodes) if x & one == one and not x & zero]
        answers = bytearray()
        for index in _uint64_values(indices):
            successors, sets, _, minimal = self._flow(index)
            goal = self._goal(sets, minimal, target)
            can = self._reaching(successors, goal)
            must = set(goal)
            while True:
                fresh = {
                    x
                    for x, targets in enumerate(successors)
                    if x not in must and targets and all(y in must for y in targets)
                }
                if not fresh:
                    break
                must |= fresh
            answers.append(
                CAN * all(x in can for x in starts)
                | MUST * all(x in must for x in starts)
                | SOME * any(x in can for x in starts)
            )
        return bytes(answers)

    def control(self, indices, target, size=1):
        perturbations = self.perturbations(size)
        counts = [0] * len(perturbations)
        for index in _uint64_values(indices):
            for p, held in enumerate(perturbations):
                _, sets, _, minimal = self._flow(index, held)
                attractors = [s for s, bottom in zip(sets, minimal) if bottom]
                goal = self._goal(sets, minimal, target)
                counts[p] += bool(attractors) and all(s <= goal for s in attractors)
        return counts, 0


class Reacher:
    """The batch reacher where the network allows it, the library's
    otherwise; parameters the batch reacher cannot hold go to the library's."""

    def __init__(self, network_spec, logic_path, semantics="domain", held=(), codes=None):
        """`codes`: a database's stored codes when they are explicit logic
        codes (`kavel.explicit`), which then number the parameters."""
        self.arguments = (network_spec, logic_path, semantics, list(held), codes)
        self.compiled = None
        self.fallback = None
        try:
            try:
                logic = None
                if explicit.is_explicit(codes):
                    graph = explicit.graph_of(stored_network(network_spec), codes, logic_path)
                    logic = [graph.factorgraph(d) for d in range(graph.dimension())]
                self.compiled = _batch.Reacher(*self.arguments[:4], logic=logic)
            except ValueError:
                self.compiled = None  # (beyond the bit kernel: the library's)
            if self.compiled is None:
                self.fallback = LibraryReacher(*self.arguments)
        except (ValueError, RuntimeError) as error:
            raise KavelError("cannot follow the flow: %s" % error) from None

    def library(self):
        if self.fallback is None:
            self.fallback = LibraryReacher(*self.arguments)
        return self.fallback

    def dimension(self):
        return (self.compiled or self.fallback).dimension()

    def perturbations(self, size):
        return [
            [tuple(p) for p in held]
            for held in (self.compiled or self.fallback).perturbations(size)
        ]

    def basins(self, indices):
        """(numpy uint8 counts, numpy RECORD records) of the parameters given
        as little-endian uint64 bytes."""
        import numpy  # slow to load: only the answers over many parameters need it

        if self.compiled is None:
            counts, records = self.fallback.basins(indices)
            return numpy.frombuffer(counts, dtype=numpy.uint8), records_of(records)
        counts, records = self.compiled.basins(indices)
        counts = numpy.frombuffer(counts, dtype=numpy.uint8)
        records = records_of(records)
        lost = numpy.flatnonzero(counts == NOT_COMPUTED)
        if not len(lost):
            return counts, records
        wanted = numpy.frombuffer(indices, dtype="<u8")[lost]
        more_counts, more = self.library().basins(wanted.tobytes())
        return merge(
            counts,
            records,
            lost,
            numpy.frombuffer(more_counts, dtype=numpy.uint8),
            records_of(more),
        )

    def reach(self, indices, one, zero, target):
        """numpy uint8 per parameter: CAN | MUST | SOME."""
        import numpy  # slow to load: only the answers over many parameters need it

        if self.compiled is None:
            return numpy.frombuffer(
                self.fallback.reach(indices, one, zero, target), dtype=numpy.uint8
            )
        answers = numpy.frombuffer(
            self.compiled.reach(indices, one, zero, target), dtype=numpy.uint8
        ).copy()
        lost = numpy.flatnonzero(answers == NOT_COMPUTED)
        if len(lost):
            wanted = numpy.frombuffer(indices, dtype="<u8")[lost]
            answers[lost] = numpy.frombuffer(
                self.library().reach(wanted.tobytes(), one, zero, target), dtype=numpy.uint8
            )
        return answers

    def control_each(self, indices, target, size=1):
        """(numpy uint8 counts, numpy RECORD records): per parameter how many
        held choices leave attractors that all meet the target, and a record
        of each of them (see kavel.results.format.control_records)."""
        import numpy  # slow to load: only the answers over many parameters need it

        perturbations = self.perturbations(size)
        wanted = numpy.frombuffer(indices, dtype="<u8")
        if self.compiled is not None:
            counts, chosen = self.compiled.control_each(indices, target, size)
            counts = numpy.frombuffer(counts, dtype=numpy.uint8).copy()
            chosen = numpy.frombuffer(chosen, dtype="<u4").astype(numpy.int64)
        else:
            counts = numpy.full(len(wanted), NOT_COMPUTED, dtype=numpy.uint8)
            chosen = numpy.zeros(0, dtype=numpy.int64)
        lost = numpy.flatnonzero(counts == NOT_COMPUTED)
        if len(lost):
            # (beyond the kernel: those parameters one by one by the library's)
            known = numpy.where(counts == NOT_COMPUTED, 0, counts).astype(numpy.int64)
            parts = numpy.split(chosen, numpy.cumsum(known)[:-1]) if len(wanted) else []
            for i in lost.tolist():
                one = wanted[i : i + 1].tobytes()
                works = numpy.flatnonzero(self.library().control(one, target, size)[0])
                parts[i] = works.astype(numpy.int64)
                counts[i] = len(works)
            chosen = numpy.concatenate(parts) if parts else chosen
        zero = numpy.array(
            [sum(1 << n for n, v in held if v == 0) for held in perturbations], dtype=numpy.uint32
        )
        one = numpy.array(
            [sum(1 << n for n, v in held if v == 1) for held in perturbations], dtype=numpy.uint32
        )
        return counts, control_records(zero[chosen], one[chosen])


def records_of(data):
    import numpy  # slow to load: only the answers over many parameters need it

    return numpy.frombuffer(data, dtype=numpy.dtype(RECORD))


def _uint64_values(data):
    import numpy  # slow to load: only the answers over many parameters need it

    return numpy.frombuffer(data, dtype="<u8").tolist()


def merge(counts, records, positions, new_counts, new_records):
    """(counts, records) of a run with the parameters at `positions`
    replaced by new answers (numpy arrays)."""
    import numpy  # slow to load: only the answers over many parameters need it

    counts = numpy.array(counts, dtype=numpy.uint8)
    old = numpy.where(counts == NOT_COMPUTED, 0, counts).astype(numpy.int64)
    owners = numpy.repeat(numpy.arange(len(counts)), old)
    keep = ~numpy.isin(owners, positions)
    fresh = numpy.where(new_counts == NOT_COMPUTED, 0, new_counts).astype(numpy.int64)
    new_owners = numpy.repeat(numpy.asarray(positions, dtype=numpy.int64), fresh)
    all_owners = numpy.concatenate([owners[keep], new_owners])
    order = numpy.argsort(all_owners, kind="stable")
    merged = numpy.concatenate([records[keep], new_records])[order]
    counts[positions] = new_counts
    return counts, merged


def record_words(records):
    """The Morse set words of records, as kavel.expr.evaluate reads them."""
    import numpy  # slow to load: only the answers over many parameters need it

    flags = numpy.where(records["minimal"] != 0, MINIMAL, 0) | KNOWN
    return {
        "low": records["low"].astype(numpy.uint64),
        "high": records["high"].astype(numpy.uint64),
        "flags": flags.astype(numpy.uint8),
    }


def basin_shares(tree, rows, records, n, domains):
    """numpy float per parameter of a run: the share of domains in the strict
    basins of the attractors meeting the conditions of a "basin" node."""
    import numpy  # slow to load: only the answers over many parameters need it

    words = record_words(records)
    chosen = records["minimal"] != 0
    low, high = words["low"], words["high"]
    for node, wanted in tree.conditions:
        bit = numpy.uint64(1 << node)
        moves = ((low ^ high) & bit) != 0
        if wanted == "*":
            chosen &= moves
        else:
            chosen &= ~moves & (((low & bit) != 0) == bool(wanted))
    return (
        numpy.bincount(rows[chosen], weights=records["strict"][chosen], minlength=n)[:n] / domains
    )
