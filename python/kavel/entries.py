"""The entries of dynamics, built in one place: every answer that lists
dynamics (`where`, `counts`, `summary`, `graph`, `match`) gives per
invariant key one entry with one set of fields (key, SHA-256, count, share,
on a sample its 95% interval, digests, Morse sets, fixed points, cyclic
attractors, order, annotations and the named Morse sets and threshold
states), shown by the presentation with the smallest SHA-256 among those
that count.

`Entries(results)` serves a `kavel.query.Results`.
"""

from kavel import describe
from kavel.stats import share_interval

# Lists of at most this many dynamics recompute the key and digest of every
# row they show (a damaged row is named); longer lists check the rows' form.
CHECKED_ROWS = 1000
# Long lists of dynamics give the Morse graphs (poset, annotations, named
# Morse sets) of the first this many; the rest carry their counts and kinds.
DETAILED = 1000


class Entries:
    """The entries of dynamics of one `Results` reader."""

    def __init__(self, results):
        self.results = results

    def dynamics(self, condition=None, value=None, top=None):
        """One entry per dynamics (invariant key) among the results that meet
        a condition (kavel.results.store.CONDITIONS), most parameters first, ties by
        key; each entry describes the key's presentation with the smallest
        SHA-256, so that the same stored content always answers the same,
        whatever order it was swept in.  The counts come from per-row columns
        read once into numpy, and only the entries returned read their Morse
        graph: the first DETAILED in full (a list of more than CHECKED_ROWS
        checks their rows' form, not their keys and digests), the rest with
        their counts and kind of dynamics."""
        import numpy  # slow to import: only questions over a database need it

        columns = self.results._columns(keys=True)
        rows = numpy.zeros(len(columns["parameters"]), dtype=bool)
        if condition is None:
            rows[columns["key"] >= 0] = True
        else:
            rows[self.results.store.result_ids(condition, value)] = True
        keys = columns["key"][rows]
        size = len(columns["keys"])
        per_key = numpy.bincount(keys, weights=columns["parameters"][rows], minlength=size).astype(
            numpy.int64
        )
        # A condition holds for all results of a dynamics or for none, so a
        # dynamics shows all its digests and presentations (digest, facts).
        variants = numpy.bincount(columns["key"][columns["key"] >= 0], minlength=size)
        present = numpy.flatnonzero(numpy.bincount(keys, minlength=size))
        # Keys are numbered in ascending order, so the key number breaks ties.
        order = present[numpy.lexsort((present, -per_key[present]))]
        chosen = order if top is None else order[:top]
        detailed = chosen[:DETAILED]
        wanted = [columns["keys"][k] for k in detailed]
        shown = {}
        for start in range(0, len(wanted), 500):
            for row in self.results.store.results_of_keys(wanted[start : start + 500]):
                shown.setdefault(row[1], row)
        total = self.results.store.stored_count()
        sampled = self.results.sampled()
        deep = len(chosen) <= CHECKED_ROWS
        entries = []
        for k, key in zip(detailed, wanted):
            graph_id, _, digest, text, facts = shown[key]
            entries.append(
                self.entry(
                    (
                        graph_id,
                        key,
                        digest,
                        text,
                        int(columns["fixed_points"][graph_id]),
                        int(columns["cyclic"][graph_id]),
                        int(per_key[k]),
                        int(columns["digests"][k]),
                        facts,
                        int(variants[k]),
                    ),
                    total,
                    sampled,
                    deep,
                )
            )
        if len(chosen) > len(detailed):
            ids = numpy.flatnonzero(columns["key"] >= 0)
            first = numpy.full(size, -1, dtype=numpy.int64)
            first[columns["key"][ids[::-1]]] = ids[::-1]
            for k in chosen[len(detailed) :]:
                g = first[k]
                count = int(per_key[k])
                entry = {
                    "key": columns["keys"][k],
                    "count": count,
                    "share": count / total if total else 0.0,
                    "digests": int(columns["digests"][k]),
                    "morse_sets": int(columns["morse_sets"][g]),
                    "fixed_points": int(columns["fixed_points"][g]),
                    "cyclic": int(columns["cyclic"][g]),
                }
                if sampled:
                    entry["share_interval"] = list(share_interval(count, total))
                entries.append(entry)
        return entries

    def entry(self, row, total, sampled=False, deep=True):
        """The entry of one dynamics from its row (graph id, key, digest,
        JSON text, fixed points, cyclic attractors, count, digests, facts
        and, if given, its presentations), its share of `total`."""
        graph_id, key, digest, text, fixed, cyclic, count, digests, facts = row[:9]
        variants = row[9] if len(row) > 9 else 1
        document = self.results.store.check_row(graph_id, key, digest, text, deep)
        states = self.states(graph_id, document, facts)
        # Parameters of one dynamics can differ in what the Morse graph leaves out
        # (a node a cyclic set holds at 0 in some, at 1 in others): the states
        # shown are those of one presentation, and say how many there are.
        states["presentations"] = variants or 1
        entry = {
            "key": key,
            "sha256": digest,
            "morse_sets": len(document["poset"]),
            "poset": document["poset"],
            "annotations": document["annotations"],
            "states": states,
            "fixed_points": fixed,
            "cyclic": cyclic,
            "count": count,
            "digests": digests,
            "share": count / total if total else 0.0,
        }
        if sampled:
            # Of a uniform sample: the share of the whole space, estimated.
            entry["share_interval"] = list(share_interval(count, total))
        return entry

    def of_counts(self, counts, stored, top=None):
        """(number of distinct dynamics with a positive count, the entries of
        the `top` most frequent) for per-result counts, shares of `stored`."""
        import numpy  # slow to import: only questions over a database need it

        columns = self.results._columns(keys=True)
        known = columns["key"] >= 0
        per_key = numpy.bincount(
            columns["key"][known], weights=counts[known], minlength=len(columns["keys"])
        ).astype(numpy.int64)
        present = numpy.flatnonzero(per_key)
        order = present[numpy.lexsort((present, -per_key[present]))]
        chosen = order if top is None else order[:top]
        wanted = [str(columns["keys"][k]) for k in chosen]
        # Each key is shown by the presentation with the smallest SHA-256 (and
        # facts) among the Morse graphs that count here.
        counted = numpy.flatnonzero(counts)
        counted = counted[numpy.isin(columns["key"][counted], chosen)].tolist()
        shown = {}
        rows = []
        for start in range(0, len(counted), 500):
            part = counted[start : start + 500]
            rows.extend(self.results.store.results_by_ids(part))
        for row in sorted(rows, key=lambda r: (r[1], r[2], r[4] or "")):
            shown.setdefault(row[1], row)
        entries = []
        variants = numpy.bincount(columns["key"][known], minlength=len(columns["keys"]))
        sampled = self.results.sampled()
        for k, key in zip(chosen, wanted):
            graph_id, _, digest, text, facts = shown[key]
            row = (graph_id, key, digest, text)
            row += (int(columns["fixed_points"][graph_id]), int(columns["cyclic"][graph_id]))
            row += (int(per_key[k]), int(columns["digests"][k]), facts, int(variants[k]))
            entries.append(self.entry(row, stored, sampled))
        return len(present), entries

    def states(self, graph_id, document, facts):
        """The named Morse sets and threshold states of a Morse graph row."""
        try:
            return describe.describe(
                document["poset"], document["annotations"], self.results.names, facts
            )
        except (ValueError, TypeError, KeyError, IndexError):
            raise self.results.store.damaged(
                "Morse graph %d has facts that do not read" % graph_id
            ) from None

    def annotations(self, graph_id):
        """The names of the Morse sets of a Morse graph row (FP p53=1 ...)."""
        row = self.results.store.result(graph_id)
        document = self.results.store.check_row(graph_id, row[1], row[2], row[3])
        return [m["text"] for m in self.states(graph_id, document, row[7])["morse_sets"]]
