"""The part of a network's parameter space a sweep covers.

By default every node ranges over all logic codes its resource file lists.
Shaping keeps, per node, a list of admitted logic indices (positions in the
node's list of codes in the parameter graph):

- pinned rules (`--pin`): the node keeps the one code of its rule;
- essential nodes (`--essential all|NODE...`) and essential inputs (`X!` in
  the network text): only codes that depend on every input, or on the input;
- `--logic written`: only codes that the node's written product of sums
  realises with real values, the codes the sampler database serves for the
  node's split of inputs into terms.

The restricted space is numbered with the same mixed radix as the full one,
each node's digit running over its admitted codes only; `full_index` maps a
number of the restricted space to the parameter graph's.

Where the network's parameter graph cannot be built (a pinned node wider than
the logic resources, a pinned rule outside its node's codes, a whole space
beyond 64-bit numbers), `shape_explicit` gives the space by its own logic
codes (`kavel.explicit`): a pinned node keeps its rule's truth table, and
the space is sized and numbered by itself.
"""

import contextlib
import difflib
import json
import os
import tempfile

import _kvl
from kavel import explicit, models, rules
from kavel import reduce as reduction
from kavel.errors import KavelError
from kavel.network import read_text
from kavel.sampler_database import file_name

LOGIC_CHOICES = ("all", "written")


class Space:
    """Per node None (every code) or the ascending admitted logic indices,
    over a parameter graph with the given logic sizes."""

    def __init__(self, codes, logic_sizes):
        self.codes = [None if c is None else list(c) for c in codes]
        self.logic_sizes = list(logic_sizes)
        self.radices = [
            size if c is None else len(c) for c, size in zip(self.codes, self.logic_sizes)
        ]
        self.size = 1
        for radix in self.radices:
            self.size *= radix
        self.full_size = 1
        for size in self.logic_sizes:
            self.full_size *= size

    @property
    def restricted(self):
        return any(c is not None for c in self.codes)

    def sweeper_codes(self):
        """The codes argument of a sweeper: None for the full space."""
        return self.codes if self.restricted else None

    def digits(self, index):
        """Logic index of every node of parameter `index` of this space."""
        if not 0 <= index < self.size:
            raise KavelError(
                "parameter %d lies outside the space of %d parameters" % (index, self.size)
            )
        result = []
        for codes, radix in zip(self.codes, self.radices):
            index, digit = divmod(index, radix)
            result.append(digit if codes is None else codes[digit])
        return result

    def full_index(self, index):
        """The parameter graph's number of parameter `index` of this space."""
        full, place = 0, 1
        for digit, size in zip(self.digits(index), self.logic_sizes):
            full += digit * place
            place *= size
        return full

    def index_of(self, full):
        """This space's number of parameter graph number `full`, or None when
        the space leaves it out."""
        if not 0 <= full < self.full_size:
            return None
        index, place = 0, 1
        for codes, size, radix in zip(self.codes, self.logic_sizes, self.radices):
            full, digit = divmod(full, size)
            if codes is not None:
                if digit not in codes:
                    return None
                digit = codes.index(digit)
            index += digit * place
            place *= radix
        return index

    def left_out(self, full):
        """The nodes whose logic in parameter graph number `full` this space
        does not admit, in node order."""
        nodes = []
        for node, (codes, size) in enumerate(zip(self.codes, self.logic_sizes)):
            full, digit = divmod(full, size)
            if codes is not None and digit not in codes:
                nodes.append(node)
        return nodes

    @classmethod
    def of_database(cls, codes_text, graph):
        """The space a database records in its "codes" (None: the full space
        of the graph; explicit logic codes: the whole of their `CodeGraph`,
        which `graph` then is)."""
        sizes = [graph.logicsize(i) for i in range(graph.dimension())]
        codes = json.loads(codes_text) if codes_text else [None] * len(sizes)
        if explicit.is_explicit(codes):
            codes = [None] * len(sizes)
        return cls(codes, sizes)


def shape(network, graph, logic_path, pin=None, essential=None, edges=(), logic="all"):
    """The `Space` of a network's parameter graph under the shaping options.

    pin: {node index: rule text} (`read_pins`); essential: "all" or a list
    of node names; edges: (source name, target name) pairs of essential
    inputs; logic: "all" or "written"."""
    n_nodes = network.size()
    names = [network.name(i) for i in range(n_nodes)]
    index = {name: i for i, name in enumerate(names)}
    sizes = [graph.logicsize(i) for i in range(n_nodes)]
    tables = [None] * n_nodes

    def node_tables(i):
        if tables[i] is None:
            n = len(network.inputs(i))
            tables[i] = [rules.table_of_code(code, n) for code in graph.factorgraph(i)]
        return tables[i]

    admitted = [None] * n_nodes
    reasons = [[] for _ in range(n_nodes)]

    def keep(i, predicate, why):
        candidates = range(sizes[i]) if admitted[i] is None else admitted[i]
        admitted[i] = [k for k in candidates if predicate(k)]
        reasons[i].append(why)

    if logic not in LOGIC_CHOICES:
        raise KavelError("--logic is one of %s, not %r" % (", ".join(LOGIC_CHOICES), logic))
    if essential is not None:
        chosen = names if essential == "all" else list(essential)
        for name in chosen:
            i = _node(index, name, "--essential")
            n = len(network.inputs(i))
            keep(
                i,
                lambda k, i=i, n=n: all(rules.depends(node_tables(i)[k], n, t) for t in range(n)),
                "essential",
            )
    for source, target in edges:
        i = _node(index, target, "an essential input mark")
        s = _node(index, source, "an essential input mark")
        inputs = list(network.inputs(i))
        t = inputs.index(s)
        keep(
            i,
            lambda k, i=i, n=len(inputs), t=t: rules.depends(node_tables(i)[k], n, t),
            "essential input %s" % source,
        )
    if logic == "written":
        for i in range(n_nodes):
            if i in (pin or {}):
                continue  # a pinned node keeps its rule, whatever sums realise
            served = written_codes(_term_sizes(network, i), logic_path)
            keep(i, lambda k, i=i, served=served: node_tables(i)[k] in served, "--logic written")
    for i, text in sorted((pin or {}).items()):
        try:
            position = rules.logic_index(graph, i, text)
        except KavelError as error:
            if "lies outside the parameter space" in str(error):
                raise PinOutside(str(error)) from None
            raise
        keep(i, lambda k, position=position: k == position, "pinned")
    for i in range(n_nodes):
        if admitted[i] is not None and not admitted[i]:
            raise KavelError(
                "no logic of node %s is left under %s" % (names[i], " and ".join(reasons[i]))
            )
        if admitted[i] is not None and len(admitted[i]) == sizes[i]:
            admitted[i] = None
    return Space(admitted, sizes)


class PinOutside(KavelError):
    """A pinned rule that is none of its node's logic codes in the parameter
    graph: the space then keeps the rule's own truth table
    (`shape_explicit`)."""


def shape_explicit(network, logic_path, pin=None, essential=None, edges=(), logic="all"):
    """The stored codes (`kavel.explicit`) of a space shaped as `shape`
    shapes it, numbered by itself: a pinned node keeps its rule's truth
    table (any width, any function; no logic resource), every other node the
    codes of its resource that the options admit (None: all of them)."""
    pin = pin or {}
    lists = []
    for i in range(network.size()):
        if i in pin:
            table = rules.table_of_rule(network, i, pin[i])
            lists.append([explicit.code_of_table(table, len(network.inputs(i)))])
        else:
            lists.append(explicit.resource_codes(network, i, logic_path))
    graph = explicit.CodeGraph(network, lists)
    shaped = shape(network, graph, logic_path, pin, essential, edges, logic)
    return [
        lists[i] if i in pin else None if admitted is None else [lists[i][k] for k in admitted]
        for i, admitted in enumerate(shaped.codes)
    ]


def pin_notes(network, pins):
    """One line per regulation whose sign a pinned rule makes moot: the rule
    ignores the regulator, is not monotone in it or goes against its sign."""
    notes = []
    for i, text in sorted((pins or {}).items()):
        inputs = list(network.inputs(i))
        table = rules.table_of_rule(network, i, text)
        for t, s in enumerate(inputs):
            sign = 1 if network.interaction(s, i) else -1
            if rules.direction(table, len(inputs), t) != sign:
                notes.append(
                    "the sign of %s -> %s has no effect on the dynamics: %s is pinned"
                    % (network.name(s), network.name(i), network.name(i))
                )
    return notes


def rules_source(argument, what="the rules"):
    """(text, where) of rules given as a file name or a text, the same for
    every command: a file that exists is read as a file (a model file gives
    the model's rules), whatever its name holds; otherwise a text holding
    '=' or ',' is rule text."""
    if "\n" not in argument and "\0" not in argument and os.path.isfile(argument):
        if models.model_format(argument):
            return models.import_model(argument).rules, argument
        return read_text(argument), argument
    if "=" in argument or "," in argument or "\n" in argument:
        return argument, what
    raise KavelError("no such rule file: %s" % argument)


def read_pins(pin, network):
    """{node index: rule text} of pinned rules given as a dict {node name:
    rule}, a model file, a rule file or a rules text."""
    if pin is None:
        return None
    if isinstance(pin, dict):
        by_name = {network.name(i): i for i in range(network.size())}
        unknown = [name for name in pin if name not in by_name]
        if unknown:
            raise KavelError("--pin names %s, which is not a node of the network" % unknown[0])
        return {by_name[name]: str(rule) for name, rule in pin.items()}
    if not isinstance(pin, str):
        raise KavelError(
            "pinned rules are a text, a file name or a dict, not %s" % type(pin).__name__
        )
    text, where = rules_source(pin, "the pinned rules")
    try:
        return rules.parse_rules(text, network)
    except KavelError as error:
        if "the network has no node" in str(error):
            raise KavelError("--pin (%s): %s" % (where, error)) from None
        raise KavelError("%s: %s" % (where, error)) from None


def _node(index, name, what):
    if name not in index:
        raise KavelError("%s names %s, which is not a node of the network" % (what, name))
    return index[name]


def _term_sizes(network, i):
    return [len(factor) for factor in network.logic(i)]


_written = {}


def written_codes(sizes, logic_path):
    """The truth tables that a product of sums with terms of these sizes
    realises with real values: the codes the sampler database at
    `logic_path` serves for that split of inputs."""
    sizes = tuple(sizes)
    path = os.path.join(logic_path, "CAD", file_name(sum(sizes), sizes))
    if path not in _written:
        try:
            with open(path, encoding="utf-8") as f:
                entries = json.load(f)
            _written[path] = frozenset(int(entry["Hex"], 16) for entry in entries)
        except (OSError, ValueError, KeyError, TypeError) as error:
            raise KavelError(
                "--logic written reads the sampler database %s, which cannot be "
                "read (%s): run python -m kavel.sampler_database %s"
                % (path, getattr(error, "strerror", None) or error, logic_path)
            ) from None
    return _written[path]


def essential_network(network):
    """The network with every node that has inputs marked essential (`: E`):
    `--essential all` sizes and numbers the space as the text would."""
    lines = []
    for line in network.specification().split("\n"):
        fields = line.split(":")
        if len(fields) == 2 and fields[1].strip() and not line.lstrip().startswith((".", "@")):
            line += " : E"
        lines.append(line)
    return _kvl.Network("\n".join(lines))


@contextlib.contextmanager
def model_sweep(model, vary=None, fix=None):
    """(network, pins, lines) for a sweep of a model file: with `fix` the
    model reduced under those values (`kavel.reduce`), with `vary` every node
    pinned to the model's rule but the nodes listed; lines say what was
    removed.  The network is a model file that lives as long as the block."""
    if not (isinstance(model, str) and models.model_format(model) and os.path.isfile(model)):
        raise KavelError(
            "--vary and --fix read a model file (.bnet, .aeon or SBML-qual), not %s" % model
        )
    lines = []
    with tempfile.TemporaryDirectory() as folder:
        removed = {}
        if fix:
            names, trees = reduction.read(model)
            fixed = reduction.parse_fixes(fix, names)
            reduced = reduction.reduce(names, trees, fixed)
            removed = reduced.constants
            values = " ".join("%s=%d" % item for item in removed.items())
            for name in vary or ():
                if name in removed:
                    raise KavelError(
                        "--vary names %s, which is constant (%s=%d) under --fix: nothing "
                        "to vary" % (name, name, removed[name])
                    )
            if not reduced.rules:
                raise KavelError(
                    "every node is constant under --fix (%s): nothing to sweep" % values
                )
            lines.append(reduction.removed_text(removed))
            model = os.path.join(folder, "reduced.bnet")
            with open(model, "w", encoding="utf-8") as f:
                f.write(reduction.model_text(reduced, "bnet"))
        pins = None
        if vary:
            imported = models.import_model(model)
            network_name = {own: name for name, own in imported.names.items()}
            given = {}
            for line in imported.rules.splitlines():
                name, _, rule = line.partition(" = ")
                given[name] = rule
            chosen = set()
            for name in vary:
                name = network_name.get(name, name)
                if name not in given:
                    close = difflib.get_close_matches(name, list(given), n=1)
                    raise KavelError(
                        "--vary names %s, which is not a node of the model%s"
                        % (name, " (did you mean %s?)" % close[0] if close else "")
                    )
                chosen.add(name)
            pins = {name: rule for name, rule in given.items() if name not in chosen}
        yield model, pins, lines
