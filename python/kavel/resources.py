"""Where the library reads its logic resources.

`_kvl` reads the logic codes of every node shape (and the sampler's cell
databases) under the directory of its process-wide configuration,
`_kvl.configuration()`.  Code that must read them from another directory does
so inside `with logic_path(DIR):`, which points the configuration there and
restores the previous directory on the way out, also when the block raises.
The compiled batch sweep takes its directory as an argument instead.

The library's default directory (/usr/local/share/KAVEL/logic) is written by
set-up as root.  Where it lacks a file that a network needs, the tool serves
the network from a per-user cache instead (`serving_path`): the platform's
cache directory (~/.cache/kavel on Linux), or the directory named by the
environment variable KAVEL_CACHE_DIR or the command line's --cache-dir.  A
missing file is written there once, on first use, with a line saying so, so
the tool never needs root.  The cache keeps one folder per version of the
generators, so a changed generator writes its files anew.  A directory
configured on purpose (anything but the library's default) is used as it is.
"""

import contextlib
import functools
import hashlib
import os
import sys
import tempfile

import _kvl
from kavel import logic_resources, sampler_database
from kavel.errors import KavelError

ENVIRONMENT = "KAVEL_CACHE_DIR"
# The library's own default directory, as it starts up.
DEFAULT = _kvl.configuration().get_path()

_cache_override = None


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


def set_cache_directory(directory):
    """Puts the per-user cache at `directory` for this process (None: back to
    KAVEL_CACHE_DIR or the platform's cache directory)."""
    global _cache_override
    _cache_override = None if directory is None else os.path.abspath(os.fspath(directory))


def cache_root():
    """The folder that holds the per-user cache's versions."""
    if _cache_override is not None:
        return _cache_override
    if os.environ.get(ENVIRONMENT):
        return os.path.abspath(os.environ[ENVIRONMENT])
    import platformdirs  # slow to import, needed only here

    return platformdirs.user_cache_dir("kavel", appauthor=False)


@functools.lru_cache(maxsize=None)
def _generator_version():
    digest = hashlib.sha256()
    here = os.path.dirname(os.path.abspath(logic_resources.__file__))
    for name in ("logic_resources.py", "sampler_database.py"):
        with open(os.path.join(here, name), "rb") as f:
            digest.update(f.read())
    return digest.hexdigest()[:12]


def cache_directory():
    """The cache's resource directory for the generators of this version:
    it holds logic/ and CAD/ like the library's default directory."""
    return os.path.join(cache_root(), "resources-" + _generator_version())


def logic_file(network, i):
    """File name (under logic/) of node i's logic resource."""
    inputs = network.inputs(i)
    activating = sum(1 for s in inputs if network.interaction(s, i))
    return logic_resources.file_name(
        len(inputs) - activating, activating, bool(network.essential(i))
    )


def sampler_file(network, i):
    """File name (under CAD/) of node i's one-threshold cell database."""
    sizes = [len(term) for term in network.logic(i)]
    return sampler_database.file_name(sum(sizes), sizes)


def _needs(network, sampler):
    """{(folder, name): (what, inputs, how to write it)} of every file the
    network reads, or None where a node has more inputs than the defaults
    serve."""
    needed = {}
    for i in range(network.size()):
        inputs = network.inputs(i)
        n = len(inputs)
        if n > logic_resources.MAX_INPUTS:
            return None
        repressing = [t for t, s in enumerate(inputs) if not network.interaction(s, i)]
        r, essential = len(repressing), bool(network.essential(i))
        needed[("logic", logic_file(network, i))] = (
            n,
            lambda n=n, r=r, essential=essential: logic_resources.codes(n, range(r), essential),
        )
        if sampler:
            sizes = tuple(len(term) for term in network.logic(i))
            needed[("CAD", sampler_file(network, i))] = (
                n,
                lambda sizes=sizes: [_sampler_document(sizes)],
            )
    return needed


def _sampler_document(sizes):
    """The one-line JSON document of a shape's cell database file, as the
    sampler database's generator writes it."""
    entries, _ = sampler_database.shape_database(sizes)
    return "[%s]" % ",".join(
        '{"Hex":"%s","Instance":%s}' % (code, entries[code]) for code in sorted(entries)
    )


def serving_path(network, sampler=False, configured=None):
    """The directory that serves a network's logic resources (and, with
    `sampler`, its cell databases): the configured one where it holds every
    file, else the per-user cache, where missing files are written first.
    A directory configured on purpose, or a network beyond the default
    shapes, gets the configured directory (the library names what is
    missing)."""
    configured = configured or current_logic_path()
    needed = _needs(network, sampler)
    if needed is None or _has_all(configured, needed):
        return configured
    cache = cache_directory()
    if os.path.abspath(configured) not in (os.path.abspath(DEFAULT), cache):
        return configured
    missing = {key: value for key, value in needed.items() if not _has_all(cache, [key])}
    if missing:
        write_missing(cache, missing)
    return cache


def _has_all(directory, keys):
    return all(os.path.isfile(os.path.join(directory, folder, name)) for folder, name in keys)


def write_missing(directory, missing, stream=None):
    """Writes the missing files {(folder, name): (inputs, lines())} into
    directory, announced in one line; the 5-input shapes with a progress
    bar.  Every file is written whole (to a temporary name, then renamed), so
    a process reading beside it never sees half of one."""
    stream = stream or sys.stderr
    kinds = sorted({folder for folder, _ in missing})
    what = " and ".join(
        {"logic": "logic resources", "CAD": "sampler databases"}[kind] for kind in kinds
    )
    stream.write(
        "kavel: writing the %s of %d node shape%s to %s (once: later runs read them there)\n"
        % (what, len(missing), "" if len(missing) == 1 else "s", directory)
    )
    stream.flush()
    small = sorted(key for key, (n, _) in missing.items() if n < logic_resources.MAX_INPUTS)
    large = sorted(key for key in missing if key not in small)
    try:
        for key in small:
            _write_file(directory, key, missing[key][1]())
        if large:
            from tqdm import tqdm  # slow to load: only the long five-input shapes show a bar

            for key in tqdm(large, desc="5-input shapes", unit="shape", file=stream):
                _write_file(directory, key, missing[key][1]())
    except OSError as error:
        raise KavelError(
            "cannot write the logic resources to %s (%s): name a writable folder "
            "with --cache-dir or %s" % (directory, error.strerror or error, ENVIRONMENT)
        ) from None


def _write_file(directory, key, lines):
    folder = os.path.join(directory, key[0])
    os.makedirs(folder, exist_ok=True)
    handle, temporary = tempfile.mkstemp(dir=folder, prefix="." + key[1], suffix=".part")
    try:
        with os.fdopen(handle, "w", newline="\n") as out:
            out.write("".join(line + "\n" for line in lines))
        os.replace(temporary, os.path.join(folder, key[1]))
    except BaseException:
        with contextlib.suppress(OSError):
            os.remove(temporary)
        raise
