"""kavel import: turn a model file into a network text and a rule file."""

import os

from kavel import models
from kavel.cli.options import MODEL_FORMATS, write_text
from kavel.errors import KavelError


def register(commands):
    imp = commands.add_parser(
        "import",
        help="turn a .bnet, .aeon or SBML-qual model into a network text",
        description="Turn a .bnet, .aeon or SBML-qual model into a network text and a rule "
        "file with the model's own rules (for kavel sweep --pin).  Names that the network "
        "text cannot hold are mapped; the map and the index of the model's rules are printed.",
    )
    imp.add_argument("model", metavar="MODEL")
    imp.add_argument(
        "-o", "--output", required=True, metavar="FILE", help="the network text to write"
    )
    imp.add_argument("--rules", metavar="FILE", help="the rule file to write")
    imp.add_argument("--format", choices=MODEL_FORMATS, help="default: from the file name")
    return imp


def run(args, out):
    imported = models.import_model(args.model, args.format)
    # Both folders are checked before either file is written.
    for path in (args.output, args.rules):
        folder = os.path.dirname(os.path.abspath(path)) if path else None
        if folder and not os.path.isdir(folder):
            raise KavelError("no such folder: %s" % folder)
    write_text(args.output, imported.network)
    if args.rules:
        write_text(args.rules, imported.rules)
    for name, original in sorted(imported.names.items()):
        out.write("name %s -> %s\n" % (original, name))
    out.write("Wrote the network text of %s to %s" % (args.model, args.output))
    out.write(" and its rules to %s.\n" % args.rules if args.rules else ".\n")
    if imported.index is not None and imported.pinned:
        pinned = ", ".join(imported.pinned)
        out.write(
            "The model's rules are parameter %d of the space with %s pinned (no logic resource "
            "holds %s): sweep the network with --pin and the %s of %s.\n"
            % (
                imported.index,
                pinned,
                "its rule" if len(imported.pinned) == 1 else "their rules",
                "rule" if len(imported.pinned) == 1 else "rules",
                pinned,
            )
        )
    elif imported.index is not None:
        out.write(
            "The model's rules are parameter %d of the network's parameter graph.\n"
            % imported.index
        )
    for note in imported.notes:
        out.write(note + "\n")
    return 0
