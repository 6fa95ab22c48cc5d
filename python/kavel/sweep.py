"""Sweep the whole parameter space of a network and summarise its dynamics.

    python -m kavel.sweep NETWORK [--top N] [--quiet]

NETWORK is a network specification text or the name of a file holding one.
For every parameter of the network's parameter graph the Morse graph is
computed; Morse graphs are told apart by their SHA-256 digest.  The summary
gives the number of parameters, the number of distinct Morse graphs and, for
the most frequent ones, how many parameters show them and what they are.
"""

import argparse
import collections
import sys
import time

import _kvl


class Progress:
    """A progress line on standard error once a sweep takes more than a moment."""

    def __init__(self, total, stream=sys.stderr, enabled=True, delay=1.0):
        self.total = total
        self.stream = stream
        self.enabled = enabled
        self.start = time.monotonic()
        self.delay = delay
        self.last = 0.0
        self.shown = False

    def update(self, done):
        if not self.enabled:
            return
        now = time.monotonic()
        if now - self.start < self.delay or now - self.last < 0.5:
            return
        self.last = now
        rate = done / (now - self.start)
        self.stream.write("\r%d/%d parameters (%.0f per second)" % (done, self.total, rate))
        self.stream.flush()
        self.shown = True

    def finish(self):
        if self.shown:
            self.stream.write("\r%s\r" % (" " * 60))
            self.stream.flush()


def sweep(network, progress=True):
    """Computes the Morse graph of every parameter.  Returns the parameter
    count, a Counter of SHA-256 digests and one Morse graph per digest."""
    graph = _kvl.ParameterGraph(network)
    counts = collections.Counter()
    examples = {}
    bar = Progress(graph.size(), enabled=progress)
    for index in range(graph.size()):
        morse_graph = _kvl.MorseGraph(_kvl.DomainGraph(graph.parameter(index)))
        digest = morse_graph.SHA256()
        if digest not in examples:
            examples[digest] = (index, morse_graph)
        counts[digest] += 1
        if index % 256 == 0:
            bar.update(index)
    bar.finish()
    return graph.size(), counts, examples


def describe(morse_graph):
    """Lines describing one Morse graph: its Morse sets with their annotations
    and the order between them."""
    poset = morse_graph.poset()
    lines = []
    for k in range(poset.size()):
        text = ", ".join(morse_graph.annotation(k))
        below = poset.children(k)
        order = ("  -> " + ", ".join(str(j) for j in below)) if below else ""
        lines.append("    Morse set %d: %s%s" % (k, text, order))
    return lines


def summary(network, top=10, progress=True):
    total, counts, examples = sweep(network, progress=progress)
    out = []
    out.append("Network with %d nodes: %s" % (
        network.size(), ", ".join(network.name(i) for i in range(network.size()))))
    out.append("Parameters: %d" % total)
    out.append("Distinct Morse graphs: %d" % len(counts))
    if counts:
        out.append("")
        shown = counts.most_common(top)
        out.append("Most frequent Morse graphs (%d of %d):" % (len(shown), len(counts)))
        for rank, (digest, count) in enumerate(shown, 1):
            index, morse_graph = examples[digest]
            share = 100.0 * count / total
            out.append("%2d. %d parameters (%.1f%%), e.g. parameter %d, SHA-256 %s..."
                       % (rank, count, share, index, digest[:16]))
            out.extend(describe(morse_graph))
    return "\n".join(out)


def main(argv=None):
    parser = argparse.ArgumentParser(prog="python -m kavel.sweep", description=__doc__.split("\n")[0])
    parser.add_argument("network", help="network specification text or file name")
    parser.add_argument("--top", type=int, default=10, help="how many Morse graphs to describe")
    parser.add_argument("--quiet", action="store_true", help="no progress indication")
    args = parser.parse_args(argv)
    network = _kvl.Network(args.network)
    print(summary(network, top=args.top, progress=not args.quiet))
    return 0


if __name__ == "__main__":
    sys.exit(main())
