"""Python helpers that ship alongside the _kvl extension module.

The compiled batch sweep, kavel._batch, is installed into this package.  The
package path takes in every `kavel` folder on sys.path, so that a source
checkout of these helpers still finds an installed _batch; in a developer
build (scripts/dev-build.sh) _batch lies in $KVL_BUILD_DIR/kavel, which comes
first when KVL_BUILD_DIR is set.
"""
import os as _os
import pkgutil as _pkgutil

__path__ = _pkgutil.extend_path(__path__, __name__)
_build = _os.environ.get("KVL_BUILD_DIR")
if _build:
    __path__.insert(0, _os.path.join(_os.path.abspath(_build), "kavel"))
del _os, _pkgutil, _build
