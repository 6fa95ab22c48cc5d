"""The per-user resource cache: a library default directory without the
files a network needs is served from the cache, which is written once."""

import os

import pytest

import _kvl
from kavel import compute, logic_resources, resources, sample, sampler_database
from kavel.errors import KavelError
from kavel.network import load_network, parameter_graph

P53 = os.path.join(
    os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "examples", "p53.txt"
)
SYSTEM = resources.current_logic_path()


@pytest.fixture
def bare(tmp_path, monkeypatch):
    """The library's default directory empty, the cache in tmp_path/cache."""
    empty = tmp_path / "default"
    empty.mkdir()
    monkeypatch.setattr(resources, "DEFAULT", str(empty))
    monkeypatch.setenv(resources.ENVIRONMENT, str(tmp_path / "cache"))
    with resources.logic_path(empty):
        yield tmp_path


def test_an_empty_default_is_served_from_the_cache_written_once(bare, capsys):
    network = load_network(P53)
    graph = parameter_graph(network)
    first = capsys.readouterr().err
    assert first.count("kavel: writing the logic resources of") == 1
    cache = resources.cache_directory()
    assert cache.startswith(str(bare / "cache")) and cache in first
    # The same files as the generator writes, so the same parameter numbers.
    reference = bare / "reference"
    logic_resources.write_resources_for(network, str(reference))
    written = sorted(os.listdir(os.path.join(cache, "logic")))
    assert written and set(written) <= set(os.listdir(reference / "logic"))
    for name in written:
        with open(os.path.join(cache, "logic", name), "rb") as f:
            assert f.read() == (reference / "logic" / name).read_bytes()
    with resources.logic_path(SYSTEM):
        assert parameter_graph(network).size() == graph.size()
    # Read from the cache from now on, without a word.
    assert parameter_graph(network).size() == graph.size()
    assert capsys.readouterr().err == ""
    # The sampler's cell databases come on first use too.
    drawn = list(sample.samples(network, 3, count=2))
    assert len(drawn) == 2
    assert "sampler databases" in capsys.readouterr().err
    sampler_database.write_default_database(str(reference), max_inputs=2, report=lambda _: None)
    written = os.listdir(os.path.join(cache, "CAD"))
    assert written and set(written) <= set(os.listdir(reference / "CAD"))
    for name in written:
        with open(os.path.join(cache, "CAD", name), "rb") as f:
            assert f.read() == (reference / "CAD" / name).read_bytes()


def test_where_the_cache_lives(bare, monkeypatch, tmp_path):
    assert resources.cache_root() == str(bare / "cache")
    resources.set_cache_directory(tmp_path / "chosen")
    try:
        assert resources.cache_root() == str(tmp_path / "chosen")
    finally:
        resources.set_cache_directory(None)
    monkeypatch.delenv(resources.ENVIRONMENT)
    monkeypatch.setenv("XDG_CACHE_HOME", str(tmp_path / "xdg"))
    assert resources.cache_root() == str(tmp_path / "xdg" / "kavel")


def test_a_chosen_directory_and_unserved_shapes_are_left_to_the_library(bare, tmp_path):
    chosen = tmp_path / "chosen"
    chosen.mkdir()
    with resources.logic_path(chosen):
        with pytest.raises(KavelError, match="there are no logic resources in"):
            parameter_graph(load_network(P53))
    six = (
        "".join("I%d : I%d\n" % (k, k) for k in range(6))
        + "Z : "
        + "".join("(I%d)" % k for k in range(6))
    )
    with pytest.raises(KavelError, match="no logic resources in"):
        parameter_graph(load_network(six))
    assert not os.path.exists(bare / "cache")


def test_an_unwritable_cache_is_one_line(bare, monkeypatch):
    blocked = bare / "blocked"
    blocked.write_text("a file, not a folder")
    monkeypatch.setenv(resources.ENVIRONMENT, str(blocked))
    with pytest.raises(KavelError, match="cannot write the logic resources to .*--cache-dir"):
        parameter_graph(load_network(P53))
    assert _kvl.configuration().get_path() == resources.DEFAULT


def test_the_command_line_names_the_cache_and_writes_wide_shapes_with_a_bar(bare, tmp_path, capsys):
    from kavel.cli import main

    network = tmp_path / "wide.txt"
    network.write_text(
        "".join("I%d : I%d\n" % (k, k) for k in range(5)) + "Z : (I0)(I1)(I2)(I3)(I4)\n"
    )
    chosen = tmp_path / "chosen"
    try:
        assert main(["--cache-dir", str(chosen), "rules", str(network), "0"]) == 0
        err = capsys.readouterr().err
        assert "writing the logic resources of 2 node shapes to %s" % chosen in err
        assert "5-input shapes: 100%" in err
        (version,) = os.listdir(chosen)
        reference = tmp_path / "reference"
        logic_resources.write_default_resources(str(reference))
        wide = logic_resources.file_name(0, 5, False)
        assert (chosen / version / "logic" / wide).read_bytes() == (
            reference / "logic" / wide
        ).read_bytes()
    finally:
        resources.set_cache_directory(None)
    assert not os.path.exists(bare / "cache")


def test_a_worker_without_the_clients_directory_serves_from_its_own(tmp_path):
    """A cluster worker gets the client's resource path, which it may lack:
    it computes the same chunk from the resources it has."""
    spec = load_network(P53).specification()
    here = compute.compute_chunk(spec, SYSTEM, 0, 50)
    elsewhere = compute.compute_chunk(spec, str(tmp_path / "only-on-the-client"), 0, 50)
    assert elsewhere.ids == here.ids
    assert [g[:2] for g in elsewhere.graphs] == [g[:2] for g in here.graphs]
