"""What checking the stored results costs: the checks a question runs on
first use (every result against its Morse graph text: derived columns and
facts), the full check of `kavel check` (with the SHA-256, the invariant key
and SQLite's integrity check), and a where question with and without its
first-use checks, each in a fresh interpreter.  The reference, measured in
the same run, is the where question with the first-use checks left out (the
cost before they existed): the figures are given as ratios to it.

The database (a 6-node circuit, 155,520 parameters, about 37,000 distinct
results) is swept once into build/bench/check.db; later runs reuse it.

Usage: .venv/bin/python benchmarks/bench_check.py [DATABASE]
"""

import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

NETWORK = "A : (~A)(B)\nB : A + ~C + F\nC : (B)(~D)\nD : C + A\nE : (D)(~E)\nF : (E)(~F)\n"
QUESTION = "fixedpoint(A=1) or cyclic(B=0)"

PROBES = [
    (
        "reference: where, first-use checks left out",
        "from kavel import check\ncheck.verify = lambda store: None\n"
        "from kavel.query import Results\nr = Results(%(db)r)",
        "r.where(%(q)r)",
    ),
    (
        "where, with its first-use checks",
        "from kavel.query import Results\nr = Results(%(db)r)",
        "r.where(%(q)r)",
    ),
    (
        "first-use checks alone",
        "from kavel import check\nfrom kavel.results.store import Store\ns = Store.open(%(db)r)",
        "check.verify(s)",
    ),
    ("kavel check (every check)", "from kavel import check", "check.inspect(%(db)r)"),
]

PROBE = """
import time
%s
start = time.perf_counter()
%s
print(time.perf_counter() - start)
"""


def ensure(database):
    from kavel import sweep
    from kavel.results.store import Store

    if os.path.exists(database):
        with Store.open(database) as store:
            if store.stored_count() == store.size():
                return store.max_graph_id()
    os.makedirs(os.path.dirname(database), exist_ok=True)
    print("sweeping the benchmark database once into %s ..." % database, flush=True)
    sweep.sweep(NETWORK, database, progress="none")
    with Store.open(database) as store:
        return store.max_graph_id()


def probe(setup, code):
    done = subprocess.run(
        [sys.executable, "-c", PROBE % (setup, code)], check=False, capture_output=True, text=True
    )
    if done.returncode:
        raise SystemExit(done.stderr)
    return float(done.stdout.split()[-1])


def main():
    database = (
        sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bench", "check.db")
    )
    results = ensure(database)
    print("database: %s, %d results" % (database, results))
    values = {"db": database, "q": QUESTION}
    reference = None
    figures = {}
    for name, setup, code in PROBES:
        seconds = min(probe(setup % values, code % values) for _ in range(3))
        reference = reference or seconds
        figures[name] = seconds
        print(
            "%-45s %7.3f s  %6.2fx reference  %5.1f us per result"
            % (name, seconds, seconds / reference, seconds / results * 1e6),
            flush=True,
        )
    print(json.dumps({"results": results, "seconds": figures}, indent=1))


if __name__ == "__main__":
    began = time.monotonic()
    main()
    print("(%.0f s)" % (time.monotonic() - began))
