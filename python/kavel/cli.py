"""The `kavel` command-line tool.

    kavel sweep NETWORK|MODEL -o results.db [--range START:STOP] [--workers N]
                [--scheduler tcp://HOST:PORT] [--chunk-size N] [--quiet]
                [--sample N [--seed S]]
                [--pin RULES] [--essential all|NODE...] [--logic all|written]
    kavel import MODEL -o network.txt [--rules rules.txt]
    kavel export results.db INDEX --format bnet|sbml|aeon [-o FILE]
    kavel query results.db [summary|counts|multistable|cyclic|parameter|graph] [--json]
    kavel query results.db where EXPR [--all|--limit N] [--json|--csv] [--robustness]
    kavel query results.db census [--where EXPR] | neighbours INDEX
    kavel match results.db PATTERN [--where EXPR] [--workers N]
    kavel rules NETWORK|DATABASE INDEX      kavel index NETWORK|DATABASE RULES
    kavel draw network|morse-graph|domain-graph ... [-o FILE]

Problems with the input end the tool with a one-line message on standard
error and exit status 1 (2 for a malformed command line, 130 when
interrupted).
"""

import argparse
import json
import os
import signal
import sqlite3
import sys

from kavel.errors import KavelError

INTERRUPTED = 130
TERMINATED = 143


def _whole(minimum):
    """An argparse type: a whole number of at least `minimum`."""

    def convert(text):
        try:
            value = int(text)
        except ValueError:
            raise argparse.ArgumentTypeError("%r is not a whole number" % text) from None
        if value < minimum:
            raise argparse.ArgumentTypeError("%d is less than %d" % (value, minimum))
        return value

    return convert


_positive = _whole(1)
_count = _whole(0)


def _share(text):
    """An argparse type: a number from 0 to below 1."""
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError("%r is not a number" % text) from None
    if not 0 <= value < 1:
        raise argparse.ArgumentTypeError("%r is not from 0 to below 1" % text)
    return value


def _seconds(text):
    """An argparse type: a positive number of seconds."""
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError("%r is not a number of seconds" % text) from None
    if not value > 0 or value == float("inf"):
        raise argparse.ArgumentTypeError("%r is not a positive number of seconds" % text)
    return value


def build_parser():
    import kavel

    parser = argparse.ArgumentParser(
        prog="kavel",
        description="Sweep the parameter space of a gene regulatory network, "
        "ask about the dynamics it shows, and draw it.",
    )
    parser.add_argument("--version", action="version", version="kavel " + kavel.__version__)
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", required=True)

    sweep = commands.add_parser(
        "sweep",
        help="compute the Morse graph of every parameter into a database",
        description="Compute the Morse graph of every parameter (or of a range) of a network "
        "and store them in an SQLite database.  Run again after an interruption to resume; "
        "a finished sweep run again does nothing.",
    )
    sweep.add_argument(
        "network",
        nargs="?",
        metavar="NETWORK",
        help="network specification text or file (default: the network already in the database)",
    )
    sweep.add_argument(
        "-o",
        "--output",
        required=True,
        metavar="DATABASE",
        help="the result database (created when missing)",
    )
    sweep.add_argument("--range", metavar="START:STOP", help="only parameters START to STOP-1")
    where = sweep.add_mutually_exclusive_group()
    where.add_argument(
        "--workers", type=_positive, metavar="N", help="worker processes (default: all cores)"
    )
    where.add_argument(
        "--scheduler",
        metavar="tcp://HOST:PORT",
        help="run the chunks on the workers of this Dask scheduler",
    )
    sweep.add_argument(
        "--connect-timeout",
        type=_seconds,
        default=10.0,
        metavar="SECONDS",
        help="how long to wait for the scheduler and a first worker (default 10)",
    )
    sweep.add_argument(
        "--chunk-size",
        type=_positive,
        metavar="N",
        help="parameters per chunk (each chunk commits in one transaction)",
    )
    sweep.add_argument(
        "--sample",
        type=_positive,
        metavar="N",
        help="compute only N parameters drawn uniformly from the space (or the "
        "range) into a database marked as a sample; queries on it give "
        "estimated shares with 95%% confidence intervals",
    )
    sweep.add_argument(
        "--seed",
        type=_count,
        metavar="S",
        help="random seed of the sample (default: the database's, else a new "
        "one, which the database keeps)",
    )
    sweep.add_argument("--quiet", action="store_true", help="no progress and no closing line")
    sweep.add_argument(
        "--semantics",
        choices=("domain", "boolean"),
        help="domain: the domain graph, where a node that represses itself "
        "can be held at its threshold (reported as threshold states); boolean: "
        "the asynchronous Boolean state transition graph (default: the "
        "database's, else domain)",
    )
    sweep.add_argument(
        "--repair",
        action="store_true",
        help="first remove what is damaged in the database (chunks, Morse "
        "graphs, counts), then compute it again",
    )
    sweep.add_argument(
        "--pin",
        metavar="RULES",
        help="rule file ('X = A & !B' per line) or model file: the nodes it "
        "lists keep these rules, the others range over their space",
    )
    sweep.add_argument(
        "--essential",
        nargs="+",
        metavar="all|NODE",
        help="these nodes (or all) keep only functions that depend on every input",
    )
    sweep.add_argument(
        "--logic",
        choices=("all", "written"),
        default="all",
        help="written: each node keeps the functions its written product of "
        "sums realises with real values (default all)",
    )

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
    imp.add_argument(
        "--format", choices=("bnet", "aeon", "sbml"), help="default: from the file name"
    )

    exp = commands.add_parser(
        "export",
        help="write one parameter's rules as a .bnet, .aeon or SBML-qual model",
        description="Write the rules of one parameter of a database as a model file.",
    )
    exp.add_argument("database", metavar="DATABASE")
    exp.add_argument("index", type=_count, metavar="INDEX")
    exp.add_argument("--format", choices=("bnet", "aeon", "sbml"), required=True)
    exp.add_argument("-o", "--output", metavar="FILE", help="default: standard output")

    query = commands.add_parser(
        "query",
        help="ask about the results in a database",
        description="Ask about the results in a database.  Results are grouped into dynamics "
        "by their invariant key (equal dynamics, equal key), whatever digests (SHA-256) their "
        "Morse graphs have; without a question, a summary.  "
        "Morse sets are named by their nodes: FP (a fixed point), FC and PC (a cyclic set in "
        "which all, or the nodes marked *, vary; a recurrent set of domains, not a promise of "
        "oscillation: the switching system may spiral into a point where thresholds cross); "
        "minimal ones are marked as attractors.  TS lines are threshold states: a node that "
        "regulates itself held at its threshold (=theta), outside every Morse set.",
    )
    query.add_argument("database", metavar="DATABASE")
    query.add_argument("--json", action="store_true", help="print JSON for scripts")
    questions = query.add_subparsers(dest="question", metavar="QUESTION")
    common = argparse.ArgumentParser(add_help=False)
    common.add_argument(
        "--json", action="store_true", default=argparse.SUPPRESS, help="print JSON for scripts"
    )
    q = questions.add_parser("summary", parents=[common], help="the most frequent dynamics")
    q.add_argument("--top", type=_count, default=10, metavar="N")
    q = questions.add_parser(
        "counts", parents=[common], help="parameters per dynamics, most frequent first"
    )
    q.add_argument("--top", type=_positive, metavar="N")
    q = questions.add_parser(
        "multistable", parents=[common], help="parameters with at least K fixed-point attractors"
    )
    q.add_argument(
        "-k",
        type=_count,
        default=2,
        metavar="K",
        help="minimal Morse sets that are fixed points (default 2)",
    )
    q.add_argument("--limit", type=_count, metavar="N", help="list at most N parameters")
    q = questions.add_parser(
        "cyclic",
        parents=[common],
        help="parameters with a cyclic attractor (FC or PC: a recurrent "
        "set of domains, not a promise of oscillation)",
    )
    q.add_argument("--limit", type=_count, metavar="N", help="list at most N parameters")
    q = questions.add_parser("parameter", parents=[common], help="one parameter's Morse graph")
    q.add_argument("index", type=_count, metavar="INDEX")
    q = questions.add_parser("graph", parents=[common], help="the parameters of one dynamics")
    q.add_argument("prefix", metavar="PREFIX", help="leading digits of its key or of a digest")
    q.add_argument("--limit", type=_count, metavar="N", help="list at most N parameters")

    rules = commands.add_parser(
        "rules",
        help="a parameter's rules as Boolean expressions",
        description="Print every node's rule of one parameter: the minimal disjunctive form "
        "of its logic over the names of its inputs.",
    )
    rules.add_argument("network", metavar="NETWORK|DATABASE")
    rules.add_argument("index", type=_count, metavar="INDEX")
    rules.add_argument("--json", action="store_true", help="print JSON for scripts")
    index = commands.add_parser(
        "index",
        help="the parameter index of a set of rules",
        description="Read one rule per node (`X = expr` or the .bnet form `X, expr`) and "
        "print the index of that parameter, or say which rule lies outside the space.",
    )
    index.add_argument("network", metavar="NETWORK|DATABASE")
    index.add_argument(
        "rules", metavar="RULES", help="a file of rules, a text of rules, or - for standard input"
    )

    q = questions.add_parser(
        "where",
        parents=[common],
        help="the parameters whose dynamics or rules meet an expression",
        description="How many parameters meet the expression, the dynamics "
        "that do and a first page of parameter indices.  Examples: "
        "'attractor(Tbet=1, GATA3=0) and attractor(Tbet=0, GATA3=1)', 'fixedpoints >= 2', "
        "'cyclic(CycB=*) and rule(CycD) == \"1\"', 'essential(p53 -> Mdm2c)'.",
    )
    q.add_argument("expression", metavar="EXPR")
    q.add_argument(
        "--limit", type=_count, metavar="N", help="list at most N parameters (default 20)"
    )
    q.add_argument("--all", action="store_true", help="list every parameter (streamed)")
    q.add_argument(
        "--csv", action="store_true", help="print the parameters as CSV (parameter,key), streamed"
    )
    q.add_argument(
        "--robustness",
        action="store_true",
        help="also the share of the selection's neighbours that stay inside it "
        "and the sizes of its connected regions",
    )
    q = questions.add_parser(
        "census", parents=[common], help="parameters by number of fixed-point and cyclic attractors"
    )
    q.add_argument("--where", metavar="EXPR", help="only the parameters that meet EXPR")
    q = questions.add_parser(
        "neighbours",
        parents=[common],
        help="a parameter's neighbours in the parameter graph and their dynamics",
    )
    q.add_argument("index", type=_count, metavar="INDEX")

    match = commands.add_parser(
        "match",
        help="the parameters whose cyclic attractors show a pattern of extrema",
        description="Check a pattern of extrema against every cyclic attractor (or those of "
        "the parameters meeting --where) and print how many parameters match.  A pattern "
        "reads 'p53 max < Mdm2c max < Mdm2n max < p53 min': events NODE max / NODE min, "
        "ordered with '<', joined with ',' where their order is free, and after ';' final "
        "directions such as 'Dam up' (up, down, steady, any).  Answers are stored in the "
        "database: the same question again is answered at once.",
    )
    match.add_argument("database", metavar="DATABASE")
    match.add_argument("pattern", metavar="PATTERN")
    match.add_argument("--where", metavar="EXPR", help="only the parameters that meet EXPR")
    match.add_argument(
        "--workers", type=_positive, metavar="N", help="worker processes (default: all cores)"
    )
    match.add_argument(
        "--limit",
        type=_count,
        metavar="N",
        help="list at most N parameters (default 20; all of them in JSON)",
    )
    match.add_argument("--json", action="store_true", help="print JSON for scripts")
    match.add_argument("--quiet", action="store_true", help="no progress")

    sample = commands.add_parser(
        "sample",
        help="real-valued points of a parameter, clear of its thresholds",
        description="Draw real-valued points of one parameter's region (JSON lines: the "
        "parameter, the margin reached and the sampler's values) whose every node value lies "
        "at least a relative MARGIN away from every threshold of the node, so that a smooth "
        "model with a moderate Hill coefficient shows the same equilibria.",
    )
    sample.add_argument("network", metavar="NETWORK|DATABASE")
    sample.add_argument("index", type=_count, metavar="INDEX")
    sample.add_argument(
        "--count", type=_count, default=1, metavar="K", help="how many points (default 1)"
    )
    sample.add_argument(
        "--margin",
        type=_share,
        default=0.05,
        metavar="SHARE",
        help="the smallest relative distance |value - threshold| / threshold "
        "(default 0.05; 0 keeps every point the sampler draws)",
    )

    draw = commands.add_parser(
        "draw",
        help="draw a network, Morse graph or domain graph",
        description="Draw with Graphviz's dot, to SVG or PNG.",
    )
    pictures = draw.add_subparsers(dest="picture", metavar="PICTURE", required=True)
    output = argparse.ArgumentParser(add_help=False)
    output.add_argument(
        "-o", "--output", metavar="FILE", help="picture file (default: standard output)"
    )
    output.add_argument(
        "--format", choices=("svg", "png"), help="default: from the file name, else svg"
    )
    d = pictures.add_parser("network", parents=[output], help="the network")
    d.add_argument("source", metavar="NETWORK|DATABASE")
    d = pictures.add_parser(
        "morse-graph", parents=[output], help="the Morse graph of a parameter or from a database"
    )
    d.add_argument("source", metavar="NETWORK|DATABASE")
    which = d.add_mutually_exclusive_group(required=True)
    which.add_argument("--parameter", type=_count, metavar="INDEX")
    which.add_argument(
        "--graph", metavar="PREFIX", help="leading digits of a key or SHA-256 (database only)"
    )
    d.add_argument(
        "--semantics",
        choices=("domain", "boolean"),
        help="for a network: the domain graph (default) or the asynchronous "
        "Boolean state transition graph",
    )
    d = pictures.add_parser(
        "domain-graph",
        parents=[output],
        help="the domain graph (state transition graph) of a parameter",
    )
    d.add_argument("source", metavar="NETWORK|DATABASE")
    d.add_argument("--parameter", type=_count, metavar="INDEX", required=True)
    return parser


# --- sweep ------------------------------------------------------------------------
def run_sweep(args, out):
    from kavel.sweep import sweep

    report = sweep(
        args.network,
        args.output,
        parameters=args.range,
        workers=args.workers,
        scheduler=args.scheduler,
        chunk_size=args.chunk_size,
        progress="none" if args.quiet else "auto",
        connect_timeout=args.connect_timeout,
        pin=args.pin,
        essential=_essential(args.essential),
        logic=args.logic,
        semantics=args.semantics,
        repair=args.repair,
        sample=args.sample,
        seed=args.seed,
    )
    if args.quiet:
        return 0
    from kavel.query import plural

    if report.names:
        out.write(
            "Names mapped for the network text: %s.\n"
            % ", ".join(
                "%s -> %s" % (original, name) for name, original in sorted(report.names.items())
            )
        )
    if report.full_parameters is not None:
        out.write(
            "The space is shaped: %s of the parameter graph's %d, numbered within "
            "the space.\n" % (plural(report.parameters, "parameter"), report.full_parameters)
        )
    if report.repaired is not None:
        chunks, parameters, graphs, recounted = report.repaired
        said = []
        if chunks or graphs:
            said.append(
                "%s (%s) and %s were damaged, removed and computed again"
                % (
                    plural(chunks, "chunk"),
                    plural(parameters, "parameter"),
                    plural(graphs, "Morse graph"),
                )
            )
        if recounted:
            said.append(
                "the parameter counts of %s were corrected" % plural(recounted, "Morse graph")
            )
        out.write("Repaired: %s.\n" % ("; ".join(said) or "nothing was damaged"))
    if report.computed == 0 and args.sample is not None:
        out.write(
            "Nothing to do: %s already holds a sample of %s (a larger --sample adds "
            "the next draws).\n" % (report.database, plural(report.stored, "parameter"))
        )
    elif report.computed == 0:
        out.write(
            "Nothing to do: %s already holds parameters %d:%d.\n"
            % (report.database, report.start, report.stop)
        )
    else:
        rate = report.computed / max(report.seconds, 1e-9)
        out.write(
            "Swept %s in %.1f s (%.0f per second) into %s.\n"
            % (plural(report.computed, "parameter"), report.seconds, rate, report.database)
        )
    out.write(
        "It holds %d of %s with %s (%s).\n"
        % (
            report.stored,
            plural(report.parameters, "parameter"),
            plural(report.dynamics, "dynamics", "dynamics"),
            plural(report.digests, "digest"),
        )
    )
    return 0


def _essential(names):
    if names is None:
        return None
    if "all" in names:
        if len(names) > 1:
            raise KavelError("--essential takes 'all' or node names, not both")
        return "all"
    return names


# --- import and export --------------------------------------------------------------
def run_import(args, out):
    from kavel import models

    imported = models.import_model(args.model, args.format)
    for path in (args.output, args.rules):
        folder = os.path.dirname(os.path.abspath(path)) if path else None
        if folder and not os.path.isdir(folder):
            raise KavelError("no such folder: %s" % folder)
    _write_text(args.output, imported.network)
    if args.rules:
        _write_text(args.rules, imported.rules)
    for name, original in sorted(imported.names.items()):
        out.write("name %s -> %s\n" % (original, name))
    out.write("Wrote the network text of %s to %s" % (args.model, args.output))
    out.write(" and its rules to %s.\n" % args.rules if args.rules else ".\n")
    if imported.index is not None:
        out.write(
            "The model's rules are parameter %d of the network's parameter graph.\n"
            % imported.index
        )
    for note in imported.notes:
        out.write(note + "\n")
    return 0


def _write_text(path, text):
    try:
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    except OSError as error:
        raise KavelError("cannot write %s: %s" % (path, error.strerror or error)) from None


def run_export(args, out):
    from kavel import models
    from kavel.query import Results

    with Results(args.database) as results:
        network, parameter = results.parameter_of(args.index)
        names = results.store.meta("names")
    # An imported model's rules are written with the model's own names.
    text = models.export(network, parameter, args.format, json.loads(names) if names else None)
    if args.output:
        _write_text(args.output, text)
    else:
        out.write(text)
    return 0


# --- query ------------------------------------------------------------------------
def run_query(args, out):
    from kavel import query

    question = args.question or "summary"
    with query.Results(args.database) as results:
        if question == "summary":
            data = results.summary(top=getattr(args, "top", 10))
            text = query.format_summary(data)
        elif question == "counts":
            data = results.counts(top=args.top)
            text = query.format_counts(data)
        elif question == "multistable":
            data = results.multistable(args.k, _limit(args))
            text = query.format_selection(
                data, "with at least %s" % query.plural(args.k, "fixed-point attractor")
            )
        elif question == "cyclic":
            data = results.cyclic(_limit(args))
            text = query.format_selection(data, "with a cyclic attractor (FC or PC)")
        elif question == "parameter":
            data = results.parameter(args.index)
            text = query.format_parameter(data)
        elif question == "where":
            return _run_where(results, args, out)
        elif question == "census":
            data = results.census(args.where)
            text = query.format_census(data)
        elif question == "neighbours":
            data = results.neighbours(args.index)
            text = query.format_neighbours(data)
        else:
            data = results.graph(args.prefix, _limit(args))
            text = query.format_graph(data)
    if args.json:
        json.dump(data, out, indent=2, ensure_ascii=False)
        out.write("\n")
    else:
        out.write(text + "\n")
    return 0


def _run_where(results, args, out):
    """`query DB where EXPR`: a table, JSON or CSV; with --all the parameters
    stream chunk by chunk."""
    from kavel import query

    if args.csv and args.json:
        raise KavelError("choose one of --json and --csv")
    if args.all and args.limit is not None:
        raise KavelError("choose one of --all and --limit")
    tree = results.parse(args.expression)
    if args.csv:
        keys = results.key_table()
        out.write("parameter,key\n")
        chunks = results.matching(tree)
        if not args.all:
            chunks = [results.first(tree, 20 if args.limit is None else args.limit)]
        for indices in chunks:
            graphs = results.graphs_of(indices)
            out.write(
                "".join("%d,%s\n" % (p, keys[g]) for p, g in zip(indices.tolist(), graphs.tolist()))
            )
        return 0
    limit = 0 if args.all else (20 if args.limit is None else args.limit)
    data = results.where(tree, limit)
    data["expression"] = args.expression
    if args.robustness:
        data["robustness"] = results.robustness(tree)
    if args.json:
        if not args.all:
            json.dump(data, out, indent=2, ensure_ascii=False)
            out.write("\n")
            return 0
        # The parameters last, streamed: memory does not grow with their number.
        data = {k: v for k, v in data.items() if k != "parameters"}
        data["parameters"] = None
        head = json.dumps(data, indent=2, ensure_ascii=False)
        out.write(head[: head.rindex('"parameters": null')] + '"parameters": [')
        first = True
        for indices in results.matching(tree):
            out.write(("" if first else ", ") + ", ".join(map(str, indices.tolist())))
            first = False
        out.write(
            "]" + head[head.rindex('"parameters": null') + len('"parameters": null') :] + "\n"
        )
        return 0
    out.write(query.format_where(data, listed=not args.all) + "\n")
    if args.all and data["count"]:
        out.write("Parameters:\n")
        for indices in results.matching(tree):
            out.write("\n".join(map(str, indices.tolist())) + "\n")
    return 0


def _limit(args):
    """--limit, defaulting to 20 parameters in tables and all of them in JSON."""
    if args.limit is not None:
        return args.limit
    return None if args.json else 20


# --- match ------------------------------------------------------------------------
def run_match(args, out):
    from kavel import match

    data = match.match(
        args.database,
        args.pattern,
        where=args.where,
        workers=args.workers,
        progress="none" if args.quiet else "auto",
        limit=_limit(args),
    )
    if args.json:
        json.dump(data, out, indent=2, ensure_ascii=False)
        out.write("\n")
    else:
        out.write(match.format_match(data) + "\n")
    return 0


# --- rules ------------------------------------------------------------------------
# A database numbers its parameters within its (possibly shaped) space, a
# network text as its parameter graph does.


def run_rules(args, out):
    from kavel import rules
    from kavel.store import is_database

    if is_database(args.network):
        from kavel.query import Results

        with Results(args.network) as results:
            data = results.rules(args.index)
    else:
        data = rules.rules(args.network, args.index)
    if args.json:
        json.dump(data, out, indent=2, ensure_ascii=False)
        out.write("\n")
    else:
        out.write(rules.format_rules(data) + "\n")
    return 0


def run_sample(args, out):
    from kavel.network import load_network
    from kavel.sample import samples
    from kavel.store import is_database

    parameter = None
    if is_database(args.network):
        from kavel.query import Results

        with Results(args.network) as results:
            # The database numbers parameters within its (possibly shaped) space.
            network, parameter = results.parameter_of(args.index)
    else:
        network = load_network(args.network)
    for point in samples(network, args.index, args.count, args.margin, parameter=parameter):
        out.write(json.dumps(point, ensure_ascii=False) + "\n")
        out.flush()
    return 0


def run_index(args, out):
    from kavel import rules
    from kavel.network import load_network
    from kavel.store import is_database

    database = is_database(args.network)
    network = None if database else load_network(args.network)
    if args.rules == "-":
        text = sys.stdin.read()
    elif "=" in args.rules or "," in args.rules or "\n" in args.rules:
        text = args.rules
    else:
        try:
            with open(args.rules, encoding="utf-8") as f:
                text = f.read()
        except (OSError, UnicodeDecodeError) as error:
            raise KavelError(
                "cannot read the rules file %s: %s"
                % (args.rules, getattr(error, "strerror", None) or error)
            ) from None
    if database:
        from kavel.query import Results

        with Results(args.network) as results:
            index = results.index_of_rules(text)
    else:
        index = rules.index_of_rules(network, text)
    out.write("%d\n" % index)
    return 0


# --- draw -------------------------------------------------------------------------
def _picture_format(output):
    """The picture format a file name asks for: .png or .svg (else SVG)."""
    suffix = os.path.splitext(output or "")[1].lower()
    if suffix in ("", ".svg", ".png"):
        return "png" if suffix == ".png" else "svg"
    raise KavelError(
        "pictures are SVG or PNG, not %s: name the file .svg or .png, or give --format" % suffix[1:]
    )


def run_draw(args, out):
    import _kvl
    from kavel import describe, draw, dynamics
    from kavel.network import load_network, parameter_graph
    from kavel.store import is_database

    fmt = args.format
    thing = None
    text = None
    semantics = getattr(args, "semantics", None)
    if is_database(args.source):
        from kavel.query import Results

        with Results(args.source) as results:
            network = load_network(results.store.meta("network"))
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
    fmt = fmt or _picture_format(args.output)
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


class Terminated(KeyboardInterrupt):
    """SIGTERM, handled like an interrupt: the sweep stops its workers and
    keeps every finished chunk."""


def _terminate(signum, frame):
    raise Terminated()


def main(argv=None, out=None):
    out = out or sys.stdout
    args = build_parser().parse_args(argv)
    if out is None:
        # Started with its standard output closed (`kavel ... >&-`): a quiet
        # sweep prints nothing there, every other command needs it.
        if args.command == "sweep" and args.quiet:
            out = open(os.devnull, "w")
        else:
            if sys.stderr is not None:
                sys.stderr.write(
                    "kavel: error: the standard output is closed; give it a file "
                    "(kavel ... > answer.txt)\n"
                )
            return 1
    command = {
        "sweep": run_sweep,
        "query": run_query,
        "draw": run_draw,
        "rules": run_rules,
        "index": run_index,
        "match": run_match,
        "sample": run_sample,
        "import": run_import,
        "export": run_export,
    }[args.command]
    if argv is None and args.command == "sweep":
        signal.signal(signal.SIGTERM, _terminate)
    try:
        return command(args, out)
    except KavelError as error:
        sys.stderr.write("kavel: error: %s\n" % error)
        return 1
    except sqlite3.Error as error:
        sys.stderr.write("kavel: error: the database failed: %s\n" % error)
        return 1
    except KeyboardInterrupt as interrupt:
        what = "terminated" if isinstance(interrupt, Terminated) else "interrupted"
        sys.stderr.write(
            "kavel: %s; every finished chunk is kept: run the same command again to resume\n" % what
            if args.command == "sweep"
            else "kavel: %s\n" % what
        )
        return TERMINATED if isinstance(interrupt, Terminated) else INTERRUPTED
    except BrokenPipeError:
        # A reader such as `head` closed the pipe: nothing more to say.
        devnull = os.open(os.devnull, os.O_WRONLY)
        os.dup2(devnull, sys.stdout.fileno())
        return 1
    finally:
        if argv is None:
            # The work is over: a Ctrl-C while the interpreter shuts down
            # would only turn a finished run into a death by signal.
            signal.signal(signal.SIGINT, signal.SIG_IGN)


if __name__ == "__main__":
    sys.exit(main())
