"""Seeded fuzz campaign of the tool's own inputs: network texts, query
expressions, rules, patterns and model files (.bnet, .aeon, SBML-qual),
mutated from valid seeds.  Every input must give an answer or a KavelError of
one printable line; any other exception, a crash or a hang is a finding,
reported with the seed and the input.

The campaign runs in a child interpreter (a crash fails the test instead of
ending the suite).  The default run tries 1,500 inputs; the full
campaign (20,000 inputs) is marked slow:

    .venv/bin/python -m pytest -q tests/test_fuzz_tool.py --slow

Environment: KAVEL_FUZZ_SEED (default 2027) and KAVEL_FUZZ_CASES (the
campaign's size, default 20000).
"""

import os
import random
import re
import subprocess
import sys
import unicodedata

import pytest

SEED = int(os.environ.get("KAVEL_FUZZ_SEED", "2027"))
CASES = int(os.environ.get("KAVEL_FUZZ_CASES", "20000"))

CIRCUIT = "X : (~X)(Y)\nY : X + Z\nZ : ~Y\n"

NETWORKS = [
    CIRCUIT,
    "p53 : (~Mdm2n)(Dam)\nMdm2c : p53\nMdm2n : (Mdm2c)(~Dam)\nDam : ~p53 + Dam\n",
    "A : A + ~B : E\nB : A!\n",
    "X : X\n",
]
EXPRESSIONS = [
    "fixedpoint(X=1)",
    "cyclic(Y=0) or fixedpoint(Z=0)",
    "not fixedpoint(X=1, Y=0) and cyclics >= 1",
    "fixedpoints >= 2",
    "attractors = 1 and morsesets <= 3",
    "fixedpoint(X=1) and not cyclic(Z)",
]
RULES = [
    "X = !X & Y\nY = X | Z\nZ = !Y",
    "X, !X & Y\nY, X | Z\nZ, !Y",
    "X = Y & !X\nY = Z | X\nZ = !Y",
]
PATTERNS = ["X max < X min", "X max < Y min < Z max", "X min, Y max < Z min", "Y max < Y min"]
BNET = ["targets, factors\nX, !X & Y\nY, X | Z\nZ, !Y\n", "a, b\nb, !a & b\n"]
AEON = [
    "X -| X\nY -> X\n$X: !X & Y\nX -> Y\nZ -> Y\n$Y: X | Z\nY -| Z\n$Z: !Y\n",
    "a -> b\nb -| a\n$a: !b\n$b: a\n",
]
with open(os.path.join(os.path.dirname(__file__), "data", "toggle.sbml"), encoding="utf-8") as f:
    SBML = f.read()
TOKENS = (
    "X Y Z W p53 and or not & | ! ~ ( ) [ ] { } , : ; = == != < <= > >= + - * / 0 1 2 "
    "255 -1 9223372036854775808 1e309 nan max min up down steady any fixedpoint cyclic "
    "attractor morseset fixedpoints cyclics attractors morsesets basin reach E -> -| "
    "$ # \\ ' \" \t \n \r \x00 \x7f \u00e9 \u2212 \ud7ff \U0001f600"
).split(" ")


def mutate(rng, text, edits=None):
    """A random edit or a few (`edits`) of a text: characters and tokens
    put in, spans cut, doubled or swapped, parts wrapped in parentheses."""
    for _ in range(edits or rng.choice((1, 1, 2, 3, 6))):
        where = rng.randrange(len(text) + 1)
        kind = rng.randrange(7)
        if kind == 0:
            text = text[:where] + rng.choice(TOKENS) + text[where:]
        elif kind == 1:
            text = (
                text[:where]
                + chr(rng.choice((rng.randrange(32, 127), rng.randrange(0x110000))))
                + text[where:]
            )
        elif kind == 2:
            text = text[:where] + text[where + rng.randrange(1, 8) :]
        elif kind == 3:
            span = text[where : where + rng.randrange(1, 20)]
            text = text[:where] + span * rng.randrange(2, 5) + text[where:]
        elif kind == 4:
            other = rng.randrange(len(text) + 1)
            a, b = sorted((where, other))
            text = text[:a] + text[b:] + text[a:b]
        elif kind == 5:
            end = rng.randrange(where, len(text) + 1)
            text = text[:where] + "(" + text[where:end] + ")" + text[end:]
        else:
            text = text[:where] + " " + rng.choice(TOKENS) + " " + text[where:]
    # Surrogates cannot be written to files; what the tool reads never holds them.
    return text.encode("utf-8", "replace").decode("utf-8")[:600]


def mutate_xml(rng, text):
    """The XML text with the values of one to three of its attributes or
    elements mutated (escaped, so that the file stays XML)."""
    from xml.sax.saxutils import escape

    values = [
        m.span(1) for m in re.finditer(r'="([^"]*)"|>([^<>]+)<', text) if m.group(1) is not None
    ]
    values += [m.span(1) for m in re.finditer(r">\s*([^<>\s][^<>]*?)\s*<", text)]
    for a, b in sorted(rng.sample(values, rng.randint(1, 3)), reverse=True):
        value = mutate(rng, text[a:b]) if rng.random() < 0.8 else rng.choice(TOKENS)
        text = text[:a] + escape(value, {'"': "&quot;"}) + text[b:]
    return text


def campaign(seed, cases, folder):
    """Runs `cases` inputs; returns the findings (lines) and how many
    inputs of each surface were answered (not refused)."""
    import collections

    from kavel import match, models, network, sweep
    from kavel.errors import KavelError
    from kavel.query import Results

    db = os.path.join(folder, "fuzz.db")
    sweep.sweep(CIRCUIT, db, workers=1, progress="none")
    results = Results(db)
    circuit = results.network()
    rng = random.Random(seed)
    findings = []
    answered = collections.Counter()

    def read_network(text):
        net, _ = network.read_network(text)
        if net.size() <= 4:
            network.parameter_graph(net)

    def model_file(text, suffix):
        path = os.path.join(folder, "model" + suffix)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)
        models.import_model(path)

    surfaces = [
        ("network", NETWORKS, read_network),
        ("query", EXPRESSIONS, lambda text: results.where(text, limit=3)),
        ("rules", RULES, results.index_of_rules),
        ("pattern", PATTERNS, lambda text: match.parse_pattern(text, circuit)),
        ("bnet", BNET, lambda text: model_file(text, ".bnet")),
        ("aeon", AEON, lambda text: model_file(text, ".aeon")),
        ("sbml", [SBML], lambda text: model_file(text, ".sbml")),
    ]
    for case in range(cases):
        name, seeds, call = surfaces[case % len(surfaces)]
        change = mutate_xml if name == "sbml" else mutate
        text = change(rng, rng.choice(seeds))
        try:
            call(text)
            answered[name] += 1
        except KavelError as error:
            said = str(error)
            if not said or any(unicodedata.category(c) == "Cc" for c in said):
                findings.append("%s %r: a refusal that is no single line: %r" % (name, text, said))
        except Exception as error:  # noqa: BLE001 - every other exception is a finding
            findings.append(("%s %r: %s: %s" % (name, text, type(error).__name__, error))[:2000])
    results.close()
    return findings, answered


def run_campaign(tmp_path, cases):
    run = subprocess.run(
        [sys.executable, os.path.abspath(__file__), str(SEED), str(cases), str(tmp_path)],
        capture_output=True,
        text=True,
        timeout=600 + cases // 10,
    )
    assert run.returncode == 0 and "FUZZ OK" in run.stdout, (
        "fuzz campaign (seed %d, %d cases) exited with %d\n%s\n%s"
        % (SEED, cases, run.returncode, run.stdout[-6000:], run.stderr[-4000:])
    )


def test_a_thousand_and_a_half_inputs_of_the_tool(tmp_path):
    run_campaign(tmp_path, 1500)


@pytest.mark.slow
def test_the_fuzz_campaign_of_the_tool_s_inputs(tmp_path):
    run_campaign(tmp_path, CASES)


if __name__ == "__main__":
    seed, cases, folder = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3]
    found, answered = campaign(seed, cases, folder)
    for line in found[:50]:
        print("FINDING (seed %d): %s" % (seed, line))
    print(
        "%d cases, %d findings; answered: %s" % (cases, len(found), dict(sorted(answered.items())))
    )
    # A campaign whose inputs are all refused tries nothing past the readers.
    if not found and len(answered) == 7:
        print("FUZZ OK")
    sys.exit(1 if found or len(answered) < 7 else 0)
