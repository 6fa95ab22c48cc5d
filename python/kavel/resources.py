"""Where the library reads its logic resources.

`_kvl` reads the logic codes of every node shape (and the sampler's cell
databases) under the directory of its process-wide configuration,
`_kvl.configuration()`.  Code that must read them from another directory does
so inside `with logic_path(DIR):`, which points the configuration there and
restores the previous directory on the way out, also when the block raises.
The compiled batch sweep takes its directory as an argument instead.
"""

import contextlib

import _kvl


def current_logic_path():
    """The directory the library reads its logic resources from."""
    return _kvl.configuration().get_path()


@contextlib.contextmanager
def logic_path(directory):
    """Points the library's configuration at `directory` for the block and
    restores the previous directory afterwards; yields `directory`.  None
    leaves the configuration as it is."""
    config = _kvl.configuration()
    saved = config.get_path()
    if directory is not None:
        config.set_path(str(directory))
    try:
        yield saved if directory is None else str(directory)
    finally:
        config.set_path(saved)
