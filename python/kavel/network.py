"""Networks and their parameter graphs as the tool reads them: from a file or
a specification text, with failures turned into one-line errors."""

import difflib
import hashlib
import json
import math
import os
import re

import _kvl
from kavel import resources
from kavel.errors import KavelError
from kavel.lang import names as lexicon
from kavel.results.format import is_database

MARK = "!"
MODEL_SUFFIXES = (".bnet", ".aeon", ".sbml", ".xml")
# A network text larger than this is not one a person wrote or a model gave.
MAX_TEXT_BYTES = 64 << 20

_MARKED = re.compile(r"(?<=[^\s()+\-~!])!(?=[\s()+\-~]|$)")


def load_network(source):
    """A `Network` from a `Network`, a specification text or the name of a
    file holding one; essential marks on edges are read and dropped (see
    `read_network`)."""
    return read_network(source)[0]


def stored_network(text):
    """The `Network` of a text the tool read before (a database's network, a
    worker's copy of a sweep's): without the refusals of lines that older
    versions read (`Y :`), so that a database swept from one keeps reading."""
    return read_network(text, stored=True)[0]


def read_network(source, stored=False):
    """(`Network`, essential edges) from a `Network`, a specification text
    or the name of a file holding one.  A file that exists is read as a file,
    whatever its name holds.  The text may end its lines in CRLF, start with a
    UTF-8 byte-order mark and hold tabs; an input written `X!` is essential to
    its node: the edges come back as (source name, target name) pairs and the
    text reaches the library without the marks.  `stored`: a text the tool
    read before (see `stored_network`)."""
    if isinstance(source, _kvl.Network):
        return source, []
    if isinstance(source, os.PathLike):
        source = os.fspath(source)
        if not os.path.isfile(source):
            raise KavelError("no such network file: %s" % source)
    if not isinstance(source, str):
        raise KavelError(
            "a network is a specification text or a file name, not %s" % type(source).__name__
        )
    text = source
    if not source.strip():
        raise KavelError("the network text is empty: write one line per node, 'NAME : LOGIC'")
    if "\n" not in source and "\0" not in source and len(source) < 4096 and os.path.isfile(source):
        text = read_text(source)
    elif ":" not in source:
        if "\n" in source:
            _refuse_peer_text(source, "the text")
            raise KavelError(
                "a network text has one line per node, 'NAME : LOGIC'; this text has no ':'%s"
                % (" (it reads like rules, which use '=')" if "=" in source else "")
            )
        if not os.path.exists(source):
            if "=" in source:
                raise KavelError(
                    "%r reads like a rule, not a network text or file: a network line "
                    "reads 'NAME : LOGIC' (X : ~X)" % source[:60]
                )
            raise KavelError("no such network file: %s" % source)
        if os.path.isdir(source):
            raise KavelError("%s is a folder, not a network file" % source)
        text = read_text(source)
    spec, marks = prepare_text(text, source if text is not source else "the text", stored)
    try:
        network = _kvl.Network(spec)
    except (RuntimeError, ValueError) as error:
        raise KavelError("cannot read the network: %s" % _one_line(error)) from None
    return network, marks


def read_text(path):
    """The text of a network file; one line for a database, a model file
    given as network text, a binary file or one too large."""
    if is_database(path):
        raise KavelError("%s is a database, not a network file" % path)
    if path.lower().endswith(MODEL_SUFFIXES):
        raise KavelError(
            "%s is a model file, not a network text: bring it in with "
            "kavel import %s -o network.txt (kavel sweep reads it directly)" % (path, path)
        )
    try:
        with open(path, "rb") as f:
            data = f.read(MAX_TEXT_BYTES + 1)
    except OSError as error:
        raise KavelError("cannot read %s: %s" % (path, error.strerror or error)) from None
    if len(data) > MAX_TEXT_BYTES:
        raise KavelError(
            "%s is larger than %d MB: not a network text" % (path, MAX_TEXT_BYTES >> 20)
        )
    if b"\0" in data:
        raise KavelError("%s is a binary file, not a network text" % path)
    try:
        return data.decode("utf-8")
    except UnicodeDecodeError as error:
        raise KavelError(
            "%s is not a UTF-8 network text (byte %d)" % (path, error.start + 1)
        ) from None


def _refuse_peer_text(text, where):
    """Refuses a .bnet model handed over as network text."""
    for number, line in enumerate(text.splitlines(), 1):
        first = line.split("#")[0].strip()
        if not first or first.startswith((".", "@")) or first.lower().startswith("targets,"):
            continue
        if ":" not in first and "," in first:
            raise KavelError(
                "%s reads like a .bnet model (line %d: %r), not a network text: "
                "bring it in with kavel import, or name the file .bnet"
                % (where, number, line.strip()[:60])
            )
        return


def prepare_text(text, where="the text", stored=False):
    """(text for the library, essential edges) of a network text: the
    byte-order mark and carriage returns dropped, tabs made blanks, `X!`
    marks read and removed; a line with nothing after its ':' refused
    unless the text is `stored`."""
    if text.startswith("\ufeff"):
        text = text[1:]
    text = text.replace("\r\n", "\n").replace("\r", "\n").replace("\t", " ")
    if ":" not in text:
        _refuse_peer_text(text, where)
    lines = []
    marks = []
    defined = {}  # node name -> its line
    logics = []  # (node, line, logic text without marks)
    for number, written in enumerate(text.split("\n"), 1):
        if written.lstrip().startswith((".", "@")):
            lines.append(written)
            continue
        line = _unquote(written, number)
        fields = line.split(":")
        target = "".join(fields[0].split())
        if not target or target.startswith((".", "@")):
            lines.append(line)
            continue
        if len(fields) == 1 and "," in target:
            _refuse_peer_text(line, where)
        _check_line(written, target, number)
        if target in defined:
            raise KavelError(
                _one_line(
                    "node %s is defined twice (lines %d and %d)" % (target, defined[target], number)
                )
            )
        defined[target] = number
        if len(fields) == 1:
            lines.append(line)
            continue
        logic = fields[1]
        if not logic.strip() and not stored:
            raise KavelError(
                "node %s, line %d: nothing follows ':'; write '%s : %s' to keep %s at its "
                "value, or the name alone ('%s') for a node without inputs"
                % (target, number, target, target, target, target)
            )
        _check_logic(logic, fields[2:], target, number)
        for token in re.split(r"[\s()+\-~]+", logic):
            if MARK not in token:
                continue
            bare = token[:-1] if token.endswith(MARK) else token
            if MARK in bare or not bare:
                raise KavelError(
                    "node %s, line %d: %r holds '!': write ~X for a repressing input; "
                    "'!' after a name (X!) marks an essential input" % (target, number, token)
                )
            marks.append((bare, target))
        lines.append(":".join([fields[0], _MARKED.sub("", logic)] + fields[2:]))
        logics.append((target, number, _MARKED.sub("", logic)))
    if not defined:
        raise KavelError(
            "%s defines no node: a network text has one line per node, 'NAME : LOGIC'" % where
        )
    for target, number, logic in logics:
        for token in re.split(r"[ \t()+\-~]+", logic):
            if token and token not in defined:
                close = difflib.get_close_matches(token, list(defined), n=1)
                hint = " (did you mean %s?)" % close[0] if close else ""
                if "#" in token:
                    hint = ": a network text has no '#' comments; a comment line starts with '.' or '@'"
                raise KavelError(
                    _one_line(
                        "node %s (line %d) reads %s, which is not a node of the network%s"
                        % (target, number, token, hint)
                    )
                )
    for target, number, logic in logics:
        _check_repeats(logic, target, number)
    text = "\n".join(lines)
    if ":" not in text:
        # Nodes without inputs only: a comment line with a ':' keeps the
        # library from taking the text for a file name.
        text += ("\n" if text and not text.endswith("\n") else "") + ".:\n"
    return text, marks


_TOKEN = re.compile(r"\s*(?:([()+~-])|([^\s()+~-]+))")


def _unquote(line, number):
    """A line with each double-quoted name written without its quotes and
    blanks (`"my gene"` reads `mygene`) on either side of the colon."""
    if '"' not in line:
        return line
    parts = line.split('"')
    if len(parts) % 2 == 0:
        raise KavelError(
            "line %d, %r, opens a double quote it does not close" % (number, line.strip()[:60])
        )
    return "".join(part if i % 2 == 0 else "".join(part.split()) for i, part in enumerate(parts))


def _check_logic(logic, flags, target, number):
    """One line for a logic that is no product of sums of signed inputs, or
    for flags other than a single `E`."""

    def wrong(what):
        return KavelError("node %s, line %d: %s" % (target, number, what))

    if len(flags) > 1:
        raise wrong("a line has at most two ':', 'NAME : LOGIC : E'")
    if flags and flags[0].strip() not in ("", "E"):
        raise wrong("%r is not a flag: the only flag is E (': E', essential)" % flags[0].strip())
    depth = 0
    previous = None  # None at the start, else 'name', '(', ')', '+' or 'sign'
    position = 0
    logic = logic.rstrip()
    while position < len(logic):
        match = _TOKEN.match(logic, position)
        position = match.end()
        token = match.group(1) or "name"
        if token in "~-":
            token = "sign"
        if token == "(":
            if depth:
                raise wrong("parentheses do not nest: the logic is a product of sums, (X + Y)(~Z)")
            if previous == "sign":
                raise wrong("a sign belongs to an input (~X), not to parentheses")
            depth = 1
        elif token == ")":
            if not depth:
                raise wrong("')' closes no '('")
            if previous == "(":
                raise wrong("'()' holds no input")
            if previous in ("+", "sign"):
                raise wrong("')' after '+' or '~': an input must come first")
            depth = 0
        elif token == "+":
            if previous not in ("name", ")"):
                raise wrong("'+' adds two inputs: write X + Y")
        elif token == "sign":
            if previous == "sign":
                raise wrong("an input takes one sign: X or ~X")
        previous = token
    if previous in ("+", "sign"):
        raise wrong(
            "the logic ends in %r: an input must follow" % ("+" if previous == "+" else "~")
        )
    if depth:
        raise wrong("'(' is never closed")


def _check_repeats(logic, target, number):
    """One line for an input that a logic reads more than once."""
    seen = set()
    for token in re.split(r"[\s()+\-~]+", logic):
        if token in seen:
            raise KavelError(
                "node %s (line %d) reads %s more than once: each input appears once "
                "in a logic" % (target, number, token)
            )
        if token:
            seen.add(token)


def _check_line(line, target, number):
    """One line for a line whose name is not a legal node name; a name that
    holds '#' or blanks outside double quotes reads as a comment written the
    wrong way."""
    head = line.split(":", 1)[0].strip()
    quoted = False
    blank = False
    for c in head:
        quoted ^= c == '"'
        blank = blank or (c.isspace() and not quoted)
    if blank or "#" in target:
        raise KavelError(
            "line %d, %r, would make a node named %r, which holds %s: a comment line "
            "in a network text starts with '.' or '@'"
            % (number, line.strip()[:60], target, "'#'" if "#" in target else "blanks")
        )
    check_name(target, number)


def check_name(name, line=None):
    """One line for a node name that the tool's languages cannot all write."""
    lexicon.check_name(name, line)


def parameter_graph(network, logic_path=None):
    """The `ParameterGraph` of a network over the logic resources at
    `logic_path` (default: the configured directory), whose logic codes are
    checked to fit their nodes."""
    logic_path = logic_path or resources.serving_path(network)
    try:
        with resources.logic_path(logic_path):
            graph = _kvl.ParameterGraph(network)
    except (RuntimeError, ValueError, IndexError, OverflowError) as error:
        explain_limits(network, logic_path)
        raise KavelError("cannot build the parameter graph: %s" % _one_line(error)) from None
    check_codes(network, logic_path)
    return graph


# Resource files whose codes were checked: (path, size, modification time).
_checked_resources = set()


def check_codes(network, logic_path):
    """One line for a logic resource file of a node that holds a line that is
    no code of the node's truth table: a hexadecimal number below
    2^(2^inputs), which the library would otherwise read from its last
    digits.  Each file is read once per process while it stays unchanged."""
    for i in range(network.size()):
        path = resource_file(network, i, logic_path)
        try:
            status = os.stat(path)
        except OSError:
            continue  # the library read it from elsewhere, or it is gone: not ours to judge
        stamp = (path, status.st_size, status.st_mtime_ns)
        if stamp in _checked_resources:
            continue
        bound = 2 ** (2 ** len(network.inputs(i)))
        with open(path, "rb") as f:
            for number, line in enumerate(f, 1):
                code = line.strip()
                try:
                    fits = bool(code) and int(code, 16) < bound
                except ValueError:
                    fits = False
                if not fits:
                    raise KavelError(
                        "the logic resource %s (line %d) holds %s, which is no logic code "
                        "of a node of %d inputs (hexadecimal, below 2^%d): write the "
                        "resources anew with python -m kavel.logic_resources"
                        % (
                            path,
                            number,
                            _one_line(repr(code.decode("utf-8", "replace"))[:40]),
                            len(network.inputs(i)),
                            2 ** len(network.inputs(i)),
                        )
                    )
        _checked_resources.add(stamp)


def count_text(count):
    """A whole number in digits, or as a power of ten where it has too many
    digits to print."""
    if count < 10**30:
        return "%d" % count
    return "about 10^%d" % math.floor(math.log10(count))


def resource_file(network, i, logic_path):
    """Path of the logic resource file of node i."""
    return os.path.join(logic_path, "logic", resources.logic_file(network, i))


def explain_limits(network, logic_path):
    """One line for a network beyond what the logic resources at `logic_path`
    serve: a node with more inputs than any resource file has, or a space too
    large for 64-bit parameter indices.  Returns quietly otherwise."""
    folder = os.path.join(logic_path, "logic")
    try:
        widths = [
            int(name.split("_", 1)[0])
            for name in os.listdir(folder)
            if name.endswith(".dat") and name.split("_", 1)[0].isdigit()
        ]
    except OSError:
        widths = []
    served = max(widths, default=None)
    sizes = []
    for i in range(network.size()):
        path = resource_file(network, i, logic_path)
        n = len(network.inputs(i))
        if not os.path.isfile(path):
            if served is None:
                raise KavelError(
                    "there are no logic resources in %s: run python -m "
                    "kavel.logic_resources %s" % (folder, logic_path)
                )
            if n > served:
                raise KavelError(
                    "node %s has %d inputs; at most %d are supported (the logic "
                    "resources in %s stop there): pin its rule (--pin), split its regulation or "
                    "leave out inputs" % (network.name(i), n, served, folder)
                )
            raise KavelError(
                "node %s needs the logic resource %s, which is missing" % (network.name(i), path)
            )
        try:
            with open(path, "rb") as f:
                sizes.append(sum(1 for _ in f))
        except OSError:
            return
    total = 1
    for size in sizes:
        total *= size
    if total >= 2**64:
        widest = sorted(range(len(sizes)), key=lambda i: -sizes[i])[:4]
        raise KavelError(
            "the parameter space has %s parameters, beyond 64-bit indices "
            "(largest nodes: %s): pin rules (--pin), mark nodes essential (': E') or leave out "
            "inputs to shrink it"
            % (count_text(total), ", ".join("%s %d" % (network.name(i), sizes[i]) for i in widest))
        )


def specification_text(network):
    """A text that `Network(text)` reads back as this network.  A network
    loaded from a file whose lines hold no ':' would be taken for a file
    name, so such a text gains a comment line that holds one."""
    text = network.specification()
    if ":" not in text:
        text = text + ("" if text.endswith("\n") or not text else "\n") + ".:\n"
    return text


def network_key(network, graph=None):
    """SHA-256 of every node's name, logic (factors of signed inputs) and
    essential flag and, given the parameter graph, its logic codes: with them
    the key fixes the parameter numbering."""
    nodes = []
    for i in range(network.size()):
        logic = [
            [[network.name(s), bool(network.interaction(s, i))] for s in factor]
            for factor in network.logic(i)
        ]
        node = {"name": network.name(i), "logic": logic, "essential": bool(network.essential(i))}
        if graph is not None:
            node["codes"] = list(graph.factorgraph(i))
        nodes.append(node)
    text = json.dumps(nodes, separators=(",", ":"), ensure_ascii=False)
    return hashlib.sha256(text.encode("utf-8")).hexdigest().upper()


def _one_line(error, limit=300):
    """The message of an error on one line of printable characters: a binary
    file read as a network must not reach the terminal as raw bytes."""
    text = " ".join(str(error).split("\n")).strip() or type(error).__name__
    text = "".join(c if c.isprintable() else repr(c)[1:-1] for c in text)
    return text if len(text) <= limit else text[:limit] + "..."
