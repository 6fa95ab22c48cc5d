"""The `kavel` command-line tool.

    kavel sweep NETWORK|MODEL -o results.db [--range START:STOP] [--workers N]
                [--scheduler tcp://HOST:PORT] [--chunk-size N] [--quiet]
                [--sample N [--seed S]]
                [--pin RULES] [--essential all|NODE...] [--logic all|written]
    kavel import MODEL -o network.txt [--rules rules.txt]
    kavel reduce MODEL [--fix NODE=0|1 ...] -o reduced.bnet
    kavel attractors MODEL|NETWORK [RULES|INDEX] [--fix NODE=0|1 ...] [--json]
    kavel export results.db INDEX --format bnet|sbml|aeon [-o FILE]
    kavel query results.db [summary|counts|multistable|cyclic|parameter|graph] [--json]
    kavel query results.db where EXPR [--all|--limit N] [--json|--csv] [--robustness]
    kavel query results.db census [--where EXPR] | neighbours INDEX
    kavel match results.db PATTERN [--where EXPR] [--workers N]
    kavel query results.db reach START TARGET [--where EXPR] [--workers N]
    kavel basins results.db [--where EXPR]
    kavel perturb results.db --fix NODE=VALUE [--where EXPR]
    kavel control results.db --from EXPR --to SETS [--size 2]
    kavel rules NETWORK|DATABASE INDEX      kavel index NETWORK|DATABASE RULES
    kavel draw network|morse-graph|domain-graph ... [-o FILE]
    kavel check results.db
    kavel report results.db -o report.html [--where EXPR]... [--top N]
    kavel --cache-dir DIR COMMAND ...   (where missing logic resources are written)

One module per command (kavel.cli.sweep, kavel.cli.query, ...): each has
`register(commands)`, which adds its parser to the subcommands, and
`run(args, out)`, which answers on `out` and returns the exit status.  What
they share (argument types, vocabularies, the writer of answers) is in
kavel.cli.options.

Problems with the input end the tool with a one-line message on standard
error and exit status 1 (2 for a malformed command line, 130 when
interrupted).
"""

import argparse
import os
import signal
import sqlite3
import sys

import kavel
from kavel import check as integrity
from kavel import resources
from kavel.cli import (
    attractors,
    basins,
    check,
    control,
    draw,
    export,
    import_,
    index,
    match,
    perturb,
    query,
    reduce,
    report,
    rules,
    sample,
    sweep,
)
from kavel.errors import KavelError, Terminated, terminate

# The commands in the order `kavel --help` lists them.
COMMANDS = (
    sweep,
    import_,
    reduce,
    attractors,
    export,
    query,
    rules,
    index,
    match,
    basins,
    perturb,
    control,
    sample,
    draw,
    report,
    check,
)

INTERRUPTED = 130
TERMINATED = 143


def build_parser():
    parser = argparse.ArgumentParser(
        prog="kavel",
        description="Sweep the parameter space of a gene regulatory network, "
        "ask about the dynamics it shows, and draw it.",
    )
    parser.add_argument("--version", action="version", version="kavel " + kavel.__version__)
    parser.add_argument(
        "--cache-dir",
        metavar="DIR",
        help="the per-user cache of logic resources, used where the library's default "
        "directory lacks them (default: $%s, else the platform's cache directory)"
        % resources.ENVIRONMENT,
    )
    commands = parser.add_subparsers(dest="command", metavar="COMMAND", required=True)
    for command in COMMANDS:
        command.register(commands).set_defaults(run=command.run)
    return parser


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
    if args.cache_dir is not None:
        resources.set_cache_directory(args.cache_dir)
    if argv is None and args.command == "sweep":
        signal.signal(signal.SIGTERM, terminate)
    try:
        return args.run(args, out)
    except KavelError as error:
        sys.stderr.write("kavel: error: %s\n" % error)
        return 1
    except sqlite3.Error as error:
        path = getattr(args, "database", None) or getattr(args, "output", None)
        sys.stderr.write("kavel: error: %s\n" % integrity.failure(error, path))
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
