"""Sweeps on worker threads: siblings of one compiled sweeper share its
results, and what they compute does not depend on how many there are, on the
order of the chunks or on how much of the shared cache is kept."""

import random
import threading

import pytest
from test_sweep import CIRCUIT, contents, run

import _kvl
from kavel import _batch, compute, sweep
from kavel.errors import KavelError

# Four nodes, two of them regulating themselves (threshold states), and
# enough repression for cyclic attractors with ties between Morse sets.
RING = "A : ~D + A\nB : A\nC : ~B + C\nD : C"


def chunks_of(size, length, seed):
    chunks = [(a, min(a + length, size)) for a in range(0, size, length)]
    random.Random(seed).shuffle(chunks)
    return chunks


def on_threads(make, chunks, threads):
    """run_chunk of every chunk, the chunks taken in turn by `threads`
    threads, each with its own sweeper from make()."""
    answers = {}
    pending = list(chunks)
    lock = threading.Lock()

    def work(sweeper):
        while True:
            with lock:
                if not pending:
                    return
                chunk = pending.pop()
            answers[chunk] = sweeper.run_chunk(*chunk)

    workers = [threading.Thread(target=work, args=(make(),)) for _ in range(threads)]
    for thread in workers:
        thread.start()
    for thread in workers:
        thread.join()
    return answers


@pytest.mark.parametrize(
    "spec, semantics, limit",
    [
        (CIRCUIT, "domain", None),
        (RING, "domain", None),
        (RING, "boolean", None),
        # A cache that keeps almost nothing: texts are made again, ids start afresh.
        (RING, "domain", (3000, 4)),
        (CIRCUIT, "boolean", (1, 1)),
    ],
)
def test_siblings_on_threads_number_every_chunk_as_a_lone_sweeper(spec, semantics, limit):
    logic = _kvl.configuration().get_path()
    size = _batch.Sweeper(spec, logic, semantics).size()
    chunks = chunks_of(size, 97, seed=len(spec))
    # Each chunk alone, on a fresh sweeper that has met nothing else.
    expected = {c: _batch.Sweeper(spec, logic, semantics).run_chunk(*c) for c in chunks}
    base = _batch.Sweeper(spec, logic, semantics)
    if limit:
        base.limit(*limit)
    answers = on_threads(base.sibling, chunks, threads=4)
    assert answers == expected
    # What the siblings learnt is the cache's: new siblings find every
    # parameter there (unless the cache kept too little) and answer the same.
    made = []

    def sibling():
        made.append(base.sibling())
        return made[-1]

    assert on_threads(sibling, chunks[::-1], threads=3) == expected
    learnt = sum(s.statistics()["full"] for s in made)
    assert learnt > 0 if limit else learnt == 0


def test_a_bounded_cache_keeps_the_ids_of_run_within_a_call_consistent():
    logic = _kvl.configuration().get_path()
    whole = _batch.Sweeper(RING, logic)
    bounded = _batch.Sweeper(RING, logic)
    bounded.limit(1, 2)
    size = whole.size()
    ids, new = whole.run(0, size)
    small_ids, small_new = bounded.run(0, size)
    # Past two results the table of ids starts afresh: a result met again may
    # get a new id, but an id never stands for two results.
    texts = {entry[0]: entry[2:] for entry in new}
    small_texts = {entry[0]: entry[2:] for entry in small_new}
    for a, b in zip(memoryview(ids).cast("I"), memoryview(small_ids).cast("I")):
        assert small_texts[b] == texts[a]
    assert len(small_new) >= len(new) and bounded.held() < whole.held()


@pytest.mark.parametrize("workers", [2, 3, 5])
def test_thread_counts_give_the_same_database(tmp_path, workers):
    one = run(CIRCUIT, tmp_path / "one.db", workers=1, chunk_size=300)
    many = run(CIRCUIT, tmp_path / "many.db", workers=workers, chunk_size=300)
    assert one.computed == many.computed == 8000
    assert contents(tmp_path / "one.db") == contents(tmp_path / "many.db")


def stopping(after, network_spec, logic_path, start, stop, **options):
    """compute_chunk, except that the chunks from `after` on are interrupted."""
    if start >= after:
        raise KeyboardInterrupt
    return compute.compute_chunk(network_spec, logic_path, start, stop, **options)


def test_an_interrupted_threaded_sweep_keeps_its_chunks_and_resumes_exactly(tmp_path):
    import functools

    db = tmp_path / "stopped.db"
    with pytest.raises(KeyboardInterrupt):
        run(
            CIRCUIT, db, workers=3, chunk_size=250, chunk_function=functools.partial(stopping, 3000)
        )
    kept = contents(db)[1]
    assert 0 < len(kept) <= 3000
    report = run(CIRCUIT, db, workers=4, chunk_size=333)
    assert report.computed == 8000 - len(kept) and report.stored == 8000
    run(CIRCUIT, tmp_path / "once.db", workers=1)
    assert contents(db)[1] == contents(tmp_path / "once.db")[1]


def test_a_plan_runs_as_the_sweep_and_again_does_nothing(tmp_path):
    db = str(tmp_path / "p.db")
    plan = sweep.plan(CIRCUIT, db, parameters="100:2100", semantics="boolean")
    assert (plan.start, plan.stop, plan.size, plan.semantics) == (100, 2100, 8000, "boolean")
    with pytest.raises(AttributeError):
        plan.start = 0
    first = sweep.run(plan, workers=2, progress="none")
    assert (first.computed, first.stored) == (2000, 2000)
    assert sweep.run(plan, workers=2, progress="none").computed == 0
    direct = run(CIRCUIT, tmp_path / "d.db", parameters="100:2100", semantics="boolean")
    assert contents(db) == contents(tmp_path / "d.db") and direct.computed == 2000
    # Errors of how it runs are found before anything is written.
    with pytest.raises(KavelError, match="the number of workers must be at least 1"):
        sweep.run(sweep.plan(CIRCUIT, str(tmp_path / "n.db")), workers=0)
    assert not (tmp_path / "n.db").exists()
