"""kavel match: the parameters whose cyclic attractors show a pattern of extrema."""

from kavel import match
from kavel.cli.options import asked, computing, emit, limit


def register(commands):
    parser = commands.add_parser(
        "match",
        help="the parameters whose cyclic attractors show a pattern of extrema",
        description="Check a pattern of extrema against every cyclic attractor (or those of "
        "the parameters meeting --where) and print how many parameters match.  A pattern "
        "reads 'p53 max < Mdm2c max < Mdm2n max < p53 min': events NODE max / NODE min, "
        "ordered with '<', joined with ',' where their order is free, and after ';' final "
        "directions such as 'Dam up' (up, down, steady, any).  The extrema follow the "
        "rules: crossing a node's threshold gives an extremum of every node whose rule "
        "changes value with it.  Answers are stored in the database: the same question "
        "again is answered at once.",
    )
    parser.add_argument("database", metavar="DATABASE")
    parser.add_argument("pattern", metavar="PATTERN")
    computing(parser, workers="threads")
    return parser


def run(args, out):
    data = match.match(args.database, args.pattern, limit=limit(args), **asked(args))
    return emit(out, data, match.format_match, args.json)
