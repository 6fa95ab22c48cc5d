"""The README's Python blocks run as written, in order and in one namespace
(a later block uses what an earlier one made), and print what their
`# -> TEXT` lines show (a text ending in "..." is a beginning)."""

import os
import re
import shutil

import pytest

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def blocks(text):
    return re.findall(r"^```python\n(.*?)^```$", text, re.S | re.M)


def shown(block):
    """The texts the block's `# -> ` comments show, in order."""
    return [m.group(1) for m in re.finditer(r"#\s*-> (.*)$", block, re.M)]


def matches(printed, expected):
    if expected.endswith("..."):
        return printed.startswith(expected[:-3])
    return printed == expected


@pytest.fixture
def readme_blocks():
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as f:
        found = blocks(f.read())
    assert len(found) >= 4
    return found


def test_readme_python_blocks_run_and_print_what_they_show(readme_blocks, tmp_path, monkeypatch):
    # The blocks write their databases here and read the bundled examples.
    shutil.copytree(os.path.join(ROOT, "examples"), tmp_path / "examples")
    monkeypatch.chdir(tmp_path)
    namespace = {"__name__": "readme"}
    for number, block in enumerate(readme_blocks):
        printed = []
        namespace["print"] = lambda *args: printed.append(" ".join(map(str, args)))
        exec(compile(block, "README.md block %d" % number, "exec"), namespace)
        expected = shown(block)
        assert len(printed) == len(expected), (number, printed, expected)
        for out, want in zip(printed, expected):
            assert matches(out, want), (number, out, want)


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
