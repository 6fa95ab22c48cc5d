"""Models from and to the peer formats: .bnet, SBML-qual and .aeon.

Import turns a model into a network text (every node one sum of its
regulators, the signs from the model), a rule file with the model's own rules
(`X = A & !B`, for `kavel sweep --pin`) and the parameter index of those rules
when every node has one.  Export writes one parameter's rules in a peer
format.  The wiring and the signs come from the model: a regulator's sign is
the direction in which the rule moves with it; where the rule ignores it, the
model's declared sign (.aeon, SBML-qual) or the one sign in which the rule
mentions it; a regulation without effect whose sign nothing fixes is left
out (and said), a rule that is not monotone in a regulator is refused in one
line.  A .bnet name without a line of its own and an SBML-qual transition
without terms are inputs that keep their value (`X : X`).  Names the network text
cannot hold are mapped to valid ones (`IFN-g` -> `IFN_g`).
"""

import collections
import os
import re

from kavel import explicit, expressions, rules
from kavel.errors import KavelError
from kavel.lang import names as lexicon
from kavel.lang import tables
from kavel.network import MAX_TEXT_BYTES, parameter_graph, read_network

FORMATS = ("bnet", "sbml", "aeon")
SUFFIXES = {".bnet": "bnet", ".aeon": "aeon", ".sbml": "sbml", ".xml": "sbml"}

# A model as read: node names in order, per target its declared regulators
# [(source, sign)] (sign True activating, False repressing, None not declared)
# and its rule tree (None: no rule), and the names read as inputs that keep
# their value (a .bnet name without a line, an SBML transition without terms).
Model = collections.namedtuple("Model", "names regulations rules inputs", defaults=((),))

Imported = collections.namedtuple(
    "Imported", "network rules names index notes pinned", defaults=((),)
)
Imported.__doc__ = """An imported model: the network text, the rule file
text, the map from network names to the model's names (only those that
differ), the parameter index of the model's rules (None when some node has
no rule), notes for the user, and the nodes pinned to their rules in the
space that index numbers (none: the network's parameter graph; some, when
the logic resources cannot hold those nodes' rules: the space that
`kavel sweep --pin` with their rules sweeps)."""


def model_format(path):
    """The peer format of a file by its suffix, or None."""
    return SUFFIXES.get(os.path.splitext(path)[1].lower())


# More regulators than this cannot be a node of any logic resources, and the
# truth table of a rule over them is too large to tabulate.
MAX_REGULATORS = 16


def read_model(path, fmt=None):
    """The `Model` in a .bnet, .aeon or SBML-qual file."""
    fmt = fmt or model_format(path)
    if fmt not in FORMATS:
        raise KavelError(
            "%s is not a model file: kavel imports .bnet, .aeon and SBML-qual (.sbml, .xml)" % path
        )
    if fmt == "sbml":
        return read_sbml(path)
    text = _read(path)
    return read_bnet(text, path) if fmt == "bnet" else read_aeon(text, path)


def _read(path):
    try:
        with open(path, "rb") as f:
            data = f.read(MAX_TEXT_BYTES + 1)
    except OSError as error:
        raise KavelError("cannot read %s: %s" % (path, error.strerror or error)) from None
    if len(data) > MAX_TEXT_BYTES:
        raise KavelError("%s is larger than %d MB: not a model file" % (path, MAX_TEXT_BYTES >> 20))
    if b"\0" in data:
        raise KavelError("%s is a binary file, not a model" % path)
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise KavelError("%s is not UTF-8 text (byte %d)" % (path, error.start + 1)) from None
    return text.lstrip("\ufeff").replace("\r\n", "\n").replace("\r", "\n")


def read_bnet(text, where="the model"):
    """A .bnet model: `targets, factors` header, then `NAME, RULE` lines."""
    names, rules = [], {}
    for number, line in enumerate(text.split("\n"), 1):
        line = line.split("#", 1)[0].strip()
        if not line or line.replace(" ", "").lower() == "targets,factors":
            continue
        name, comma, rule = line.partition(",")
        name = name.strip()
        if not comma or not name or not rule.strip():
            raise KavelError(
                "%s, line %d: a .bnet line reads 'NAME, RULE', not %r" % (where, number, line[:60])
            )
        if name in rules:
            raise KavelError("%s, line %d: a second rule for %s" % (where, number, name))
        names.append(name)
        rules[name] = expressions.parse(rule, "%s, line %d: the rule of %s" % (where, number, name))
    if not names:
        raise KavelError("%s holds no rule" % where)
    # A name that has no line of its own is an input: it keeps its value.
    inputs = []
    for name in list(names):
        for mentioned in expressions.names(rules[name]):
            if mentioned not in rules:
                inputs.append(mentioned)
                names.append(mentioned)
                rules[mentioned] = ("var", mentioned)
    return Model(names, {name: [] for name in names}, rules, tuple(inputs))


_REGULATION_NAME = re.compile(r"[^\s$:#,]+")
_REGULATION = re.compile(r"^\s*([^\s$:#]+)\s*(-\|\?|->\?|-\?\?|->|-\||-\?)\s*([^\s$:#]+)\s*$")


def read_aeon(text, where="the model"):
    """An .aeon model: regulations `A -> B`, `A -| B`, `A -? B` (a trailing
    `?` marks one that may have no effect) and rules `$B: RULE`."""
    names = []
    regulations = collections.defaultdict(list)
    rules = {}

    def add(name):
        if name not in regulations:
            names.append(name)
            regulations[name]
        return name

    for number, line in enumerate(text.split("\n"), 1):
        stripped = line.split("#", 1)[0].strip()
        if not stripped:
            continue
        if stripped.startswith("$"):
            name, colon, rule = stripped[1:].partition(":")
            name = name.strip()
            if not colon or not name:
                raise KavelError(
                    "%s, line %d: a rule reads '$NAME: RULE', not %r"
                    % (where, number, stripped[:60])
                )
            if _REGULATION_NAME.fullmatch(name) is None:
                raise KavelError(
                    "%s, line %d: %r is not a variable name (a rule line names one "
                    "variable: '$NAME: RULE')" % (where, number, name)
                )
            if name in rules:
                raise KavelError("%s, line %d: a second rule for %s" % (where, number, name))
            add(name)
            rules[name] = expressions.parse(
                rule, "%s, line %d: the rule of %s" % (where, number, name)
            )
            continue
        match = _REGULATION.match(stripped)
        if match is None:
            raise KavelError(
                "%s, line %d: neither a regulation 'A -> B' nor a rule "
                "'$B: RULE': %r" % (where, number, stripped[:60])
            )
        source, arrow, target = match.groups()
        add(source)
        add(target)
        sign = {">": True, "|": False, "?": None}[arrow[1]]
        if any(s == source for s, _ in regulations[target]):
            raise KavelError(
                "%s, line %d: a second regulation %s -> %s" % (where, number, source, target)
            )
        regulations[target].append((source, sign))
    if not names:
        raise KavelError("%s holds no variable" % where)
    _check_mentions(names, rules, where)
    return Model(names, dict(regulations), rules)


def _check_mentions(names, rules, where):
    known = set(names)
    for name, tree in rules.items():
        for mentioned in expressions.names(tree):
            if mentioned not in known:
                raise KavelError(
                    "%s: the rule of %s reads %s, which is not a variable of "
                    "the model" % (where, name, mentioned)
                )


def _libsbml():
    try:
        import libsbml  # optional: only SBML models need it
    except ImportError:
        raise KavelError(
            "SBML-qual needs python-libsbml: pip install 'kavel[sbml]' "
            "(or pip install python-libsbml)"
        ) from None
    return libsbml


libsbml_module = _libsbml  # for the writers of other modules


def set_math(term, name, formula):
    """Sets the math of node `name`'s function term to an SBML formula;
    KavelError naming the node when libsbml does not read it."""
    libsbml = _libsbml()
    math = libsbml.parseL3Formula(formula)
    if math is None:
        raise KavelError(
            "cannot write the rule of %s as SBML math: %s" % (name, libsbml.getLastParseL3Error())
        )
    term.setMath(math)


def read_sbml(path):
    """An SBML-qual model: Boolean qualitative species, one transition per
    output with signed inputs and function terms."""
    libsbml = _libsbml()
    if not os.path.isfile(path):
        raise KavelError("no such model file: %s" % path)
    if os.path.getsize(path) > MAX_TEXT_BYTES:
        raise KavelError("%s is larger than %d MB: not a model file" % (path, MAX_TEXT_BYTES >> 20))
    document = libsbml.readSBMLFromFile(path)
    errors = [document.getError(k) for k in range(document.getNumErrors())]
    fatal = [
        e
        for e in errors
        if e.getSeverity() >= libsbml.LIBSBML_SEV_ERROR
        and not (e.getSeverity() < libsbml.LIBSBML_SEV_FATAL and _harmless(e.getMessage()))
    ]
    if fatal:
        raise KavelError(
            "%s is not a readable SBML file: %s" % (path, " ".join(fatal[0].getMessage().split()))
        )
    model = document.getModel()
    plugin = model.getPlugin("qual") if model is not None else None
    if plugin is None:
        raise KavelError("%s holds no SBML-qual model (no qualitative species)" % path)
    names = []
    for species in plugin.getListOfQualitativeSpecies():
        name = species.getId()
        if species.isSetMaxLevel() and species.getMaxLevel() > 1:
            raise KavelError(
                "%s: species %s has %d levels; kavel's nodes are Boolean (level "
                "0 or 1)" % (path, name, species.getMaxLevel() + 1)
            )
        names.append(name)
    regulations = {name: [] for name in names}
    rules = {}
    inputs = []
    signs = {libsbml.INPUT_SIGN_POSITIVE: True, libsbml.INPUT_SIGN_NEGATIVE: False}
    for transition in plugin.getListOfTransitions():
        outputs = [o.getQualitativeSpecies() for o in transition.getListOfOutputs()]
        if len(outputs) != 1 or outputs[0] not in regulations:
            raise KavelError(
                "%s: transition %s has %d outputs; kavel reads transitions with "
                "one output species" % (path, transition.getId() or "?", len(outputs))
            )
        target = outputs[0]
        if target in rules:
            raise KavelError("%s: a second transition for %s" % (path, target))
        for put in transition.getListOfInputs():
            source = put.getQualitativeSpecies()
            if source not in regulations:
                raise KavelError(
                    "%s: the transition of %s reads %s, which is not a "
                    "qualitative species" % (path, target, source)
                )
            if put.isSetThresholdLevel() and put.getThresholdLevel() > 1:
                raise KavelError(
                    "%s: the input %s of %s has threshold %d; kavel's nodes are "
                    "Boolean" % (path, source, target, put.getThresholdLevel())
                )
            regulations[target].append((source, signs.get(put.getSign())))
        rule = _sbml_rule(libsbml, transition, target, path)
        if rule is None:
            inputs.append(target)
            regulations[target] = [(s, sign) for s, sign in regulations[target] if s == target]
            rule = ("var", target)
        rules[target] = rule
    _check_mentions(names, rules, path)
    return Model(names, regulations, rules, tuple(inputs))


# What model repositories write that libsbml's checks refuse, though the model
# is the same without it: species without a compartment, an `essential`
# attribute on inputs, empty lists.
_HARMLESS = ("'compartment' is missing", "attribute 'essential' is not part of", "cannot be empty")


def _harmless(message):
    message = " ".join(message.split()).lower()
    return any(words.lower() in message for words in _HARMLESS)


def _sbml_rule(libsbml, transition, target, path):
    """The rule of a transition: the result of the first function term whose
    condition holds, else the default term's; a transition without terms is
    an input (None)."""
    default = transition.getDefaultTerm()
    result = ("const", bool(default.getResultLevel())) if default is not None else None
    terms = list(transition.getListOfFunctionTerms())
    if result is None and not terms:
        return None
    if result is None:
        raise KavelError("%s: the transition of %s has no default term" % (path, target))
    for term in reversed(terms):
        level = term.getResultLevel()
        if level > 1:
            raise KavelError(
                "%s: a term of %s results in level %d; kavel's nodes are Boolean"
                % (path, target, level)
            )
        condition = _math(libsbml, term.getMath(), target, path)
        # if condition then level else (the later terms)
        result = (
            "or",
            [("and", [condition, ("const", bool(level))]), ("and", [("not", condition), result])],
        )
    return result


def _math(libsbml, node, target, path):
    """The rule tree (as `kavel.lang.boolean` builds it) of a MathML tree,
    walked with a stack: nesting has no limit."""
    if node is None:
        raise KavelError("%s: a function term of %s has no math" % (path, target))
    operators = {
        libsbml.AST_LOGICAL_AND: "and",
        libsbml.AST_LOGICAL_OR: "or",
        libsbml.AST_LOGICAL_NOT: "not",
        libsbml.AST_LOGICAL_XOR: "xor",
    }
    stack = [(node, False)]
    values = []
    while stack:
        current, ready = stack.pop()
        kind = current.getType()
        operator = operators.get(kind)
        count = current.getNumChildren()
        if operator is None or (operator == "not" and count != 1):
            values.append(_math_leaf(libsbml, current, target, path))
        elif not ready:
            stack.append((current, True))
            stack.extend((current.getChild(k), False) for k in reversed(range(count)))
        else:
            parts = values[len(values) - count :]
            del values[len(values) - count :]
            if operator == "not":
                values.append(("not", parts[0]))
            elif operator == "xor":
                tree = parts[0]  # n-ary xor: odd parity, grouped to the left
                for part in parts[1:]:
                    tree = ("xor", tree, part)
                values.append(tree)
            else:
                values.append((operator, parts))
    return values[0]


def _math_leaf(libsbml, node, target, path):
    kind = node.getType()
    if kind == libsbml.AST_CONSTANT_TRUE:
        return ("const", True)
    if kind == libsbml.AST_CONSTANT_FALSE:
        return ("const", False)
    compare = {
        libsbml.AST_RELATIONAL_EQ: lambda a, b: a == b,
        libsbml.AST_RELATIONAL_NEQ: lambda a, b: a != b,
        libsbml.AST_RELATIONAL_GEQ: lambda a, b: a >= b,
        libsbml.AST_RELATIONAL_GT: lambda a, b: a > b,
        libsbml.AST_RELATIONAL_LEQ: lambda a, b: a <= b,
        libsbml.AST_RELATIONAL_LT: lambda a, b: a < b,
    }
    children = [node.getChild(k) for k in range(node.getNumChildren())]
    if kind in compare and len(children) == 2:
        left, right = children
        flip = False
        if left.getType() != libsbml.AST_NAME:
            left, right, flip = right, left, True
        if left.getType() == libsbml.AST_NAME and right.isNumber():
            value = right.getValue()
            test = compare[kind]
            levels = {
                level for level in (0, 1) if (test(value, level) if flip else test(level, value))
            }
            return ("pred", left.getName(), levels)
    raise KavelError(
        "%s: the rule of %s uses %r, which kavel does not read (it reads and, "
        "or, not, xor and comparisons of a species with a level)"
        % (path, target, libsbml.formulaToL3String(node))
    )


# --- turning a model into a network ---------------------------------------------
def valid_names(names):
    """Network names for model names: characters no node name may hold
    become '_', a leading '.' or '@' gains 'n' (see `kavel.lang.names`);
    clashes get _2, _3.
    A name that needs no change keeps it: the changed ones give way."""
    return distinct_names({name: lexicon.mapped(name) for name in names})


def signed_regulators(model, target):
    """[(source, activating)] of a target: its declared regulators and the
    names its rule reads, each with the sign the rule or the model fixes."""
    declared = dict(model.regulations.get(target, []))
    rule = model.rules.get(target)
    sources = [s for s, _ in model.regulations.get(target, [])]
    if rule is not None:
        sources += [s for s in expressions.names(rule) if s not in declared]
    if len(sources) > MAX_REGULATORS:
        raise KavelError(
            "%s has %d regulators; kavel's nodes have at most %d inputs (the "
            "default logic resources serve 5)" % (target, len(sources), MAX_REGULATORS)
        )
    if rule is None:
        result = []
        for source in sources:
            if declared[source] is None:
                raise KavelError(
                    "the sign of the regulation %s -> %s is not declared, and %s "
                    "has no rule to fix it" % (source, target, target)
                )
            result.append((source, declared[source]))
        return result
    table = expressions.table(rule, sources)
    mentioned = expressions.polarity(rule)
    result = []
    for t, source in enumerate(sources):
        sign = rules.direction(table, len(sources), t)
        given = declared.get(source)
        if sign is None:
            raise KavelError(
                "the rule of %s is not monotone in %s (it both rises and falls "
                "with it); kavel's regulations have one sign" % (target, source)
            )
        if sign:
            if given is not None and given != (sign > 0):
                raise KavelError(
                    "the model declares %s -> %s %s, and the rule of %s %s with "
                    "%s"
                    % (
                        source,
                        target,
                        "activating" if given else "repressing",
                        target,
                        "rises" if sign > 0 else "falls",
                        source,
                    )
                )
            result.append((source, sign > 0))
        elif given is not None:
            result.append((source, given))
        elif len(mentioned.get(source, ())) == 1:
            result.append((source, next(iter(mentioned[source]))))
        else:
            # No effect and no sign: the regulation is left out (see `unsigned`).
            continue
    return result


def unsigned(model, target):
    """The regulators of a target that its rule ignores and whose sign
    neither the model nor the rule fixes: import leaves them out."""
    kept = {source for source, _ in signed_regulators(model, target)}
    declared = [s for s, _ in model.regulations.get(target, [])]
    rule = model.rules.get(target)
    mentioned = expressions.names(rule) if rule is not None else []
    return [s for s in dict.fromkeys(declared + mentioned) if s not in kept]


def import_model(path, fmt=None, logic_path=None):
    """The `Imported` network text, rule file and index of a model file."""
    model = read_model(path, fmt)
    mapping = valid_names(model.names)
    lines = [
        ". An imported model: every node one sum of its regulators (~ represses);",
        ". write its factors as products of sums to shape --logic written.",
    ]
    wiring = {}
    for name in model.names:
        # In node order: the text depends on the wiring only.
        order = {node: k for k, node in enumerate(model.names)}
        regulators = sorted(signed_regulators(model, name), key=lambda r: order[r[0]])
        wiring[name] = regulators
        logic = " + ".join(
            ("" if activating else "~") + mapping[source] for source, activating in regulators
        )
        lines.append("%s : %s" % (mapping[name], logic) if logic else mapping[name])
    text = "\n".join(lines) + "\n"
    network = read_network(text)[0]
    texts = {}
    for i in range(network.size()):
        tree = model.rules.get(model.names[i])
        if tree is not None:
            inputs = [model.names[s] for s in network.inputs(i)]
            # Regulators left out have no effect: the table where they are 0.
            left_out = [s for s in expressions.names(tree) if s not in inputs]
            table = expressions.table(tree, inputs + left_out) & tables.full(len(inputs))
            texts[network.name(i)] = rules.rule_of_table(network, i, table)
    notes = [
        "input %s: the model gives it no rule, so it keeps its value (%s : %s)"
        % (name, mapping[name], mapping[name])
        for name in model.inputs
    ]
    for name in model.names:
        for source in unsigned(model, name):
            notes.append(
                "%s -> %s left out: the rule of %s ignores %s and nothing fixes the "
                "regulation's sign" % (source, name, name, source)
            )
    missing = [name for name in model.names if name not in model.rules]
    index = None
    pinned = ()
    if not missing:
        try:
            graph = parameter_graph(network, logic_path)
            index = rules.index_of_rules(network, texts, graph=graph)
        except KavelError as error:
            index, pinned = explicit.pinned_index(network, texts, logic_path)
            if index is None:
                notes.append("no parameter index of the model's rules: %s" % error)
    else:
        notes.append(
            "no rule for %s: %s over %s space"
            % (
                ", ".join(missing),
                "it ranges" if len(missing) == 1 else "they range",
                "its" if len(missing) == 1 else "their",
            )
        )
    names = {mapping[name]: name for name in model.names if mapping[name] != name}
    return Imported(
        text, "".join("%s = %s\n" % item for item in texts.items()), names, index, notes, pinned
    )


# --- export ---------------------------------------------------------------------
def node_rules(network, parameter):
    """Per node (name, inputs, signs, truth table, rule text) of a `Parameter`."""
    result = []
    logic = parameter.logic()
    for i in range(network.size()):
        inputs = [network.name(s) for s in network.inputs(i)]
        signs = [bool(network.interaction(s, i)) for s in network.inputs(i)]
        table = rules.table_of_code(logic[i].hex(), len(inputs))
        result.append(
            (network.name(i), inputs, signs, table, rules.rule_of_table(network, i, table))
        )
    return result


def plain_name(name):
    """A name as the identifiers of .aeon and SBML allow: letters, digits, '_'."""
    text = re.sub(r"[^A-Za-z0-9_]", "_", name)
    return text if text and not text[0].isdigit() else "_" + text


def distinct_names(plain):
    """The identifiers of `plain` made distinct: a name that is its own
    identifier keeps it, the others give way with _2, _3 on a clash."""
    taken = {name for name, text in plain.items() if text == name}
    result = {}
    for name, text in plain.items():
        if text == name:
            result[name] = text
            continue
        candidate, k = text, 2
        while candidate in taken:
            candidate, k = "%s_%d" % (text, k), k + 1
        taken.add(candidate)
        result[name] = candidate
    return result


def _renamed(text, names):
    """A rule text with its names replaced."""
    return re.sub(r"[^\s!&|()^~]+", lambda m: names.get(m.group(0), m.group(0)), text)


def export(network, parameter, fmt, names=None):
    """The rules of a `Parameter` as the text of a .bnet, .aeon or SBML-qual
    file.  A regulator that the rule ignores stays in the model: declared in
    .aeon and SBML-qual, written as a term with no effect in .bnet.  `names`
    maps network names to the model's own (an import's map): .bnet writes
    those, .aeon and SBML-qual the nearest identifiers they allow."""
    node_list = node_rules(network, parameter)
    if names:
        node_list = [
            (
                names.get(name, name),
                [names.get(s, s) for s in inputs],
                signs,
                table,
                _renamed(text, names),
            )
            for name, inputs, signs, table, text in node_list
        ]
    if fmt == "bnet":
        lines = ["targets, factors"]
        for name, inputs, signs, table, text in node_list:
            ignored = [
                (s if sign else "!" + s)
                for t, (s, sign) in enumerate(zip(inputs, signs))
                if not rules.depends(table, len(inputs), t)
            ]
            if ignored:
                # The ignored regulators keep their edges and signs.
                text = "%s | (%s) & %s" % (text, text, " & ".join(ignored))
            lines.append("%s, %s" % (name, text))
        return "\n".join(lines) + "\n"
    plain = distinct_names({name: plain_name(name) for name, *_ in node_list})
    if fmt == "aeon":
        lines = []
        for name, inputs, signs, table, text in node_list:
            text = {"0": "false", "1": "true"}.get(text, text)
            lines.append("$%s: %s" % (plain[name], _renamed(text, plain)))
        for name, inputs, signs, table, _ in node_list:
            for t, (source, sign) in enumerate(zip(inputs, signs)):
                effect = "" if rules.depends(table, len(inputs), t) else "?"
                lines.append(
                    "%s %s%s %s" % (plain[source], "->" if sign else "-|", effect, plain[name])
                )
        return "\n".join(lines) + "\n"
    if fmt == "sbml":
        return _sbml_text(node_list, plain)
    raise KavelError("the export formats are %s, not %r" % (", ".join(FORMATS), fmt))


def sbml_document(names, plain, model_id):
    """(document, qual plugin) of a new SBML-qual model with one Boolean
    species per name (its id from `plain`), in one compartment."""
    libsbml = _libsbml()
    namespaces = libsbml.SBMLNamespaces(3, 1, "qual", 1)
    document = libsbml.SBMLDocument(namespaces)
    document.setPackageRequired("qual", True)
    model = document.createModel()
    model.setId(model_id)
    compartment = model.createCompartment()
    compartment.setId("cell")
    compartment.setConstant(True)
    plugin = model.getPlugin("qual")
    for name in names:
        species = plugin.createQualitativeSpecies()
        species.setId(plain[name])
        species.setName(name)
        species.setCompartment("cell")
        species.setConstant(False)
        species.setMaxLevel(1)
    return document, plugin


def _sbml_text(node_list, plain):
    libsbml = _libsbml()
    document, plugin = sbml_document([name for name, *_ in node_list], plain, "kavel_parameter")
    for name, inputs, signs, table, text in node_list:
        transition = plugin.createTransition()
        transition.setId("tr_" + plain[name])
        for source, sign in zip(inputs, signs):
            put = transition.createInput()
            put.setId("in_%s_%s" % (plain[name], plain[source]))
            put.setQualitativeSpecies(plain[source])
            put.setTransitionEffect(libsbml.INPUT_TRANSITION_EFFECT_NONE)
            put.setSign(libsbml.INPUT_SIGN_POSITIVE if sign else libsbml.INPUT_SIGN_NEGATIVE)
            put.setThresholdLevel(1)
        output = transition.createOutput()
        output.setQualitativeSpecies(plain[name])
        output.setTransitionEffect(libsbml.OUTPUT_TRANSITION_EFFECT_ASSIGNMENT_LEVEL)
        default = transition.createDefaultTerm()
        default.setResultLevel(0)
        text = _renamed(text, plain)
        if text == "0":
            continue
        term = transition.createFunctionTerm()
        term.setResultLevel(1)
        # Every product in parentheses: the formula reader does not rank && above ||.
        formula = (
            "true"
            if text == "1"
            else " || ".join(
                "(%s)"
                % " && ".join(
                    "(%s == %d)" % (literal.lstrip("!"), 0 if literal.startswith("!") else 1)
                    for literal in product.split(" & ")
                )
                for product in text.replace("(", "").replace(")", "").split(" | ")
            )
        )
        set_math(term, name, formula)
    return libsbml.writeSBMLToString(document)
