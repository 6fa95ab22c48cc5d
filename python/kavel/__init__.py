"""KAVEL: combinatorial dynamics of gene regulatory networks.

`_kvl` is the compiled library (one parameter at a time); this package is the
product around it: sweeps of whole parameter spaces into a result database
(`kavel.sweep`), questions about the results (`kavel.query`), pictures
(`kavel.draw`) and the `kavel` command-line tool (`kavel.cli`).  Importing it
lets `Network`, `MorseGraph` and `DomainGraph` objects show as SVG in Jupyter.

The compiled batch sweep, kavel._batch, is installed into this package.  The
package path takes in every `kavel` folder on sys.path, so that a source
checkout of these helpers still finds an installed _batch; in a developer
build (scripts/dev-build.sh) _batch lies in $KVL_BUILD_DIR/kavel, which comes
first when KVL_BUILD_DIR is set.
"""
import os as _os
import pkgutil as _pkgutil

__version__ = "0.1.0"

__path__ = _pkgutil.extend_path(__path__, __name__)
_build = _os.environ.get("KVL_BUILD_DIR")
if _build:
    __path__.insert(0, _os.path.join(_os.path.abspath(_build), "kavel"))
del _os, _pkgutil, _build

from kavel.draw import install_display as _install_display  # noqa: E402
from kavel.errors import KavelError  # noqa: E402,F401
from kavel.keys import invariant_key  # noqa: E402,F401
from kavel import rules  # noqa: E402,F401  (callable: kavel.rules(network, index))

_install_display()
