"""Questions about a result database, answered as plain data (dicts and
lists, ready for JSON) and as readable tables.

Results are grouped into dynamics by their invariant key: one entry per
dynamics, however many digests (SHA-256 of the library's Morse graphs) it
shows.  The stored format belongs to kavel.results; this module only asks it.
"""

import functools
import json
import re

from kavel import check, describe, display, expr
from kavel.entries import Entries
from kavel.errors import KavelError, parameter_number, whole_number
from kavel.explicit import is_explicit, space_graph
from kavel.expr import Node
from kavel.network import network_key, stored_network
from kavel.results.store import Store
from kavel.rules import (
    code_tables,
    given_rules,
    index_of_rules,
    rule_of_code,
    rules,
    table_of_code,
    table_of_rule,
)
from kavel.selection import Selection
from kavel.space import Space
from kavel.stats import share_interval


def _snapshot(method):
    """Runs a question in one read transaction, so that it sees one state of
    a database that a sweep may be writing meanwhile; the per-row columns
    read before are read again when the database has grown since."""

    @functools.wraps(method)
    def question(self, *args, **kwargs):
        store = self.store
        store.check_open()
        if store.reading():
            return method(self, *args, **kwargs)
        store.begin_reading()
        try:
            self._refresh()
            return method(self, *args, **kwargs)
        finally:
            store.end_reading()

    return question


def _snapshot_stream(method):
    """`_snapshot` for a generator: the transaction lasts until it ends."""

    @functools.wraps(method)
    def question(self, *args, **kwargs):
        store = self.store
        store.check_open()
        if store.reading():
            yield from method(self, *args, **kwargs)
            return
        store.begin_reading()
        try:
            self._refresh()
            yield from method(self, *args, **kwargs)
        finally:
            store.end_reading()

    return question


def _count(value, what):
    """A count argument (limit, top): a whole number of at least 0, or None
    for all."""
    return whole_number(value, what, none=True)


def _parameter_array(indices, size):
    """numpy int64 of parameter numbers given as a sequence of whole numbers
    below `size`; KavelError otherwise."""
    import numpy  # slow to load: only the questions that read whole arrays need it

    array = numpy.asarray(indices)
    if array.ndim != 1:
        raise KavelError("parameter numbers come as a sequence of whole numbers")
    if array.size == 0:
        return array.astype(numpy.int64)
    if array.dtype.kind not in "iu":
        raise KavelError("parameter numbers are whole numbers, not %s" % array.dtype)
    if array.min() < 0 or array.max() >= size:
        bad = array.min() if array.min() < 0 else array.max()
        raise KavelError("parameter %d lies outside the %d parameters stored" % (bad, size))
    return array.astype(numpy.int64)


class Results:
    """Read-only questions about one result database."""

    def __init__(self, path):
        self.store = Store.open(path)
        self.selection = Selection(self)  # expressions to the parameters that meet them
        self.entries = Entries(self)  # the entries of dynamics of every answer
        try:
            self.store.begin_reading()
            try:
                self.store.check_counts()
            finally:
                self.store.end_reading()
            self.names = json.loads(self.store.meta("nodes"))
            if not (isinstance(self.names, list) and all(isinstance(n, str) for n in self.names)):
                raise ValueError
        except (TypeError, ValueError):
            self.store.close()
            raise self.store.damaged("its list of node names does not read") from None
        except KavelError:
            self.store.close()
            raise

    def close(self):
        self.store.close()

    def _refresh(self):
        """Forgets the per-row arrays when the database changed since they
        were read (called inside a read transaction)."""
        state = self.store.state()
        if state != getattr(self, "_state", None):
            # Results met for the first time are checked before they answer.
            check.verify(self.store)
            self._state = state
            self._by_id = None
            self.selection.forget()

    def _repr_html_(self):
        return display.summary_html(self.summary())

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    # --- the network ----------------------------------------------------------
    def network(self):
        """The swept network."""
        if getattr(self, "_network", None) is None:
            self._network = stored_network(self.store.meta("network"))
        return self._network

    def parameter_graph(self):
        """The parameter graph of the swept network over the configured logic
        resources; KavelError when they differ from those of the sweep (the
        parameter numbers would mean other parameters)."""
        if getattr(self, "_graph", None) is None:
            graph = space_graph(self.network(), self.store.meta("codes"))
            if network_key(self.network(), graph) != self.store.meta("network_key"):
                raise KavelError(
                    "the configured logic resources differ from those %s was "
                    "swept with, so its parameter numbers mean other parameters "
                    "here" % self.store.path
                )
            self._graph = graph
        return self._graph

    def numbered_by_itself(self):
        """Whether the space is given by explicit logic codes (pinned nodes
        of any width or function, `kavel.explicit`): its numbers are the
        only ones, with no parameter graph of the whole network behind them."""
        return is_explicit(self.store.meta("codes"))

    def shaped(self):
        """Whether the sweep's space was shaped (--pin, --essential, --logic
        written, essential input marks): the database numbers its parameters
        0 to N-1 within that space, not as the parameter graph does."""
        return self.store.meta("codes") is not None

    def check_index(self, index):
        """`index` as an int when it numbers a parameter of the database;
        KavelError (one line) otherwise."""
        return parameter_number(
            index, self.store.size(), "space" if self.shaped() else "parameter graph"
        )

    def full_index(self, index):
        """The parameter graph's number of parameter `index` of the database
        (they differ when the sweep's space was shaped); KavelError when the
        database has no parameter `index`.  Every command that takes a
        parameter number of a database goes through here."""
        index = self.check_index(index)
        if not self.shaped():
            return index
        return self.selection.space().full_index(index)

    def rules(self, index):
        """{node name: rule text} of one parameter."""
        return rules(self.network(), self.full_index(index), graph=self.parameter_graph())

    def index_of_rules(self, text):
        """The database's number of the parameter a complete set of rules
        names (text or dict, as `kavel.rules.index_of_rules` reads); KavelError
        saying why when a rule lies outside the parameter graph or outside
        the database's shaped space."""
        graph = self.parameter_graph()
        network = self.network()
        if self.numbered_by_itself():
            node = self._outside_own_codes(text)
            if node is None:
                return index_of_rules(network, text, graph=graph)
            kept, total = list(graph.factorgraph(node)), None
        else:
            full = index_of_rules(network, text, graph=graph)
            if not self.shaped():
                return full
            space = self.selection.space()
            inside = space.index_of(full)
            if inside is not None:
                return inside
            node = space.left_out(full)[0]
            kept = [graph.factorgraph(node)[k] for k in space.codes[node]]
            total = space.logic_sizes[node]
        name = network.name(node)
        kept = [rule_of_code(network, node, code) for code in kept]
        if len(kept) == 1:
            which = "%s = %s" % (name, kept[0])
        else:
            which = "%d of the %s rules of %s" % (len(kept), total or "possible", name)
            if len(kept) <= 4:
                which += ": " + "; ".join(kept)
        raise KavelError(
            "the rule of %s lies outside the space of %s, which keeps %s"
            % (name, self.store.path, which)
        )

    def _outside_own_codes(self, text):
        """The first node whose rule in `text` is none of the codes of the
        database's own space (explicit codes), or None."""
        network, graph = self.network(), self.parameter_graph()
        given = given_rules(network, text)
        for node in sorted(given):
            if table_of_rule(network, node, given[node]) not in code_tables(graph, node):
                return node
        return None

    # --- helpers ------------------------------------------------------------
    def _selection(self, condition, value, limit):
        """How many stored parameters have a result that meets a condition
        (kavel.results.store.CONDITIONS), and the first `limit` of them."""
        import numpy  # slow to load: only the questions that read whole arrays need it

        mask = numpy.zeros(self.store.max_graph_id() + 1, dtype=bool)
        mask[self.store.result_ids(condition, value)] = True
        count = int(self.tally()[mask].sum())
        chunks = []
        have = 0
        for indices in self._matching_graphs(mask):
            chunks.append(indices if limit is None else indices[: limit - have])
            have += len(chunks[-1])
            if limit is not None and have >= limit:
                break
        return {"count": count, "parameters": [int(p) for chunk in chunks for p in chunk.tolist()]}

    # --- questions ----------------------------------------------------------
    @_snapshot
    def summary(self, top=10):
        """The network, how much is swept, and the most frequent dynamics."""
        top = _count(top, "top")
        dynamics, digests = self.store.counts()
        entries = self.entries.dynamics(top=top)
        return {
            "network": self.store.meta("network"),
            "nodes": self.names,
            "size": self.store.size(),
            "stored": self.store.stored_count(),
            "semantics": self.store.meta("semantics") or "domain",
            "threshold_states": self.store.threshold_state_count(),
            "dynamics": dynamics,
            "digests": digests,
            "sample": self.sampled(),
            "top": entries,
        }

    @_snapshot
    def counts(self, top=None):
        """Parameters per dynamics (per invariant key), most frequent first."""
        return self.entries.dynamics(top=_count(top, "top"))

    def multistable(self, k=2, limit=None, top=None):
        """`where("fixedpoints >= k")`: parameters whose Morse graph has at
        least k minimal Morse sets that are fixed points."""
        # No Morse graph has more fixed points than a 64-bit count holds.
        k = min(whole_number(k, "k"), 2**63 - 1)
        return self.where("fixedpoints >= %d" % k, limit, top)

    def cyclic(self, limit=None, top=None):
        """`where("cyclics >= 1")`: parameters with a cyclic attractor, a
        minimal Morse set annotated FC or PC."""
        return self.where("cyclics >= 1", limit, top)

    def _swept(self, index):
        """The stored Morse graph id of a swept parameter; KavelError when the
        index lies outside the parameter graph or is not swept yet."""
        index = self.check_index(index)
        graph_id = self.store.graph_of(index)
        if graph_id is None:
            raise KavelError(
                "parameter %d is not swept yet (the database holds %s)"
                % (index, _runs_text(self.store.stored_runs()))
            )
        return graph_id

    @_snapshot
    def parameter(self, index):
        """The Morse graph of one parameter."""
        index = self.check_index(index)
        graph_id = self._swept(index)
        row = self.store.result(graph_id)
        if row is None:
            raise self.store.damaged(
                "the chunk of parameter %d names Morse graph %d, which it "
                "does not hold" % (index, graph_id)
            )
        entry = self.entries.entry(row[:7] + (1,) + row[7:], 1)
        for field in ("count", "digests", "share", "share_interval"):
            entry.pop(field, None)
        try:
            entry["rules"] = self.rules(index)
        except KavelError as error:
            entry["rules"] = None
            entry["rules_unavailable"] = str(error)
        entry = dict(entry, parameter=index)
        if self.shaped() and not self.numbered_by_itself() and entry["rules"] is not None:
            entry["full_index"] = self.full_index(index)
        return entry

    def space(self, graph=None):
        """The `kavel.space.Space` the database's parameters are numbered in,
        over the parameter graph of its network (`graph`, else built from the
        configured logic resources)."""
        if graph is None:
            network = stored_network(self.store.meta("network"))
            graph = space_graph(network, self.store.meta("codes"))
        return Space.of_database(self.store.meta("codes"), graph)

    def parameter_of(self, index):
        """(`Network`, `Parameter`) of parameter `index` of the database's
        space, built over the configured logic resources, which must be the
        ones it was swept with."""
        graph = self.parameter_graph()
        return self.network(), graph.parameter(self.full_index(index))

    def resolve(self, prefix):
        """The invariant key named by a prefix of a key or of a SHA-256."""
        text = prefix.strip().upper()
        if not re.fullmatch(r"[0-9A-F]{1,64}", text):
            raise KavelError(
                "a Morse graph is named by hexadecimal digits of its key or "
                "SHA-256, not %r" % prefix
            )
        keys = self.store.keys_named_by(text)
        if not keys:
            raise KavelError("no Morse graph has a key or SHA-256 beginning with %s" % text)
        if len(keys) > 1:
            raise KavelError(
                "%s begins the keys or SHA-256 of %d Morse graphs; give more digits"
                % (text, len(keys))
            )
        return keys.pop()

    @_snapshot
    def morse_graph(self, prefix):
        """The Morse graph (first met presentation) named by a key or SHA-256 prefix."""
        return self.entries.dynamics("key", self.resolve(prefix))[0]

    @_snapshot
    def graph(self, prefix, limit=None):
        """The parameters of one dynamics (all its digests)."""
        key = self.resolve(prefix)
        selection = self._selection("key", key, _count(limit, "limit"))
        entry = self.entries.dynamics("key", key)[0]
        entry.update(
            count=selection["count"],
            parameters=selection["parameters"],
            by_digest=[{"sha256": d, "count": n} for d, n in self.store.digests_of(key)],
        )
        return entry

    # --- the query language ---------------------------------------------------
    def parse(self, expression):
        """The tree of a query expression over the swept network."""
        return expr.parse(expression, self.network(), self.parameter_graph())

    def full_indices(self, indices):
        """numpy uint64: the parameter graph's numbers of parameters of the
        database (numpy int64 array)."""
        import numpy  # slow to load: only the questions that read whole arrays need it

        indices = _parameter_array(indices, self.store.size())
        if not self.shaped():
            return indices.astype(numpy.uint64)
        space = self.selection.space()
        if space.full_size >= 2**64:
            raise KavelError(
                "the parameter graph of %d parameters is beyond 64-bit numbers" % space.full_size
            )
        full = numpy.zeros(len(indices), dtype=numpy.uint64)
        place = 1
        rest = indices.copy()
        for codes, radix, size in zip(space.codes, space.radices, space.logic_sizes):
            digits = rest % radix
            rest //= radix
            if codes is not None:
                digits = numpy.array(codes, dtype=numpy.int64)[digits]
            full += digits.astype(numpy.uint64) * numpy.uint64(place)
            place *= size
        return full

    def _tree(self, expression):
        return expression if isinstance(expression, Node) else self.parse(expression)

    @_snapshot_stream
    def matching(self, expression):
        """The stored parameters that meet the expression, ascending, as numpy
        int64 arrays, one per stored chunk (chunks without a match are
        skipped): the whole list streams at a memory independent of its
        length."""
        import numpy  # slow to load: only the questions that read whole arrays need it

        test = self.selection.compile(self._tree(expression))
        graph_mask = getattr(test, "graph_mask", None)
        if graph_mask is not None:
            yield from self._matching_graphs(graph_mask)
            return
        for start, local, palette in self.store.chunk_arrays():
            found = numpy.flatnonzero(test(start, start + len(local), local, palette))
            if len(found):
                yield start + found.astype(numpy.int64)

    def _matching_graphs(self, graph_mask):
        """The stored parameters whose Morse graph id is set in the mask, as
        numpy arrays per chunk; chunks without one are not decompressed."""
        import numpy  # slow to load: only the questions that read whole arrays need it

        for start, stop, palette in self.store.chunk_palettes():
            hit = graph_mask[palette]
            if not hit.any():
                continue
            local = self.store.chunk_ids(start)
            yield start + numpy.flatnonzero(hit[local]).astype(numpy.int64)

    @_snapshot
    def first(self, expression, limit=20):
        """The first `limit` stored parameters that meet the expression
        (numpy int64 array; `limit` None: all of them)."""
        import numpy  # slow to load: only the questions that read whole arrays need it

        limit = _count(limit, "limit")
        tree = self._tree(expression)
        if limit is None:
            chunks = list(self.matching(tree))
            return numpy.concatenate(chunks) if chunks else numpy.zeros(0, dtype=numpy.int64)
        found = []
        have = 0
        if limit:
            for indices in self.matching(tree):
                found.append(indices[: limit - have])
                have += len(found[-1])
                if have >= limit:
                    break
        return numpy.concatenate(found) if found else numpy.zeros(0, dtype=numpy.int64)

    def _columns(self, keys=False):
        """numpy arrays per Morse graph id, read once: "parameters",
        "fixed_points", "cyclic" and "morse_sets"; with `keys` also "key"
        (the number of its invariant key in the ascending list "keys"; -1
        for an id without a row) and per key number "digests", its distinct
        SHA-256 digests."""
        import numpy  # slow to load: only the questions that read whole arrays need it

        if getattr(self, "_by_id", None) is None:
            size = self.store.max_graph_id() + 1
            table = numpy.array(self.store.graph_numbers(), dtype=numpy.int64).reshape(-1, 5)
            ids = table[:, 0]
            columns = {}
            for k, name in enumerate(("fixed_points", "cyclic", "parameters", "morse_sets"), 1):
                column = numpy.zeros(size, dtype=numpy.int64)
                column[ids] = table[:, k]
                columns[name] = column
            self._by_id = columns
        columns = self._by_id
        if keys and "key" not in columns:
            names, digests, pairs = self.store.graph_keys_ranked()
            table = numpy.array(pairs, dtype=numpy.int64).reshape(-1, 2)
            column = numpy.full(len(columns["parameters"]), -1, dtype=numpy.int64)
            column[table[:, 0]] = table[:, 1]
            columns["key"] = column
            columns["keys"] = names
            columns["digests"] = numpy.array(digests, dtype=numpy.int64)
        return columns

    @_snapshot
    def tally(self, expression=None):
        """numpy int64 per Morse graph id: how many stored parameters of that
        Morse graph meet the expression (all of them without one)."""
        import numpy  # slow to load: only the questions that read whole arrays need it

        counts = self._columns()["parameters"].copy()
        if expression is None:
            return counts
        test = self.selection.compile(self._tree(expression))
        graph_mask = getattr(test, "graph_mask", None)
        if graph_mask is not None:
            return numpy.where(graph_mask, counts, 0)
        counts[:] = 0
        for start, local, palette in self.store.chunk_arrays():
            hit = test(start, start + len(local), local, palette)
            counts += numpy.bincount(palette[local[hit]], minlength=len(counts))
        return counts

    @_snapshot
    def where(self, expression, limit=20, top=20):
        """How many stored parameters meet the expression, how many distinct
        dynamics do, the `top` most frequent of them (None: all) with how
        many of their parameters meet it, and the first `limit` parameters
        (None: all of them)."""
        limit, top = _count(limit, "limit"), _count(top, "top")
        tree = self._tree(expression)
        counts = self.tally(tree)
        total = int(counts.sum())
        stored = self.store.stored_count()
        parameters = self.first(tree, limit)
        dynamics, entries = self.entries.of_counts(counts, stored, top)
        result = {
            "expression": expression if isinstance(expression, str) else repr(tree),
            "count": total,
            "stored": stored,
            "share": total / stored if stored else 0.0,
            "dynamics": dynamics,
            "parameters": [int(p) for p in parameters],
            "by_dynamics": entries,
        }
        self._estimate(result, total, stored)
        return result

    def sampled(self):
        """Whether the database holds a sample of the parameters rather than
        ranges of them."""
        return self.store.sampled()

    def _estimate(self, result, k, n):
        """On a sampled database, the 95% interval of a share."""
        if self.sampled():
            result["share_interval"] = list(share_interval(k, n))

    @_snapshot
    def census(self, where=None):
        """Parameters by (fixed-point attractors, cyclic attractors, threshold
        states), under an optional expression."""
        import numpy  # slow to load: only the questions that read whole arrays need it

        counts = self.tally(where)
        columns = self._columns()
        table = {}
        hit = numpy.flatnonzero(counts)
        kinds_of = [columns["fixed_points"], columns["cyclic"], self.selection.threshold_counts()]
        triples = numpy.stack([column[hit] for column in kinds_of], axis=1)
        if len(hit):
            kinds, inverse = numpy.unique(triples, axis=0, return_inverse=True)
            sums = numpy.bincount(inverse.ravel(), weights=counts[hit])
            table = {tuple(int(v) for v in kind): int(n) for kind, n in zip(kinds, sums)}
        total = int(numpy.sum(counts))
        rows = []
        for (fixed, cyclic, thresholds), count in sorted(table.items()):
            row = {
                "class": stability(fixed, cyclic, thresholds),
                "fixed_points": fixed,
                "cyclic": cyclic,
                "threshold_states": thresholds,
                "count": count,
                "share": count / total if total else 0.0,
            }
            self._estimate(row, count, total)
            rows.append(row)
        return {
            "where": where if where is None or isinstance(where, str) else repr(where),
            "count": total,
            "stored": self.store.stored_count(),
            "rows": rows,
        }

    @_snapshot
    def frame(self):
        """The dynamics table (`counts`) as a pandas DataFrame."""
        try:
            import pandas  # optional: only a DataFrame needs it
        except ImportError:
            raise KavelError("Results.frame() needs pandas: pip install pandas") from None
        rows = [
            {
                "key": e["key"],
                "count": e["count"],
                "share": e["share"],
                "morse_sets": e["morse_sets"],
                "fixed_points": e["fixed_points"],
                "cyclic": e["cyclic"],
                "digests": e["digests"],
                "annotations": (
                    [", ".join(a) for a in e["annotations"]] if "annotations" in e else None
                ),
                # The Morse sets named by their nodes, attractors marked, as printed.
                "states": describe.lines(e["states"]) if "states" in e else None,
            }
            for e in self.counts()
        ]
        return pandas.DataFrame(
            rows,
            columns=[
                "key",
                "count",
                "share",
                "morse_sets",
                "fixed_points",
                "cyclic",
                "digests",
                "annotations",
                "states",
            ],
        )

    @_snapshot
    def key_table(self):
        """{Morse graph id: invariant key}."""
        return self.store.key_table()

    @_snapshot
    def graphs_of(self, indices):
        """numpy int64: the Morse graph id of each of the given stored
        parameters (ascending indices), each chunk decompressed once."""
        import numpy  # slow to load: only the questions that read whole arrays need it

        indices = _parameter_array(indices, self.store.size())
        result = numpy.zeros(len(indices), dtype=numpy.int64)
        runs = self.store.stored_runs()
        starts = numpy.array([r[0] for r in runs], dtype=numpy.int64)
        stops = numpy.array([r[1] for r in runs], dtype=numpy.int64)
        which = numpy.searchsorted(starts, indices, side="right") - 1
        if len(indices) and (which.min() < 0 or (indices >= stops[which]).any()):
            raise KavelError("a parameter asked for is not stored")
        for run in numpy.unique(which):
            start = int(starts[run])
            local = self.store.chunk_ids(start)
            palette = self.store.chunk_palette(start)
            here = which == run
            result[here] = palette[local[indices[here] - start]]
        return result

    # --- robustness -------------------------------------------------------------
    @_snapshot
    def neighbours(self, index):
        """The neighbours of a parameter in the parameter graph (one node's
        rule one step away) with their dynamics."""
        index = self.check_index(index)
        own = self._swept(index)
        graph = self.parameter_graph()
        network = self.network()
        space = self.selection.space()
        places = []
        place = 1
        for node in range(network.size()):
            places.append(place)
            place *= graph.logicsize(node)
        found = []
        graph_ids = {}
        full = self.full_index(index)
        for other in graph.adjacencies(full):
            node = next(
                v
                for v in range(network.size())
                if (other // places[v]) % graph.logicsize(v)
                != (full // places[v]) % graph.logicsize(v)
            )
            code = graph.factorgraph(node)[(other // places[node]) % graph.logicsize(node)]
            inside = space.index_of(other)
            graph_id = self.store.graph_of(inside) if inside is not None else None
            graph_ids[other] = graph_id
            found.append(
                {
                    "parameter": inside,
                    "full_index": other,
                    "node": network.name(node),
                    "rule": rule_of_code(network, node, code),
                    "graph": graph_id,
                }
            )
        keys = self.store.graph_keys([own] + [g for g in graph_ids.values() if g is not None])
        own_key = keys[own][0]
        for entry in found:
            graph_id = entry.pop("graph")
            entry["key"] = keys[graph_id][0] if graph_id is not None else None
            entry["same"] = entry["key"] == own_key if graph_id is not None else None
            entry["annotations"] = (
                self.entries.annotations(graph_id) if graph_id is not None else None
            )
        swept = [e for e in found if e["key"] is not None]
        same = sum(1 for e in swept if e["same"])
        return {
            "parameter": index,
            "full_index": full,
            "key": own_key,
            "annotations": self.entries.annotations(own),
            "neighbours": found,
            "swept": len(swept),
            "same": same,
            "outside_space": sum(1 for e in found if e["parameter"] is None),
            "share_same": same / len(swept) if swept else None,
        }

    @_snapshot
    def robustness(self, expression):
        """For the parameters that meet the expression: how many neighbours
        they have among the stored parameters, the share of those that meet
        it too, and the sizes of the selection's connected regions in the
        parameter graph, largest first."""
        import numpy  # slow to load: only the questions that read whole arrays need it

        chunks = list(self.matching(expression))
        selected = numpy.concatenate(chunks) if chunks else numpy.zeros(0, dtype=numpy.int64)
        graph = self.parameter_graph()
        network = self.network()
        space = self.selection.space()
        stored = self._stored_mask()
        inside_mask = numpy.zeros_like(stored)
        inside_mask[selected] = True
        edges = []
        total = 0
        inside = 0
        place = 1
        for node in range(network.size()):
            size = space.radices[node]
            n = len(network.inputs(node))
            tables = [table_of_code(code, n) for code in graph.factorgraph(node)]
            if space.codes[node] is not None:
                tables = [tables[k] for k in space.codes[node]]
            digits = (selected // place) % size
            for k in range(size):
                rows = selected[digits == k]
                if not len(rows):
                    continue
                for j in range(size):
                    if (tables[k] ^ tables[j]).bit_count() != 1:
                        continue
                    others = rows + (j - k) * place
                    swept = stored[others]
                    total += int(swept.sum())
                    hit = inside_mask[others]
                    inside += int(hit.sum())
                    if j > k:
                        edges.append(numpy.stack([rows[hit], others[hit]], axis=1))
            place *= size
        sizes = _region_sizes(selected, edges)
        result = {
            "expression": expression if isinstance(expression, str) else repr(expression),
            "count": len(selected),
            "neighbours": total,
            "inside": inside,
            "share_inside": inside / total if total else None,
            "regions": len(sizes),
            "region_sizes": sizes,
        }
        return result

    def _stored_mask(self):
        """numpy bool per parameter index: whether it is stored."""
        import numpy  # slow to load: only the questions that read whole arrays need it

        size = self.store.size()
        if size > 2**31:
            raise KavelError(
                "robustness over %d parameters is beyond this kavel's memory "
                "budget (at most 2^31)" % size
            )
        mask = numpy.zeros(size, dtype=bool)
        for start, stop in self.store.stored_runs():
            mask[start:stop] = True
        return mask


def combined(kind, parts):
    """The chunk test of "and", "or" or "not" over the chunk tests of its parts."""
    import numpy  # slow to load: only the questions that read whole arrays need it

    if kind == "not":
        return lambda *chunk: ~parts[0](*chunk)
    combine = numpy.logical_and if kind == "and" else numpy.logical_or

    def both(*chunk):
        result = parts[0](*chunk)
        for part in parts[1:]:
            result = combine(result, part(*chunk))
        return result

    return both


def plural(count, word, words=None):
    """ "1 word", "2 words" (or the plural `words` given)."""
    return "%d %s" % (count, word if count == 1 else (words or word + "s"))


def meeting(data, word="meeting"):
    """ " meeting EXPR" of an answer asked about the parameters meeting its
    `where`, else nothing."""
    return " %s %s" % (word, data["where"]) if data["where"] else ""


def computed_note(computed, needed, word, words=None):
    """ "(N words computed now)", with ", the rest read from the database"
    when fewer than the `needed` were computed."""
    rest = ", the rest read from the database" if computed < needed else ""
    return "(%s computed now%s)" % (plural(computed, word, words), rest)


def _runs_text(runs):
    if not runs:
        return "no parameters"
    merged = []
    for start, stop in runs:
        if merged and merged[-1][1] == start:
            merged[-1][1] = stop
        else:
            merged.append([start, stop])
    text = ", ".join("%d:%d" % tuple(r) for r in merged[:5])
    return text + (", ..." if len(merged) > 5 else "")


def _region_sizes(selected, edges):
    """Sizes of the connected regions of the selected parameters under the
    given edges (pairs of parameter indices), largest first."""
    import numpy  # slow to load: only the questions that read whole arrays need it

    count = len(selected)
    if not count:
        return []
    parent = numpy.arange(count)
    if edges:
        pairs = numpy.concatenate(edges)
        a = numpy.searchsorted(selected, pairs[:, 0])
        b = numpy.searchsorted(selected, pairs[:, 1])
        import igraph  # slow to load: only the regions question needs it

        graph = igraph.Graph(n=count, edges=numpy.stack([a, b], axis=1).tolist())
        parent = numpy.array(graph.connected_components().membership)
    sizes = numpy.bincount(parent)
    return sorted((int(s) for s in sizes if s), reverse=True)


# --- tables ---------------------------------------------------------------------
def table(headers, rows, right=()):
    """Plain-text table; a cell may hold several lines."""
    cells = [[str(c).split("\n") for c in row] for row in rows]
    widths = [
        max([len(h)] + [max(len(line) for line in row[i]) for row in cells])
        for i, h in enumerate(headers)
    ]

    def line(parts):
        return "  ".join(
            p.rjust(w) if i in right else p.ljust(w) for i, (p, w) in enumerate(zip(parts, widths))
        ).rstrip()

    out = [line(headers)]
    for row in cells:
        height = max(len(c) for c in row)
        for k in range(height):
            out.append(line([c[k] if k < len(c) else "" for c in row]))
    return "\n".join(out)


def _share_text(entry):
    """ "12.3%", or of a sample the estimate and its 95% confidence interval."""
    if "share_interval" not in entry:
        return "%.1f%%" % (100.0 * entry["share"])
    low, high = entry["share_interval"]
    return "%.1f%% (%.1f-%.1f%%)" % (100.0 * entry["share"], 100.0 * low, 100.0 * high)


def _dynamics_table(entries, first_rank=1):
    rows = []
    for rank, e in enumerate(entries, first_rank):
        rows.append([rank, e["count"], _share_text(e), e["key"][:12], "\n".join(_state_lines(e))])
    return table(["#", "parameters", "share", "dynamics", "Morse sets"], rows, right=(0, 1, 2))


def format_summary(s):
    names = " (%s)" % ", ".join(s["nodes"]) if s["nodes"] else ""
    lines = [
        "Network: %s%s" % (plural(len(s["nodes"]), "node"), names),
        "Parameters: %d of %d stored%s"
        % (
            s["stored"],
            s["size"],
            " (a uniform sample: shares are estimates with 95% confidence intervals)"
            if s.get("sample")
            else "",
        ),
        "Dynamics: %d (%s)" % (s["dynamics"], plural(s["digests"], "digest")),
    ]
    if s["semantics"] == "boolean":
        lines.append("Semantics: boolean (the asynchronous Boolean state transition graph)")
    else:
        lines.append(
            "Parameters with threshold states (TS: a node that regulates itself held "
            "at its threshold, outside every Morse set): %d" % s["threshold_states"]
        )
    if s["top"]:
        lines += [
            "",
            "Most frequent dynamics (%d of %d):" % (len(s["top"]), s["dynamics"]),
            _dynamics_table(s["top"]),
        ]
    return "\n".join(lines)


def format_counts(entries):
    if not entries:
        return "No parameters stored."
    return _dynamics_table(entries)


def format_selection(selection, what):
    lines = ["%s %s" % (plural(selection["count"], "parameter"), what)]
    if "share_interval" in selection:
        lines[0] += " (of a uniform sample: an estimated %s of the space)" % _share_text(selection)
    if selection["count"]:
        shown = selection["by_dynamics"][:SELECTION_ROWS]
        rows = [[e["count"], e["key"][:12], "\n".join(_state_lines(e))] for e in shown]
        lines += ["", table(["parameters", "dynamics", "Morse sets"], rows, right=(0,))]
        more = len(selection["by_dynamics"]) - len(shown)
        if more:
            lines.append("... and %d more distinct dynamics (--json lists them all)" % more)
        lines += ["", "Parameters: " + _parameter_list(selection)]
    return "\n".join(lines)


def _state_lines(entry):
    """The lines naming an entry's Morse sets, or its kind of dynamics when a
    long list gives only counts for it."""
    if "states" in entry:
        return describe.lines(entry["states"])
    return [
        "%s: %s, %s"
        % (
            plural(entry["morse_sets"], "Morse set"),
            plural(entry["fixed_points"], "fixed-point attractor"),
            plural(entry["cyclic"], "cyclic attractor"),
        )
    ]


def _parameter_list(selection):
    shown = " ".join(str(p) for p in selection["parameters"])
    more = selection["count"] - len(selection["parameters"])
    return shown + (" ... and %d more" % more if more > 0 else "")


TABLE_ROWS = 10
# The tables of multistable, cyclic and graph show at most this many dynamics.
SELECTION_ROWS = 50


def format_where(data, listed=True):
    lines = [
        "%s of %d stored %s %s (%.1f%%%s)"
        % (
            plural(data["count"], "parameter"),
            data["stored"],
            "meets" if data["count"] == 1 else "meet",
            data["expression"],
            100.0 * data["share"],
            _interval_text(data),
        )
    ]
    if data["count"]:
        shown = data["by_dynamics"][:TABLE_ROWS]
        rows = [[e["count"], e["key"][:12], "\n".join(_state_lines(e))] for e in shown]
        more = data["dynamics"] - len(shown)
        lines += [
            "",
            "Distinct dynamics: %d%s"
            % (data["dynamics"], " (the %d most frequent:)" % len(shown) if more else ""),
            table(["parameters", "dynamics", "Morse sets"], rows, right=(0,)),
        ]
        if listed:
            lines += ["", "Parameters: " + _parameter_list(data)]
    robust = data.get("robustness")
    if robust:
        lines += [
            "",
            "Robustness: %d of %s stay inside (%s); %s, sizes %s"
            % (
                robust["inside"],
                plural(robust["neighbours"], "swept neighbour"),
                "-"
                if robust["share_inside"] is None
                else "%.1f%%" % (100.0 * robust["share_inside"]),
                plural(robust["regions"], "connected region"),
                _sizes_text(robust["region_sizes"]),
            ),
        ]
    return "\n".join(lines)


def _sizes_text(sizes, shown=10):
    text = ", ".join(str(s) for s in sizes[:shown])
    return text + (", ..." if len(sizes) > shown else "") if sizes else "-"


def _interval_text(data):
    interval = data.get("share_interval")
    if not interval:
        return ""
    return "; 95%% interval %.1f%%-%.1f%%" % (100.0 * interval[0], 100.0 * interval[1])


def format_census(data):
    where = meeting(data)
    lines = [
        "%s%s, by attractors and threshold states:" % (plural(data["count"], "parameter"), where)
    ]
    if not data["rows"]:
        return lines[0].rstrip(":") + " - none."
    rows = []
    for row in data["rows"]:
        rows.append(
            [
                row["class"],
                row["fixed_points"],
                row["cyclic"],
                row["threshold_states"],
                row["count"],
                "%.1f%%%s" % (100.0 * row["share"], _interval_text(row)),
            ]
        )
    lines.append(
        table(
            ["", "fixed points", "cyclic", "threshold states", "parameters", "share"],
            rows,
            right=(1, 2, 3, 4, 5),
        )
    )
    return "\n".join(lines)


STABILITY = {0: "no attractor", 1: "monostable", 2: "bistable", 3: "tristable"}


def stability(fixed, cyclic, thresholds=0):
    """The class of a census row, named by what it holds: the number of
    attractors (monostable, bistable, ...), how many of them are cyclic, and
    the threshold states beside them, so that rows of different counts never
    share a name."""
    total = fixed + cyclic
    states = "%d threshold state%s" % (thresholds, "" if thresholds == 1 else "s")
    if total == 0 and thresholds:
        return states + " only"
    word = STABILITY.get(total, "%d attractors" % total)
    if cyclic and not fixed:
        word = "cyclic" if cyclic == 1 else "%s, all cyclic" % word
    elif cyclic:
        word = "%s, mixed" % word if total == 2 else "%s, %d cyclic" % (word, cyclic)
    return word + (", " + states if thresholds else "")


def format_neighbours(data):
    lines = [
        "Parameter %d: %s" % (data["parameter"], "; ".join(data["annotations"]) or "no Morse sets"),
        "Dynamics: %s" % data["key"],
        "%d of %s %s the same dynamics"
        % (
            data["same"],
            plural(data["swept"], "swept neighbour"),
            "has" if data["swept"] == 1 else "have",
        ),
    ]
    rows = [
        [
            "-" if e["parameter"] is None else e["parameter"],
            "%s = %s" % (e["node"], e["rule"]),
            ("outside the space" if e["parameter"] is None else "not swept")
            if e["key"] is None
            else ("same" if e["same"] else e["key"][:12]),
            "" if e["annotations"] is None else "; ".join(e["annotations"]) or "no Morse sets",
        ]
        for e in data["neighbours"]
    ]
    if rows:
        lines += [
            "",
            table(["neighbour", "changed rule", "dynamics", "Morse sets"], rows, right=(0,)),
        ]
    return "\n".join(lines)


def format_parameter(e):
    title = "Parameter %d" % e["parameter"]
    if "full_index" in e:
        title += " (parameter %d of the parameter graph)" % e["full_index"]
    rules = (
        ["Rules: not shown, %s" % e["rules_unavailable"]]
        if e["rules"] is None
        else ["Rules:"] + ["  %s = %s" % item for item in e["rules"].items()]
    )
    return "\n".join(
        [title]
        + rules
        + [
            "Dynamics: %s" % e["key"],
            "Digest: %s" % e["sha256"],
            "Morse sets: %d" % e["morse_sets"],
        ]
        + ["  " + line for line in describe.lines(e["states"])]
    )


def format_graph(e):
    lines = ["Dynamics: %s" % e["key"], "Morse sets: %d" % e["morse_sets"]]
    lines += ["  " + line for line in describe.lines(e["states"])]
    lines += ["Digests:"] + [
        "  %s  %s" % (d["sha256"], plural(d["count"], "parameter")) for d in e["by_digest"]
    ]
    lines.append("%s: %s" % (plural(e["count"], "parameter"), _parameter_list(e)))
    return "\n".join(lines)
