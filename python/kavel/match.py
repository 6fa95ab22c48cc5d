"""Pattern questions over a result database: in which cyclic attractors does
a course of extrema happen?

A pattern reads as events in order:

    p53 max < Mdm2c max < Mdm2n max < p53 min
    CycD max, CycB min < Cdh1 max ; CycD down, Cdc20 up

An event is a node and `max` or `min`; `<` orders groups of events (every
event of a group before every event of the next) and `,` joins events of one
group in any order.  After `;` the final directions name how nodes move once
every event has happened: `up`, `down`, `steady` or `any`.  A node with
events moves away from its last extremum (down after a max, up after a min);
a node without events may do anything unless a final direction says
otherwise.  The extrema of one node alternate, so its events stand in
different groups, max and min by turns.

The pattern is checked against every cyclic attractor (a minimal Morse set of
more than one domain) of every parameter asked for; it matches an attractor
when it happens along a cycle there.  The extrema follow the rules: where
the flow crosses the threshold of node d, every node c whose target (the
value of its rule) changes with that crossing has an extremum, a maximum
where the target goes from high to low and a minimum where it goes from low
to high; nodes whose rule does not change there have none.  One crossing
can give the extrema of several nodes at once, which the pattern may take in
any order.  The batch matcher (kavel._batch.Matcher) computes a
chunk of parameters per call with the interpreter lock released, on the
worker threads of the sweep; the answers are stored in the database, so
the same question again is answered from it, and a question asked after the
sweep grew computes only the parameters that are new.
"""

import functools
import itertools
import json

from kavel import _batch, check, describe, explicit, resources
from kavel.errors import KavelError
from kavel.executor import chunk_jobs, run_jobs
from kavel.expr import Node
from kavel.lang import pattern as patterns
from kavel.lang.pattern import DIRECTIONS, EXTREMA  # noqa: F401  (the pattern's words)
from kavel.network import specification_text, stored_network
from kavel.query import (
    Results,
    _interval_text,
    _parameter_list,
    computed_note,
    meeting,
    plural,
    table,
)
from kavel.results.format import little_endian_array
from kavel.results.store import Store

UNKNOWN = 255  # stored for a parameter whose answer is not computed yet
EVENTS = "extrema-from-rules"  # how the events of a pattern are defined (see answer_key)


def parse_pattern(text, network):
    """The JSON document of a `Pattern` (order, events, final label,
    dimension) of a readable pattern over the nodes of `network`: the text is
    read without the network (`kavel.lang.pattern.read`), then bound to it."""
    pattern = patterns.read(text)
    names = {network.name(i): i for i in range(network.size())}
    for name in [e[0] for e in pattern.events] + list(pattern.final):
        if name not in names:
            raise KavelError("the network has no node %s" % name)
    dimension = network.size()
    last = {names[name]: extremum for name, extremum, _ in pattern.events}
    label = 0
    for node in range(dimension):
        if node in last:
            label |= 1 << node if last[node] == "max" else 1 << (dimension + node)
        else:
            label |= (1 << node) | (1 << (dimension + node))
    for name, direction in pattern.final.items():
        node = names[name]
        bits = {
            "up": 1 << (dimension + node),
            "down": 1 << node,
            "steady": 0,
            "any": (1 << node) | (1 << (dimension + node)),
        }[direction]
        label = label & ~((1 << node) | (1 << (dimension + node))) | bits
    order = [[] for _ in pattern.events]
    for before, after in itertools.pairwise(pattern.groups):
        for a in before:
            order[a] = list(after)
    return json.dumps(
        {
            "poset": order,
            "events": [names[e[0]] for e in pattern.events],
            "label": label,
            "dimension": dimension,
        },
        separators=(",", ":"),
    )


def Matcher(network_spec, logic_path, pattern_json, codes=None):
    """The compiled batch matcher of a pattern over a network (numbered by
    a database's explicit logic `codes`, when it has them)."""
    try:
        logic = None
        if explicit.is_explicit(codes):
            graph = explicit.graph_of(stored_network(network_spec), codes, logic_path)
            logic = [graph.factorgraph(d) for d in range(graph.dimension())]
        return _batch.Matcher(network_spec, logic_path, pattern_json, logic)
    except (ValueError, RuntimeError) as error:
        raise KavelError("cannot match the pattern: %s" % error) from None


def answer_key(pattern_json):
    """The key under which the answers of a pattern are stored: the pattern's
    document with the definition of its events, so that answers computed
    under another definition of the extrema are never read back as these."""
    return "%s %s" % (EVENTS, pattern_json)


def _uint64_values(data):
    return little_endian_array(data, "Q")


def match_chunk(network_spec, logic_path, pattern_json, start, indices, codes=None):
    """(start, per parameter asked for the number of cyclic attractors in
    which the pattern matches, as bytes).  A pure function of its arguments."""
    _, matches = Matcher(network_spec, logic_path, pattern_json, codes).run(indices)
    return start, matches


def match(
    database,
    pattern,
    where=None,
    workers=None,
    progress="none",
    limit=20,
    top=20,
    chunk_function=match_chunk,
):
    """Checks a pattern against the cyclic attractors of the stored
    parameters (those meeting the expression `where`, if given); computes
    what is not stored yet on `workers` threads, stores it, and answers:
    how many parameters have a cyclic attractor in which the pattern
    matches, among how many asked, the `top` most frequent dynamics that do
    and the first `limit` parameters."""
    import numpy  # slow to load: only the pattern question needs it

    with Results(database) as results:
        check.verify(results.store)  # before its columns choose what to match
        network = results.network()
        results.parameter_graph()  # the database's numbering holds over these resources
        if (results.store.meta("semantics") or "domain") != "domain":
            raise KavelError(
                "pattern matching follows the library's domain graph, and %s was "
                "swept with the %s semantics" % (database, results.store.meta("semantics"))
            )
        pattern_json = parse_pattern(pattern, network)
        codes = results.store.meta("codes") if results.numbered_by_itself() else None
        Matcher(
            specification_text(network), resources.serving_path(network), pattern_json, codes
        )  # checks it early
        tree = results.parse("cyclics >= 1")
        if where is not None:
            tree = Node("and", parts=[tree, results.parse(where)])
        test = results.selection.compile(tree)
        spec = specification_text(network)
        logic_path = resources.serving_path(network)
        with Store.open(database, writable=True) as store:
            stored = store.stored_matches(answer_key(pattern_json))
            todo = []
            for start, local, palette in results.store.chunk_arrays():
                asked = test(start, start + len(local), local, palette)
                known = stored.get(start)
                if known is None or len(known) != len(local):
                    known = numpy.full(len(local), UNKNOWN, dtype=numpy.uint8)
                    stored[start] = known
                need = numpy.flatnonzero(asked & (known == UNKNOWN))
                if len(need):
                    todo.append((start, need))
            total = sum(len(need) for _, need in todo)
            if codes is not None:
                chunk_function = functools.partial(chunk_function, codes=codes)
            jobs = chunk_jobs(
                chunk_function, (spec, logic_path, pattern_json), todo, results.full_indices
            )
            needs = dict(todo)

            def consume(answer):
                start, answers = answer
                known = stored[start].copy()
                known[needs[start]] = numpy.minimum(
                    numpy.frombuffer(answers, dtype=numpy.uint8), UNKNOWN - 1
                )
                stored[start] = known
                store.store_matches(answer_key(pattern_json), start, known)

            run_jobs(jobs, workers, progress, total, consume, threads=True)
        # The answer, from the stored matches.
        counts = numpy.zeros(results.store.max_graph_id() + 1, dtype=numpy.int64)
        asked_total = 0
        first = []
        for start, local, palette in results.store.chunk_arrays():
            asked = test(start, start + len(local), local, palette)
            hit = asked & (stored[start] >= 1) & (stored[start] != UNKNOWN)
            asked_total += int(asked.sum())
            counts += numpy.bincount(palette[local[hit]], minlength=len(counts))
            if limit is None or len(first) < limit:
                found = (start + numpy.flatnonzero(hit)).tolist()
                first.extend(found if limit is None else found[: limit - len(first)])
        count = int(counts.sum())
        result = {
            "pattern": pattern,
            "pattern_json": json.loads(pattern_json),
            "where": where,
            "asked": asked_total,
            "count": count,
            "share": count / asked_total if asked_total else 0.0,
            "computed": total,
            "parameters": first,
            "by_dynamics": results.entries.of_counts(counts, asked_total, top)[1],
        }
        results._estimate(result, count, asked_total)
        return result


def format_match(data):
    where = meeting(data)
    lines = [
        "%d of %s with a cyclic attractor%s match %s (%.1f%%%s)"
        % (
            data["count"],
            plural(data["asked"], "parameter"),
            where,
            data["pattern"],
            100.0 * data["share"],
            _interval_text(data),
        ),
        computed_note(data["computed"], data["asked"], "parameter"),
    ]
    if data["count"]:
        rows = [
            [e["count"], e["key"][:12], "\n".join(describe.lines(e["states"]))]
            for e in data["by_dynamics"][:10]
        ]
        lines += [
            "",
            table(["parameters", "dynamics", "Morse sets"], rows, right=(0,)),
            "",
            "Parameters: " + _parameter_list(data),
        ]
    return "\n".join(lines)
