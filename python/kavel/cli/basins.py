"""kavel basins: the basins of the Morse sets of the stored parameters."""

from kavel import reach
from kavel.cli.options import asked, computing, emit, fields

COLUMNS = ("state", "parameters", "weak", "strict")  # of the attractors printed as CSV


def register(commands):
    parser = commands.add_parser(
        "basins",
        help="the basins of every Morse set of the stored parameters",
        description="Compute and store, for every stored parameter (or those meeting --where), "
        "the basins of its Morse sets: the share of domains from which the flow can reach each "
        "(reach) and from which it can reach it and nothing else: no other attractor, no dead "
        "end where the flow stops at a threshold state (strict), and print them per attractor.  "
        "Afterwards the query language asks 'basin(Tbet=1, GATA3=0) >= 0.5'.  Basins are "
        "stored in the database: the same question again is answered at once.",
    )
    parser.add_argument("database", metavar="DATABASE")
    computing(parser, listing=False, top="attractors", table=("the attractors", COLUMNS))
    return parser


def run(args, out):
    data = reach.basins(args.database, top=args.top, **asked(args))
    table = fields(COLUMNS, data["attractors"])
    return emit(out, data, reach.format_basins, args.json, table, args.csv)
