"""What the commands share: argument types, the vocabularies offered as
choices, and one writer of answers as text, JSON or CSV."""

import argparse
import csv
import json
import os

from kavel.dynamics import SEMANTICS
from kavel.errors import KavelError
from kavel.models import FORMATS as MODEL_FORMATS

# Picture formats of `kavel draw` (Graphviz's dot writes them).
PICTURE_FORMATS = ("svg", "png")

__all__ = [
    "MODEL_FORMATS",
    "PICTURE_FORMATS",
    "SEMANTICS",
    "asked",
    "computing",
    "count",
    "csv_option",
    "emit",
    "fields",
    "fix_option",
    "json_option",
    "limit",
    "one_form",
    "positive",
    "seconds",
    "share",
    "whole",
    "where_option",
    "write_csv",
    "write_text",
]


def whole(minimum):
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


positive = whole(1)
count = whole(0)


def share(text):
    """An argparse type: a number from 0 to below 1."""
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError("%r is not a number" % text) from None
    if not 0 <= value < 1:
        raise argparse.ArgumentTypeError("%r is not from 0 to below 1" % text)
    return value


def seconds(text):
    """An argparse type: a positive number of seconds."""
    try:
        value = float(text)
    except ValueError:
        raise argparse.ArgumentTypeError("%r is not a number of seconds" % text) from None
    if not value > 0 or value == float("inf"):
        raise argparse.ArgumentTypeError("%r is not a positive number of seconds" % text)
    return value


def fix_option(parser):
    """--fix NODE=0|1 ... on `parser`."""
    parser.add_argument(
        "--fix",
        nargs="+",
        action="extend",
        default=[],
        metavar="NODE=0|1",
        help="hold these nodes at these values (an input's value, a knock-out or a "
        "knock-in) before the constants are percolated",
    )


def json_option(parser, suppress=False):
    """--json on `parser`; `suppress` leaves an outer parser's value alone
    (`kavel query DB --json summary` and `kavel query DB summary --json`)."""
    extra = {"default": argparse.SUPPRESS} if suppress else {}
    parser.add_argument("--json", action="store_true", help="print JSON for scripts", **extra)


WHERE = "only the parameters that meet EXPR"


def where_option(parser, help=WHERE):
    """--where EXPR on `parser`."""
    parser.add_argument("--where", metavar="EXPR", help=help)


def computing(
    parser, listing=True, json=True, workers="processes", where=WHERE, top=None, table=None
):
    """The options of a command that computes over the stored parameters on
    worker processes (or threads): --where (its help `where`), --top (with
    `top`, what it shows), --workers, --limit (with `listing`), --json (with
    `json`), --csv (with `table`: what it prints and its columns) and --quiet."""
    where_option(parser, where)
    if top:
        parser.add_argument(
            "--top", type=count, default=20, metavar="N", help="show N %s (default 20)" % top
        )
    parser.add_argument(
        "--workers", type=positive, metavar="N", help="worker %s (default: all cores)" % workers
    )
    if listing:
        parser.add_argument(
            "--limit",
            type=count,
            metavar="N",
            help="list at most N parameters (default 20; all of them in JSON)",
        )
    if json:
        json_option(parser)
    if table:
        csv_option(parser, *table)
    parser.add_argument("--quiet", action="store_true", help="no progress")


def progress(args):
    """The progress a command that computes shows: none with --quiet."""
    return "none" if args.quiet else "auto"


def asked(args):
    """The arguments of a question that `computing` gave its options:
    where, workers and progress; refuses --json with --csv before it
    computes."""
    one_form(args.json, getattr(args, "csv", False))
    return {"where": args.where, "workers": args.workers, "progress": progress(args)}


def limit(args):
    """--limit, defaulting to 20 parameters in tables and all of them in JSON."""
    if args.limit is not None:
        return args.limit
    return None if args.json else 20


def csv_option(parser, what, columns, streamed=False):
    """--csv on `parser`: print `what` as CSV, a header line of `columns`
    and a row each, instead of the table."""
    parser.add_argument(
        "--csv",
        action="store_true",
        help="print %s as CSV (%s)%s" % (what, ",".join(columns), ", streamed" if streamed else ""),
    )


def one_form(as_json, as_csv):
    """Refuses --json and --csv together."""
    if as_json and as_csv:
        raise KavelError("choose one of --json and --csv")


def fields(columns, entries):
    """The rows of a CSV table of the answer's entries (dicts): their
    `columns`, in this order."""
    return columns, ([entry[c] for c in columns] for entry in entries)


def emit(out, data, text, as_json, table=None, as_csv=False):
    """Write an answer: `data` as indented JSON, else with `as_csv` the
    `table` (header, rows) as CSV, else the text `text` (a function of
    `data` that makes it, or the text itself)."""
    one_form(as_json, as_csv)
    if as_json:
        json.dump(data, out, indent=2, ensure_ascii=False)
        out.write("\n")
    elif as_csv:
        write_csv(out, *table)
    else:
        out.write((text(data) if callable(text) else text) + "\n")
    return 0


def write_csv(out, header, rows):
    """Write a header line and the rows (an iterable, read as it is
    written: a stream stays a stream) as CSV."""
    writer = csv.writer(out, lineterminator="\n")
    writer.writerow(header)
    writer.writerows(rows)


def write_text(path, text):
    """Write a text file, or say in one line why it cannot be written."""
    folder = os.path.dirname(os.path.abspath(path))
    if not os.path.isdir(folder):
        raise KavelError("no such folder: %s" % folder)
    try:
        with open(path, "w", encoding="utf-8", newline="\n") as f:
            f.write(text)
    except OSError as error:
        raise KavelError("cannot write %s: %s" % (path, error.strerror or error)) from None
