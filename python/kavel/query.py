"""Questions about a result database, answered as plain data (dicts and
lists, ready for JSON) and as readable tables.

Morse graphs are grouped by their invariant key: one entry per dynamics,
however many SHA-256 digests the library's numbering gave it.
"""

import json
import re

from kavel.errors import KavelError
from kavel import describe
from kavel.stats import share_interval
from kavel.store import Store


class Results:
    """Read-only questions about one result database."""

    def __init__(self, path):
        self.store = Store.open(path)
        try:
            self.store.check_counts()
            self.names = json.loads(self.store.meta("nodes"))
            if not (isinstance(self.names, list) and all(isinstance(n, str) for n in self.names)):
                raise ValueError
        except (TypeError, ValueError):
            self.store.close()
            raise self.store.damaged("its list of node names does not read") from None
        except KavelError:
            self.store.close()
            raise
        columns = [row[1] for row in self.store.db.execute("PRAGMA table_info(morse_graphs)")]
        self._facts = "facts" if "facts" in columns else "NULL"

    def close(self):
        self.store.close()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    # --- the network ----------------------------------------------------------
    def network(self):
        """The swept network."""
        if getattr(self, "_network", None) is None:
            from kavel.network import load_network
            self._network = load_network(self.store.meta("network"))
        return self._network

    def parameter_graph(self):
        """The parameter graph of the swept network over the configured logic
        resources; KavelError when they differ from those of the sweep (the
        parameter numbers would mean other parameters)."""
        if getattr(self, "_graph", None) is None:
            from kavel.network import network_key, parameter_graph
            graph = parameter_graph(self.network())
            if network_key(self.network(), graph) != self.store.meta("network_key"):
                raise KavelError("the configured logic resources differ from those %s was "
                                 "swept with, so its parameter numbers mean other parameters "
                                 "here" % self.store.path)
            self._graph = graph
        return self._graph

    def full_index(self, index):
        """The parameter graph's number of parameter `index` of the database
        (they differ when the sweep's space was shaped: --pin, --essential,
        --logic written, essential input marks)."""
        if self.store.meta("codes") is None:
            return index
        return self.space(self.parameter_graph()).full_index(index)

    def rules(self, index):
        """{node name: rule text} of one parameter."""
        from kavel.rules import rules
        return rules(self.network(), self.full_index(index), graph=self.parameter_graph())

    # --- helpers ------------------------------------------------------------
    def _dynamics(self, where="", args=(), top=None):
        """One entry per invariant key (rows matching `where`), most
        parameters first, ties by key; each entry describes the key's
        presentation with the smallest SHA-256, so that the same stored
        content always answers the same, whatever order it was swept in."""
        rows = self.store.db.execute(
            "SELECT m.id, m.key, m.sha256, m.json, m.fixed_points, m.cyclic, g.count, g.digests, "
            "       %s FROM "
            "(SELECT key, SUM(parameters) AS count, COUNT(DISTINCT sha256) AS digests "
            " FROM morse_graphs %s GROUP BY key) AS g JOIN "
            "(SELECT *, ROW_NUMBER() OVER (PARTITION BY key ORDER BY sha256, facts) AS place "
            " FROM morse_graphs) AS m ON m.key = g.key AND m.place = 1 "
            "ORDER BY g.count DESC, g.key %s"
            % (self._facts.replace("facts", "m.facts"), where,
               "" if top is None else "LIMIT %d" % min(top, 2**63 - 1)),
            args).fetchall()
        total = self.store.stored_count()
        sampled = self.store.sampled()
        return [self._entry(row, total, sampled) for row in rows]

    def _entry(self, row, total, sampled=False):
        graph_id, key, digest, text, fixed, cyclic, count, digests, facts = row
        document = self.store.check_row(graph_id, key, digest, text)
        try:
            states = describe.describe(document["poset"], document["annotations"], self.names,
                                       facts)
        except (ValueError, TypeError, KeyError, IndexError):
            raise self.store.damaged("Morse graph %d has facts that do not read" % graph_id) \
                from None
        entry = {"key": key, "sha256": digest, "morse_sets": len(document["poset"]),
                 "poset": document["poset"], "annotations": document["annotations"],
                 "states": states, "fixed_points": fixed, "cyclic": cyclic, "count": count,
                 "digests": digests, "share": count / total if total else 0.0}
        if sampled:
            # Of a uniform sample: the share of the whole space, estimated.
            entry["interval"] = list(share_interval(count, total))
        return entry

    def _ids(self, where, args=()):
        return [row[0] for row in self.store.db.execute(
            "SELECT id FROM morse_graphs WHERE %s" % where, args)]

    def _selection(self, where, args, limit):
        count, parameters = self.store.parameters_of(self._ids(where, args), limit)
        estimate = {}
        if self.store.sampled():
            stored = self.store.stored_count()
            estimate = {"share": count / stored if stored else 0.0,
                        "interval": list(share_interval(count, stored))}
        return {"count": count, "parameters": parameters, **estimate,
                "morse_graphs": [{k: e[k] for k in ("key", "count", "morse_sets",
                                                      "annotations", "poset", "states")}
                                 for e in self._dynamics("WHERE " + where, args)]}

    # --- questions ----------------------------------------------------------
    def summary(self, top=10):
        """The network, how much is swept, and the most frequent dynamics."""
        db = self.store.db
        digests, dynamics = db.execute(
            "SELECT COUNT(DISTINCT sha256), COUNT(DISTINCT key) FROM morse_graphs").fetchone()
        entries = self._dynamics(top=top)
        return {"network": self.store.meta("network"),
                "nodes": self.names,
                "size": self.store.size(),
                "stored": self.store.stored_count(),
                "semantics": self.store.meta("semantics") or "domain",
                "threshold_states": self.store.threshold_state_count(),
                "morse_graphs": dynamics,
                "sha256_digests": digests,
                "sample": self.store.sampled(),
                "top": entries}

    def counts(self, top=None):
        """Parameters per Morse graph (per invariant key), most frequent first."""
        return self._dynamics(top=top)

    def multistable(self, k=2, limit=None):
        """Parameters whose Morse graph has at least k minimal Morse sets that
        are fixed points."""
        return self._selection("fixed_points >= ?", (k,), limit)

    def cyclic(self, limit=None):
        """Parameters with a cyclic attractor: a minimal Morse set annotated
        FC or PC."""
        return self._selection("cyclic >= 1", (), limit)

    def parameter(self, index):
        """The Morse graph of one parameter."""
        size = self.store.size()
        if not 0 <= index < size:
            raise KavelError("parameter %d lies outside the parameter graph of %d parameters"
                             % (index, size))
        graph_id = self.store.graph_of(index)
        if graph_id is None:
            raise KavelError("parameter %d is not swept yet (the database holds %s)"
                             % (index, _runs_text(self.store.stored_runs())))
        row = self.store.db.execute(
            "SELECT id, key, sha256, json, fixed_points, cyclic, parameters, 1, %s "
            "FROM morse_graphs WHERE id = ?" % self._facts, (graph_id,)).fetchone()
        if row is None:
            raise self.store.damaged("the chunk of parameter %d names Morse graph %d, which it "
                                     "does not hold" % (index, graph_id))
        entry = self._entry(row, 1)
        for field in ("count", "digests", "share", "interval"):
            entry.pop(field, None)
        entry = dict(entry, parameter=index, rules=self.rules(index))
        if self.store.meta("codes") is not None:
            entry["full_index"] = self.full_index(index)
        return entry

    def space(self, graph=None):
        """The `kavel.space.Space` the database's parameters are numbered in,
        over the parameter graph of its network (`graph`, else built from the
        configured logic resources)."""
        from kavel.network import load_network, parameter_graph
        from kavel.space import Space
        if graph is None:
            graph = parameter_graph(load_network(self.store.meta("network")))
        return Space.of_database(self.store.meta("codes"), graph)

    def parameter_of(self, index):
        """(`Network`, `Parameter`) of parameter `index` of the database's
        space, built over the configured logic resources, which must be the
        ones it was swept with."""
        graph = self.parameter_graph()
        size = self.store.size()
        if not 0 <= index < size:
            raise KavelError("parameter %d lies outside the %s of %d parameters"
                             % (index, "parameter graph" if self.store.meta("codes") is None
                                else "space", size))
        return self.network(), graph.parameter(self.full_index(index))

    def resolve(self, prefix):
        """The invariant key named by a prefix of a key or of a SHA-256."""
        text = prefix.strip().upper()
        if not re.fullmatch(r"[0-9A-F]{1,64}", text):
            raise KavelError("a Morse graph is named by hexadecimal digits of its key or "
                             "SHA-256, not %r" % prefix)
        keys = {row[0] for row in self.store.db.execute(
            "SELECT DISTINCT key FROM morse_graphs WHERE key GLOB ? OR sha256 GLOB ?",
            (text + "*", text + "*"))}
        if not keys:
            raise KavelError("no Morse graph has a key or SHA-256 beginning with %s" % text)
        if len(keys) > 1:
            raise KavelError("%s begins the keys or SHA-256 of %d Morse graphs; give more digits"
                             % (text, len(keys)))
        return keys.pop()

    def morse_graph(self, prefix):
        """The Morse graph (first met presentation) named by a key or SHA-256 prefix."""
        return self._dynamics("WHERE key = ?", (self.resolve(prefix),))[0]

    def graph(self, prefix, limit=None):
        """The parameters of one Morse graph (all presentations of its dynamics)."""
        key = self.resolve(prefix)
        selection = self._selection("key = ?", (key,), limit)
        entry = self._dynamics("WHERE key = ?", (key,))[0]
        digests = self.store.db.execute(
            "SELECT sha256, SUM(parameters) FROM morse_graphs WHERE key = ? "
            "GROUP BY sha256 ORDER BY MIN(id)",
            (key,)).fetchall()
        entry.update(count=selection["count"], parameters=selection["parameters"],
                     sha256_digests=[{"sha256": d, "count": n} for d, n in digests])
        return entry


def plural(count, word):
    return "%d %s%s" % (count, word, "" if count == 1 else "s")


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


# --- tables ---------------------------------------------------------------------
def table(headers, rows, right=()):
    """Plain-text table; a cell may hold several lines."""
    cells = [[str(c).split("\n") for c in row] for row in rows]
    widths = [max([len(h)] + [max(len(line) for line in row[i]) for row in cells])
              for i, h in enumerate(headers)]

    def line(parts):
        return "  ".join(p.rjust(w) if i in right else p.ljust(w)
                         for i, (p, w) in enumerate(zip(parts, widths))).rstrip()

    out = [line(headers)]
    for row in cells:
        height = max(len(c) for c in row)
        for k in range(height):
            out.append(line([c[k] if k < len(c) else "" for c in row]))
    return "\n".join(out)


def _share_text(entry):
    """"12.3%", or of a sample the estimate and its 95% confidence interval."""
    if "interval" not in entry:
        return "%.1f%%" % (100.0 * entry["share"])
    low, high = entry["interval"]
    return "%.1f%% (%.1f-%.1f%%)" % (100.0 * entry["share"], 100.0 * low, 100.0 * high)


def _dynamics_table(entries, first_rank=1):
    rows = []
    for rank, e in enumerate(entries, first_rank):
        rows.append([rank, e["count"], _share_text(e), e["key"][:12],
                     "\n".join(describe.lines(e["states"]))])
    return table(["#", "parameters", "share", "key", "Morse sets"], rows, right=(0, 1, 2))


def format_summary(s):
    names = " (%s)" % ", ".join(s["nodes"]) if s["nodes"] else ""
    lines = ["Network: %s%s" % (plural(len(s["nodes"]), "node"), names),
             "Parameters: %d of %d stored%s" % (
                 s["stored"], s["size"],
                 " (a uniform sample: shares are estimates with 95% confidence intervals)"
                 if s.get("sample") else ""),
             "Distinct Morse graphs: %d (%d SHA-256 digests)"
             % (s["morse_graphs"], s["sha256_digests"])]
    if s["semantics"] == "boolean":
        lines.append("Semantics: boolean (the asynchronous Boolean state transition graph)")
    else:
        lines.append("Parameters with threshold states (TS: a node that regulates itself held "
                     "at its threshold, outside every Morse set): %d" % s["threshold_states"])
    if s["top"]:
        lines += ["", "Most frequent Morse graphs (%d of %d):" % (len(s["top"]), s["morse_graphs"]),
                  _dynamics_table(s["top"])]
    return "\n".join(lines)


def format_counts(entries):
    if not entries:
        return "No parameters stored."
    return _dynamics_table(entries)


def format_selection(selection, what):
    lines = ["%s %s" % (plural(selection["count"], "parameter"), what)]
    if "interval" in selection:
        lines[0] += (" (of a uniform sample: an estimated %s of the space)"
                     % _share_text(selection))
    if selection["count"]:
        rows = [[e["count"], e["key"][:12], "\n".join(describe.lines(e["states"]))]
                for e in selection["morse_graphs"]]
        lines += ["", table(["parameters", "key", "Morse sets"], rows, right=(0,)), ""]
        lines.append("Parameters: " + _parameter_list(selection))
    return "\n".join(lines)


def _parameter_list(selection):
    shown = " ".join(str(p) for p in selection["parameters"])
    more = selection["count"] - len(selection["parameters"])
    return shown + (" ... and %d more" % more if more > 0 else "")


def format_parameter(e):
    title = "Parameter %d" % e["parameter"]
    if "full_index" in e:
        title += " (parameter %d of the parameter graph)" % e["full_index"]
    return "\n".join([title, "Rules:"]
                     + ["  %s = %s" % item for item in e["rules"].items()]
                     + ["Key: %s" % e["key"], "SHA-256: %s" % e["sha256"],
                        "Morse sets: %d" % e["morse_sets"]]
                     + ["  " + line for line in describe.lines(e["states"])])


def format_graph(e):
    lines = ["Key: %s" % e["key"], "Morse sets: %d" % e["morse_sets"]]
    lines += ["  " + line for line in describe.lines(e["states"])]
    lines += ["SHA-256 digests:"] + ["  %s  %s" % (d["sha256"], plural(d["count"], "parameter"))
                                     for d in e["sha256_digests"]]
    lines.append("%s: %s" % (plural(e["count"], "parameter"), _parameter_list(e)))
    return "\n".join(lines)
