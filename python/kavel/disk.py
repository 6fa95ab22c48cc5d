"""The disk a sweep needs, estimated before it starts.

A pilot computes a few short runs of parameters spread over what the sweep
will compute.  `stored_bytes` gives what the database keeps of them: the
per-parameter arrays of each run, and each distinct result with its index
entries.  The arrays scale with the parameters to compute.  The results of
the whole sweep lie between those the pilot met that the database lacks
(the least it stores) and the pilot's share of new results extrapolated to
every parameter to compute (the most: results repeat, so the real figure is
usually far lower).  A sweep whose least does not fit in the free space of
the database's file system is refused before anything is written; one whose
most does not fit is warned of in one line.
"""

import math
import os
import shutil
import sys

from kavel import compute
from kavel.errors import KavelError

# Runs of the pilot and parameters per run; sweeps of at most SMALL
# parameters need no estimate (their database is small).
PILOT_RUNS = 8
PILOT_RUN = 256
SMALL = 200000
# Bytes of the file's own tables and pages besides the results, and at most
# of the write-ahead log a sweep keeps beside the database until its next
# checkpoint.
FIXED_BYTES = 1 << 20
LOG_BYTES = 64 << 20


def stored_bytes(chunk):
    """(least and most bytes of the chunk's row, {(SHA-256, facts): bytes of
    the result's row and index entries}) as the stored format keeps a
    computed chunk.

    The figures of the stored format live here alone.  A chunk row holds its
    start and stop and two compressed uint32 arrays: the local number of
    each parameter (as the pilot computed it) and the result id of each
    local number (at most four bytes each; far fewer per parameter in the
    long chunks of a sweep).  A result row holds its SHA-256, facts,
    invariant key, JSON text, annotations and set words with four small
    integers, and is found again through four indexes: the SHA-256; key,
    SHA-256 and id; the counts; and the set words, whose long entries leave
    their pages about half empty.  Measured on sweeps, pages hold about 80%
    of payload in the table and the small indexes."""
    row = 24 + len(chunk.ids)
    results = {}
    for digest, facts, text, _, *computed in chunk.graphs:
        key, _, annotations, _, _, sets = computed[0]
        key = len(key.encode())
        payload = len(digest) + len(facts.encode()) + key + len(text.encode())
        payload += len(annotations.encode()) + len(sets) + 40
        indexes = (len(digest) + 12) + (key + len(digest) + 12) + 24
        results[digest, facts] = int(1.25 * (payload + indexes) + 2.2 * (len(sets) + 12))
    return (row, row + 4 * len(chunk.graphs)), results


def size_text(count):
    """A byte count in words (kB, MB, ... up to EB, then a power of ten),
    also for counts too large to print in digits."""
    for power, unit in enumerate(("bytes", "kB", "MB", "GB", "TB", "PB", "EB")):
        if count < 1000 ** (power + 1) or unit == "EB" and count < 10**21:
            return "%d bytes" % count if not power else "%.1f %s" % (count / 1000**power, unit)
    power = math.log10(count)
    return "%.1fe%d bytes" % (10 ** (power - math.floor(power)), math.floor(power))


def free_bytes(database):
    """Free bytes of the file system that holds (or will hold) the database."""
    folder = os.path.dirname(os.path.abspath(database))
    return shutil.disk_usage(folder).free


def pilot_runs(runs, todo):
    """PILOT_RUNS runs of at most PILOT_RUN parameters spread evenly over the
    `todo` parameters of `runs` (a list of (start, stop))."""
    step = max(PILOT_RUN, todo // PILOT_RUNS)
    picked = []
    offset = 0  # parameters of the runs before this one
    for start, stop in runs:
        first = -(-offset // step) * step  # the next pilot position at or after this run
        while first < offset + stop - start and len(picked) < PILOT_RUNS:
            begin = start + first - offset
            picked.append((begin, min(begin + PILOT_RUN, stop)))
            first += step
        offset += stop - start
    return picked


def estimate(plan, runs, todo, stored=lambda pairs: set()):
    """(least bytes, most bytes, results met, parameters of the pilot) that a
    sweep of `plan` adds to its database computing `todo` parameters of
    `runs`; `stored(pairs)` tells which results the database holds already."""
    codes = None if plan.codes is None else [None if c is None else list(c) for c in plan.codes]
    least_rows = most_rows = parameters = 0
    results = {}
    try:
        for start, stop in pilot_runs(runs, todo):
            chunk = compute.compute_chunk(
                plan.spec, plan.logic_path, start, stop, plan.semantics, codes
            )
            (least_row, most_row), met = stored_bytes(chunk)
            least_rows += least_row
            most_rows += most_row
            parameters += stop - start
            results.update(met)
    finally:
        compute.release_sweepers()  # the workers make their own
    held = stored(list(results))
    new = [size for pair, size in results.items() if pair not in held]
    per_result = sum(new) / max(1, len(new))
    share = todo / max(1, parameters)
    most_results = min(todo, len(new) * share)
    least = FIXED_BYTES + least_rows * share + sum(new)
    most = FIXED_BYTES + most_rows * share + most_results * per_result
    most += min(LOG_BYTES, most)
    return int(least), int(most), len(results), parameters


def check(plan, runs, todo, stored=lambda pairs: set()):
    """Refuses (KavelError) a sweep of `plan` computing `todo` parameters of
    `runs` whose database growth cannot fit in the free space even with the
    fewest results, and warns in one line on standard error (and returns the
    line) when it may not fit with the most; sweeps of at most SMALL
    parameters pass."""
    if todo <= SMALL:
        return None
    least, most, met, parameters = estimate(plan, runs, todo, stored)
    free = free_bytes(plan.database)
    folder = os.path.dirname(os.path.abspath(plan.database))
    if least > free:
        raise KavelError(
            "sweeping %d parameters adds at least %s to the database, and %s has "
            "only %s free: free some space or sweep into a database elsewhere"
            % (todo, size_text(least), folder, size_text(free))
        )
    if most > free:
        warning = (
            "kavel: warning: the database may grow by %s (%d results in a pilot of %d "
            "parameters, extrapolated to %d), and %s has %s free: it may not fit"
            % (size_text(most), met, parameters, todo, folder, size_text(free))
        )
        print(warning, file=sys.stderr, flush=True)
        return warning
    return None
