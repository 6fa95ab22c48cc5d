"""kavel reduce: a model with its fixed and constant nodes percolated away."""

from kavel import describe, models
from kavel import reduce as reduction
from kavel.cli.options import fix_option, write_text
from kavel.errors import KavelError


def register(commands):
    parser = commands.add_parser(
        "reduce",
        help="a model with its fixed and constant nodes removed",
        description="Put the fixed values and the constant rules into every rule until no "
        "rule becomes constant, list the nodes removed with their values and write the "
        "model of the nodes left (.bnet, .aeon or SBML-qual, by the suffix of -o).",
    )
    parser.add_argument("model", metavar="MODEL", help="a .bnet, .aeon or SBML-qual model")
    fix_option(parser)
    parser.add_argument(
        "-o",
        "--output",
        required=True,
        metavar="FILE",
        help="the reduced model: .bnet, .aeon, .sbml or .xml",
    )
    return parser


def run(args, out):
    fmt = models.model_format(args.output)
    if fmt is None:
        raise KavelError(
            "%s: the reduced model is written as .bnet, .aeon, .sbml or .xml" % args.output
        )
    names, trees = reduction.read(args.model)
    fixed = reduction.parse_fixes(args.fix, names)
    reduced = reduction.reduce(names, trees, fixed)
    out.write(removed_lines(reduced, fixed))
    if not reduced.rules:
        values = describe.values_text(reduced.constants)
        out.write("every node is constant: the one attractor is FP %s; nothing written\n" % values)
        return 0
    write_text(args.output, reduction.model_text(reduced, fmt))
    out.write("%d of %d nodes left: %s\n" % (len(reduced.rules), len(names), args.output))
    return 0


def removed_lines(reduced, fixed):
    """One line naming the removed nodes with their values (fixed ones
    marked), or none."""
    if not reduced.constants:
        return ""
    return reduction.removed_text(reduced.constants, fixed) + "\n"
