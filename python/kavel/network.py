"""Networks and their parameter graphs as the tool reads them: from a file or
a specification text, with failures turned into one-line errors."""

import hashlib
import json
import os

import _kvl

from kavel import resources
from kavel.errors import KavelError


def load_network(source):
    """A `Network` from a `Network`, a specification text (it holds a ':')
    or the name of a file holding one."""
    if isinstance(source, _kvl.Network):
        return source
    if not isinstance(source, str):
        raise KavelError("a network is a specification text or a file name, not %s"
                         % type(source).__name__)
    if ":" not in source:
        if not os.path.exists(source):
            raise KavelError("no such network file: %s" % source)
        if os.path.isdir(source):
            raise KavelError("%s is a folder, not a network file" % source)
        from kavel.store import is_database
        if is_database(source):
            raise KavelError("%s is a database, not a network file" % source)
    try:
        return _kvl.Network(source)
    except (RuntimeError, ValueError) as error:
        raise KavelError("cannot read the network: %s" % _one_line(error)) from None


def parameter_graph(network, logic_path=None):
    """The `ParameterGraph` of a network over the logic resources at
    `logic_path` (default: the configured directory)."""
    try:
        with resources.logic_path(logic_path):
            return _kvl.ParameterGraph(network)
    except (RuntimeError, ValueError, IndexError, OverflowError) as error:
        raise KavelError("cannot build the parameter graph: %s" % _one_line(error)) from None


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
        logic = [[[network.name(s), bool(network.interaction(s, i))] for s in factor]
                 for factor in network.logic(i)]
        node = {"name": network.name(i), "logic": logic,
                "essential": bool(network.essential(i))}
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
