"""kavel export: one parameter's rules as a model file."""

import json

from kavel import models
from kavel.cli.options import MODEL_FORMATS, count, write_text
from kavel.query import Results


def register(commands):
    exp = commands.add_parser(
        "export",
        help="write one parameter's rules as a .bnet, .aeon or SBML-qual model",
        description="Write the rules of one parameter of a database as a model file.",
    )
    exp.add_argument("database", metavar="DATABASE")
    exp.add_argument("index", type=count, metavar="INDEX")
    exp.add_argument("--format", choices=MODEL_FORMATS, required=True)
    exp.add_argument("-o", "--output", metavar="FILE", help="default: standard output")
    return exp


def run(args, out):
    with Results(args.database) as results:
        network, parameter = results.parameter_of(args.index)
        names = results.store.meta("names")
    # An imported model's rules are written with the model's own names.
    text = models.export(network, parameter, args.format, json.loads(names) if names else None)
    if args.output:
        write_text(args.output, text)
    else:
        out.write(text)
    return 0
