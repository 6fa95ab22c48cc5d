"""Questions about a result database, answered as plain data (dicts and
lists, ready for JSON) and as readable tables.

Morse graphs are grouped by their invariant key: one entry per dynamics,
however many SHA-256 digests the library's numbering gave it.
"""

import json
import re

from kavel.errors import KavelError
from kavel.keys import describe
from kavel.stats import share_interval
from kavel.store import Store


class Results:
    """Read-only questions about one result database."""

    def __init__(self, path):
        self.store = Store.open(path)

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

    def rules(self, index):
        """{node name: rule text} of one parameter."""
        from kavel.rules import rules
        return rules(self.network(), index, graph=self.parameter_graph())

    # --- helpers ------------------------------------------------------------
    def _dynamics(self, where="", args=(), top=None):
        """One entry per invariant key (rows matching `where`), most
        parameters first; each entry describes the key's first-met Morse graph."""
        rows = self.store.db.execute(
            "SELECT m.id, m.key, m.sha256, m.json, m.fixed_points, m.cyclic, g.count, g.digests "
            "FROM (SELECT MIN(id) AS first, SUM(parameters) AS count, "
            "      COUNT(DISTINCT sha256) AS digests "
            "      FROM morse_graphs %s GROUP BY key) AS g "
            "JOIN morse_graphs AS m ON m.id = g.first "
            "ORDER BY g.count DESC, g.first %s" % (where, "" if top is None else "LIMIT %d" % top),
            args).fetchall()
        total = self.store.stored_count()
        sampled = self.store.sampled()
        return [self._entry(row, total, sampled) for row in rows]

    @staticmethod
    def _entry(row, total, sampled=False):
        _, key, digest, text, fixed, cyclic, count, digests = row
        document = json.loads(text)
        entry = {"key": key, "sha256": digest, "morse_sets": len(document["poset"]),
                 "poset": document["poset"], "annotations": document["annotations"],
                 "fixed_points": fixed, "cyclic": cyclic, "count": count, "digests": digests,
                 "share": count / total if total else 0.0}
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
                                                      "annotations", "poset")}
                                 for e in self._dynamics("WHERE " + where, args)]}

    # --- questions ----------------------------------------------------------
    def summary(self, top=10):
        """The network, how much is swept, and the most frequent dynamics."""
        db = self.store.db
        digests, dynamics = db.execute(
            "SELECT COUNT(DISTINCT sha256), COUNT(DISTINCT key) FROM morse_graphs").fetchone()
        entries = self._dynamics(top=top)
        return {"network": self.store.meta("network"),
                "nodes": json.loads(self.store.meta("nodes")),
                "size": self.store.size(),
                "stored": self.store.stored_count(),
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
            "SELECT id, key, sha256, json, fixed_points, cyclic, parameters, 1 FROM morse_graphs "
            "WHERE id = ?", (graph_id,)).fetchone()
        entry = self._entry(row, 1)
        for field in ("count", "digests", "share", "interval"):
            entry.pop(field, None)
        return dict(entry, parameter=index, rules=self.rules(index))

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
                     "\n".join(describe(e["poset"], e["annotations"]))])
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
        rows = [[e["count"], e["key"][:12], "\n".join(describe(e["poset"], e["annotations"]))]
                for e in selection["morse_graphs"]]
        lines += ["", table(["parameters", "key", "Morse sets"], rows, right=(0,)), ""]
        lines.append("Parameters: " + _parameter_list(selection))
    return "\n".join(lines)


def _parameter_list(selection):
    shown = " ".join(str(p) for p in selection["parameters"])
    more = selection["count"] - len(selection["parameters"])
    return shown + (" ... and %d more" % more if more > 0 else "")


def format_parameter(e):
    return "\n".join(["Parameter %d" % e["parameter"], "Rules:"]
                     + ["  %s = %s" % item for item in e["rules"].items()]
                     + ["Key: %s" % e["key"], "SHA-256: %s" % e["sha256"],
                        "Morse sets: %d" % e["morse_sets"]]
                     + ["  " + line for line in describe(e["poset"], e["annotations"])])


def format_graph(e):
    lines = ["Key: %s" % e["key"], "Morse sets: %d" % e["morse_sets"]]
    lines += ["  " + line for line in describe(e["poset"], e["annotations"])]
    lines += ["SHA-256 digests:"] + ["  %s  %s" % (d["sha256"], plural(d["count"], "parameter"))
                                     for d in e["sha256_digests"]]
    lines.append("%s: %s" % (plural(e["count"], "parameter"), _parameter_list(e)))
    return "\n".join(lines)
