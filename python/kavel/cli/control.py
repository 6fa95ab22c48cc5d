"""kavel control: which held nodes leave only the attractors asked for."""

from kavel import perturb
from kavel.cli.options import asked, computing, emit, fields

COLUMNS = ("fix", "parameters", "share")  # of the choices printed as CSV


def register(commands):
    parser = commands.add_parser(
        "control",
        help="which held nodes leave only the target attractors, in how many parameters",
        description="For every node and value (every pair of them with --size 2), count the "
        "stored parameters meeting --from in which holding it leaves attractors that all meet "
        '--to (one at least): \'kavel control th.db --from "attractor(Tbet=0, GATA3=1)" --to '
        '"attractor(Tbet=1, GATA3=0)"\'.',
    )
    parser.add_argument("database", metavar="DATABASE")
    parser.add_argument(
        "--from",
        dest="source",
        required=True,
        metavar="EXPR",
        help="the parameters to move, by their dynamics (an expression)",
    )
    parser.add_argument(
        "--to", dest="target", required=True, metavar="SETS", help="the attractors wanted"
    )
    parser.add_argument(
        "--size", type=int, choices=(1, 2), default=1, help="nodes held at once (default 1)"
    )
    computing(parser, listing=False, top="choices", table=("the choices", COLUMNS))
    return parser


def run(args, out):
    data = perturb.control(
        args.database, args.source, args.target, size=args.size, top=args.top, **asked(args)
    )
    table = fields(COLUMNS, data["controls"])
    return emit(out, data, perturb.format_control, args.json, table, args.csv)
