"""kavel draw: a network, Morse graph or domain graph as a picture."""

import argparse
import os
import sys

import _kvl
from kavel import describe, draw, dynamics
from kavel.cli.options import PICTURE_FORMATS, SEMANTICS, count
from kavel.errors import KavelError
from kavel.network import load_network, parameter_graph, stored_network
from kavel.query import Results
from kavel.results.format import is_database


def register(commands):
    parser = commands.add_parser(
        "draw",
        help="draw a network, Morse graph or domain graph",
        description="Draw with Graphviz's dot, to SVG or PNG.",
    )
    pictures = parser.add_subparsers(dest="picture", metavar="PICTURE", required=True)
    output = argparse.ArgumentParser(add_help=False)
    output.add_argument(
        "-o", "--output", metavar="FILE", help="picture file (default: standard output)"
    )
    output.add_argument(
        "--format", choices=PICTURE_FORMATS, help="default: from the file name, else svg"
    )
    d = pictures.add_parser("network", parents=[output], help="the network")
    d.add_argument("source", metavar="NETWORK|DATABASE")
    d = pictures.add_parser(
        "morse-graph", parents=[output], help="the Morse graph of a parameter or from a database"
    )
    d.add_argument("source", metavar="NETWORK|DATABASE")
    which = d.add_mutually_exclusive_group(required=True)
    which.add_argument("--parameter", type=count, metavar="INDEX")
    which.add_argument(
        "--graph", metavar="PREFIX", help="leading digits of a key or SHA-256 (database only)"
    )
    d.add_argument(
        "--semantics",
        choices=SEMANTICS,
        help="for a network: the domain graph (default) or the asynchronous "
        "Boolean state transition graph",
    )
    d = pictures.add_parser(
        "domain-graph",
        parents=[output],
        help="the domain graph (state transition graph) of a parameter",
    )
    d.add_argument("source", metavar="NETWORK|DATABASE")
    d.add_argument("--parameter", type=count, metavar="INDEX", required=True)
    return parser


def picture_format(output):
    """The picture format a file name asks for: .png or .svg (else SVG)."""
    suffix = os.path.splitext(output or "")[1].lower()
    if suffix in ("",) + tuple("." + f for f in PICTURE_FORMATS):
        return suffix[1:] or "svg"
    raise KavelError(
        "pictures are SVG or PNG, not %s: name the file .svg or .png, or give --format" % suffix[1:]
    )


def run(args, out):
    thing = None
    text = None
    semantics = getattr(args, "semantics", None)
    if is_database(args.source):
        with Results(args.source) as results:
            network = stored_network(results.store.meta("network"))
            stored = results.store.meta("semantics") or "domain"
            if semantics not in (None, stored):
                raise KavelError(
                    "%s holds a sweep under the %s semantics, not the %s one"
                    % (args.source, stored, semantics)
                )
            semantics = stored
            if args.picture == "domain-graph":
                # The database numbers parameters within its (possibly shaped) space.
                network, parameter = results.parameter_of(args.parameter)
                thing = _kvl.DomainGraph(parameter)
            elif args.picture == "morse-graph":
                entry = (
                    results.morse_graph(args.graph)
                    if args.graph is not None
                    else results.parameter(args.parameter)
                )
                text = describe.graphviz(entry["states"])
    else:
        network = load_network(args.source)
        if args.picture == "morse-graph" and args.graph is not None:
            raise KavelError(
                "--graph names a Morse graph of a database, and %s is none" % args.source
            )
    if args.picture == "network":
        thing = network
    elif thing is None and text is None:
        # A network text: the parameter graph's own numbering.
        graph = parameter_graph(network)
        if args.parameter >= graph.size():
            raise KavelError(
                "parameter %d lies outside the parameter graph of %d parameters"
                % (args.parameter, graph.size())
            )
        domain_graph = _kvl.DomainGraph(graph.parameter(args.parameter))
        if args.picture == "domain-graph":
            thing = domain_graph
        else:
            semantics = semantics or "domain"
            names = [network.name(d) for d in range(network.size())]
            text = describe.graphviz(
                describe.of_morse_graph(
                    dynamics.morse_graph(domain_graph, semantics),
                    names,
                    dynamics.facts(domain_graph, semantics),
                )
            )
    fmt = args.format or picture_format(args.output)
    if isinstance(thing, _kvl.DomainGraph) and thing.digraph().size() > draw.LARGE_DOMAIN_GRAPH:
        sys.stderr.write(
            "kavel: %d domains to lay out: dot may take minutes (it is stopped after two)\n"
            % thing.digraph().size()
        )
    picture = draw.render(text, fmt) if text is not None else draw.draw(thing, fmt)
    if args.output:
        try:
            with open(args.output, "wb") as f:
                f.write(picture)
        except OSError as error:
            raise KavelError("cannot write %s: %s" % (args.output, error.strerror)) from None
    else:
        out.flush()
        out.buffer.write(picture)
        out.buffer.flush()
    return 0
