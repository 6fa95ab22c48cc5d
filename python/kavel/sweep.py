"""Sweep a network's parameter space into a result database.

A sweep is a plan, then a run: `plan` resolves and checks every argument
into an immutable `Plan` (network, space, semantics, range, sample), and
`run` computes what the database lacks of it.  The parameters to compute are
cut into chunks of consecutive indices; the chunks run in this process, in
threads of it or on a Dask cluster (see `kavel.executor`), and the results
commit to the database in index order as they come back.  A sweep that was interrupted computes only what is missing
when it runs again, and a finished one does nothing.  The Morse graphs are
numbered in the database in order of first appearance along the parameter
indices, so the database is the same for any number of workers.
"""

import collections
import contextlib
import dataclasses
import functools
import json
import os
import random
import time
import types

from kavel import __version__, check, compute, disk, explicit, models, resources
from kavel import space as spaces
from kavel.errors import KavelError, whole_number
from kavel.executor import (
    Cluster,
    InProcess,
    Processes,
    Threads,
    Writer,
    default_workers,
    drive,
)
from kavel.network import (
    count_text,
    network_key,
    parameter_graph,
    read_network,
    specification_text,
)
from kavel.progress import progress as make_progress
from kavel.results.format import is_database, walls_meta
from kavel.results.store import Store, merged_runs

MAX_CHUNK = 16384
MIN_CHUNK = 256
# The database keeps parameter indices in SQLite's signed 64-bit integers.
INDEX_LIMIT = 2**63 - 1

Report = collections.namedtuple(
    "Report",
    "database parameters start stop computed stored digests dynamics seconds "
    "full_parameters names repaired notes",
    defaults=(None, None, None, ()),
)
Report.__doc__ = """What a sweep did: the size of the space swept, the range
asked for, how many parameters were computed now, how many the database
holds, how many digests (SHA-256 of Morse graphs) and dynamics (invariant
keys) its results show, the time taken, the parameter graph's size when the space is restricted (else
None), the map of network names to the model's (imported models), and with
`repair` what was removed as damaged (chunks, parameters in them, Morse
graphs, counts corrected, a line naming each damaged part, and a line
naming each stored answer of a question removed with the run it answered),
and the plan's lines to tell (`Plan.notes`)."""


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


def split(runs, chunk_size):
    """The runs cut into chunks of at most chunk_size indices."""
    for start, stop in runs:
        for first in range(start, stop, chunk_size):
            yield first, min(first + chunk_size, stop)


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
            % (nodes, disk.size_text(need), disk.size_text(budget))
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
                disk.size_text(need * workers),
                disk.size_text(need),
                disk.size_text(budget),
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
    basins=False,
):
    """Computes the Morse graph of every parameter of `network` (a `Network`,
    a specification text, a file name or a .bnet, .aeon or SBML-qual model;
    None to continue the sweep already in `database`), or of the range
    `parameters` ("START:STOP" or a pair), and stores them in the SQLite file
    `database`.  `workers`: worker threads (default: all cores);
    `scheduler`: address of a Dask scheduler to run the chunks on instead;
    `chunk_function(network_spec, logic_path, start, stop)` computes one
    chunk (`compute.compute_chunk`); `semantics`: "domain" (the library's
    domain graph) or "boolean" (the asynchronous Boolean state transition
    graph), by default the one the database was swept under, else "domain";
    `codes`: None, or per node None or the admitted logic code positions,
    which restricts the space swept; `repair`: first salvage a malformed
    file, then remove the damaged chunks, Morse graphs and stored pattern
    answers of the database (and recount), so that the sweep computes them
    again; without `parameters` only what was removed is computed (see
    kavel.check).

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
    `basins`: also compute the basins of every parameter's Morse sets on the
    workers, from the closures the sweep has at hand, and store them as the
    answers of `kavel.reach.basins` (which then reads them back).
    Returns a `Report`.  The same as `run(plan(...), ...)`."""
    what = plan(
        network,
        database,
        parameters=parameters,
        semantics=semantics,
        codes=codes,
        pin=pin,
        essential=essential,
        logic=logic,
        sample=sample,
        seed=seed,
        basins=basins,
    )
    return run(
        what,
        workers=workers,
        scheduler=scheduler,
        chunk_size=chunk_size,
        progress=progress,
        connect_timeout=connect_timeout,
        chunk_function=chunk_function,
        repair=repair,
    )


@dataclasses.dataclass(frozen=True)
class Plan:
    """What a sweep computes, every argument resolved and checked: the
    network read (`network`, its text `spec`, its parameter graph `graph`
    over the logic resources at `logic_path`), the semantics, the space
    (`codes`: None, or per node None or the admitted logic codes, as a
    tuple; `size` parameters), the range start to stop - 1 (`whole` when
    no range was given), the sample
    (`sample` parameters drawn with `seed`, or None), the map of network
    names to an imported model's (`names`), the database's `meta`, and
    whether the basins are computed with the Morse graphs (`basins`)."""

    database: str
    network: object
    spec: str
    logic_path: str
    graph: object
    semantics: str
    codes: tuple
    size: int
    start: int
    stop: int
    whole: bool
    sample: int
    seed: int
    names: types.MappingProxyType
    meta: types.MappingProxyType
    notes: tuple = ()
    basins: bool = False


def plan(
    network,
    database,
    parameters=None,
    semantics=None,
    codes=None,
    pin=None,
    essential=None,
    logic=None,
    sample=None,
    seed=None,
    basins=False,
):
    """The `Plan` of a sweep (the arguments are those of `sweep`): every
    error of the arguments is found here, before anything is computed or
    written."""
    network, marks, names, stored_codes = _resolve_network(network, database)
    every = essential == "all"
    if every:
        # Every node marked ': E': the space is sized and numbered by itself.
        network, essential = spaces.essential_network(network), None
    semantics = _resolve_semantics(semantics, database)
    logic_path = resources.serving_path(network, sampler=logic == "written")
    try:
        graph = parameter_graph(network, logic_path)
    except KavelError as error:
        # A space shaped by pins may need no parameter graph of the whole network.
        graph = error
    codes, options, graph, notes = _resolve_space(
        network, graph, logic_path, codes, stored_codes, pin, essential, every, logic, marks
    )
    if semantics not in compute.SEMANTICS:
        raise KavelError('the semantics is "domain" or "boolean", not %r' % (semantics,))
    if codes is not None and not explicit.is_explicit(codes):
        _check_codes(network, graph, codes)
    size = compute.space_size(graph, codes)
    if size >= 2**64:
        raise KavelError(
            "the space swept has %s parameters, beyond 64-bit numbers: pin more nodes (--pin) "
            "or mark them essential to shrink it" % count_text(size)
        )
    start, stop = parse_range(parameters, size, "parameter graph" if codes is None else "space")
    anything = -(2**63)  # the type is checked here, the value below
    sample = whole_number(sample, "the size of a sample", minimum=anything, none=True)
    seed = whole_number(seed, "the seed", minimum=anything, none=True)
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
    if not isinstance(basins, bool):
        raise KavelError("basins is True or False, not %r" % (basins,))
    if basins and sample is not None:
        raise KavelError(
            "--basins computes the basins of whole runs; "
            "those of a sample are computed by `kavel basins`"
        )
    meta = {
        "network": network.specification(),
        "network_key": network_key(network, graph),
        "structure_key": network_key(network),
        "parameters": str(size),
        "nodes": json.dumps([network.name(i) for i in range(network.size())], ensure_ascii=False),
        "version": __version__,
        "logic_path": logic_path,
        "semantics": semantics,
        **walls_meta(network, semantics),
    }
    if codes is not None:
        codes = tuple(
            None if c is None else tuple(c if explicit.is_explicit(codes) else sorted(c))
            for c in codes
        )
        meta["codes"] = json.dumps(codes)
    if sample is not None:
        meta["sample"] = str(seed)
    if options:
        meta["space"] = json.dumps(options, sort_keys=True, ensure_ascii=False)
    if names:
        meta["names"] = json.dumps(names, ensure_ascii=False, sort_keys=True)
    return Plan(
        database=database,
        network=network,
        spec=specification_text(network),
        logic_path=logic_path,
        graph=graph,
        semantics=semantics,
        codes=codes,
        size=size,
        start=start,
        stop=stop,
        whole=parameters is None,
        sample=sample,
        seed=seed,
        names=types.MappingProxyType(dict(names)) if names else None,
        meta=types.MappingProxyType(meta),
        notes=tuple(notes),
        basins=basins,
    )


def _resolve_network(network, database):
    """(network read, essential input marks, names of an imported model or
    None, admitted codes stored as JSON or None) of a network given as a
    `Network`, a specification text or file, a model file, or None for the
    one in the database."""
    stored_codes = names = None
    stored = network is None
    if stored:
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
    network, marks = read_network(network, stored=stored)
    return network, marks, names, stored_codes


def _resolve_semantics(semantics, database):
    """The semantics given, else the database's, else "domain"."""
    if semantics is not None:
        return semantics
    if is_database(database):
        try:
            with Store.open(database) as store:
                return store.meta("semantics") or "domain"
        except KavelError:
            pass  # no sweep in it yet: it is made anew, or refused later
    return "domain"


def _resolve_space(
    network, graph, logic_path, codes, stored_codes, pin, essential, every, logic, marks
):
    """(admitted codes or None, the options that shaped them, the graph
    that numbers the space, lines to tell) of a space
    given by codes, by name (pinned rules as a text, file or dict; essential
    inputs by node name, or of every node (`every`, the network marked so
    already); written logic; essential input marks), or stored in the
    database.  `graph` is the network's parameter graph or the KavelError
    that says why there is none; pins that it cannot hold give a space of
    explicit logic codes (`kavel.explicit`)."""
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
    if essential is not None or every:
        options["essential"] = "all" if every else list(essential)
    if marks:
        options["essential_inputs"] = ["%s -> %s" % edge for edge in marks]
    if logic not in (None, "all"):
        options["logic"] = logic
    if not options:
        if codes is None and stored_codes:
            codes = json.loads(stored_codes)
        if codes is not None and explicit.is_explicit(codes):
            return codes, options, explicit.graph_of(network, codes, logic_path), []
        if isinstance(graph, KavelError):
            raise graph
        return codes, options, graph, []
    if codes is not None:
        raise KavelError(
            "give admitted codes or --pin, --essential, --logic and essential input marks, not both"
        )
    pins = spaces.read_pins(pin, network)
    notes = spaces.pin_notes(network, pins)
    arguments = dict(pin=pins, essential=essential, edges=marks, logic=logic or "all")
    if not isinstance(graph, KavelError):
        try:
            shaped = spaces.shape(network, graph, logic_path, **arguments)
            return shaped.sweeper_codes(), options, graph, notes
        except spaces.PinOutside:
            pass  # a pinned rule the parameter graph does not hold: the space of its own codes
    # No parameter graph of the whole network (a node wider than the resources,
    # or beyond 64-bit numbers): the shaped space alone is sized and numbered.
    codes = spaces.shape_explicit(network, logic_path, **arguments)
    return codes, options, explicit.graph_of(network, codes, logic_path), notes


def _check_codes(network, graph, codes):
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


def run(
    plan,
    *,
    workers=None,
    scheduler=None,
    connect_timeout=10.0,
    chunk_size=None,
    chunk_function=compute.compute_chunk,
    progress="auto",
    repair=False,
):
    """Runs a `Plan`: computes what its database lacks of it on `workers`
    threads of this process (default: all cores) or on the workers of the
    Dask `scheduler`, in chunks of `chunk_size` parameters, and commits them
    in order.  Returns a `Report`."""
    anything = -(2**63)  # the type is checked here, the value below
    chunk_size = whole_number(chunk_size, "the chunk size", minimum=anything, none=True)
    workers = whole_number(workers, "the number of workers", minimum=anything, none=True)
    if chunk_size is not None and chunk_size < 1:
        raise KavelError("the chunk size must be at least 1")
    if workers is not None and workers < 1:
        raise KavelError("the number of workers must be at least 1")
    if not connect_timeout > 0:
        raise KavelError("the connect timeout must be a positive number of seconds")
    nodes = plan.network.size()
    local = workers or default_workers()
    if scheduler is None:
        local = check_memory(nodes, local, workers is not None)
    else:
        check_memory(nodes, 1, True)
    codes = None if plan.codes is None else [None if c is None else list(c) for c in plan.codes]
    if plan.basins:
        chunk_function = functools.partial(
            chunk_function, semantics=plan.semantics, codes=codes, basins=True
        )
    elif plan.semantics != "domain" or codes is not None:
        chunk_function = functools.partial(chunk_function, semantics=plan.semantics, codes=codes)
    began = time.monotonic()
    if not repair:
        with _sweep_held(plan.database) as held:
            _check_disk(plan, held)
    # Reach the cluster first: a scheduler that cannot be reached leaves no database behind.
    cluster = Cluster(scheduler, connect_timeout) if scheduler is not None else None
    work = Work(plan.spec, plan.logic_path, local, cluster, chunk_size, progress, nodes)
    start, stop, database = plan.start, plan.stop, plan.database
    try:
        salvaged = check.salvage(database) if repair and is_database(database) else []
        with Store.for_sweep(database, dict(plan.meta)) as store:
            repaired = only = None
            if repair:
                figures, damage, removed = check.mend(store)
                repaired = figures[:4] + (salvaged + damage, removed)
                if plan.whole and plan.sample is None:
                    only = _repair_runs(store, figures[4], salvaged)
                _check_disk(plan, store, only)
            else:
                store.check_counts()
            if plan.sample is None and not (repair and plan.whole):
                store.record_swept(start, stop)
            computed = 0
            if plan.sample is not None:
                if store.meta("sample") != str(plan.seed):
                    raise KavelError(
                        "%s holds a sample drawn with the seed %s, not %s"
                        % (database, store.meta("sample"), plan.seed)
                    )
                stored = store.stored_starts(start, stop)
                drawn = draw(start, stop, plan.sample, plan.seed)
                missing = sorted(i for i in drawn if i not in stored)
                if missing:
                    computed = _run_sample(store, work, missing, plan.semantics, codes)
            else:
                runs = store.missing(start, stop) if only is None else only
                todo = sum(b - a for a, b in runs)
                if todo:
                    computed = _run(store, work, runs, todo, chunk_function)
            stored = store.stored_count()
            dynamics, digests = store.counts()
            store.settle()
    finally:
        if cluster is not None:
            cluster.close(False)
    return Report(
        database,
        plan.size,
        start,
        stop,
        computed,
        stored,
        digests,
        dynamics,
        time.monotonic() - began,
        plan.graph.size()
        if plan.codes is not None and not explicit.is_explicit(plan.codes)
        else None,
        dict(plan.names) if plan.names else None,
        repaired,
        plan.notes,
    )


@contextlib.contextmanager
def _sweep_held(database):
    """The database opened to read when it holds a sweep already, else None."""
    try:
        store = Store.open(database) if is_database(database) else None
    except KavelError:
        store = None  # opening it to sweep says what is wrong with it
    try:
        yield store
    finally:
        if store is not None:
            store.close()


def _check_disk(plan, store, runs=None):
    """The disk estimate (see kavel.disk) of what a run of `plan` computes:
    `runs`, else what `store` (None: no database yet) lacks of the plan's
    range or sample."""
    if plan.sample is not None:
        runs = [(plan.start, plan.stop)]
        todo = plan.sample - (store.stored_count() if store else 0)
    else:
        if runs is None:
            runs = store.missing(plan.start, plan.stop) if store else [(plan.start, plan.stop)]
        todo = sum(b - a for a, b in runs)
    disk.check(plan, runs, todo, store.held_results if store else lambda pairs: set())


def _repair_runs(store, removed, salvaged):
    """What a --repair without a range computes: the runs it removed and, in
    a salvaged file (which cannot tell lost work from work never done), what
    the database lacks of the runs its sweeps asked for; not the rest of a
    partial sweep.  A salvaged file that does not record those runs (swept
    by an older kavel) computes the gaps below its last stored parameter,
    or the whole space when no stored parameter survived."""
    size = store.size()
    asked = []
    if salvaged:
        last = max([b for _, b in store.stored_runs()], default=0)
        asked = store.swept() or [(0, last or size)]
    runs = {run for a, b in asked for run in store.missing(a, b)}
    for a, b in removed:
        if max(a, 0) < min(b, size):
            runs.update(store.missing(max(a, 0), min(b, size)))
    return merged_runs(runs)


# How a run computes: the network's text and logic resources, local workers
# or a cluster, the chunk size asked for (or None), the progress display and
# the number of nodes.
Work = collections.namedtuple("Work", "spec logic_path workers cluster chunk_size progress nodes")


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
    return random.SystemRandom().randrange(2**63)


def draw(start, stop, count, seed):
    """`count` parameters drawn uniformly without replacement from start to
    stop - 1 with the given seed; the first n of a larger draw are the draw
    of n, so a sample grows by drawing more."""
    rng = random.Random(seed)
    drawn = {}
    size = stop - start
    while len(drawn) < count:
        drawn.setdefault(start + rng.randrange(size), None)
    return list(drawn)


def _run_sample(store, work, indices, semantics, codes):
    slots = work.cluster.slots if work.cluster else work.workers
    batch_size = work.chunk_size
    if batch_size is None:
        batch_size = max(64, min(4096, -(-len(indices) // (8 * slots))))
    batches = [(indices[k : k + batch_size],) for k in range(0, len(indices), batch_size)]
    executor = work.cluster or _local(min(slots, len(batches)), len(indices))
    function = functools.partial(_sample_batch, semantics=semantics, codes=codes)
    return drive(
        executor,
        function,
        (work.spec, work.logic_path),
        batches,
        store.commit_sample,
        lambda chunk: len(chunk.indices),
        make_progress(len(indices), work.progress),
        close=executor is not work.cluster,
    )


# From this many parameters on, more than two local workers are processes:
# the threads share what they learn, but the Python work of a chunk (its new
# results' keys and columns) holds the interpreter lock, so beyond two of
# them processes finish a large space sooner.
PROCESS_SWEEP = 1_000_000


def _local(slots, parameters=0):
    """The executor of `slots` local workers: this thread alone, threads over
    siblings of one compiled sweeper, or, for more than two workers on a
    large space, worker processes."""
    if slots <= 1:
        return InProcess()
    if slots > 2 and parameters >= PROCESS_SWEEP:
        return Processes(slots)
    return Threads(slots)


def _sample_batch(spec, logic_path, indices, semantics="domain", codes=None):
    return compute.compute_sample(spec, logic_path, indices, semantics, codes)


def _run(store, work, runs, todo, chunk_function):
    slots = work.cluster.slots if work.cluster else work.workers
    chunk_size = work.chunk_size
    if chunk_size is None:
        # Enough chunks per worker that none waits long for the others at the
        # end, and short enough (about a quarter of a second at most) that an
        # interrupt stops the workers soon.
        longest = MAX_CHUNK >> max(0, min(6, work.nodes - 8))
        chunk_size = max(MIN_CHUNK, min(longest, -(-todo // (16 * slots))))
        if slots == 1:
            chunk_size = longest
    # The chunks are made as they are submitted: a list of them all would grow with the space.
    chunks = split(runs, chunk_size)
    executor = work.cluster
    if executor is None:
        executor = _local(
            min(slots, sum(-(-(stop - start) // chunk_size) for start, stop in runs)), todo
        )
    writer = Writer(store)
    try:
        return drive(
            executor,
            chunk_function,
            (work.spec, work.logic_path),
            chunks,
            writer,
            lambda chunk: chunk.stop - chunk.start,
            make_progress(todo, work.progress),
            close=executor is not work.cluster,
            flush=writer.flush,
            idle=writer.idle,
        )
    finally:
        if isinstance(executor, Threads):
            compute.release_sweepers()  # the results the threads shared
