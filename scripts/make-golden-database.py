"""Writes tests/data/golden-results.db: the sweep of a small network in the
current stored format, which tests/test_store_format.py reads.  Run it only
when the format is meant to change (with kavel.results.format.FORMAT raised), and
commit the new file with that change:

    .venv/bin/python scripts/make-golden-database.py
"""

import os
import sqlite3
import tempfile

from kavel import sweep
from kavel.results.format import FORMAT

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
TARGET = os.path.join(ROOT, "tests", "data", "golden-results.db")
# Two self-regulating nodes (threshold states in the facts), 36 parameters
# in chunks of 10.
NETWORK = "X : ~X + Y\nY : (X)(~Y)"
CHUNK = 10


def main():
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, "golden.db")
        sweep.sweep(NETWORK, path, workers=1, chunk_size=CHUNK, progress=False)
        # One self-contained file: no write-ahead log beside it.
        db = sqlite3.connect(path)
        db.execute("PRAGMA journal_mode=DELETE")
        db.execute("VACUUM")
        db.close()
        with open(path, "rb") as f:
            data = f.read()
    os.makedirs(os.path.dirname(TARGET), exist_ok=True)
    with open(TARGET, "wb") as f:
        f.write(data)
    print("wrote %s (format %r, %d bytes)" % (TARGET, FORMAT, len(data)))


if __name__ == "__main__":
    main()
