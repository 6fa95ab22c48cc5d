import pytest

import kavel


def pytest_addoption(parser):
    parser.addoption("--slow", action="store_true", help="run the tests marked slow too")


def pytest_collection_modifyitems(config, items):
    if config.getoption("--slow"):
        return
    skip = pytest.mark.skip(reason="a long run: give --slow to run it")
    for item in items:
        if "slow" in item.keywords:
            item.add_marker(skip)


@pytest.fixture
def resource_root(tmp_path):
    """Points the shared configuration at a fresh resource directory and
    restores the previous path afterwards."""
    with kavel.logic_path(tmp_path):
        yield tmp_path


def folder_writer(root, folder, render):
    """A writer of files into root/folder (created here): write(name, content)
    stores render(content) as text.  The writer's `root` is root."""
    (root / folder).mkdir()

    def write(name, content):
        (root / folder / name).write_text(render(content))

    write.root = root
    return write
