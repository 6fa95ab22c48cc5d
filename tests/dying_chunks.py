"""A chunk function for the tests of a Dask sweep that loses a worker.

It lives in a module of its own, imported by its plain name from the tests'
folder, so that Dask's workers (which get the test process's module path)
unpickle it whatever name pytest gives the test module."""

import os


def dying_once(marker, network_spec, logic_path, start, stop):
    """compute_chunk, except that the first worker to reach parameter 2000
    dies there (the marker file records that it happened)."""
    from kavel.compute import compute_chunk

    if start <= 2000 < stop and not os.path.exists(marker):
        open(marker, "w").close()
        os._exit(1)
    return compute_chunk(network_spec, logic_path, start, stop)
