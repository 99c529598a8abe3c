"""The package's version: that of the C++ library it is built from."""

from . import _core

__version__: str = _core.version
