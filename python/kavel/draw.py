"""Pictures with Graphviz's `dot`: networks, Morse graphs and domain graphs
as SVG or PNG, and their SVG display in Jupyter (`install_display`, run by
`import kavel`)."""

import shutil
import subprocess

import _kvl
from kavel.errors import KavelError

FORMATS = ("svg", "png")


def render(dot_text, fmt="svg"):
    """The bytes of `dot -T<fmt>` run on a Graphviz text."""
    if fmt not in FORMATS:
        raise KavelError("pictures are %s, not %r" % (" or ".join(FORMATS), fmt))
    dot = shutil.which("dot")
    if dot is None:
        raise KavelError("Graphviz's dot is not installed (Debian: apt-get install graphviz)")
    try:
        done = subprocess.run(
            [dot, "-T" + fmt], input=dot_text.encode("utf-8"), capture_output=True, timeout=120
        )
    except subprocess.TimeoutExpired:
        raise KavelError("dot took longer than two minutes") from None
    if done.returncode != 0:
        message = done.stderr.decode("utf-8", "replace").strip().split("\n")[0]
        raise KavelError("dot failed: %s" % (message or "exit status %d" % done.returncode))
    return done.stdout


# Domain graphs larger than this take dot minutes to lay out.
LARGE_DOMAIN_GRAPH = 4096


def domain_graph_text(domain_graph):
    """Graphviz text of a domain graph with every domain labelled by its
    coordinates, the node order written under the picture."""
    graph = domain_graph.digraph()
    lines = ["digraph {"]
    try:
        network = domain_graph.parameter().network()
        order = ", ".join(network.name(d) for d in range(network.size()))
    except (RuntimeError, ValueError, IndexError):
        order = None
    if order:
        label = "domains: (%s)" % order
        lines.append('label="%s";' % label.replace("\\", "\\\\").replace('"', '\\"'))
    for v in range(graph.size()):
        coordinates = ",".join(str(x) for x in domain_graph.coordinates(v))
        lines.append('%d [label="%d\\n(%s)"];' % (v, v, coordinates))
    for v in range(graph.size()):
        for w in graph.adjacencies(v):
            lines.append("%d -> %d;" % (v, w))
    lines.append("}")
    return "\n".join(lines) + "\n"


def dot_text(thing):
    """Graphviz text of a `Network`, `MorseGraph` or `DomainGraph`."""
    if isinstance(thing, _kvl.DomainGraph):
        return domain_graph_text(thing)
    if isinstance(thing, (_kvl.Network, _kvl.MorseGraph)):
        return thing.graphviz()
    raise KavelError("cannot draw a %s" % type(thing).__name__)


def draw(thing, fmt="svg"):
    """The picture of a `Network`, `MorseGraph` or `DomainGraph` as bytes."""
    return render(dot_text(thing), fmt)


def inline_svg(dot_text):
    """The SVG picture of a Graphviz text as an <svg> element, without the
    XML prologue, ready to sit in an HTML page or a notebook cell."""
    picture = render(dot_text, "svg").decode("utf-8")
    return picture[picture.index("<svg") :]


def _repr_svg_(self):
    try:
        return draw(self, "svg").decode("utf-8")
    except KavelError:
        return None


def install_display():
    """Lets Jupyter show networks, Morse graphs and domain graphs as SVG."""
    for cls in (_kvl.Network, _kvl.MorseGraph, _kvl.DomainGraph):
        cls._repr_svg_ = _repr_svg_
