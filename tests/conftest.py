import pytest

import kavel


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
