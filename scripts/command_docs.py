"""Writes the usage of every command into its page under docs/commands/.

Each page docs/commands/COMMAND.md carries, between the lines
`<!-- usage -->` and `<!-- /usage -->`, the `--help` text of the command
(and of each of its questions or pictures), as `kavel COMMAND --help`
prints it 100 columns wide.  Run after changing an option:

    .venv/bin/python scripts/command_docs.py          # rewrite the pages
    .venv/bin/python scripts/command_docs.py --check  # exit 1 where a page is stale

tests/test_docs.py fails while a page is stale.
"""

import argparse
import os
import re
import sys

from kavel.cli import build_parser

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PAGES = os.path.join(ROOT, "docs", "commands")
BLOCK = re.compile(r"<!-- usage -->\n.*?<!-- /usage -->\n", re.S)


def commands():
    """{command name: its parser} of the `kavel` tool, in the order of its help."""
    parser = build_parser()
    (action,) = [a for a in parser._actions if isinstance(a, argparse._SubParsersAction)]
    return dict(action.choices)


def parsers(parser):
    """A command's parser and those of each of its subcommands."""
    yield parser
    for action in parser._actions:
        if isinstance(action, argparse._SubParsersAction):
            for sub in action.choices.values():
                yield from parsers(sub)


def usage(name, parser):
    os.environ["COLUMNS"] = "100"
    parts = []
    for each in parsers(parser):
        parts.append("$ %s --help\n%s" % (each.prog, each.format_help()))
    return "<!-- usage -->\n```text\n" + "\n".join(parts) + "```\n<!-- /usage -->\n"


def page(name):
    return os.path.join(PAGES, name + ".md")


def written(name, parser):
    """The page of `name` with its usage block brought up to date."""
    with open(page(name), encoding="utf-8") as f:
        text = f.read()
    if not BLOCK.search(text):
        raise SystemExit("%s has no <!-- usage --> block" % page(name))
    return BLOCK.sub(lambda m: usage(name, parser), text, count=1)


def main(argv):
    check = "--check" in argv
    stale = []
    for name, parser in commands().items():
        text = written(name, parser)
        with open(page(name), encoding="utf-8") as f:
            if f.read() == text:
                continue
        stale.append(page(name))
        if not check:
            with open(page(name), "w", encoding="utf-8") as f:
                f.write(text)
    for path in stale:
        print(("stale: " if check else "wrote ") + os.path.relpath(path, ROOT))
    return 1 if check and stale else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
