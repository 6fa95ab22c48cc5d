"""The main job through the Python API: sweep every parameter of the bundled
network into a result database, then ask it the usual questions.

    python examples/main.py [NETWORK [DATABASE]]

(`kavel sweep NETWORK -o DATABASE` and `kavel query DATABASE` do the same on
the command line.)
"""

import os
import sys

from kavel import query, sweep

HERE = os.path.dirname(os.path.abspath(__file__))

if __name__ == "__main__":
    network = sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "network.txt")
    database = sys.argv[2] if len(sys.argv) > 2 else "example.db"
    report = sweep.sweep(network, database)
    print("%d of %d parameters stored in %s" % (report.stored, report.parameters, database))
    with query.Results(database) as results:
        print(query.format_summary(results.summary(top=5)))
        bistable = results.multistable(2, limit=10)
        print()
        print(query.format_selection(bistable, "with at least 2 fixed-point attractors"))
