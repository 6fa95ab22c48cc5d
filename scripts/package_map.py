"""Brings the map of the package in docs/developing.md up to date.

The imports column is written from the code; a module that is not in the
map yet needs its line of what it owns:

    .venv/bin/python scripts/package_map.py "flow=the flow of single parameters"

Modules that no longer exist leave the map.  tests/test_docs.py fails while
the map and the code disagree.
"""

import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tests"))

import test_docs  # noqa: E402  (the reader of the code and of the map)


def main(argv):
    owns = dict(a.split("=", 1) for a in argv)
    modules = test_docs.package_modules()
    path = os.path.join(ROOT, "docs", "developing.md")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    head, rest = text.split("<!-- map -->\n", 1)
    table, tail = rest.split("<!-- /map -->", 1)
    lines = table.strip().splitlines()
    rows = {}
    for line in lines[2:]:
        cells = [c.strip() for c in line.strip("|").split("|")]
        rows[cells[0].strip("`")] = cells[1]
    missing = sorted(m for m in modules if m not in rows and m not in owns)
    if missing:
        raise SystemExit("say what these modules own: %s" % ", ".join(missing))
    rows.update(owns)

    def order(module):
        return (0 if module == "cli" else 1 if module.startswith("cli.") else 2, module)

    out = lines[:2]
    for module in sorted((m for m in rows if m in modules), key=order):
        imports = ", ".join(
            "`%s`" % i for i in sorted(test_docs.imports_of(modules[module], modules))
        )
        out.append("| `%s` | %s | %s |" % (module, rows[module], imports))
    with open(path, "w", encoding="utf-8") as f:
        f.write(head + "<!-- map -->\n" + "\n".join(out) + "\n<!-- /map -->" + tail)


if __name__ == "__main__":
    main(sys.argv[1:])
