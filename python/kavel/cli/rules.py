"""kavel rules: a parameter's rules as Boolean expressions.

A database numbers its parameters within its (possibly shaped) space, a
network text as its parameter graph does."""

from kavel import rules
from kavel.cli.options import count, emit, json_option
from kavel.query import Results
from kavel.results.format import is_database


def register(commands):
    parser = commands.add_parser(
        "rules",
        help="a parameter's rules as Boolean expressions",
        description="Print every node's rule of one parameter: the minimal disjunctive form "
        "of its logic over the names of its inputs.",
    )
    parser.add_argument("network", metavar="NETWORK|DATABASE")
    parser.add_argument("index", type=count, metavar="INDEX")
    json_option(parser)
    return parser


def run(args, out):
    if is_database(args.network):
        with Results(args.network) as results:
            data = results.rules(args.index)
    else:
        data = rules.rules(args.network, args.index)
    return emit(out, data, rules.format_rules, args.json)
