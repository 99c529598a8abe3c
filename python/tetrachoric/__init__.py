"""Tetrachoric and polychoric correlations, exact to double precision, on a
fast C++ core.

The correlation of two standard normal variables that, each cut at a
threshold (or at several), produce a 2 x 2 (or r x c) table of counts.  The functions:

- :func:`estimate` of one table, :func:`estimate_many` of many;
- :func:`polychoric` of one r x c table of two ordinal items;
- :func:`matrix` of every pair of the binary and ordinal items of a data
  set, a numpy array or a pandas DataFrame;
- :func:`moments`: thresholds, correlations and their Gamma for lavaan's
  WLSMV estimator (:func:`read_moments` reads the command's);
- :func:`counts` (a :class:`Counts` of binary items, an
  :class:`OrdinalCounts` when an item has more categories) and
  :func:`from_counts`, so that parts of the data can be counted apart,
  summed and estimated (:mod:`tetrachoric.dask` does this for a Dask
  collection).

A table without an estimate is no error: its result names the state and its
numbers are NaN.  Bad arguments raise TypeError or ValueError.
"""

from . import _core
from ._coding import DataWarning
from ._estimate import Estimate, Estimates, estimate, estimate_many
from ._matrix import Counts, MatrixResult, counts, from_counts, matrix
from ._moments import ListwiseWarning, Moments, moments, read_moments
from ._ordinal import OrdinalCounts
from ._polychoric import PolychoricEstimate, polychoric
from ._version import __version__

#: The states of a result: "ok", or why there is no estimate.
STATES = tuple(_core.states)
#: How an estimate was obtained.
METHODS = tuple(_core.methods)
#: The values of the `algorithm` option.
ALGORITHMS = tuple(_core.algorithms)

__all__ = [
    "ALGORITHMS",
    "METHODS",
    "STATES",
    "Counts",
    "DataWarning",
    "Estimate",
    "Estimates",
    "ListwiseWarning",
    "MatrixResult",
    "Moments",
    "OrdinalCounts",
    "PolychoricEstimate",
    "__version__",
    "counts",
    "estimate",
    "estimate_many",
    "from_counts",
    "matrix",
    "moments",
    "polychoric",
    "read_moments",
]


def __getattr__(name: str) -> object:
    # tetrachoric.dask needs Dask, which plain use of the package does not.
    if name == "dask":
        import importlib

        return importlib.import_module(".dask", __name__)
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")


def __dir__() -> list[str]:
    # The API, with the submodule that is imported on first use; not the
    # private modules the package is made of.
    return sorted(__all__ + ["dask"])
