"""KAVEL: combinatorial dynamics of gene regulatory networks.

`_kvl` is the compiled library (one parameter at a time); this package is the
product around it: sweeps of whole parameter spaces into a result database
(`kavel.sweep`), questions about the results (`kavel.query`), pictures
(`kavel.draw`) and the `kavel` command-line tool (`kavel.cli`).  Importing it
lets `Network`, `MorseGraph` and `DomainGraph` objects show as SVG in Jupyter.

The compiled batch sweep, kavel._batch, is part of this package.  The library
reads its logic resources under the directory of `_kvl.configuration()`;
`with kavel.logic_path(DIR): ...` points it elsewhere for a block.
"""

import importlib

__version__ = "0.1.0"

from kavel import rules  # noqa: F401  (callable: kavel.rules(network, index))
from kavel.draw import install_display as _install_display
from kavel.errors import KavelError  # noqa: F401
from kavel.keys import invariant_key  # noqa: F401
from kavel.resources import logic_path  # noqa: F401

_install_display()

# The package's modules, loaded on first use: `kavel.sweep.sweep(...)` and
# `kavel.query.Results(...)` work after a bare `import kavel`.
_MODULES = frozenset(
    "attractors cli compute describe display draw dynamics errors expr expressions flow keys "
    "lang logic_resources match models network perturb progress query reach report resources "
    "rules sample sampler_database space stats results sweep views".split()
)


def __getattr__(name):
    if name in _MODULES:
        return importlib.import_module("kavel." + name)
    raise AttributeError("module 'kavel' has no attribute %r" % name)
