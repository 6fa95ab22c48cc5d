"""kavel attractors: the attractors of one rule set, any width, up to 32
nodes (after reduction), by the bit-set engine."""

from kavel import attractors, expressions, models, rules
from kavel import reduce as reduction
from kavel.cli.index import rules_text
from kavel.cli.options import SEMANTICS, emit, fix_option, json_option
from kavel.cli.reduce import removed_lines
from kavel.errors import KavelError
from kavel.network import load_network
from kavel.query import Results, plural
from kavel.results.format import is_database


def register(commands):
    parser = commands.add_parser(
        "attractors",
        help="the attractors of a model's own rules, or of one parameter",
        description="Compute the attractors (and threshold states) of one rule set: a "
        "model's own rules (.bnet, .aeon, SBML-qual), a network with a rule file or a "
        "parameter index, or one parameter of a database.  Nodes of any width and rules of any function are read from their "
        "truth tables; fixed and constant nodes are percolated away first, and up to 32 "
        "nodes are left for the bit-set engine.",
    )
    parser.add_argument("model", metavar="MODEL|NETWORK|DATABASE")
    parser.add_argument(
        "rules",
        nargs="?",
        metavar="RULES|INDEX",
        help="with a network: a rule file or text ('X = A & !B' per line), or a parameter "
        "index; with a database: the number of one of its parameters",
    )
    fix_option(parser)
    parser.add_argument(
        "--semantics",
        choices=SEMANTICS,
        default="domain",
        help="the domain graph (default) or the asynchronous Boolean graph",
    )
    json_option(parser)
    return parser


def run(args, out):
    notes = []
    if models.model_format(args.model):
        if args.rules is not None:
            raise KavelError("a model brings its own rules: give RULES or INDEX with a network")
        names, trees = reduction.read(args.model)
    elif is_database(args.model):
        if args.rules is None or not args.rules.isdigit():
            raise KavelError("with a database give the number of one of its parameters")
        with Results(args.model) as results:
            network = results.network()
            given = rules.format_rules(results.rules(int(args.rules)))
        names, trees, notes = network_rules(network, given)
    else:
        if args.rules is None:
            raise KavelError("give the rules of the network: a rule file or a parameter index")
        names, trees, notes = network_rules(args.model, args.rules)
    fixed = reduction.parse_fixes(args.fix, names)
    found = attractors.of_model(names, trees, fixed, args.semantics)
    found["notes"] = notes
    return emit(out, found, None if args.json else text(found, fixed), args.json)


def network_rules(network, given):
    """(names, {name: tree}, notes) of a network under a rule file or text or
    a parameter index; a note for each regulation whose sign the rule does
    not follow."""
    network = load_network(network)
    names = [network.name(i) for i in range(network.size())]
    if given.isdigit():
        texts = rules.rules(network, int(given))
    else:
        found = rules.parse_rules(rules_text(given), network)
        missing = [names[i] for i in range(len(names)) if i not in found]
        if missing:
            raise KavelError("no rule for %s" % ", ".join(missing))
        texts = {names[i]: found[i] for i in sorted(found)}
    trees, notes = {}, []
    for i, name in enumerate(names):
        table = rules.table_of_rule(network, i, texts[name])
        trees[name] = expressions.parse(texts[name], "the rule of %s" % name)
        inputs = list(network.inputs(i))
        for t, source in enumerate(inputs):
            declared = 1 if network.interaction(source, i) else -1
            if rules.direction(table, len(inputs), t) not in (declared, 0):
                notes.append(
                    "the rule of %s is not %s in %s: the sign of that regulation has no "
                    "effect on these attractors"
                    % (name, "increasing" if declared > 0 else "decreasing", names[source])
                )
    return names, trees, notes


def text(found, fixed):
    lines = [note.join(("note: ", "")) for note in found["notes"]]
    removed = removed_lines(reduction.Reduced(None, None, found["constants"]), fixed)
    if removed:
        lines.append(removed.rstrip("\n"))
    lines.append(
        "%s: %s, %d cyclic"
        % (
            plural(found["fixed_points"] + found["cyclic"], "attractor"),
            plural(found["fixed_points"], "fixed point"),
            found["cyclic"],
        )
    )
    for entry in found["attractors"]:
        size = "" if entry["size"] == 1 else "  (%d domains)" % entry["size"]
        lines.append("  %s%s" % (entry["text"], size))
    for entry in found["threshold_states"]:
        lines.append("  %s" % entry["text"])
    if found["threshold_state_count"]:
        lines.append(plural(found["threshold_state_count"], "wall") + " of threshold states")
    if found.get("walls_reduced") and found["threshold_state_count"]:
        lines.append(
            "(threshold states of the reduced model: the whole one is too large to show the "
            "faces at the removed nodes' other values)"
        )
    if not found["listed"]:
        lines.append("(the first %d of each are listed)" % attractors.MAX_LISTED)
    return "\n".join(lines)
