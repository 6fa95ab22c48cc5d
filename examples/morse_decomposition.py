"""Prints the Morse decomposition of the bundled example digraph: its Morse
sets and the order in which the flow passes between them."""

import os
import sys

import _kvl

HERE = os.path.dirname(os.path.abspath(__file__))


def main(path=os.path.join(HERE, "digraph.json")):
    graph = _kvl.Digraph()
    with open(path) as f:
        graph.parse(f.read())
    morse = _kvl.MorseDecomposition(graph)
    poset = morse.poset()
    print("digraph: %d vertices, strong components %s" % (graph.size(), morse.components()))
    for k in range(poset.size()):
        print("Morse set %d: vertices %s, leads to %s" % (k, morse.morseset(k), poset.children(k)))
    print(morse.graphviz(), end="")


if __name__ == "__main__":
    main(*sys.argv[1:])
