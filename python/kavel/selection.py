"""The query language over one result database: an expression's tree turned
into what decides it, once per distinct result for the questions about the
dynamics (Morse sets, threshold states, the dynamics of a parameter) and
once per logic code of a node for the questions about rules, met on the
parameters chunk by chunk.

`Selection(results)` serves a `kavel.query.Results`: `graph_mask(tree)`
gives the numpy bool per result of a tree about the dynamics, `compile(tree)`
the test of any tree per chunk of parameters.  It keeps the arrays it read
(the Morse sets' words, the threshold states, the space) until `forget()`,
which the reader calls when the database has changed.
"""

from kavel import expr, flow
from kavel.errors import KavelError
from kavel.lang.query import fold as fold_tree
from kavel.rules import depends, table_of_code


class Selection:
    """The parameters that meet expressions, over one `Results` reader."""

    def __init__(self, results):
        self.results = results
        self.forget()

    def forget(self):
        """Drops the arrays read so far (the database changed)."""
        self._sets = None
        self._threshold_states = None
        self._the_space = None

    def graph_mask(self, tree):
        """numpy bool per Morse graph id: whether its dynamics meet `tree`
        (a tree without questions about rules), decided for all Morse graphs
        at once over the flat arrays of their Morse sets."""
        everything = any(
            leaf.what == "morseset" and leaf.conditions
            for leaf in expr.leaves(tree)
            if leaf.kind in ("sets", "count")
        )

        def sets():
            cached = self._sets
            if cached is None or (everything and not cached[0]):
                self._sets = (everything, self.results.store.morse_set_arrays(everything))
            return self._sets[1]

        columns = self.results._columns()
        totals = {
            "fixedpoint": columns["fixed_points"],
            "cyclic": columns["cyclic"],
            "attractor": columns["fixed_points"] + columns["cyclic"],
            "morseset": columns["morse_sets"],
        }
        if any(leaf.kind == "count" and leaf.what == "threshold" for leaf in expr.leaves(tree)):
            totals["threshold"] = self.threshold_counts()
        return expr.evaluate(
            tree,
            sets,
            len(columns["parameters"]),
            self.results.store.node_names(),
            totals,
            walls=self.walls,
            same=self.same,
        )

    def walls(self):
        """The flat arrays of the stored threshold states, read once."""
        if self._threshold_states is None:
            self._threshold_states = self.results.store.threshold_state_arrays()
        return self._threshold_states

    def threshold_counts(self):
        """numpy int64 per Morse graph id: its threshold states."""
        import numpy  # slow to import: only questions over a database need it

        rows = len(self.results._columns()["parameters"])
        return numpy.bincount(self.walls()["row"], minlength=rows)[:rows].astype(numpy.int64)

    def same(self, by, index):
        """numpy bool per Morse graph id: the results with the invariant key
        (by "key") or the SHA-256 digest (by "digest") of parameter `index`."""
        import numpy  # slow to import: only questions over a database need it

        graph_id = self.results._swept(index)
        if by == "key":
            keys = self.results._columns(keys=True)["key"]
            return keys == keys[graph_id]
        mask = numpy.zeros(len(self.results._columns()["parameters"]), dtype=bool)
        mask[self.results.store.ids_of_same_digest(graph_id)] = True
        return mask

    def space(self):
        """The space the database's parameters are numbered in (the whole
        parameter graph unless the sweep was shaped)."""
        if self._the_space is None:
            self._the_space = self.results.space(self.results.parameter_graph())
        return self._the_space

    def digit_mask(self, leaf):
        """(place value, radix, numpy bool per digit) of a question about one
        node's rule, in the database's numbering: a digit is a position among
        the node's admitted logic codes."""
        import numpy  # slow to import: only questions over a database need it

        graph = self.results.parameter_graph()
        network = self.results.network()
        space = self.space()
        node = leaf.node
        n = len(network.inputs(node))
        codes = graph.factorgraph(node)
        if leaf.kind == "rule":
            allowed = [(table_of_code(code, n) == leaf.table) != leaf.negate for code in codes]
        else:
            position = list(network.inputs(node)).index(leaf.source)
            allowed = [depends(table_of_code(code, n), n, position) for code in codes]
        if space.codes[node] is not None:
            allowed = [allowed[k] for k in space.codes[node]]
        place = 1
        for radix in space.radices[:node]:
            place *= radix
        return place, space.radices[node], numpy.array(allowed, dtype=bool)

    def compile(self, tree):
        """A function (start, stop, local ids, palette) -> numpy bool per
        parameter of the chunk, with every part that is about the dynamics
        decided once per Morse graph."""
        import numpy  # slow to import: only questions over a database need it

        if not tree.on_parameters():
            mask = self.graph_mask(tree)

            def dynamics(start, stop, local, palette):
                return mask[palette][local]

            dynamics.graph_mask = mask
            return dynamics

        # The rest as a program in postorder, run on a stack: no recursion
        # on the depth of the expression, neither here nor per chunk.
        def leaf(node):
            if node.kind in ("rule", "essential", "basin"):
                return False, [("test", self.leaf_test(node))]
            return True, node

        def combine(node, parts):
            if all(dynamics_only for dynamics_only, _ in parts):
                return True, node
            steps = []
            for dynamics_only, part in parts:
                steps += [("test", self.compile(part))] if dynamics_only else part
            steps.append((node.kind, len(parts)))
            return False, steps

        steps = fold_tree(tree, leaf, combine)[1]

        def program(*chunk):
            stack = []
            for op, argument in steps:
                if op == "test":
                    stack.append(argument(*chunk))
                elif op == "not":
                    stack.append(~stack.pop())
                else:
                    join = numpy.logical_and if op == "and" else numpy.logical_or
                    values = stack[len(stack) - argument :]
                    del stack[len(stack) - argument :]
                    result = values[0]
                    for value in values[1:]:
                        result = join(result, value)
                    stack.append(result)
            return stack[0]

        return program

    def leaf_test(self, tree):
        """The chunk test of a question about rules or basins."""
        import numpy  # slow to import: only questions over a database need it

        if tree.kind == "basin":
            return self.basin_test(tree)
        place, size, allowed = self.digit_mask(tree)

        def rule(start, stop, local, palette):
            if place >= stop:
                return numpy.full(stop - start, bool(allowed[0]))
            digits = (numpy.arange(start, stop, dtype=numpy.int64) // place) % size
            return allowed[digits]

        return rule

    def basin_test(self, tree):
        """The chunk test of a question about basins, from the stored ones."""
        import numpy  # slow to import: only questions over a database need it

        stored = self.results.store.stored_answers("basins", "")
        domains = 2 ** len(self.results.names)

        def test(start, stop, local, palette):
            counts, records = stored.get(start, (None, None))
            missing = stop - start if counts is None or len(counts) != stop - start else None
            if missing is None:
                missing = int((counts == flow.NOT_COMPUTED).sum())
            if missing:
                raise KavelError(
                    "the basins of %d parameter%s from %d on are not computed; `kavel basins %s` "
                    "computes them"
                    % (missing, "" if missing == 1 else "s", start, self.results.store.path)
                )
            rows = numpy.repeat(numpy.arange(len(counts)), counts.astype(numpy.int64))
            shares = flow.basin_shares(tree, rows, records, len(counts), domains)
            return expr.COMPARE[tree.compare](shares, tree.number)

        return test
