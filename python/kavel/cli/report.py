"""kavel report: one self-contained HTML page of a result database."""

from kavel.cli.options import positive
from kavel.report import TOP, write_report


def register(commands):
    parser = commands.add_parser(
        "report",
        help="an HTML page of a result database, to read in a browser or print",
        description="Write one self-contained HTML page (no network access when opened) "
        "with the network, the census as a chart, the most frequent dynamics with their "
        "Morse graphs and named Morse sets, the threshold states and, for each --where "
        "expression, the share of that phenotype, its dynamics and its robustness regions.",
    )
    parser.add_argument("database", metavar="DATABASE")
    parser.add_argument("-o", "--output", metavar="FILE", required=True, help="the HTML page")
    parser.add_argument(
        "--where",
        metavar="EXPR",
        action="append",
        default=[],
        help="a phenotype to show (as in kavel query DB where EXPR); may be repeated",
    )
    parser.add_argument(
        "--top",
        type=positive,
        default=TOP,
        metavar="N",
        help="how many of the most frequent dynamics to draw (default %d)" % TOP,
    )
    parser.add_argument("--title", metavar="TEXT", help="the page's title (default: the file name)")
    return parser


def run(args, out):
    write_report(args.database, args.output, args.where, args.top, args.title)
    return 0
