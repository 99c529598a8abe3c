"""The statistics of a WLSMV fit of binary items: thresholds, correlations
and their asymptotic covariance matrix Gamma (the library's moments())."""

from __future__ import annotations

import csv
import os
import pathlib
import warnings
from dataclasses import dataclass
from typing import Any, Hashable, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _checks, _coding, _core


class ListwiseWarning(UserWarning):
    """More than a tenth of the rows were dropped for a missing response."""


@dataclass(frozen=True)
class Moments:
    """Thresholds, correlations and Gamma in lavaan's order and naming.

    Attributes
    ----------
    items : tuple
        The items' names (positions 0, 1, ... for an array).
    labels : tuple of str
        The statistics' labels: ``"x1|t1"``, ..., then ``"x1~~x2"``,
        ``"x1~~x3"``, ..., ``"x2~~x3"`` (the lower triangle column by column).
    thresholds : numpy.ndarray
        Each item's thresholds, K - 1 for an item of K categories (one for a
        binary item: the normal quantile of its share of 0s), item by item,
        the lowest first: the normal quantiles of its cumulative shares.
    correlations : numpy.ndarray
        Every pair's correlation with the thresholds held fixed, in the
        order of the labels; NaN where ``states`` is not "ok".
    states : tuple of str
        Each correlation's state.
    gamma : numpy.ndarray
        Gamma, N times the asymptotic covariance of the statistics
        (lavaan's NACOV), statistics by statistics; its diagonal alone
        (one value a statistic) with ``diagonal_only=True``.
    n : int
        The rows that answered every item (listwise deletion).
    dropped : int
        The rows left out.
    threshold_offsets : numpy.ndarray
        Item ``i``'s thresholds are ``thresholds[threshold_offsets[i]:
        threshold_offsets[i + 1]]`` (items + 1 offsets).
    """

    items: Tuple[Hashable, ...]
    labels: Tuple[str, ...]
    thresholds: npt.NDArray[np.float64]
    correlations: npt.NDArray[np.float64]
    states: Tuple[str, ...]
    gamma: npt.NDArray[np.float64]
    n: int
    dropped: int
    threshold_offsets: npt.NDArray[np.intp]

    def correlation_matrix(self) -> npt.NDArray[np.float64]:
        """The correlations as an items x items matrix, 1 on the diagonal."""
        return np.asarray(_core.square(self.correlations, len(self.items), 1.0))


def moments(data: Any, *, missing: Any = None, binary: bool = False,
            max_categories: Optional[int] = None,
            levels: Optional[Mapping[Hashable, Sequence[Any]]] = None,
            diagonal_only: bool = False, threads: Optional[int] = None) -> Moments:
    """Thresholds, correlations and their Gamma for a WLSMV fit.

    What lavaan's WLSMV estimator takes from binary and ordinal items (its
    ``sample.th``, ``sample.cov``, ``NACOV`` and ``sample.nobs``), over the
    rows that answered every item, as lavaan computes them for categorical
    data (Muthen's 1984 sandwich).

    Parameters
    ----------
    data : numpy.ndarray or pandas.DataFrame, shape (respondents, items)
        Binary or ordinal items, coded as for :func:`matrix`.
    missing : scalar or sequence, optional
        Further values that mean missing.
    binary, max_categories, levels
        As for :func:`matrix`: every item binary, the most categories of an
        item, the declared order of a column's values.
    diagonal_only : bool, default False
        Only Gamma's diagonal (what diagonal weights need): for many items,
        whose full Gamma would not fit in memory.
    threads : int, optional
        Threads (default: every core).

    Warns
    -----
    ListwiseWarning
        When more than a tenth of the rows were dropped.
    """
    threads = _checks.threads(threads)
    diagonal_only = _checks.flag("diagonal_only", diagonal_only)
    most = _checks.categories(binary, max_categories)
    if _coding.is_frame(data):
        _coding.unique_names(list(data.columns))
        names, columns, declared = _coding.frame_columns(data)
        respondents = len(data)
    else:
        array = _coding.two_dimensional(data)
        names = list(range(array.shape[1]))
        columns = [array[:, i] for i in range(array.shape[1])]
        declared = [None] * len(columns)
        respondents = array.shape[0]
    declared = list(declared)
    for position, order in _checks.levels(levels, names).items():
        declared[position] = order
    codes, found = _coding.code_columns(names, columns, declared, respondents, missing, most)
    # Items all binary go to the binary engine; otherwise every item has
    # its categories (two at least: one no one chose is empty).
    categories = [] if all(len(lv) <= 2 for lv in found) else [max(2, len(lv)) for lv in found]
    thresholds, correlations, states, gamma, n, dropped, offsets, many_dropped = _core.moments(
        codes, categories, diagonal_only, threads)
    if many_dropped:
        warnings.warn(f"{dropped} of {respondents} rows were dropped for a missing response "
                      f"(listwise deletion)", ListwiseWarning, stacklevel=2)
    text = [str(name) for name in names]
    labels: List[str] = [f"{name}|t{k}" for i, name in enumerate(text)
                         for k in range(1, int(offsets[i + 1] - offsets[i]) + 1)]
    labels += [f"{text[i]}~~{text[j]}" for i in range(len(text)) for j in range(i + 1, len(text))]
    return Moments(tuple(names), tuple(labels), thresholds, correlations, tuple(states), gamma,
                   int(n), int(dropped), offsets.astype(np.intp))


def read_moments(path: Union[str, "os.PathLike[str]"]) -> Moments:
    """The moments that ``tetrachoric-matrix --moments DIR`` wrote.

    Gives what :func:`moments` gives for the same data, bit for bit: the
    values come from the directory's binary files (``statistics.bin``,
    ``gamma.bin`` or ``gamma_diagonal.bin``, little-endian doubles), the
    names, labels and states from its CSV files.

    Parameters
    ----------
    path : str or path-like
        The directory.

    Raises
    ------
    ValueError
        When the directory's files do not fit together (another number of
        statistics in the binary files than labels, say).
    OSError
        When a file cannot be read.
    """
    directory = pathlib.Path(path)

    def rows(name: str) -> List[List[str]]:
        with open(directory / name, newline="", encoding="utf-8") as f:
            return list(csv.reader(f))

    def doubles(name: str) -> npt.NDArray[np.float64]:
        return np.fromfile(directory / name, dtype="<f8").astype(np.float64)

    thresholds_table = rows("thresholds.csv")
    statistics_table = rows("statistics.csv")
    counts = rows("n.csv")
    if (thresholds_table[:1] != [["item", "label", "threshold"]]
            or statistics_table[:1] != [["label", "value", "state"]]
            or counts[:1] != [["n", "dropped"]] or len(counts) != 2):
        raise ValueError(f"{directory}: not a directory of moments (tetrachoric-matrix --moments)")
    # One row per threshold, item by item.
    threshold_items = [row[0] for row in thresholds_table[1:]]
    items = tuple(dict.fromkeys(threshold_items))
    offsets = np.searchsorted(np.array([items.index(i) for i in threshold_items], dtype=np.intp),
                              np.arange(len(items) + 1), side="left").astype(np.intp)
    labels = tuple(row[0] for row in statistics_table[1:])
    t = len(threshold_items)
    values = doubles("statistics.bin")
    q = t + len(items) * (len(items) - 1) // 2
    if len(labels) != q or values.size != q:
        raise ValueError(f"{directory}: {len(labels)} labels and {values.size} values for "
                         f"{t} thresholds of {len(items)} items, which have {q} statistics")
    diagonal_only = (directory / "gamma_diagonal.bin").exists()
    gamma = doubles("gamma_diagonal.bin" if diagonal_only else "gamma.bin")
    if gamma.size != (q if diagonal_only else q * q):
        raise ValueError(f"{directory}: Gamma has {gamma.size} values for {q} statistics")
    if not diagonal_only:
        gamma = gamma.reshape(q, q)
    states = tuple(row[2] for row in statistics_table[1 + t:])
    return Moments(items, labels, values[:t].copy(), values[t:].copy(), states, gamma,
                   int(counts[1][0]), int(counts[1][1]), offsets)
