"""Control against the symbolic peer's attractor control on single rule
sets: the held nodes (one, and pairs) that leave only attractors inside a
target subspace, under the asynchronous Boolean semantics the peer
computes.  Skipped when the peer is not installed."""

import pathlib

import pytest

from kavel import models, perturb, reach, sweep

peer = pytest.importorskip("biodivine_aeon")

EXAMPLES = pathlib.Path(__file__).resolve().parent.parent / "examples"
# A negative loop (a cyclic attractor) beside self-activation and fan-out.
LOOPED = """targets, factors
A, !C | D
B, A & !E
C, B
D, D & !B
E, C | (E & !A)
F, !E & A
G, F | G
"""
MODELS = ["th_core.bnet", "toggle.aeon", "looped.bnet"]


def peer_network(imported):
    """The peer's network of the rules the tool imported (its node names)."""
    rows = [line.replace(" = ", ", ", 1) for line in imported.rules.splitlines()]
    return peer.BooleanNetwork.from_bnet("targets, factors\n" + "\n".join(rows) + "\n")


def peer_controls(graph, conditions, size):
    """The held choices of exactly `size` nodes after which every attractor
    lies in the subspace of `conditions`, as sets of (name, value)."""
    phenotype = graph.mk_subspace_vertices({name: bool(v) for name, v in conditions.items()})
    found = peer.Control.phenotype_permanent(graph, phenotype, "forbidden", size)
    return {
        frozenset((name, int(value)) for name, value in p.perturbed_named_dict().items())
        for p in found.select_by_size(size, False).perturbations()
    }


def own_controls(database, conditions, size):
    target = "attractor(%s)" % ", ".join("%s=%d" % item for item in conditions.items())
    data = perturb.control(database, "attractors >= 1", target, size=size, workers=1)
    assert data["asked"] == 1
    return {
        frozenset((name, int(value)) for name, value in (w.split("=") for w in e["fix"].split()))
        for e in data["controls"]
    }


@pytest.fixture(scope="module", params=MODELS)
def model(request, tmp_path_factory):
    folder = tmp_path_factory.mktemp("peer")
    path = str(EXAMPLES / request.param)
    if request.param == "looped.bnet":
        path = str(folder / request.param)
        pathlib.Path(path).write_text(LOOPED)
    database = str(folder / "model.db")
    sweep.sweep(path, database, pin=path, semantics="boolean", workers=1, progress="none")
    imported = models.import_model(path)
    return database, peer.AsynchronousPerturbationGraph(peer_network(imported))


def targets(database):
    """Per attractor of the rule set, its constant nodes; and one node's
    value alone (a subspace that several attractors may share)."""
    found = []
    for entry in reach.basins(database, workers=1)["attractors"]:
        values = dict(word.split("=") for word in entry["state"].split())
        found.append({name: int(v) for name, v in values.items() if v != "*"})
    first = next(iter(found[0]))
    found.append({first: 1 - found[0][first]})
    return found


@pytest.mark.parametrize("size", [1, 2])
def test_held_nodes_that_leave_only_the_target_equal_the_peers(model, size):
    database, graph = model
    for conditions in targets(database):
        assert own_controls(database, conditions, size) == peer_controls(graph, conditions, size), (
            conditions
        )
