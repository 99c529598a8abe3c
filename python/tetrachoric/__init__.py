"""Tetrachoric correlations, exact to double precision, on a fast C++ core.

The correlation of two standard normal variables that, each cut at a
threshold, produce a 2 x 2 table of counts.  The functions:

- :func:`estimate` of one table, :func:`estimate_many` of many;
- :func:`matrix` of every pair of the binary items of a data set, a numpy
  array or a pandas DataFrame;
- :func:`moments`: thresholds, correlations and their Gamma for lavaan's
  WLSMV estimator (:func:`read_moments` reads the command's);
- :func:`counts` and :func:`from_counts`, so that parts of the data can be
  counted apart, summed and estimated (:mod:`tetrachoric.dask` does this
  for a Dask collection).

A table without an estimate is no error: its result names the state and its
numbers are NaN.  Bad arguments raise TypeError or ValueError.
"""

from . import _core
from ._coding import DataWarning
from ._estimate import Estimate, Estimates, estimate, estimate_many
from ._matrix import Counts, MatrixResult, counts, from_counts, matrix
from ._moments import ListwiseWarning, Moments, moments, read_moments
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
    "__version__",
    "counts",
    "estimate",
    "estimate_many",
    "from_counts",
    "matrix",
    "moments",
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
