"""Tetrachoric and polychoric matrices of Dask collections: data beyond one machine.

Each partition is counted where it lives (:func:`tetrachoric.counts`), the
counts are summed in a tree, and the sum is estimated once
(:func:`tetrachoric.from_counts`).  Counts are additive, so the result is
bit for bit that of :func:`tetrachoric.matrix` on all the data at once.
The work runs on Dask's current scheduler: a ``dask.distributed.Client``
when one is active, otherwise Dask's local threads.

Example
-------
>>> from dask.distributed import Client, LocalCluster   # doctest: +SKIP
>>> client = Client(LocalCluster())                       # doctest: +SKIP
>>> df = dask.dataframe.read_parquet("answers/*.parquet") # doctest: +SKIP
>>> m = tetrachoric.dask.matrix(df)                       # doctest: +SKIP
>>> m.r                                                   # doctest: +SKIP
"""

from __future__ import annotations

import warnings
from typing import Any, List, Optional, Union

from ._coding import DataWarning, warn_degenerate
from ._matrix import Counts, MatrixResult, Progress, counts as _counts, from_counts
from ._ordinal import OrdinalCounts
from . import _checks, _core


def _count_part(part: Any, missing: Any, threads: int, binary: bool, max_categories: Any,
                levels: Any) -> Union[Counts, OrdinalCounts]:
    # A partition may lack a value that others have: the sum reconciles the
    # codes, and the warning about too few values is for the whole data.
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DataWarning)
        return _counts(part, missing=missing, binary=binary, max_categories=max_categories,
                       levels=levels, threads=threads)


def _add(x: Any, y: Any) -> Any:
    return x + y


def _partitions(collection: Any) -> List[Any]:
    """Delayed objects, one per partition of whole rows."""
    try:
        import dask.array as da
        import dask.dataframe as dd
    except ImportError as error:  # pragma: no cover - Dask is an optional dependency
        raise ImportError("tetrachoric.dask needs dask[array,dataframe]") from error
    if isinstance(collection, dd.DataFrame):
        return list(collection.to_delayed())
    if isinstance(collection, da.Array):
        if collection.ndim != 2:
            raise ValueError(f"the array must be 2-dimensional (respondents by items), "
                             f"not of shape {collection.shape}")
        # Each block holds whole rows, every item.
        whole_rows = collection.rechunk({1: -1})
        return list(whole_rows.to_delayed().ravel())
    raise TypeError(f"collection must be a dask.array.Array or a dask.dataframe.DataFrame, "
                    f"not {type(collection).__name__}")


def counts(collection: Any, *, missing: Any = None, binary: bool = False,
           max_categories: Optional[int] = None, levels: Any = None,
           threads: Optional[int] = 1) -> Union[Counts, OrdinalCounts]:
    """Every pair's table of a Dask array or DataFrame.

    Parameters
    ----------
    collection : dask.array.Array or dask.dataframe.DataFrame
        Respondents by items, as for :func:`tetrachoric.counts`.
    missing : scalar or sequence, optional
        Further values that mean missing.
    binary, max_categories, levels
        As for :func:`tetrachoric.counts`: a partition that sees only some
        categories of an item adds to one that sees others.
    threads : int or None, default 1
        Threads for counting one partition (None or 0: every core of the
        worker); the default leaves the parallelism to Dask.

    Returns
    -------
    Counts or OrdinalCounts
        The sum of the partitions' counts.
    """
    import dask

    threads = _checks.threads(threads)
    _checks.categories(binary, max_categories)
    parts = [dask.delayed(_count_part)(p, missing, threads, binary, max_categories, levels)
             for p in _partitions(collection)]
    if not parts:
        raise ValueError("the collection has no partitions")
    while len(parts) > 1:  # a balanced tree of sums
        pairs = [dask.delayed(_add)(parts[i], parts[i + 1]) for i in range(0, len(parts) - 1, 2)]
        parts = pairs + parts[len(pairs) * 2:]
    (total,) = dask.compute(parts[0])
    warn_degenerate(total.items, total.levels)
    return total


def matrix(
    collection: Any,
    *,
    missing: Any = None,
    binary: bool = False,
    max_categories: Optional[int] = None,
    levels: Any = None,
    progress: Progress = False,
    algorithm: Optional[str] = None,
    zero_cells: str = "keep_margins",
    zero_cell_value: Optional[float] = None,
    thresholds: str = "pairwise",
    smooth: bool = False,
    fit: bool = False,
    interval: Union[bool, str] = False,
    level: Optional[float] = None,
    threads: Optional[int] = None,
) -> MatrixResult:
    """The correlation matrix of a Dask array or DataFrame.

    The partitions are counted on Dask's scheduler (one thread each), the
    counts summed, and the matrix estimated here with `threads` threads.

    Parameters
    ----------
    collection : dask.array.Array or dask.dataframe.DataFrame
        Respondents by items, as for :func:`tetrachoric.matrix`.
    missing : scalar or sequence, optional
        Further values that mean missing.
    binary, max_categories, levels
        As for :func:`tetrachoric.counts`.
    progress : bool or callable, default False
        Progress of the estimation (for the counting, use Dask's own
        progress display, such as ``dask.distributed.progress``).
    algorithm, zero_cells, zero_cell_value, thresholds, smooth, fit, interval, level, threads
        As for :func:`tetrachoric.from_counts`.

    Returns
    -------
    MatrixResult
        Identical to :func:`tetrachoric.matrix` on the same data in memory.
    """
    _checks.estimator_options(algorithm, zero_cells, zero_cell_value, thresholds)
    _checks.choice("thresholds", thresholds, _core.threshold_sources)
    _checks.flag("fit", fit)
    _checks.interval(interval, level)
    total = counts(collection, missing=missing, binary=binary, max_categories=max_categories,
                   levels=levels)
    return from_counts(total, algorithm=algorithm, zero_cells=zero_cells,
                       zero_cell_value=zero_cell_value, thresholds=thresholds, smooth=smooth,
                       fit=fit, interval=interval, level=level, threads=threads, progress=progress)
