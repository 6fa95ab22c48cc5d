"""Recorded SHA-256 digests of the Morse graphs of a handful of networks.

Every node of these networks lists its repressing inputs first, so that they
read the default logic resources the same way whatever becomes of the code
mapping of other node shapes.  Small parameter spaces are covered whole;
larger ones by a fixed random sample.  Per network, main_road_digests.json
holds the digest of the lines "index SHA256\\n" in ascending index order (and
the number of distinct Morse graphs met), which the library and the batch
sweep must reproduce.

Regenerate (only when the Morse graphs are meant to change):
    .venv/bin/python tests/main_road_fixture.py
"""

import hashlib
import json
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "main_road_digests.json")
RESOURCES = "/usr/local/share/KAVEL/logic"

# name -> (specification, number of sampled parameters or None for the whole space)
NETWORKS = {
    "three": ("X : ~Z + X\nY : X + Y\nZ : ~Y + X", None),
    "four": ("A : ~D + A\nB : (~A)(C)\nC : B + D\nD : (~C)(~B) + A", None),
    "five": ("P : ~Q + P + T\nQ : (~P)(R)\nR : Q + S\nS : (~P)(R)\nT : ~S + T", None),
    "six": (
        "U1 : (~U6)(U1 + U2)\nU2 : ~U1 + U3\nU3 : U2\nU4 : (~U3)(U5)\nU5 : U4 + U6\n"
        "U6 : ~U2 + U5 + U6",
        3000,
    ),
    "eight": (
        "V0 : ~V7 + V1\nV1 : (~V0)(V2)\nV2 : V1 + V3\nV3 : ~V2 + V4 + V3\nV4 : (V3)(V5)\n"
        "V5 : ~V4 + V6\nV6 : V5 + V0\nV7 : (~V6)(V0 + V7)",
        2000,
    ),
    "ten": (
        "W0 : ~W9 + W1\nW1 : (W0)(W2 + W1)\nW2 : ~W1 + ~W7 + W3\nW3 : ~W2 + W4\n"
        "W4 : (W3)(W5 + W4)\nW5 : ~W4 + ~W0 + W6\nW6 : ~W5 + W7\nW7 : (W6)(W8 + W7)\n"
        "W8 : ~W7 + ~W3 + W9\nW9 : ~W8 + W0",
        500,
    ),
}


def indices(name, size):
    """The parameter indices of a network that the fixture covers, ascending."""
    count = NETWORKS[name][1]
    if count is None or count >= size:
        return list(range(size))
    return sorted(random.Random("main road " + name).sample(range(size), count))


def digest_of_digests(pairs):
    """One digest for a list of (index, SHA256 text) pairs."""
    h = hashlib.sha256()
    for index, digest in pairs:
        h.update(b"%d %s\n" % (index, digest.encode()))
    return h.hexdigest()


def record(kvl):
    """The fixture as computed by the library through its Python API."""
    result = {}
    for name, (spec, _) in NETWORKS.items():
        graph = kvl.ParameterGraph(kvl.Network(spec))
        pairs = [
            (i, kvl.MorseGraph(kvl.DomainGraph(graph.parameter(i))).SHA256())
            for i in indices(name, graph.size())
        ]
        result[name] = {
            "size": graph.size(),
            "count": len(pairs),
            "distinct": len({d for _, d in pairs}),
            "digest": digest_of_digests(pairs),
        }
    return result


if __name__ == "__main__":
    import _kvl
    import kavel

    with kavel.logic_path(RESOURCES):
        recorded = record(_kvl)
    with open(FIXTURE, "w") as out:
        json.dump(recorded, out, indent=1, sort_keys=True)
        out.write("\n")
