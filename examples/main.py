"""The main job on the bundled example: every parameter of a small network,
its Morse graph, and a summary of the dynamics the network can show."""

import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "python"))

from kavel import sweep  # noqa: E402

if __name__ == "__main__":
    args = sys.argv[1:] or [os.path.join(HERE, "network.txt")]
    sys.exit(sweep.main(args))
