"""kavel sweep: compute the Morse graph of every parameter into a database."""

from kavel.cli.options import SEMANTICS, count, fix_option, positive, seconds
from kavel.errors import KavelError
from kavel.query import plural
from kavel.space import model_sweep
from kavel.sweep import sweep


def register(commands):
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
        "--workers",
        type=positive,
        metavar="N",
        help="workers (default: all cores): threads, or processes when more than two sweep a space of 10^6 parameters or more",
    )
    where.add_argument(
        "--scheduler",
        metavar="tcp://HOST:PORT",
        help="run the chunks on the workers of this Dask scheduler",
    )
    sweep.add_argument(
        "--connect-timeout",
        type=seconds,
        default=10.0,
        metavar="SECONDS",
        help="how long to wait for the scheduler and a first worker (default 10)",
    )
    sweep.add_argument(
        "--chunk-size",
        type=positive,
        metavar="N",
        help="parameters per chunk (each chunk commits in one transaction)",
    )
    sweep.add_argument(
        "--sample",
        type=positive,
        metavar="N",
        help="compute only N parameters drawn uniformly from the space (or the "
        "range) into a database marked as a sample; queries on it give "
        "estimated shares with 95%% confidence intervals",
    )
    sweep.add_argument(
        "--seed",
        type=count,
        metavar="S",
        help="random seed of the sample (default: the database's, else a new "
        "one, which the database keeps)",
    )
    sweep.add_argument(
        "--basins",
        action="store_true",
        help="also compute the basins of every parameter's Morse sets on the workers "
        "(stored for kavel basins, basin(...) and perturb)",
    )
    sweep.add_argument("--quiet", action="store_true", help="no progress and no closing line")
    sweep.add_argument(
        "--semantics",
        choices=SEMANTICS,
        help="domain: the domain graph, where a node that represses itself "
        "can be held at its threshold (reported as threshold states); boolean: "
        "the asynchronous Boolean state transition graph (default: the "
        "database's, else domain)",
    )
    sweep.add_argument(
        "--repair",
        action="store_true",
        help="first salvage a malformed file and remove what is damaged in the "
        "database (chunks, Morse graphs, counts, stored pattern answers), then "
        "compute it again (without --range only what was removed)",
    )
    sweep.add_argument(
        "--pin",
        metavar="RULES",
        help="rule file ('X = A & !B' per line) or model file: the nodes it "
        "lists keep these rules, the others range over their space",
    )
    sweep.add_argument(
        "--vary",
        nargs="+",
        metavar="NODE",
        help="with a model: every node keeps the model's rule but these, which range over "
        "their space",
    )
    fix_option(sweep)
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
    return sweep


def run(args, out):
    if not (args.vary or args.fix):
        return _run(args, args.network, args.pin, out)
    if args.pin is not None and args.vary:
        raise KavelError(
            "--vary keeps the model's rules for the other nodes: give --pin or --vary, not both"
        )
    with model_sweep(args.network, args.vary, args.fix) as (model, pins, lines):
        if not args.quiet:
            out.write("".join(line + "\n" for line in lines))
        return _run(args, model, pins if args.vary else args.pin, out)


def _run(args, network, pin, out):
    report = sweep(
        network,
        args.output,
        parameters=args.range,
        workers=args.workers,
        scheduler=args.scheduler,
        chunk_size=args.chunk_size,
        progress="none" if args.quiet else "auto",
        connect_timeout=args.connect_timeout,
        pin=pin,
        essential=_essential(args.essential),
        logic=args.logic,
        semantics=args.semantics,
        repair=args.repair,
        sample=args.sample,
        seed=args.seed,
        basins=args.basins,
    )
    if not args.quiet:
        out.write(closing(report, args.sample is not None))
    return 0


def closing(report, sampled):
    """The lines a sweep ends with: names mapped, the space's shape, what a
    repair found, what was computed and what the database now holds."""
    lines = list(report.notes)
    if report.names:
        lines.append(
            "Names mapped for the network text: %s."
            % ", ".join(
                "%s -> %s" % (original, name) for name, original in sorted(report.names.items())
            )
        )
    if report.full_parameters is not None:
        lines.append(
            "The space is shaped: %s of the parameter graph's %d, numbered within "
            "the space." % (plural(report.parameters, "parameter"), report.full_parameters)
        )
    if report.repaired is not None:
        chunks, parameters, graphs, recounted, damage, removed = report.repaired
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
        if removed:
            said.append(
                "%s of questions for the runs removed were removed"
                % plural(len(removed), "stored answer")
            )
        lines.append("Repaired: %s." % ("; ".join(said) or "nothing was damaged"))
        lines.extend("Damaged: %s." % part for part in damage)
        lines.extend("Removed: %s." % part for part in removed)
    if report.computed == 0 and sampled:
        lines.append(
            "Nothing to do: %s already holds a sample of %s (a larger --sample adds "
            "the next draws)." % (report.database, plural(report.stored, "parameter"))
        )
    elif report.computed == 0:
        lines.append(
            "Nothing to do: %s already holds parameters %d:%d."
            % (report.database, report.start, report.stop)
        )
    else:
        rate = report.computed / max(report.seconds, 1e-9)
        lines.append(
            "Swept %s in %.1f s (%.0f per second) into %s."
            % (plural(report.computed, "parameter"), report.seconds, rate, report.database)
        )
    lines.append(
        "It holds %d of %s with %s (%s)."
        % (
            report.stored,
            plural(report.parameters, "parameter"),
            plural(report.dynamics, "dynamics", "dynamics"),
            plural(report.digests, "digest"),
        )
    )
    return "".join(line + "\n" for line in lines)


def _essential(names):
    if names is None:
        return None
    if "all" in names:
        if len(names) > 1:
            raise KavelError("--essential takes 'all' or node names, not both")
        return "all"
    return names
