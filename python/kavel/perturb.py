"""Perturbations across the stored parameters: what changes when nodes are
held, and which held nodes leave only the attractors asked for?

A held node keeps its value whatever its logic says: held at 0 (a knockout)
it exits down wherever it is 1 and never up, held at 1 (over-expression) the
other way round; several nodes may be held at once ('GATA3=0 Tbet=1').

`perturb(database, "GATA3=0")` computes, for every stored parameter (or those
of a selection), its Morse sets with their basins under the held nodes and
stores them beside the unperturbed ones (both in the answers table, under
"basins" and "perturb"); it answers with a table of the attractors, by their
node values, that the holding keeps, loses and gains, over the parameters
selected.  The selection may speak of both: `before(attractor(GATA3=1)) and
not after(attractor(GATA3=1))` (inside before(...) and after(...), the
questions about Morse sets and basins of the query language; outside, the
questions about the stored dynamics and the rules).

`control(database, source, target)` asks, for every node and value (every
pair with size 2), in how many of the parameters meeting `source` holding
it leaves attractors that all meet `target`, such as
'attractor(Tbet=1, GATA3=0)' (and one at least).
"""

from kavel import expr, flow, reach, resources
from kavel.errors import KavelError, whole_number
from kavel.expr import Node, Parser
from kavel.network import specification_text
from kavel.query import Results, combined, computed_note, meeting, plural, table
from kavel.results.format import control_question

SIDES = ("before", "after")


def parse_fix(fix, network):
    """[(node, value)] ascending of held nodes written 'GATA3=0 Tbet=1' (or
    a list of such texts)."""
    texts = [fix] if isinstance(fix, str) else fix
    if not isinstance(texts, (list, tuple)) or not all(isinstance(t, str) for t in texts):
        raise KavelError("held nodes are a text such as 'GATA3=0', or a list of them")
    held = {}
    for text in texts:
        for word in text.replace(",", " ").split():
            name, equals, value = word.partition("=")
            if not (name and equals and value in ("0", "1")):
                raise KavelError(
                    "--fix holds nodes at 0 or 1: %s=0 or %s=1, not %r"
                    % (name or "NODE", name or "NODE", word)
                )
        for node, value in flow.parse_start(text.replace(",", " "), network).items():
            if held.get(node, value) != value:
                raise KavelError("%s is held at two values" % network.name(node))
            held[node] = value
    if not held:
        raise KavelError("hold at least one node, such as --fix GATA3=0")
    return sorted(held.items())


def fix_text(held, network):
    return " ".join("%s=%d" % (network.name(node), value) for node, value in held)


class ComparisonParser(Parser):
    """The query language with before(EXPR) and after(EXPR): EXPR asked of
    the dynamics without and with the held nodes."""

    inside = False

    def atom(self):
        token = self.peek()
        name = self.word(token)
        following = self.tokens[self.k + 1]
        if name in SIDES and following.kind == "op" and following.text == "(":
            if self.inside:
                self.fail(token, "a question about Morse sets or basins, not %s(...)" % name)
            self.take()
            self.take()
            self.inside = True
            inner = self.disjunction()
            self.inside = False
            self.expect(")", "')', 'and' or 'or'")
            for leaf in expr.leaves(inner):
                if leaf.kind in ("rule", "essential"):
                    raise KavelError(
                        "position %d: %s(...) asks about the dynamics; ask about rules outside it"
                        % (token.position + 1, name)
                    )
            return Node(name, parts=[inner])
        return super().atom()


def parse_comparison(text, network, graph=None):
    return ComparisonParser(text, network, graph).parse()


def _compares(tree):
    """Whether the tree needs the flow answers (not only the stored dynamics)."""
    return (
        tree.kind in SIDES
        or tree.kind == "basin"
        or any(_compares(p) for p in getattr(tree, "parts", ()))
    )


def _side(tree, rows, records, n, names):
    """numpy bool per parameter of a run: the question inside before(...) or
    after(...) over that side's records."""
    import numpy  # slow to load: only the perturbation tables need it

    if tree.kind in ("and", "or"):
        combine = numpy.logical_and if tree.kind == "and" else numpy.logical_or
        parts = [_side(p, rows, records, n, names) for p in tree.parts]
        result = parts[0]
        for part in parts[1:]:
            result = combine(result, part)
        return result
    if tree.kind == "not":
        return ~_side(tree.parts[0], rows, records, n, names)
    if tree.kind == "basin":
        shares = flow.basin_shares(tree, rows, records, n, 2 ** len(names))
        return expr.COMPARE[tree.compare](shares, tree.number)
    words = flow.record_words(records)
    words["row"] = rows
    return expr.evaluate(tree, lambda: words, n, names)


def _compile(results, tree, names):
    """A function (start, stop, local, palette, sides) -> numpy bool per
    parameter; sides: per side (rows, records) of the run."""

    if tree.kind == "basin":  # (the stored basins: those without held nodes)
        return lambda start, stop, local, palette, sides: _side(
            tree, *sides[0], stop - start, names
        )
    if tree.kind in SIDES:
        side = SIDES.index(tree.kind)
        return lambda start, stop, local, palette, sides: _side(
            tree.parts[0], *sides[side], stop - start, names
        )
    if not _compares(tree):
        test = results.selection.compile(tree)
        return lambda start, stop, local, palette, sides: test(start, stop, local, palette)
    return combined(tree.kind, [_compile(results, p, names) for p in tree.parts])


def _rows(counts, records):
    import numpy  # slow to load: only the perturbation tables need it

    known = numpy.where(counts == flow.NOT_COMPUTED, 0, counts).astype(numpy.int64)
    return numpy.repeat(numpy.arange(len(counts)), known)


def _attractors(rows, records, asked):
    """(parameter, attractor words) of the asked parameters, as numpy arrays."""
    import numpy  # slow to load: only the perturbation tables need it

    take = (records["minimal"] != 0) & asked[rows]
    words = (records["low"][take].astype(numpy.uint64) << numpy.uint64(32)) | records["high"][
        take
    ].astype(numpy.uint64)
    return rows[take], words


def _changes(before, after):
    """(states, kept, lost, gained): the distinct attractor words of both
    sides, and per side of the comparison the distinct (parameter, state
    number) pairs as parameter * len(states) + state number."""
    import numpy  # slow to load: only the perturbation tables need it

    states, numbers = numpy.unique(numpy.concatenate([before[1], after[1]]), return_inverse=True)
    k = max(len(states), 1)
    split = len(before[1])
    old = numpy.unique(before[0] * k + numbers[:split])
    new = numpy.unique(after[0] * k + numbers[split:])
    return (
        states,
        numpy.intersect1d(old, new, assume_unique=True),
        numpy.setdiff1d(old, new, assume_unique=True),
        numpy.setdiff1d(new, old, assume_unique=True),
    )


def perturb(database, fix, where=None, workers=None, progress="none", top=20, limit=20):
    """Holds the nodes of `fix` in every stored parameter meeting `where`
    (which may use before(...) and after(...)), computes and stores what is
    missing, and answers: how many parameters, in how many the attractors
    change, per attractor (by its node values) in how many it is kept, lost
    and gained, and the first `limit` parameters."""
    import numpy  # slow to load: only the perturbation tables need it

    top = whole_number(top, "top", none=True)
    limit = whole_number(limit, "limit", none=True)

    with Results(database) as results:
        network = results.network()
        held = parse_fix(fix, network)
        names = results.store.node_names()
        tree = parse_comparison(where, network, results.parameter_graph()) if where else None
        # Without before(...) or after(...) the selection prunes what is computed.
        pruning = where if tree is not None and not _compares(tree) else None
        question = fix_text(held, network)
        before, computed = reach.fill(
            database, results, "basins", "", ("basins",), pruning, (), workers, progress
        )
        after, computed_after = reach.fill(
            database, results, "perturb", question, ("basins",), pruning, held, workers, progress
        )
        test = _compile(results, tree, names) if tree is not None else None
        computing = reach.selection(results, pruning)
        kept, lost, gained = {}, {}, {}
        asked_total = changed = beyond = 0
        first = []
        for start, local, palette in results.store.chunk_arrays():
            stop = start + len(local)
            sides = []
            for stored in (before, after):
                counts, records = stored[start]
                sides.append((_rows(counts, records), records))
            done = (before[start][0] != flow.NOT_COMPUTED) & (after[start][0] != flow.NOT_COMPUTED)
            # (parameters with more Morse sets than a stored count holds)
            beyond += int((computing(start, stop, local, palette) & ~done).sum())
            asked = done.copy()
            if test is not None:
                asked &= test(start, stop, local, palette, sides)
            asked_total += int(asked.sum())
            states, both, only_old, only_new = _changes(
                _attractors(*sides[0], asked), _attractors(*sides[1], asked)
            )
            k = max(len(states), 1)
            for tally, pairs in ((kept, both), (lost, only_old), (gained, only_new)):
                counts = numpy.bincount(pairs % k, minlength=len(states))
                for w, c in zip(states.tolist(), counts.tolist()):
                    if c:
                        tally[w] = tally.get(w, 0) + c
            moved = numpy.union1d(only_old // k, only_new // k)
            changed += len(moved)
            if test is None:  # (without a selection: the parameters that change)
                listed = numpy.zeros(len(local), dtype=bool)
                listed[moved] = True
            else:
                listed = asked
            if limit is None or len(first) < limit:
                found = (start + numpy.flatnonzero(listed)).tolist()
                first.extend(found if limit is None else found[: limit - len(first)])
        states = sorted(
            set(kept) | set(lost) | set(gained),
            key=lambda w: (-(lost.get(w, 0) + gained.get(w, 0)), -kept.get(w, 0), w),
        )
        rows = [
            {
                "state": reach.state_text(w >> 32, w & 0xFFFFFFFF, names),
                "kept": kept.get(w, 0),
                "lost": lost.get(w, 0),
                "gained": gained.get(w, 0),
            }
            for w in (states if top is None else states[:top])
        ]
        return {
            "fix": question,
            "where": where,
            "semantics": reach.semantics_of(results),
            "asked": asked_total,
            "changed": changed,
            "computed": computed + computed_after,
            "beyond": beyond,
            "attractors": rows,
            "parameters": first,
        }


def control(database, source, target, size=1, where=None, workers=None, progress="none", top=None):
    """For every node and value (every pair of them with size 2): in how
    many of the stored parameters meeting `source` (and `where`) holding it
    leaves attractors that all meet `target` (one at least).  The answers
    of each parameter are stored: the same question again reads them."""
    import numpy  # slow to load: only the perturbation tables need it

    top = whole_number(top, "top", none=True)
    whole_number(workers, "the number of workers", minimum=1, none=True)
    if whole_number(size, "the size", minimum=1) > 2:
        raise KavelError("control holds 1 or 2 nodes at once, not %d" % size)
    with Results(database) as results:
        network = results.network()
        goal = flow.target_words(flow.parse_target(target, network))
        condition = source if where is None else "(%s) and (%s)" % (source, where)
        test = reach.selection(results, condition)
        semantics = reach.semantics_of(results)
        perturbations = flow.Reacher(
            specification_text(network),
            resources.serving_path(network),
            semantics,
            (),
            reach.explicit_codes(results),
        ).perturbations(size)
        stored, computed = reach.fill(
            database,
            results,
            "control",
            control_question(goal, size),
            ("control", goal, size),
            condition,
            (),
            workers,
            progress,
        )
        # A held choice by its nodes held at 0 and at 1, as the records name it.
        keys = numpy.array([_choice_key(held) for held in perturbations], dtype=numpy.uint64)
        order = numpy.argsort(keys)
        counts = numpy.zeros(len(perturbations), dtype=numpy.int64)
        asked_total = 0
        for _, asked, _, rows, records in reach.flat(stored, test, results):
            asked_total += int(asked.sum())
            chosen = records[asked[rows]]
            found = (chosen["high"].astype(numpy.uint64) << numpy.uint64(32)) | chosen["low"]
            place = order[numpy.searchsorted(keys, found, sorter=order)]
            counts += numpy.bincount(place, minlength=len(perturbations))
        ranked = sorted(range(len(perturbations)), key=lambda p: (-int(counts[p]), p))
        entries = [
            {
                "fix": fix_text(perturbations[p], network),
                "parameters": int(counts[p]),
                "share": int(counts[p]) / asked_total if asked_total else 0.0,
            }
            for p in ranked
            if counts[p]
        ]
        return {
            "source": source,
            "target": target,
            "where": where,
            "size": size,
            "semantics": semantics,
            "asked": asked_total,
            "computed": computed,
            "perturbations": len(perturbations),
            "controls": entries if top is None else entries[:top],
        }


def _choice_key(held):
    zero = sum(1 << node for node, value in held if value == 0)
    one = sum(1 << node for node, value in held if value == 1)
    return one << 32 | zero


def format_perturb(data):
    where = meeting(data)
    lines = [
        "Holding %s in %s%s (%s flow): the attractors change in %d"
        % (
            data["fix"],
            plural(data["asked"], "parameter"),
            where,
            data["semantics"],
            data["changed"],
        ),
        computed_note(data["computed"], 2 * data["asked"], "dynamics", "dynamics"),
    ]
    if data.get("beyond"):
        lines.append(
            "%s with more than %d Morse sets left out: their attractors do not fit the stored form"
            % (plural(data["beyond"], "parameter"), flow.NOT_COMPUTED - 1)
        )
    rows = [[e["kept"], e["lost"], e["gained"], e["state"]] for e in data["attractors"]]
    if rows:
        lines += ["", table(["kept", "lost", "gained", "attractor"], rows, right=(0, 1, 2))]
    if data["parameters"]:
        lines += ["", "Parameters: " + ", ".join(str(p) for p in data["parameters"])]
    return "\n".join(lines)


def format_control(data):
    where = meeting(data, "and")
    lines = [
        "Of %s meeting %s%s, holding one of %s leaves %s as the only attractors (%s flow):"
        % (
            plural(data["asked"], "parameter"),
            data["source"],
            where,
            plural(data["perturbations"], "choice"),
            data["target"],
            data["semantics"],
        )
    ]
    lines.append(computed_note(data["computed"], data["asked"], "parameter"))
    rows = [[e["parameters"], "%.1f%%" % (100.0 * e["share"]), e["fix"]] for e in data["controls"]]
    if rows:
        lines += ["", table(["parameters", "share", "held"], rows, right=(0, 1))]
    else:
        lines.append("none does")
    return "\n".join(lines)
