"""Questions on a database of more than 10^7 parameters: seconds and peak
resident memory of census, where (a dynamics question and a rule question),
counts, the first page of a selection, and the whole list of a selection
streamed, each in a fresh interpreter.  The reference, measured in the same
run, is one plain Python pass over the Morse graph id of every stored
parameter (Store.runs, the way selections were read before): the figures
are given as ratios to it.  Targets: census, where and counts at most 2 s and
300 MB, the first page under 1 s, and the streamed list at a memory that
does not grow with the selection.

The database (a 9-node Th1/Th2 extension, 13,996,800 parameters) is swept
once into build/bench/queries.db, which takes a while; later runs reuse it.

Usage: .venv/bin/python benchmarks/bench_queries.py [DATABASE]
"""

import json
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

NETWORK = """Tbet : (Tbet + STAT1)(~GATA3)
GATA3 : (GATA3 + STAT6)(~Tbet)
IFNg : Tbet
IL4 : GATA3
STAT1 : IFNg + IFNgR
STAT6 : IL4
IL12 : ~IL4 + IFNg
IFNgR : IFNg + IL12
SOCS1 : Tbet + STAT1
"""

QUESTIONS = [
    ("reference: Python pass over all ids", "sum(len(ids) for _, ids in r.store.runs())"),
    ("census", "r.census()"),
    ("counts", "r.counts()"),
    ("where fixedpoints >= 2", "r.where('fixedpoints >= 2')"),
    (
        "where Th1 and Th2 attractors",
        "r.where('attractor(Tbet=1, GATA3=0) and attractor(Tbet=0, GATA3=1)')",
    ),
    ("where with a rule question", "r.where('fixedpoints >= 2 and rule(IL4) == \"GATA3\"')"),
    ("census --where rule", "r.census('rule(SOCS1) == \"Tbet & STAT1\"')"),
    ("first page of cyclic()", "r.first('cyclic()', 20)"),
    ("multistable -k 2 --limit 5", "r.multistable(2, 5)"),
    ("stream every fixedpoints >= 1", "sum(len(a) for a in r.matching('fixedpoints >= 1'))"),
    ("stream every fixedpoints >= 3", "sum(len(a) for a in r.matching('fixedpoints >= 3'))"),
]

PROBE = """
import resource, time
from kavel.query import Results
r = Results(%r)
start = time.perf_counter()
answer = %s
seconds = time.perf_counter() - start
print(seconds, resource.getrusage(resource.RUSAGE_SELF).ru_maxrss / 1024.0)
"""


def ensure(database):
    from kavel import sweep
    from kavel.results.store import Store

    if os.path.exists(database):
        with Store.open(database) as store:
            if store.stored_count() == store.size():
                return store.size()
    os.makedirs(os.path.dirname(database), exist_ok=True)
    print("sweeping the benchmark database once into %s ..." % database, flush=True)
    began = time.monotonic()
    report = sweep.sweep(NETWORK, database, progress="auto")
    print("swept %d parameters in %.0f s" % (report.parameters, time.monotonic() - began))
    return report.parameters


def probe(database, code):
    done = subprocess.run(
        [sys.executable, "-c", PROBE % (database, code)],
        check=False,
        capture_output=True,
        text=True,
    )
    if done.returncode:
        raise SystemExit(done.stderr)
    seconds, megabytes = done.stdout.split()
    return float(seconds), float(megabytes)


def main():
    database = (
        sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bench", "queries.db")
    )
    size = ensure(database)
    baseline = probe(database, "None")[1]
    print(
        "database: %s, %d parameters, %.0f MB; an idle interpreter with the database open: "
        "%.0f MB" % (database, size, os.path.getsize(database) / 2**20, baseline)
    )
    reference = None
    rows = []
    for name, code in QUESTIONS:
        seconds, megabytes = probe(database, code)
        if reference is None:
            reference = seconds
        rows.append((name, seconds, megabytes))
        print(
            "%-40s %8.3f s  %6.2fx reference  %7.0f MB peak"
            % (name, seconds, seconds / reference, megabytes),
            flush=True,
        )
    print(
        json.dumps(
            {
                "parameters": size,
                "reference_seconds": reference,
                "rows": [{"question": n, "seconds": s, "peak_mb": m} for n, s, m in rows],
            }
        )
    )


if __name__ == "__main__":
    main()
