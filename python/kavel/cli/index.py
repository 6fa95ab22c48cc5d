"""kavel index: the parameter index of a set of rules."""

import sys

from kavel import explicit, rules
from kavel.errors import KavelError
from kavel.network import load_network, parameter_graph
from kavel.query import Results
from kavel.results.format import is_database
from kavel.space import rules_source


def register(commands):
    parser = commands.add_parser(
        "index",
        help="the parameter index of a set of rules",
        description="Read one rule per node (`X = expr` or the .bnet form `X, expr`) and "
        "print the index of that parameter, or say which rule lies outside the space.",
    )
    parser.add_argument("network", metavar="NETWORK|DATABASE")
    parser.add_argument(
        "rules", metavar="RULES", help="a file of rules, a text of rules, or - for standard input"
    )
    return parser


def run(args, out):
    text = rules_text(args.rules)
    if is_database(args.network):
        with Results(args.network) as results:
            index = results.index_of_rules(text)
    else:
        network = load_network(args.network)
        try:
            graph = parameter_graph(network)
        except KavelError as error:
            # No parameter graph (a node wider than the resources): its nodes pinned.
            given = rules.given_rules(network, text)
            named = {network.name(i): rule for i, rule in given.items()}
            if len(named) != network.size():
                raise
            index, pinned = explicit.pinned_index(network, named)
            if index is None:
                raise error from None
            out.write("%d\n" % index)
            out.write(
                "(in the space with %s pinned to %s, as kavel sweep --pin sweeps it)\n"
                % (", ".join(pinned), "its rule" if len(pinned) == 1 else "their rules")
            )
            return 0
        index = rules.index_of_rules(network, text, graph=graph)
    out.write("%d\n" % index)
    return 0


def rules_text(argument):
    """The rules given as a file name, a text or - (standard input)."""
    if argument == "-":
        return sys.stdin.read()
    return rules_source(argument)[0]
