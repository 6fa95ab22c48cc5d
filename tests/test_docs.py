"""The documentation says what the code does: every command page carries the
current options, every example in README.md and docs/ runs (Python blocks
print what their `# -> TEXT` lines show; command lines parse), and the map of
the package in docs/developing.md lists every module with its imports."""

import ast
import importlib.util
import io
import os
import re
import shlex
import shutil
import tokenize

import pytest

from kavel.cli import build_parser

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PACKAGE = os.path.join(ROOT, "python", "kavel")


def doc_files():
    files = [os.path.join(ROOT, "README.md")]
    for folder, _, names in os.walk(os.path.join(ROOT, "docs")):
        files += [os.path.join(folder, n) for n in sorted(names) if n.endswith(".md")]
    return files


def read(path):
    with open(path, encoding="utf-8") as f:
        return f.read()


def fenced(text, language):
    return re.findall(r"^```%s\n(.*?)^```$" % language, text, re.S | re.M)


def shown(block):
    """The texts the block's `# -> ` comments show, in order."""
    return [m.group(1) for m in re.finditer(r"#\s*-> (.*)$", block, re.M)]


def matches(printed, expected):
    if expected.endswith("..."):
        return printed.startswith(expected[:-3])
    return printed == expected


def command_docs():
    spec = importlib.util.spec_from_file_location(
        "command_docs", os.path.join(ROOT, "scripts", "command_docs.py")
    )
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_every_command_has_a_page_with_its_current_options():
    docs = command_docs()
    for name, parser in docs.commands().items():
        assert os.path.exists(docs.page(name)), "docs/commands/%s.md is missing" % name
        assert read(docs.page(name)) == docs.written(name, parser), (
            "docs/commands/%s.md is stale: run scripts/command_docs.py" % name
        )
        assert "(docs/commands/%s.md)" % name in read(os.path.join(ROOT, "README.md")), name
        for each in docs.parsers(parser):
            for action in each._actions:
                for option in action.option_strings:
                    assert option in read(docs.page(name)), (name, option)


@pytest.mark.parametrize("path", doc_files(), ids=lambda p: os.path.relpath(p, ROOT))
def test_python_blocks_run_and_print_what_they_show(path, tmp_path, monkeypatch):
    blocks = fenced(read(path), "python")
    if not blocks:
        return
    # The blocks write their databases here and read the bundled examples.
    shutil.copytree(os.path.join(ROOT, "examples"), tmp_path / "examples")
    monkeypatch.chdir(tmp_path)
    namespace = {"__name__": "docs"}
    for number, block in enumerate(blocks):
        printed = []
        namespace["print"] = lambda *args: printed.append(" ".join(map(str, args)))
        exec(compile(block, "%s block %d" % (path, number), "exec"), namespace)
        expected = shown(block)
        assert len(printed) == len(expected), (number, printed, expected)
        for out, want in zip(printed, expected):
            assert matches(out, want), (number, out, want)


def command_lines(text):
    """The `kavel ...` command lines of the shell blocks and transcripts."""
    for block in fenced(text, "sh") + fenced(text, ""):
        for line in block.splitlines():
            line = line.strip()
            if line.startswith("$ "):
                line = line[2:]
            for command in re.split(r"\s(?:&&|\|\||;|\|)\s", line):
                command = command.strip()
                if command.startswith(("kavel ", ".venv/bin/kavel ")):
                    yield command


@pytest.mark.parametrize("path", doc_files(), ids=lambda p: os.path.relpath(p, ROOT))
def test_command_lines_in_the_docs_parse(path):
    parser = build_parser()
    for line in command_lines(read(path)):
        try:
            words = shlex.split(line.split(" #")[0].split(" >")[0], posix=True)
        except ValueError:
            continue  # a quoted argument that goes on over the next lines
        try:
            parser.parse_args(words[1:])
        except SystemExit as exit:
            pytest.fail(
                "%s: %r does not parse (exit %s)" % (os.path.relpath(path, ROOT), line, exit)
            )


def package_modules():
    """{module name relative to kavel: its file}."""
    found = {}
    for folder, _, names in os.walk(PACKAGE):
        for name in names:
            if name.endswith(".py"):
                path = os.path.join(folder, name)
                module = os.path.relpath(path, PACKAGE)[:-3].replace(os.sep, ".")
                module = module.removesuffix(".__init__")
                if module not in ("__init__", "__main__"):
                    found[module] = path
    return found


def imports_of(path, modules):
    """The package modules (and compiled kavel._batch) a file imports, anywhere in it."""
    found = set()
    for node in ast.walk(ast.parse(read(path))):
        if isinstance(node, ast.ImportFrom) and node.module and node.module.startswith("kavel"):
            base = node.module[len("kavel.") :] if node.module != "kavel" else ""
            for alias in node.names:
                name = (base + "." if base else "") + alias.name
                found.add(name if name in modules or name == "_batch" else base)
        elif isinstance(node, ast.Import):
            found |= {a.name[len("kavel.") :] for a in node.names if a.name.startswith("kavel.")}
    own = os.path.relpath(path, PACKAGE)[:-3].replace(os.sep, ".").removesuffix(".__init__")
    return {m for m in found if m and m != own}


def documented_map():
    text = read(os.path.join(ROOT, "docs", "developing.md"))
    table = text.split("<!-- map -->")[1].split("<!-- /map -->")[0]
    rows = {}
    for line in table.strip().splitlines()[2:]:
        module, _, imports = [cell.strip() for cell in line.strip("|").split("|")]
        rows[module.strip("`")] = {m.strip().strip("`") for m in imports.split(",") if m.strip()}
    return rows


def test_the_package_map_lists_every_module_with_its_imports():
    modules = package_modules()
    rows = documented_map()
    assert set(rows) == set(modules), "docs/developing.md's map: add %s, remove %s" % (
        sorted(set(modules) - set(rows)),
        sorted(set(rows) - set(modules)),
    )
    for module, path in sorted(modules.items()):
        found = imports_of(path, modules)
        assert found == rows[module], (module, sorted(found))


@pytest.mark.parametrize(
    "printed, expected, ok",
    [
        ("[4]", "[4]", True),
        ("[4, 5]", "[4]", False),
        ('{"a": 1, "b": 2}', '{"a": 1...', True),
        ('{"b": 1}', '{"a": 1...', False),
    ],
)
def test_shown_texts_are_compared_whole_or_by_their_beginning(printed, expected, ok):
    assert matches(printed, expected) is ok
    assert shown("print(x)  # -> %s\nprint(y)\n# -> done\n" % expected) == [expected, "done"]


def test_the_package_imports_flow_one_way():
    """No module reaches itself through the modules it imports (at the top
    or inside a function)."""
    modules = package_modules()
    imports = {module: imports_of(path, modules) - {"_batch"} for module, path in modules.items()}
    state = {}

    def visit(module, path):
        state[module] = "open"
        for other in sorted(imports[module]):
            assert state.get(other) != "open", " -> ".join(path + [other])
            if other not in state:
                visit(other, path + [other])
        state[module] = "done"

    for module in sorted(modules):
        if module not in state:
            visit(module, [module])


def late_imports(text):
    """(line, module, comment) of every import statement inside a function
    of a module's text; the comment is what its lines say after `#`, less
    any `noqa` marker."""
    comments = {}
    for token in tokenize.generate_tokens(io.StringIO(text).readline):
        if token.type == tokenize.COMMENT:
            reason = re.sub(r"#\s*noqa(:\s*[A-Z0-9, ]+)?", "", token.string).strip("# ")
            comments[token.start[0]] = reason
    found = []
    for function in ast.walk(ast.parse(text)):
        if not isinstance(function, (ast.FunctionDef, ast.AsyncFunctionDef, ast.Lambda)):
            continue
        for node in ast.walk(function):
            if isinstance(node, ast.Import):
                names = [alias.name for alias in node.names]
            elif isinstance(node, ast.ImportFrom):
                names = ["." * node.level + (node.module or "")]
            else:
                continue
            lines = range(node.lineno, node.end_lineno + 1)
            comment = " ".join(comments[n] for n in lines if comments.get(n)).strip()
            found += [(node.lineno, name, comment) for name in names]
    return sorted(set(found))


@pytest.mark.parametrize(
    "text, expected",
    [
        ("import numpy\n", []),
        ("def f():\n    import numpy\n", [(2, "numpy", "")]),
        ("def f():\n    import numpy  # noqa: F401\n", [(2, "numpy", "")]),
        ("def f():\n    import numpy  # slow to load\n", [(2, "numpy", "slow to load")]),
        ("class A:\n    def f(self):\n        from kavel import x\n", [(3, "kavel", "")]),
        ("def f():\n    def g():\n        from . import y  # why\n", [(3, ".", "why")]),
        (
            "def f():\n    from a import (\n        b,  # b's reason\n    )\n",
            [(2, "a", "b's reason")],
        ),
    ],
)
def test_late_imports_are_found_with_their_comments(text, expected):
    assert late_imports(text) == expected


def test_imports_inside_functions_are_of_slow_or_optional_packages_with_a_reason():
    """The package's own modules load at the top of a module (a late one
    would hide a layering fault); a late import of anything else says why
    on its line."""
    faults = []
    paths = [os.path.join(PACKAGE, name) for name in ("__init__.py", "__main__.py")]
    for path in sorted(package_modules().values()) + paths:
        for line, name, comment in late_imports(read(path)):
            where = "%s:%d: %s" % (os.path.relpath(path, ROOT), line, name)
            if name == "kavel" or name.startswith(("kavel.", ".")):
                faults.append(where + " (a module of the package)")
            elif not comment:
                faults.append(where + " (no reason on its line)")
    assert not faults, "\n".join(faults)


SQL = re.compile(r"^\s*(SELECT|INSERT|UPDATE|DELETE|PRAGMA|CREATE|REINDEX|VACUUM|BEGIN|COMMIT)\b")


def test_every_sql_statement_lives_with_the_stored_format():
    """Only kavel.results reads and writes the tables: a statement
    elsewhere would be a second owner of the stored format."""
    found = []
    for module, path in sorted(package_modules().items()):
        if module == "results" or module.startswith("results."):
            continue
        for node in ast.walk(ast.parse(read(path))):
            if isinstance(node, ast.Constant) and isinstance(node.value, str):
                if SQL.match(node.value):
                    found.append("%s:%d: %s" % (module, node.lineno, node.value[:40]))
    assert not found, "\n".join(found)
