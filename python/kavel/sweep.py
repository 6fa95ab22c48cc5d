"""Sweep a network's parameter space into a result database.

The parameters to compute are cut into chunks of consecutive indices; the
chunks run in this process, in worker processes or on a Dask cluster, and
every result commits to the database in one transaction, in index order, as
it comes back.  A sweep that was interrupted computes only what is missing
when it runs again, and a finished one does nothing.  The Morse graphs are
numbered in the database in order of first appearance along the parameter
indices, so the database is the same for any number of workers.
"""

import ast
import collections
import contextlib
import functools
import itertools
import json
import logging
import multiprocessing
import os
import signal
import socket
import sys
import threading
import time

from kavel import compute, resources
from kavel.errors import KavelError, whole_number
from kavel.network import network_key, parameter_graph, read_network, specification_text
from kavel.progress import progress as make_progress
from kavel.store import Store, is_database, walls_meta

MAX_CHUNK = 16384
MIN_CHUNK = 256
# Sweeps of fewer parameters run in the calling process: starting worker
# processes (a fresh interpreter each, importing the library) costs more than
# such a sweep.
IN_PROCESS = 100000
IN_PROCESS_SAMPLE = 10000
# The database keeps parameter indices in SQLite's signed 64-bit integers.
INDEX_LIMIT = 2**63 - 1

Report = collections.namedtuple(
    "Report",
    "database parameters start stop computed stored digests dynamics seconds "
    "full_parameters names repaired",
    defaults=(None, None, None),
)
Report.__doc__ = """What a sweep did: the size of the space swept, the range
asked for, how many parameters were computed now, how many the database
holds, how many digests (SHA-256 of Morse graphs) and dynamics (invariant
keys) its results show, the time taken, the parameter graph's size when the space is restricted (else
None), the map of network names to the model's (imported models), and with
`repair` what was removed as damaged (chunks, parameters in them, Morse
graphs, counts corrected)."""


def parse_range(text, size, space="parameter graph"):
    """(start, stop) of "START:STOP" (either side may be empty) within a
    parameter graph (or a shaped `space`) of `size` parameters."""
    if text is None:
        start, stop = 0, size
    elif isinstance(text, tuple):
        if len(text) != 2:
            raise KavelError("a range is a pair (start, stop), not %r" % (text,))
        start = whole_number(text[0], "a range's start", minimum=-(2**63))
        stop = whole_number(text[1], "a range's stop", minimum=-(2**63))
    else:
        pieces = str(text).split(":")
        if len(pieces) != 2:
            raise KavelError("a range reads START:STOP, not %r" % text)
        try:
            start = int(pieces[0]) if pieces[0].strip() else 0
            stop = int(pieces[1]) if pieces[1].strip() else size
        except ValueError:
            raise KavelError("a range reads START:STOP with whole numbers, not %r" % text) from None
    if 0 <= stop < start <= size:
        raise KavelError("range %d:%d is reversed: it reads START:STOP" % (start, stop))
    if 0 <= start == stop <= size:
        raise KavelError(
            "range %d:%d holds no parameter: STOP is one past the last" % (start, stop)
        )
    if not 0 <= start <= stop <= size:
        raise KavelError(
            "range %d:%d lies outside the %s of %d parameters (0:%d)"
            % (start, stop, space, size, size)
        )
    if stop > INDEX_LIMIT:
        raise KavelError(
            "a result database holds parameters below %d; sweep a --range "
            "that stops there at the latest" % INDEX_LIMIT
        )
    return start, stop


def default_workers():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


def split(runs, chunk_size):
    """The runs cut into chunks of at most chunk_size indices."""
    for start, stop in runs:
        for first in range(start, stop, chunk_size):
            yield first, min(first + chunk_size, stop)


class _Later:
    """A future that computes in this process when its result is asked for."""

    def __init__(self, function, args):
        self._call = (function, args)

    def result(self):
        function, args = self._call
        return function(*args)

    def cancel(self):
        return True


class InProcess:
    slots = 1

    def submit(self, function, *args):
        return _Later(function, args)

    def close(self, interrupted):
        pass


def _worker_start(parent):
    """Set-up of a worker process: it leaves interrupts to the sweeping
    process, which stops it, and it ends when that process ends, even when
    that one is killed (kill -9) and cannot stop it."""
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        import ctypes

        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass
    if os.getppid() != parent:
        os._exit(1)


_TRACKER_QUIET = "ignore:resource_tracker:UserWarning"


@contextlib.contextmanager
def _interrupts_ignored():
    """SIGINT ignored while worker processes are started (in the main thread
    only, where signal handlers can be set)."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    previous = signal.signal(signal.SIGINT, signal.SIG_IGN)
    try:
        yield
    finally:
        signal.signal(signal.SIGINT, previous)


def _check_main_guard():
    """Worker processes import the script that started them: a script that
    sweeps without `if __name__ == "__main__":` would start the sweep again
    in every worker, which dies.  Refuse before starting them."""
    main = sys.modules.get("__main__")
    path = getattr(main, "__file__", None)
    if not path or getattr(main, "__spec__", None) is not None:
        return  # an interactive session, `python -m ...` or the kavel command
    try:
        with open(path, encoding="utf-8") as f:
            tree = ast.parse(f.read())
    except (OSError, SyntaxError, UnicodeDecodeError, ValueError):
        return
    for node in tree.body:
        if (
            isinstance(node, ast.If)
            and "__name__" in ast.dump(node.test)
            and "__main__" in ast.dump(node.test)
        ):
            return
    raise KavelError(
        "worker processes import the script %s, and it sweeps at import: put the "
        'sweep under `if __name__ == "__main__":` (or sweep with workers=1)'
        % os.path.basename(path)
    )


class Processes:
    """Worker processes started fresh (spawn): they share no threads or open
    database with this process, and they are its direct children, so that
    they end with it."""

    def __init__(self, workers):
        from concurrent.futures import ProcessPoolExecutor

        _check_main_guard()
        # The resource tracker cleans up the pool's semaphores when this
        # process is killed; its warning about them is noise, not a leak.
        if _TRACKER_QUIET not in sys.warnoptions:
            sys.warnoptions.append(_TRACKER_QUIET)
        self.slots = workers
        with _interrupts_ignored():
            self.pool = ProcessPoolExecutor(
                workers,
                mp_context=multiprocessing.get_context("spawn"),
                initializer=_worker_start,
                initargs=(os.getpid(),),
            )

    def submit(self, function, *args):
        # The pool starts a worker in a submit while it has fewer than it may.
        # A worker starts with interrupts ignored (the disposition survives
        # the exec), so that Ctrl-C while it starts prints no traceback of
        # its; once all run, submits leave interrupts alone.
        if len(getattr(self.pool, "_processes", None) or ()) >= self.slots:
            return self.pool.submit(function, *args)
        with _interrupts_ignored():
            return self.pool.submit(function, *args)

    def close(self, interrupted):
        self.pool.shutdown(wait=not interrupted, cancel_futures=True)


class Cluster:
    """The workers of a Dask distributed scheduler.  Chunk results are pure
    functions of their arguments, so a chunk whose worker was lost is simply
    computed again elsewhere; the database takes each chunk once."""

    def __init__(self, address, timeout):
        try:
            import distributed  # noqa: F401
        except ImportError:
            raise KavelError(
                "--scheduler needs Dask distributed (pip install distributed)"
            ) from None
        self.address = address
        # Dask logs a lost scheduler as pages of tracebacks; the sweep says it
        # in one line instead.
        names = {"distributed", "tornado"} | {
            name
            for name in logging.root.manager.loggerDict
            if name.startswith(("distributed.", "tornado."))
        }
        self._quieted = [(logger, logger.level) for logger in map(logging.getLogger, names)]
        for logger, _ in self._quieted:
            logger.setLevel(logging.CRITICAL + 1)
        try:
            self._connect(address, timeout)
        except BaseException:
            self._restore_logging()
            raise

    def _restore_logging(self):
        for logger, level in self._quieted:
            logger.setLevel(level)

    def _connect(self, address, timeout):
        from distributed import Client

        _probe(address, timeout)
        try:
            self.client = Client(address, timeout=timeout, set_as_default=False)
        except Exception as error:
            raise KavelError(
                "cannot reach the scheduler at %s: %s" % (address, _first_line(error))
            ) from None
        try:
            self.client.wait_for_workers(1, timeout=timeout)
        except Exception as error:
            self.client.close()
            raise KavelError(
                "the scheduler at %s has no workers (%s)" % (address, _first_line(error))
            ) from None
        workers = self.client.scheduler_info()["workers"].values()
        self.slots = max(1, sum(w.get("nthreads", 1) for w in workers))

    def submit(self, function, *args):
        return self.client.submit(function, *args, pure=False)

    def close(self, interrupted):
        try:
            self.client.close()
        except Exception:
            pass  # the scheduler is gone already
        finally:
            self._restore_logging()


def _probe(address, timeout):
    """Fails at once, in one line, when the address is malformed, nothing
    listens there, or what listens does not speak Dask (the dashboard's web
    port, say), before a Dask client spends its whole timeout retrying."""
    import asyncio

    from distributed.comm.addressing import parse_address, parse_host_port
    from distributed.core import rpc

    try:
        scheme, location = parse_address(address)
        host, port = parse_host_port(location)
    except ValueError:
        scheme = port = None
    if scheme not in ("tcp", "tls") or not 0 < port < 65536:
        raise KavelError("%r is not a scheduler address such as tcp://HOST:8786" % address)
    try:
        socket.create_connection((host, port), timeout=timeout).close()
    except OSError as error:
        raise KavelError(
            "cannot reach the scheduler at %s: %s" % (address, error.strerror or _first_line(error))
        ) from None
    if scheme == "tls":
        from distributed import Security

        if Security().get_connection_args("client")["ssl_context"] is None:
            raise KavelError(
                "%s needs TLS settings in the Dask configuration (distributed.comm.tls)" % address
            )
        return

    async def identity():
        server = rpc(address, timeout=timeout)
        try:
            return await server.identity()
        finally:
            await server.close_rpc()

    try:
        kind = asyncio.run(asyncio.wait_for(identity(), timeout)).get("type")
    except TimeoutError:
        raise KavelError(
            "no Dask scheduler answers at %s: nothing came back within %g s" % (address, timeout)
        ) from None
    except Exception:
        raise KavelError(
            "no Dask scheduler answers at %s: what listens there does not "
            "speak Dask's protocol" % address
        ) from None
    if kind != "Scheduler":
        raise KavelError("%s is a Dask %s, not a scheduler" % (address, kind)) from None


def _first_line(error):
    text = str(error).strip().split("\n")[0]
    return text or type(error).__name__


def _in_order(executor, function, args, chunks, window):
    """Results of function(*args, *chunk) for every chunk (a tuple such as
    (start, stop)), in chunk order, with at most `window` chunks submitted
    ahead."""
    chunks = iter(chunks)
    pending = collections.deque(
        executor.submit(function, *args, *chunk) for chunk in itertools.islice(chunks, window)
    )
    try:
        while pending:
            future = pending[0]
            result = future.result()
            pending.popleft()
            following = next(chunks, None)
            if following is not None:
                pending.append(executor.submit(function, *args, *following))
            yield result
    finally:
        for future in pending:
            future.cancel()


def _worker_failure(error):
    """A one-line KavelError for a chunk that failed on a worker, or None for
    errors that are not the workers' (interrupts, the tool's own)."""
    if isinstance(error, (KavelError, KeyboardInterrupt, SystemExit)):
        return None
    name = type(error).__name__
    if name == "BrokenProcessPool":
        return KavelError(
            "a worker process died (killed, or out of memory); every finished "
            "chunk is kept: run the same command again to resume, with fewer "
            "--workers if memory ran out"
        )
    if name in ("CancelledError", "FutureCancelledError", "CommClosedError", "StreamClosedError"):
        return KavelError(
            "the connection to the Dask scheduler was lost (%s); every finished "
            "chunk is kept: run the same command again to resume" % _first_line(error)
        )
    if name == "KilledWorker":
        return KavelError(
            "Dask workers died repeatedly while computing a chunk: %s" % _first_line(error)
        )
    return KavelError("computing a chunk failed: %s: %s" % (name, _first_line(error)))


def _size_text(count):
    for unit in ("bytes", "kB", "MB", "GB", "TB"):
        if count < 1000 or unit == "TB":
            return ("%d %s" if unit == "bytes" else "%.1f %s") % (count, unit)
        count /= 1000


def check_memory(nodes, workers, explicit):
    """The number of worker processes that fit in memory: KavelError when not
    even one does, or when `explicit` workers were asked for and fewer fit."""
    need, budget = compute.memory_need(nodes), compute.memory_budget()
    if not budget:
        return workers
    if need > budget:
        raise KavelError(
            "sweeping a network of %d nodes needs about %s per worker, more than "
            "the %s this machine can hold (half of its memory)"
            % (nodes, _size_text(need), _size_text(budget))
        )
    fit = budget // need
    if workers > fit and explicit:
        raise KavelError(
            "%d workers sweeping a network of %d nodes need about %s in total "
            "(%s each), more than the %s this machine can hold (half of its "
            "memory); use --workers %d"
            % (
                workers,
                nodes,
                _size_text(need * workers),
                _size_text(need),
                _size_text(budget),
                fit,
            )
        )
    return min(workers, fit)


def sweep(
    network,
    database,
    parameters=None,
    workers=None,
    scheduler=None,
    chunk_size=None,
    progress="auto",
    connect_timeout=10.0,
    chunk_function=compute.compute_chunk,
    semantics=None,
    codes=None,
    pin=None,
    essential=None,
    logic=None,
    repair=False,
    sample=None,
    seed=None,
):
    """Computes the Morse graph of every parameter of `network` (a `Network`,
    a specification text, a file name or a .bnet, .aeon or SBML-qual model;
    None to continue the sweep already in `database`), or of the range
    `parameters` ("START:STOP" or a pair), and stores them in the SQLite file
    `database`.  `workers`: worker processes (default: all cores);
    `scheduler`: address of a Dask scheduler to run the chunks on instead;
    `chunk_function(network_spec, logic_path, start, stop)` computes one
    chunk (`compute.compute_chunk`); `semantics`: "domain" (the library's
    domain graph) or "boolean" (the asynchronous Boolean state transition
    graph), by default the one the database was swept under, else "domain";
    `codes`: None, or per node None or the admitted logic code positions,
    which restricts the space swept; `repair`: first remove the damaged
    chunks and Morse graphs of the database (and recount), so that the sweep
    computes them again.

    The space can also be shaped by name: `pin` (a rule file, a model file,
    a rules text or a dict {node: rule}) fixes the rules of the nodes it
    lists; `essential` ("all" or node names) keeps the functions that depend
    on every input; `logic="written"` keeps the functions the written
    products of sums realise; inputs marked `X!` in the network text are
    essential to their node (see `kavel.space`).  Parameters are numbered
    within the space swept.

    `sample`: compute only this many parameters drawn uniformly (without
    replacement) from the range, with the random `seed` (default: the
    database's, else a fresh one), into a database marked as a sample.
    Returns a `Report`."""
    from kavel import models
    from kavel import space as spaces

    stored_codes = names = None
    if network is None:
        if not os.path.exists(database):
            raise KavelError("no network given and no database %s to continue" % database)
        with Store.open(database) as store:
            network = store.meta("network")
            stored_codes = store.meta("codes")
            names = store.meta("names")
            names = json.loads(names) if names else None
    elif (
        isinstance(network, str)
        and "\0" not in network
        and models.model_format(network)
        and os.path.isfile(network)
    ):
        imported = models.import_model(network)
        network, names = imported.network, imported.names or None
    network, marks = read_network(network)
    if semantics is None:
        semantics = "domain"
        if is_database(database):
            try:
                with Store.open(database) as store:
                    semantics = store.meta("semantics") or "domain"
            except KavelError:
                pass  # no sweep in it yet: it is made anew, or refused below
    logic_path = resources.serving_path(network, sampler=logic == "written")
    graph = parameter_graph(network, logic_path)
    options = {}
    if isinstance(pin, os.PathLike):
        pin = os.fspath(pin)
    if pin is not None and not isinstance(pin, (str, dict)):
        raise KavelError(
            "pinned rules are a text, a file name or a dict, not %s" % type(pin).__name__
        )
    if pin is not None:
        options["pin"] = pin if isinstance(pin, str) else json.dumps(pin, sort_keys=True)
    if isinstance(essential, str) and essential != "all":
        essential = [essential]
    if essential is not None and not (
        essential == "all"
        or (
            isinstance(essential, (list, tuple, set, frozenset))
            and all(isinstance(name, str) for name in essential)
        )
    ):
        raise KavelError('essential is "all" or node names, not %r' % (essential,))
    if essential is not None:
        options["essential"] = essential if essential == "all" else list(essential)
    if marks:
        options["essential_inputs"] = ["%s -> %s" % edge for edge in marks]
    if logic not in (None, "all"):
        options["logic"] = logic
    if options:
        if codes is not None:
            raise KavelError(
                "give admitted codes or --pin, --essential, --logic and essential "
                "input marks, not both"
            )
        try:
            shaped = spaces.shape(
                network,
                graph,
                logic_path,
                pin=spaces.read_pins(pin, network),
                essential=essential,
                edges=marks,
                logic=logic or "all",
            )
        except RecursionError:
            raise KavelError("a pinned rule is nested too deeply to read") from None
        codes = shaped.sweeper_codes()
    elif codes is None and stored_codes:
        codes = json.loads(stored_codes)
    if semantics not in compute.SEMANTICS:
        raise KavelError('the semantics is "domain" or "boolean", not %r' % (semantics,))
    if codes is not None:
        if len(codes) != network.size():
            raise KavelError(
                "admitted codes for %d nodes given for a network of %d nodes"
                % (len(codes), network.size())
            )
        for d, admitted in enumerate(codes):
            if admitted is None:
                continue
            name, count = network.name(d), graph.logicsize(d)
            if not admitted:
                raise KavelError("no logic code admitted for node %s" % name)
            if len(set(admitted)) != len(admitted):
                raise KavelError("a logic code is admitted twice for node %s" % name)
            wrong = [c for c in admitted if not 0 <= c < count]
            if wrong:
                raise KavelError(
                    "node %s has %d logic codes (0 to %d), so no code %d"
                    % (name, count, count - 1, wrong[0])
                )
    size = compute.space_size(graph, codes)
    start, stop = parse_range(parameters, size, "parameter graph" if codes is None else "space")
    anything = -(2**63)  # the type is checked here, the value below
    chunk_size = whole_number(chunk_size, "the chunk size", minimum=anything, none=True)
    workers = whole_number(workers, "the number of workers", minimum=anything, none=True)
    sample = whole_number(sample, "the size of a sample", minimum=anything, none=True)
    seed = whole_number(seed, "the seed", minimum=anything, none=True)
    if chunk_size is not None and chunk_size < 1:
        raise KavelError("the chunk size must be at least 1")
    if workers is not None and workers < 1:
        raise KavelError("the number of workers must be at least 1")
    if not connect_timeout > 0:
        raise KavelError("the connect timeout must be a positive number of seconds")
    if sample is not None:
        if sample < 1:
            raise KavelError("a sample holds at least 1 parameter")
        if sample > stop - start:
            raise KavelError(
                "a sample of %d parameters from %d: sweep them all instead" % (sample, stop - start)
            )
        seed = _sample_seed(database, seed)
    elif seed is not None:
        raise KavelError("--seed draws a sample: give --sample N too")
    import kavel

    meta = {
        "network": network.specification(),
        "network_key": network_key(network, graph),
        "structure_key": network_key(network),
        "parameters": str(size),
        "nodes": json.dumps([network.name(i) for i in range(network.size())], ensure_ascii=False),
        "version": kavel.__version__,
        "logic_path": logic_path,
        "semantics": semantics,
        **walls_meta(network, semantics),
    }
    if codes is not None:
        meta["codes"] = json.dumps([None if c is None else sorted(c) for c in codes])
    if sample is not None:
        meta["sample"] = str(seed)
    if options:
        meta["space"] = json.dumps(options, sort_keys=True, ensure_ascii=False)
    if names:
        meta["names"] = json.dumps(names, ensure_ascii=False, sort_keys=True)
    local = workers or default_workers()
    if scheduler is None:
        local = check_memory(network.size(), local, workers is not None)
    else:
        check_memory(network.size(), 1, True)
    if semantics != "domain" or codes is not None:
        chunk_function = functools.partial(chunk_function, semantics=semantics, codes=codes)
    began = time.monotonic()
    # Reach the cluster first: a scheduler that cannot be reached leaves no database behind.
    cluster = Cluster(scheduler, connect_timeout) if scheduler is not None else None
    try:
        with Store.for_sweep(database, meta) as store:
            repaired = store.repair() if repair else None
            if not repair:
                store.check_counts()
            if sample is not None:
                if store.meta("sample") != str(seed):
                    raise KavelError(
                        "%s holds a sample drawn with the seed %s, not %s"
                        % (database, store.meta("sample"), seed)
                    )
                stored = store.stored_starts(start, stop)
                drawn = draw(start, stop, sample, seed)
                missing = sorted(i for i in drawn if i not in stored)
                computed = 0
                if missing:
                    computed = _run_sample(
                        store,
                        specification_text(network),
                        logic_path,
                        missing,
                        local,
                        cluster,
                        chunk_size,
                        progress,
                        semantics,
                        codes,
                        explicit=workers is not None,
                    )
            else:
                runs = store.missing(start, stop)
                todo = sum(b - a for a, b in runs)
                computed = 0
                if todo:
                    computed = _run(
                        store,
                        specification_text(network),
                        logic_path,
                        runs,
                        todo,
                        local,
                        cluster,
                        chunk_size,
                        progress,
                        chunk_function,
                        explicit=workers is not None,
                    )
            stored = store.stored_count()
            dynamics, digests = store.counts()
            store.settle()
    finally:
        if cluster is not None:
            cluster.close(False)
    return Report(
        database,
        size,
        start,
        stop,
        computed,
        stored,
        digests,
        dynamics,
        time.monotonic() - began,
        graph.size() if codes is not None else None,
        names,
        repaired,
    )


def _sample_seed(database, seed):
    """The seed of a sample: the one given, else the database's, else a new one."""
    if seed is not None:
        if not 0 <= seed < 2**63:
            raise KavelError("a seed is a whole number from 0 to %d" % (2**63 - 1))
        return seed
    if os.path.exists(database) and os.path.getsize(database) > 0:
        try:
            with Store.open(database) as store:
                if store.meta("sample") is not None:
                    return int(store.meta("sample"))
        except KavelError:
            pass  # for_sweep says what is wrong with it
    import random

    return random.SystemRandom().randrange(2**63)


def draw(start, stop, count, seed):
    """`count` parameters drawn uniformly without replacement from start to
    stop - 1 with the given seed; the first n of a larger draw are the draw
    of n, so a sample grows by drawing more."""
    import random

    rng = random.Random(seed)
    drawn = {}
    size = stop - start
    while len(drawn) < count:
        drawn.setdefault(start + rng.randrange(size), None)
    return list(drawn)


def _run_sample(
    store,
    spec,
    logic_path,
    indices,
    workers,
    cluster,
    batch_size,
    progress,
    semantics,
    codes,
    explicit=True,
):
    slots = cluster.slots if cluster else workers
    if batch_size is None:
        batch_size = max(64, min(4096, -(-len(indices) // (8 * slots))))
    batches = [(indices[k : k + batch_size],) for k in range(0, len(indices), batch_size)]
    if cluster:
        executor = cluster
    else:
        slots = min(slots, len(batches))
        here = slots == 1 or (not explicit and len(indices) < IN_PROCESS_SAMPLE)
        executor = InProcess() if here else Processes(slots)
    function = functools.partial(_sample_batch, semantics=semantics, codes=codes)
    return _drive(
        executor,
        function,
        (spec, logic_path),
        batches,
        store.commit_sample,
        lambda chunk: len(chunk.indices),
        make_progress(len(indices), progress),
        close=executor is not cluster,
    )


# The writer gathers computed chunks and writes them in one transaction
# every two seconds (the first chunk at once, so that the database shows the
# sweep at work): a few large transactions cost the database far less than
# one per chunk.  A transaction takes longer as the database grows (each new
# result lands on its own page of every index), so the writer then gathers
# longer, enough that transactions take at most a fifth of its time, and at
# most ten seconds, and no more than 50,000 distinct results (about 150 MB)
# at a time.  A sweep that is killed loses at most those seconds of work (an
# interrupted or failing sweep writes what it gathered).
FLUSH_SECONDS = 2.0
LONGEST_FLUSH_SECONDS = 10.0
FLUSH_SHARE = 0.2
STAGED_RESULTS = 50000
# Chunks submitted ahead per worker: enough that the workers keep busy while
# the writer writes.
WINDOW = 4


class Writer:
    """Commits computed chunks to a store, gathering them for `seconds`
    between transactions, or longer (up to `longest`) when the last
    transaction took more than `FLUSH_SHARE` of that, but never more than
    `results` distinct results."""

    def __init__(
        self, store, seconds=FLUSH_SECONDS, longest=LONGEST_FLUSH_SECONDS, results=STAGED_RESULTS
    ):
        self.store = store
        self.seconds = seconds
        self.longest = max(seconds, longest)
        self.results = results
        self.wait = seconds
        self.last = time.monotonic() - seconds

    def __call__(self, chunk):
        self.store.stage_chunk(chunk)
        if time.monotonic() - self.last >= self.wait or self.store.staged_results() >= self.results:
            self.flush()

    def flush(self):
        began = time.monotonic()
        self.store.flush()
        self.last = time.monotonic()
        took = self.last - began
        self.wait = min(self.longest, max(self.seconds, took / FLUSH_SHARE))


def _drive(executor, function, args, items, commit, size, bar, close, flush=None):
    """Computes function(*args, *item) for every item on the executor,
    commits the results in order (and calls `flush`, if given, at the end,
    whether the sweep finished or not) and counts them on the progress bar;
    a worker's failure ends the sweep in one line.  Returns how many
    parameters were computed."""
    interrupted = True
    computed = 0
    try:
        for result in _in_order(executor, function, args, items, window=WINDOW * executor.slots):
            commit(result)
            computed += size(result)
            bar.update(size(result))
        interrupted = False
    except Exception as error:
        failure = _worker_failure(error)
        if failure is None:
            raise
        raise failure from None
    finally:
        try:
            if flush is not None:
                flush()
        finally:
            bar.close()
            if close:
                executor.close(interrupted)
    return computed


def _sample_batch(spec, logic_path, indices, semantics="domain", codes=None):
    return compute.compute_sample(spec, logic_path, indices, semantics, codes)


def _run(
    store,
    spec,
    logic_path,
    runs,
    todo,
    workers,
    cluster,
    chunk_size,
    progress,
    chunk_function,
    explicit=True,
):
    slots = cluster.slots if cluster else workers
    # Worker processes take a while to start: small sweeps run here unless
    # workers were asked for.
    here = not cluster and (slots == 1 or (not explicit and todo < IN_PROCESS))
    if chunk_size is None:
        # Enough chunks per worker that none waits long for the others at the end.
        chunk_size = MAX_CHUNK if here else max(MIN_CHUNK, min(MAX_CHUNK, -(-todo // (16 * slots))))
    # The chunks are made as they are submitted: a list of them all would grow with the space.
    chunks = split(runs, chunk_size)
    if cluster:
        executor = cluster
    else:
        slots = min(slots, sum(-(-(stop - start) // chunk_size) for start, stop in runs))
        executor = InProcess() if here or slots == 1 else Processes(slots)
    writer = Writer(store)
    return _drive(
        executor,
        chunk_function,
        (spec, logic_path),
        chunks,
        writer,
        lambda chunk: chunk.stop - chunk.start,
        make_progress(todo, progress),
        close=executor is not cluster,
        flush=writer.flush,
    )
