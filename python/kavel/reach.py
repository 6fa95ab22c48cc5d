"""Basins and reachability across the stored parameters: where can the flow
go, and where must it end?

The flow of a parameter is the one its database was swept with: the domain
graph (two domains that exit into each other across a face get no edge) or,
for the boolean semantics, the asynchronous Boolean state transition graph.
Per parameter and Morse set M:

  - the weak basin of M is the share of domains from which the flow can
    reach M;
  - the strict basin of M is the share of domains from which the flow can
    reach M and nothing that M does not lead to: no attractor, and no dead
    end (a domain where the flow stops at a threshold state); for an
    attractor, the domains from which the flow can reach it and nothing else.

`basins(database)` computes them for every stored parameter (or those of a
selection) and stores them per Morse set, described by its node values;
`basin(Tbet=1, GATA3=0) >= 0.5` asks for the share of domains in the strict
basins of the attractors meeting the conditions.  `reach(database, start,
target)` asks, per parameter, whether from every domain meeting the start
conditions the flow can reach (can), cannot avoid (must) a Morse set meeting
the target, such as 'attractor(Tbet=1, GATA3=0)'.

The batch reacher (kavel._batch.Reacher) computes them with the bit kernel's
word-level closures, for networks of up to 10 nodes, a chunk of parameters
per call on the worker processes; larger networks (and the rare parameter
with more cyclic Morse sets than the kernel holds) go through the library's
DomainGraph.  Answers are stored in the database like the answers of
pattern questions: the same question again is answered from it, and after
the sweep grew only the new parameters are computed.
"""

import functools
import json

from kavel import check, resources
from kavel.errors import whole_number
from kavel.executor import chunk_jobs, run_jobs
from kavel.flow import (
    CAN,
    MUST,
    SOME,
    Reacher,
    merge,
    parse_start,
    parse_target,
    records_of,
    target_words,
)
from kavel.network import specification_text
from kavel.query import Results, computed_note, meeting, plural, table
from kavel.results.format import NOT_COMPUTED
from kavel.results.store import Store


# --- the jobs on the workers ----------------------------------------------------------
def flow_chunk(network_spec, logic_path, semantics, held, job, start, indices, codes=None):
    """(start, counts bytes, records bytes) of one chunk: job ("basins",),
    ("reach", one, zero, target) or ("control", target, size); `codes` the
    database's explicit logic codes, if it has them.  A pure function of its
    arguments."""
    reacher = Reacher(network_spec, logic_path, semantics, held, codes)
    if job[0] in ("basins", "control"):
        method = reacher.basins if job[0] == "basins" else reacher.control_each
        counts, records = method(indices, *job[1:])
        return start, counts.tobytes(), records.tobytes()
    return start, reacher.reach(indices, *job[1:]).tobytes(), b""


def explicit_codes(results):
    """The stored codes of a database whose space is given by explicit
    logic codes (the reachers need them to number its parameters), else None."""
    return results.store.meta("codes") if results.numbered_by_itself() else None


def semantics_of(results):
    return results.store.meta("semantics") or "domain"


def selection(results, where):
    """The chunk test of the parameters a question asks about."""
    import numpy  # slow to load: only the reach questions need it

    if where is None:
        return lambda start, stop, local, palette: numpy.ones(stop - start, dtype=bool)
    check.verify(results.store)  # (a damaged result is refused before it selects)
    return results.selection.compile(results.parse(where))


def fill(
    database, results, kind, question, job, where=None, held=(), workers=None, progress="none"
):
    """Computes the answers of a flow question for the parameters meeting
    `where` whose answers are not stored yet, stores them, and returns
    ({run start: (counts, records)}, how many were computed)."""
    import numpy  # slow to load: only the reach questions need it

    whole_number(workers, "the number of workers", minimum=1, none=True)
    counted = job[0] != "reach"  # (reach answers are one byte per parameter)
    test = selection(results, where)
    spec = specification_text(results.network())
    logic_path = resources.serving_path(results.network())
    semantics = semantics_of(results)
    codes = explicit_codes(results)
    Reacher(spec, logic_path, semantics, held, codes)  # refuses what it cannot follow, early
    with Store.open(database, writable=True) as store:
        stored = store.stored_answers(kind, question)
        todo = []
        for start, local, palette in results.store.chunk_arrays():
            asked = test(start, start + len(local), local, palette)
            known = stored.get(start)
            if known is None or len(known[0]) != len(local):
                known = (numpy.full(len(local), NOT_COMPUTED, dtype=numpy.uint8), records_of(b""))
                stored[start] = known
            need = numpy.flatnonzero(asked & (known[0] == NOT_COMPUTED))
            if len(need):
                todo.append((start, need))
        arguments = (spec, logic_path, semantics, list(held), job)
        chunk = functools.partial(flow_chunk, codes=codes)
        jobs = chunk_jobs(chunk, arguments, todo, results.full_indices)
        needs = dict(todo)

        def consume(answer):
            start, counts, records = answer
            counts = numpy.frombuffer(counts, dtype=numpy.uint8)
            if counted:
                merged = merge(*stored[start], needs[start], counts, records_of(records))
            else:
                merged = (stored[start][0].copy(), stored[start][1])
                merged[0][needs[start]] = counts
            stored[start] = merged
            store.store_answers(kind, question, start, *merged)

        run_jobs(jobs, workers, progress, sum(len(n) for n in needs.values()), consume)
    return stored, sum(len(n) for n in needs.values())


def flat(stored, test=None, results=None):
    """Per stored run, ascending: (start, asked, counts, rows, records):
    `rows` the owner (offset in the run) of each record."""
    import numpy  # slow to load: only the reach questions need it

    for start, local, palette in results.store.chunk_arrays():
        counts, records = stored[start]
        asked = test(start, start + len(local), local, palette)
        known = numpy.where(counts == NOT_COMPUTED, 0, counts).astype(numpy.int64)
        if not len(records):
            known[:] = 0
        rows = numpy.repeat(numpy.arange(len(counts)), known)
        yield start, asked, counts, rows, records


# --- the questions over a database ----------------------------------------------------
def state_text(low, high, names):
    """A Morse set by its node values: 'Tbet=1 GATA3=0 IFN_g=*'."""
    values = []
    for d, name in enumerate(names):
        if (low ^ high) >> d & 1:
            values.append("%s=*" % name)
        else:
            values.append("%s=%d" % (name, low >> d & 1))
    return " ".join(values)


def basins(database, where=None, workers=None, progress="none", top=20):
    """Computes and stores the basins of every Morse set of the stored
    parameters (those meeting `where`), and answers per attractor (by its
    node values): in how many of them it shows and the mean shares of its
    weak and strict basins there."""
    import numpy  # slow to load: only the reach questions need it

    top = whole_number(top, "top", none=True)

    with Results(database) as results:
        stored, computed = fill(
            database, results, "basins", "", ("basins",), where, (), workers, progress
        )
        names = results.store.node_names()
        domains = 2 ** len(names)
        table = {}
        asked_total = 0
        beyond = 0  # (parameters with more Morse sets than a stored count holds)
        for start, asked, counts, rows, records in flat(stored, selection(results, where), results):
            asked_total += int(asked.sum())
            beyond += int((asked & (counts == NOT_COMPUTED)).sum())
            take = asked[rows] & (records["minimal"] != 0)
            chosen = records[take]
            words = (chosen["low"].astype(numpy.uint64) << numpy.uint64(32)) | chosen["high"]
            found, inverse, counts = numpy.unique(words, return_inverse=True, return_counts=True)
            weak = numpy.bincount(inverse, weights=chosen["weak"], minlength=len(found))
            strict = numpy.bincount(inverse, weights=chosen["strict"], minlength=len(found))
            for w, n, a, b in zip(found.tolist(), counts.tolist(), weak.tolist(), strict.tolist()):
                entry = table.setdefault((w >> 32, w & 0xFFFFFFFF), [0, 0, 0])
                entry[0] += n
                entry[1] += a
                entry[2] += b
        entries = sorted(table.items(), key=lambda item: (-item[1][0], item[0]))
        return {
            "where": where,
            "asked": asked_total,
            "computed": computed,
            "domains": domains,
            "semantics": semantics_of(results),
            "beyond": beyond,
            "attractors": [
                {
                    "state": state_text(low, high, names),
                    "parameters": n,
                    "weak": weak / (n * domains),
                    "strict": strict / (n * domains),
                }
                for (low, high), (n, weak, strict) in (entries if top is None else entries[:top])
            ],
        }


def reach(database, start, target, where=None, workers=None, progress="none", limit=20):
    """From every domain meeting the start conditions, can (and must) the
    flow reach a Morse set meeting the target?  Per parameter of the
    selection, computed and stored; the counts and the first `limit`
    parameters where it can."""
    import numpy  # slow to load: only the reach questions need it

    limit = whole_number(limit, "limit", none=True)

    with Results(database) as results:
        network = results.network()
        begin = parse_start(start, network)
        goal = parse_target(target, network)
        one = sum(1 << node for node, value in begin.items() if value == 1)
        zero = sum(1 << node for node, value in begin.items() if value == 0)
        words = target_words(goal)
        question = json.dumps([one, zero, list(words)])
        stored, computed = fill(
            database,
            results,
            "reach",
            question,
            ("reach", one, zero, words),
            where,
            (),
            workers,
            progress,
        )
        asked_total = can = must = some = 0
        first = []
        for begin_at, asked, counts, _, _ in flat(stored, selection(results, where), results):
            answers = numpy.where(asked, counts, 0)
            asked_total += int(asked.sum())
            can += int(((answers & CAN) != 0).sum())
            must += int(((answers & MUST) != 0).sum())
            some += int(((answers & SOME) != 0).sum())
            if limit is None or len(first) < limit:
                found = (begin_at + numpy.flatnonzero(answers & CAN)).tolist()
                first.extend(found if limit is None else found[: limit - len(first)])
        return {
            "start": start,
            "target": target,
            "where": where,
            "semantics": semantics_of(results),
            "asked": asked_total,
            "can": can,
            "must": must,
            "some": some,
            "computed": computed,
            "parameters": first,
        }


def _share(count, total):
    return "%.1f%%" % (100.0 * count / total) if total else "-"


def format_basins(data):

    where = meeting(data)
    lines = [
        "Basins of the attractors of %s%s (%s flow, %s; %s computed now):"
        % (
            plural(data["asked"], "parameter"),
            where,
            data["semantics"],
            plural(data["domains"], "domain"),
            plural(data["computed"], "parameter"),
        )
    ]
    if data["beyond"]:
        lines.append(
            "%s with more than %d Morse sets left out: their basins do not fit the stored form"
            % (plural(data["beyond"], "parameter"), NOT_COMPUTED - 1)
        )
    rows = [
        [e["parameters"], "%.3f" % e["weak"], "%.3f" % e["strict"], e["state"]]
        for e in data["attractors"]
    ]
    if rows:
        lines += ["", table(["parameters", "reach", "strict", "attractor"], rows, right=(0, 1, 2))]
        lines += [
            "",
            "reach: the mean share of domains from which the flow can reach the attractor; "
            "strict: from which it can reach it and nothing else",
        ]
    return "\n".join(lines)


def format_reach(data):

    where = meeting(data)
    n = data["asked"]
    lines = [
        "From every domain%s, of %s%s (%s flow):"
        % (
            " with %s" % data["start"] if data["start"].strip() else "",
            plural(n, "parameter"),
            where,
            data["semantics"],
        ),
        "  can reach %s: %d (%s)" % (data["target"], data["can"], _share(data["can"], n)),
        "  must reach it: %d (%s)" % (data["must"], _share(data["must"], n)),
        "  from some of them it can: %d (%s)" % (data["some"], _share(data["some"], n)),
        computed_note(data["computed"], n, "parameter"),
    ]
    if data["parameters"]:
        lines += ["", "Parameters where it can: " + ", ".join(str(p) for p in data["parameters"])]
    return "\n".join(lines)
