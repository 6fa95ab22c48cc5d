"""kavel perturb: how the dynamics change when nodes are held."""

from kavel import perturb
from kavel.cli.options import asked, computing, emit, fields, limit

COLUMNS = ("state", "kept", "lost", "gained")  # of the attractors printed as CSV


def register(commands):
    parser = commands.add_parser(
        "perturb",
        help="how the attractors change when nodes are held (knockout, over-expression)",
        description="Hold nodes at 0 (knockout) or 1 (over-expression) in every stored "
        "parameter (or those meeting --where), compute and store the dynamics, and print "
        "which attractors the holding keeps, loses and gains.  --where may ask about both "
        "dynamics: 'before(attractor(GATA3=1)) and not after(attractor(GATA3=1))'.",
    )
    parser.add_argument("database", metavar="DATABASE")
    parser.add_argument(
        "--fix",
        action="append",
        required=True,
        metavar="NODE=VALUE",
        help="hold NODE at VALUE (0 or 1); repeat it, or write 'A=0 B=1', to hold several",
    )
    computing(
        parser,
        where="only the parameters that meet EXPR (with before(...) and after(...))",
        top="attractors",
        table=("the attractors", COLUMNS),
    )
    return parser


def run(args, out):
    data = perturb.perturb(args.database, args.fix, top=args.top, limit=limit(args), **asked(args))
    table = fields(COLUMNS, data["attractors"])
    return emit(out, data, perturb.format_perturb, args.json, table, args.csv)
