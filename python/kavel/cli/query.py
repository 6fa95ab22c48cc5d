"""kavel query: questions about the results in a database."""

import argparse
import json

from kavel import query, reach
from kavel.cli.options import (
    asked,
    computing,
    count,
    csv_option,
    emit,
    fields,
    json_option,
    limit,
    one_form,
    positive,
    where_option,
)
from kavel.errors import KavelError

# The columns of the answers printed as CSV.
COUNTS = ("key", "count", "share", "digests", "morse_sets", "fixed_points", "cyclic")
WHERE = ("parameter", "key")
CENSUS = ("class", "fixed_points", "cyclic", "threshold_states", "count", "share")


def register(commands):
    parser = commands.add_parser(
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
    parser.add_argument("database", metavar="DATABASE")
    json_option(parser)
    questions = parser.add_subparsers(dest="question", metavar="QUESTION")
    common = argparse.ArgumentParser(add_help=False)
    json_option(common, suppress=True)

    def question(name, help, **extra):
        return questions.add_parser(name, parents=[common], help=help, **extra)

    def listing(q, help="list at most N parameters"):
        q.add_argument("--limit", type=count, metavar="N", help=help)

    q = question("summary", "the most frequent dynamics")
    q.add_argument("--top", type=count, default=10, metavar="N")
    q = question("counts", "parameters per dynamics, most frequent first")
    q.add_argument("--top", type=positive, metavar="N")
    csv_option(q, "the dynamics", COUNTS)
    q = question("multistable", "parameters with at least K fixed-point attractors")
    q.add_argument(
        "-k",
        type=count,
        default=2,
        metavar="K",
        help="minimal Morse sets that are fixed points (default 2)",
    )
    listing(q)
    q = question(
        "cyclic",
        "parameters with a cyclic attractor (FC or PC: a recurrent "
        "set of domains, not a promise of oscillation)",
    )
    listing(q)
    q = question("parameter", "one parameter's Morse graph")
    q.add_argument("index", type=count, metavar="INDEX")
    q = question("graph", "the parameters of one dynamics")
    q.add_argument("prefix", metavar="PREFIX", help="leading digits of its key or of a digest")
    listing(q)
    q = question(
        "where",
        "the parameters whose dynamics or rules meet an expression",
        description="How many parameters meet the expression, the dynamics "
        "that do and a first page of parameter indices.  Examples: "
        "'attractor(Tbet=1, GATA3=0) and attractor(Tbet=0, GATA3=1)', 'fixedpoints >= 2', "
        "'cyclic(CycB=*) and rule(CycD) == \"1\"', 'essential(p53 -> Mdm2c)'.",
    )
    q.add_argument("expression", metavar="EXPR")
    listing(q, "list at most N parameters (default 20)")
    q.add_argument("--all", action="store_true", help="list every parameter (streamed)")
    csv_option(q, "the parameters", WHERE, streamed=True)
    q.add_argument(
        "--robustness",
        action="store_true",
        help="also the share of the selection's neighbours that stay inside it "
        "and the sizes of its connected regions",
    )
    q = question(
        "census", "parameters by number of fixed-point and cyclic attractors and threshold states"
    )
    where_option(q)
    csv_option(q, "the classes", CENSUS)
    q = question("neighbours", "a parameter's neighbours in the parameter graph and their dynamics")
    q.add_argument("index", type=count, metavar="INDEX")
    q = question(
        "reach",
        "from every domain meeting START, can (must) the flow reach a Morse set of TARGET",
        description="Per parameter (those meeting --where): from every domain whose nodes "
        "meet START ('IFNg=1 Tbet=0 GATA3=0'), can the flow reach a Morse set meeting TARGET "
        "('attractor(Tbet=1, GATA3=0)'), and must it?  Answers are stored in the database.",
    )
    q.add_argument("start", metavar="START")
    q.add_argument("target", metavar="TARGET")
    computing(q, json=False)
    return parser


def run(args, out):
    question = args.question or "summary"
    if question == "reach":
        data = reach.reach(args.database, args.start, args.target, limit=limit(args), **asked(args))
        return emit(out, data, reach.format_reach, args.json)
    with query.Results(args.database) as results:
        if question == "where":
            return _where(results, args, out)
        if question == "summary":
            data = results.summary(top=getattr(args, "top", 10))
            text = query.format_summary(data)
        elif question == "counts":
            data = results.counts(top=args.top)
            text = query.format_counts(data)
            return emit(out, data, text, args.json, fields(COUNTS, data), args.csv)
        elif question == "multistable":
            data = results.multistable(args.k, limit(args))
            text = query.format_selection(
                data, "with at least %s" % query.plural(args.k, "fixed-point attractor")
            )
        elif question == "cyclic":
            data = results.cyclic(limit(args))
            text = query.format_selection(data, "with a cyclic attractor (FC or PC)")
        elif question == "parameter":
            data = results.parameter(args.index)
            text = query.format_parameter(data)
        elif question == "census":
            data = results.census(args.where)
            table = fields(CENSUS, data["rows"])
            return emit(out, data, query.format_census(data), args.json, table, args.csv)
        elif question == "neighbours":
            data = results.neighbours(args.index)
            text = query.format_neighbours(data)
        else:
            data = results.graph(args.prefix, limit(args))
            text = query.format_graph(data)
    return emit(out, data, text, args.json)


def _where(results, args, out):
    """`query DB where EXPR`: a table, JSON or CSV; with --all the parameters
    stream chunk by chunk."""
    one_form(args.json, args.csv)
    if args.csv and args.robustness:
        raise KavelError(
            "--csv prints the parameters only: use --json or the table for --robustness"
        )
    if args.all and args.limit is not None:
        raise KavelError("choose one of --all and --limit")
    tree = results.parse(args.expression)
    if args.csv:
        keys = results.key_table()
        if args.all:
            chunks = results.matching(tree)
        else:
            chunks = (results.first(tree, 20 if args.limit is None else args.limit),)
        rows = (
            (p, keys[g])
            for indices in chunks
            for p, g in zip(indices.tolist(), results.graphs_of(indices).tolist())
        )
        return emit(out, None, None, False, (WHERE, rows), as_csv=True)
    data = results.where(tree, 0 if args.all else (20 if args.limit is None else args.limit))
    data["expression"] = args.expression
    if args.robustness:
        data["robustness"] = results.robustness(tree)
    if args.json:
        if not args.all:
            return emit(out, data, None, True)
        # The parameters last, streamed: memory does not grow with their number.
        data = {k: v for k, v in data.items() if k != "parameters"}
        data["parameters"] = None
        head = json.dumps(data, indent=2, ensure_ascii=False)
        cut = head.rindex('"parameters": null')
        out.write(head[:cut] + '"parameters": [')
        first = True
        for indices in results.matching(tree):
            out.write(("" if first else ", ") + ", ".join(map(str, indices.tolist())))
            first = False
        out.write("]" + head[cut + len('"parameters": null') :] + "\n")
        return 0
    out.write(query.format_where(data, listed=not args.all) + "\n")
    if args.all and data["count"]:
        out.write("Parameters:\n")
        for indices in results.matching(tree):
            out.write("\n".join(map(str, indices.tolist())) + "\n")
    return 0
