"""kavel basins: the basins of the Morse sets of the stored parameters."""

from kavel import reach
from kavel.cli.options import computing, count, emit, progress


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
    parser.add_argument("--where", metavar="EXPR", help="only the parameters that meet EXPR")
    parser.add_argument(
        "--top", type=count, default=20, metavar="N", help="show N attractors (default 20)"
    )
    computing(parser, listing=False)
    return parser


def run(args, out):
    data = reach.basins(
        args.database,
        where=args.where,
        workers=args.workers,
        progress=progress(args),
        top=args.top,
    )
    return emit(out, data, None if args.json else reach.format_basins(data), args.json)
