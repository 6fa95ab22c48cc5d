"""Where the chunks of a long computation run, and how their results come
back: in this process, in threads of this process, in worker processes or on
a Dask cluster.

Every executor has `slots` (how many chunks it computes at once), `submit`
(a future of one call), `ordered` (the results of a call per chunk, in chunk
order, with a bounded number of chunks computed ahead) and `close`.  `drive`
runs a computation on one, commits each result in order through the caller's
`commit` (a `Writer` for sweeps), counts it on a progress bar and turns a
worker's failure into one line.  The sweep and the pattern questions share
it.

Threads are the local executor of sweeps: the compiled sweeper releases the
interpreter lock while it computes and its siblings share one result cache,
so that every core computes and none learns a result another met.  The
writer is the calling thread, which commits in order; a window of chunks
waits ahead for the threads, so that they keep computing while it writes.
"""

import ast
import collections
import contextlib
import ctypes
import itertools
import logging
import multiprocessing
import os
import signal
import socket
import sys
import threading
import time
from concurrent.futures import ProcessPoolExecutor, ThreadPoolExecutor

from kavel.errors import KavelError, whole_number
from kavel.progress import progress as make_progress


def default_workers():
    try:
        return len(os.sched_getaffinity(0))
    except AttributeError:
        return os.cpu_count() or 1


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

    def ordered(self, function, args, items, window, idle=None):
        return in_order(self, function, args, items, window, idle)

    def close(self, interrupted):
        pass


# The signals that stop a sweep: Ctrl-C and a service stop.
STOPPING = {signal.SIGINT, signal.SIGTERM}


def _worker_start(parent):
    """Set-up of a worker process: it leaves interrupts and SIGTERM to the
    sweeping process, which stops it, and it ends when that process ends,
    even when that one is killed (kill -9) and cannot stop it.  It starts
    with them blocked (see `_interrupts_held`): ignoring them first drops
    one that came while it started."""
    for number in STOPPING:
        signal.signal(number, signal.SIG_IGN)
    signal.pthread_sigmask(signal.SIG_UNBLOCK, STOPPING)
    try:
        ctypes.CDLL(None, use_errno=True).prctl(1, signal.SIGKILL)  # PR_SET_PDEATHSIG
    except (OSError, AttributeError):
        pass
    if os.getppid() != parent:
        os._exit(1)


_TRACKER_QUIET = "ignore:resource_tracker:UserWarning"


@contextlib.contextmanager
def _interrupts_held():
    """SIGINT and SIGTERM held back while worker processes are started (in
    the main thread, where they are handled): a worker starts with them
    blocked, as the mask survives its exec, so that Ctrl-C to the process
    group prints no traceback of its; this process takes one that came
    meanwhile as soon as the block ends, so that none is lost."""
    if threading.current_thread() is not threading.main_thread():
        yield
        return
    previous = signal.pthread_sigmask(signal.SIG_BLOCK, STOPPING)
    try:
        yield
    finally:
        signal.pthread_sigmask(signal.SIG_SETMASK, previous)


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
        _check_main_guard()
        # The resource tracker cleans up the pool's semaphores when this
        # process is killed; its warning about them is noise, not a leak.
        if _TRACKER_QUIET not in sys.warnoptions:
            sys.warnoptions.append(_TRACKER_QUIET)
        self.slots = workers
        with _interrupts_held():
            self.pool = ProcessPoolExecutor(
                workers,
                mp_context=multiprocessing.get_context("spawn"),
                initializer=_worker_start,
                initargs=(os.getpid(),),
            )

    def submit(self, function, *args):
        # The pool starts a worker in a submit while it has fewer than it may,
        # with interrupts held (see `_interrupts_held`); once all run, submits
        # leave interrupts alone.
        if len(getattr(self.pool, "_processes", None) or ()) >= self.slots:
            return self.pool.submit(function, *args)
        with _interrupts_held():
            return self.pool.submit(function, *args)

    def ordered(self, function, args, items, window, idle=None):
        return in_order(self, function, args, items, window, idle)

    def close(self, interrupted):
        if interrupted:
            # The workers hold nothing of the database: they are stopped at
            # once instead of finishing their chunks, and reaped.
            for process in list((getattr(self.pool, "_processes", None) or {}).values()):
                with contextlib.suppress(OSError, ValueError, AttributeError):
                    process.kill()
        self.pool.shutdown(wait=True, cancel_futures=True)


class Threads:
    """Worker threads of this process.  The chunks are made and the results
    taken in the calling thread; up to THREAD_WINDOW chunks per thread wait
    ahead, so that the threads keep computing while the caller writes.  On
    an interrupt or an error the chunks not begun are dropped and each thread
    stops after the chunk it is computing."""

    def __init__(self, workers):
        self.slots = workers
        self.pool = ThreadPoolExecutor(workers, thread_name_prefix="kavel-worker")

    def submit(self, function, *args):
        return self.pool.submit(function, *args)

    def ordered(self, function, args, items, window, idle=None):
        return in_order(self, function, args, items, THREAD_WINDOW * self.slots, idle)

    def close(self, interrupted):
        self.pool.shutdown(wait=not interrupted, cancel_futures=True)


class Cluster:
    """The workers of a Dask distributed scheduler.  Chunk results are pure
    functions of their arguments, so a chunk whose worker was lost is simply
    computed again elsewhere; the database takes each chunk once."""

    def __init__(self, address, timeout):
        try:
            import distributed  # noqa: F401  (optional: only a cluster needs it)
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
        from distributed import Client  # optional: only a cluster needs it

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

    def ordered(self, function, args, items, window, idle=None):
        return in_order(self, function, args, items, window, idle)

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
    import asyncio  # slow to load: only a cluster's address is probed with it

    from distributed.comm.addressing import parse_address, parse_host_port  # optional, as above
    from distributed.core import rpc  # optional, as above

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
        from distributed import Security  # optional: only a cluster needs it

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


def in_order(executor, function, args, chunks, window, idle=None):
    """Results of function(*args, *chunk) for every chunk (a tuple such as
    (start, stop)), in chunk order, with at most `window` chunks submitted
    ahead; `idle()` is called every POLL_SECONDS while a result is awaited."""
    chunks = iter(chunks)
    pending = collections.deque(
        executor.submit(function, *args, *chunk) for chunk in itertools.islice(chunks, window)
    )
    try:
        while pending:
            result = _awaited(pending[0], idle)
            pending.popleft()
            following = next(chunks, None)
            if following is not None:
                pending.append(executor.submit(function, *args, *following))
            yield result
    finally:
        for future in pending:
            future.cancel()


def _awaited(future, idle):
    """The result of a future, calling `idle()` every POLL_SECONDS until it
    is there (a future computed in this process is simply computed)."""
    if idle is None or isinstance(future, _Later):
        return future.result()
    while True:
        try:
            return future.result(timeout=POLL_SECONDS)
        except TimeoutError:
            idle()


def _interrupt_behind(error):
    """The interrupt an error stands for (a compiled call that an interrupt
    broke into raises SystemError with it as its context), or None."""
    seen = set()
    while error is not None and id(error) not in seen:
        if isinstance(error, KeyboardInterrupt):
            return error
        seen.add(id(error))
        error = error.__cause__ or error.__context__
    return None


def worker_failure(error):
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


# The writer gathers computed chunks and writes them in one transaction
# every two seconds (the first chunk at once, so that the database shows the
# sweep at work): a few large transactions cost the database far less than
# one per chunk.  A transaction takes longer as the database grows (each new
# result lands on its own page of every index), so the writer then gathers
# longer, enough that transactions take at most a fifth of its time, and no
# more than 50,000 distinct results (about 150 MB) at a time.  Durability:
# one commit ends at most LONGEST_FLUSH_SECONDS after the one before it ended
# (the writer starts a transaction early enough for the last one's length to
# fit, and looks at what it gathered every POLL_SECONDS while it waits for
# the workers), as long as a transaction takes less than that and a chunk
# that runs in this process (one worker) takes less too.  A sweep that is
# killed loses at most that much work (an interrupted or failing sweep
# writes what it gathered).
FLUSH_SECONDS = 2.0
LONGEST_FLUSH_SECONDS = 10.0
FLUSH_SHARE = 0.2
STAGED_RESULTS = 50000
POLL_SECONDS = 0.5
# The next transaction is taken to last up to this many times the last one.
GROWTH = 1.5
# Chunks submitted ahead per worker: enough that the workers keep busy while
# the writer writes.
WINDOW = 4
# Chunks a thread may compute ahead of the writer: threads take their next
# chunk themselves, so that a long transaction of the writer does not stop
# them, within this bound of memory.
THREAD_WINDOW = 16


class Writer:
    """Commits computed chunks to a store, gathering them for `seconds`
    between transactions, or longer when the last transaction took more than
    `FLUSH_SHARE` of that, but so that a commit ends at most `longest`
    seconds after the last one ended, and never more than `results`
    distinct results at a time."""

    def __init__(
        self, store, seconds=FLUSH_SECONDS, longest=LONGEST_FLUSH_SECONDS, results=STAGED_RESULTS
    ):
        self.store = store
        self.seconds = seconds
        self.longest = max(seconds, longest)
        self.results = results
        self.wait = seconds
        self.took = 0.0
        self.last = time.monotonic() - seconds

    def due(self):
        """Whether the chunks gathered are to be written now."""
        waited = time.monotonic() - self.last
        latest = self.longest - GROWTH * self.took - POLL_SECONDS
        return waited >= min(self.wait, latest) or self.store.staged_results() >= self.results

    def __call__(self, chunk):
        self.store.stage_chunk(chunk)
        if self.due():
            self.flush()

    def idle(self):
        """Called while the writer waits for the workers: writes what it
        gathered when that is due."""
        if self.store.staged() and self.due():
            self.flush()

    def flush(self):
        began = time.monotonic()
        self.store.flush()
        self.last = time.monotonic()
        self.took = self.last - began
        self.wait = min(self.longest, max(self.seconds, self.took / FLUSH_SHARE))


def sized_call(function, arguments, size):
    """(size, function(*arguments)): a job of a known size, for `drive`."""
    return size, function(*arguments)


def drive(executor, function, args, items, commit, size, bar, close, flush=None, idle=None):
    """Computes function(*args, *item) for every item on the executor,
    commits the results in order (and calls `flush`, if given, at the end,
    whether the sweep finished or not) and counts them on the progress bar;
    a worker's failure ends the sweep in one line.  Returns how many
    parameters were computed."""
    interrupted = True
    computed = 0
    results = executor.ordered(function, args, items, WINDOW * executor.slots, idle)
    try:
        for result in results:
            commit(result)
            computed += size(result)
            bar.update(size(result))
        interrupted = False
    except Exception as error:
        interrupt = _interrupt_behind(error)
        if interrupt is not None:
            raise interrupt from None
        failure = worker_failure(error)
        if failure is None:
            raise
        raise failure from None
    finally:
        results.close()  # no more chunks computed ahead
        try:
            if flush is not None:
                flush()
        finally:
            bar.close()
            if close:
                executor.close(interrupted)
    return computed


def chunk_jobs(function, arguments, todo, full_indices):
    """The jobs of a question over stored runs, as `run_jobs` takes them: per
    (start, offsets in the run) of `todo`, a call of `function(*arguments,
    start, the parameters' numbers)`, the numbers (`full_indices` of the
    offsets' indices) as little-endian uint64 bytes, weighed by their count."""
    return [
        (
            function,
            (*arguments, start, full_indices(start + need).astype("<u8").tobytes()),
            len(need),
        )
        for start, need in todo
    ]


def run_jobs(jobs, workers, progress, total, consume, threads=False):
    """Runs (function, arguments, size) jobs on `workers` processes, or
    threads for functions that release the interpreter lock (this thread
    alone for a single worker), and hands each result to `consume` in order;
    the progress counts `total` parameters, each job its size.  A job that
    fails on a worker ends the run with its one-line message."""
    workers = whole_number(workers, "the number of workers", minimum=1, none=True)
    if not jobs:
        return
    slots = min(workers or default_workers(), len(jobs))
    local = Threads if threads else Processes
    drive(
        local(slots) if slots > 1 else InProcess(),
        sized_call,
        (),
        jobs,
        lambda done: consume(done[1]),
        lambda done: done[0],
        make_progress(total, progress),
        close=True,
    )
