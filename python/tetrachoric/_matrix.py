"""Tetrachoric correlation matrices: counting pair tables, summing counts,
estimating every pair."""

from __future__ import annotations

from dataclasses import dataclass, replace
from typing import Any, Callable, Dict, Hashable, List, Optional, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _checks, _coding, _core, _names
from ._coding import Levels
from ._progress import ProgressCallback, reporter

Progress = Union[bool, ProgressCallback]


def _pairs(items: int) -> Tuple[npt.NDArray[np.intp], npt.NDArray[np.intp]]:
    """Items i and j of every pair i < j, in the library's condensed order
    (0, 1), (0, 2), ..., (1, 2), ..."""
    return np.triu_indices(items, 1)


@dataclass(frozen=True, repr=False)
class Counts:
    """Every pair's 2 x 2 table of a data set of binary items.

    Counts of disjoint sets of respondents add up (``counts(x) +
    counts(y)``) to exactly the counts of all of them, so that the parts of
    a data set can be counted where they are, summed, and estimated with
    :func:`from_counts`.

    Attributes
    ----------
    items : tuple
        The items' names: a DataFrame's column names, or positions 0, 1, ...
    levels : tuple of tuples
        Per item, the value coded 0 and the value coded 1 (fewer when the
        item had fewer values).
    cells : numpy.ndarray of uint64, shape (pairs, 4)
        Per pair (i, j), i < j, in the order (0, 1), (0, 2), ..., (1, 2),
        ...: a (both 0), b (i 0, j 1), c (i 1, j 0), d (both 1), over the
        respondents who answered both.
    totals : numpy.ndarray of uint64, shape (items, 2)
        Per item, the respondents who answered it and those who answered 1.
    respondents : int
        The respondents counted.
    frame : bool
        Whether the data was a DataFrame: the matrices estimated from these
        counts are then DataFrames labelled with the items' names.
    """

    items: Tuple[Hashable, ...]
    levels: Tuple[Levels, ...]
    cells: npt.NDArray[np.uint64]
    totals: npt.NDArray[np.uint64]
    respondents: int
    frame: bool = False

    def table(self, i: int, j: int) -> Tuple[int, int, int, int]:
        """The table (a, b, c, d) of the items at positions i and j, i != j,
        with item i on the rows."""
        k = len(self.items)
        if not (0 <= i < k and 0 <= j < k) or i == j:
            raise ValueError(f"items {i} and {j} are not two distinct positions below {k}")
        lo, hi = min(i, j), max(i, j)
        a, b, c, d = (int(x) for x in self.cells[lo * (2 * k - lo - 1) // 2 + hi - lo - 1])
        return (a, b, c, d) if i < j else (a, c, b, d)

    def __add__(self, other: "Counts") -> "Counts":
        if not isinstance(other, Counts):
            return NotImplemented
        if self.items != other.items or self.frame != other.frame:
            raise ValueError("counts of different items cannot be added")
        # The library reconciles each item's categories in both operands.
        try:
            cells, totals, sources = _core.add_counts(
                np.ascontiguousarray(self.cells, dtype=np.uint64),
                np.ascontiguousarray(self.totals, dtype=np.uint64), [list(x) for x in self.levels],
                np.ascontiguousarray(other.cells, dtype=np.uint64),
                np.ascontiguousarray(other.totals, dtype=np.uint64), [list(y) for y in other.levels])
        except ValueError as e:
            message = str(e)
            if message.startswith("item "):
                position, _, rest = message[5:].partition(": ")
                name = self.items[int(position)]
                raise ValueError(f"column {name!r} has {rest}") from None
            raise
        operands = (self.levels, other.levels)
        levels = tuple(tuple(operands[side][i][k] for side, k in item)
                       for i, item in enumerate(sources))
        return Counts(self.items, levels, cells, totals,
                      self.respondents + other.respondents, self.frame)

    def __repr__(self) -> str:
        return f"Counts({len(self.items)} items, {self.respondents} respondents)"


def _array_counts(array: npt.NDArray[Any], missing: Any, threads: int,
                  callback: Optional[ProgressCallback]) -> Optional[Counts]:
    """The counts of an array of codes 0 and 1 that the library packs as it
    is, or None when it holds other values."""
    direct = _coding.packable(array, missing)
    if direct is None:
        return None
    try:
        cells, totals, present = _core.count(direct, _coding.packed_missing(direct, missing),
                                             threads, callback)
    except _core.BadCode:
        return None
    levels = tuple(tuple(_coding.plain(array.dtype.type(v)) for v in codes) for codes in present)
    return Counts(tuple(range(array.shape[1])), levels, cells, totals, array.shape[0])


def counts(data: Any, *, missing: Any = None, threads: Optional[int] = None,
           progress: Progress = False) -> Counts:
    """Every pair's 2 x 2 table of a data set of binary items.

    Parameters
    ----------
    data : numpy.ndarray or pandas.DataFrame, shape (respondents, items)
        Binary items in columns, at most two distinct values each besides
        missing ones, coded by the library's rule: numbers (and texts of
        numbers) ordered numerically, other values bytewise, ordered
        categoricals by their categories, False < True; the lower value is
        response 0.  NaN, None, pandas.NA and the texts "", "NA", "NaN",
        "nan" and "." are missing; no integer is missing by default.
    missing : scalar or sequence, optional
        Further values that mean missing, such as -9 or ``"-"``.
    threads : int, optional
        Threads for counting (None or 0, the default: every core).
    progress : bool or callable, default False
        True shows a progress bar (tqdm when installed); a callable is
        called as ``progress(stage, done, total)``.

    Returns
    -------
    Counts

    Raises
    ------
    TypeError
        Data that is not an array or a DataFrame, or a bad option.
    ValueError
        Data that is not two-dimensional, has fewer than two items, two
        columns of one name, or an item with more than two distinct values.

    Warns
    -----
    DataWarning
        For an item with fewer than two distinct values.
    """
    threads = _checks.threads(threads)
    with reporter(progress) as report:
        if _coding.is_frame(data):
            _coding.unique_names(list(data.columns))
            if len(data.columns) >= 2 and _coding.all_numeric(data):
                # Numbers in every column: codes 0 and 1 go to the library
                # as one array; other numbers are coded column by column.
                found = _array_counts(data.to_numpy(), missing, threads, report.callback)
                if found is not None:
                    found = replace(found, items=tuple(data.columns), frame=True)
                    _coding.warn_degenerate(found.items, found.levels)
                    return found
            names, columns, fixed = _coding.frame_columns(data)
            respondents, frame = len(data), True
        else:
            array = _coding.two_dimensional(data)
            if array.shape[1] < 2:
                raise ValueError("data must have at least two items (columns)")
            found = _array_counts(array, missing, threads, report.callback)
            if found is not None:
                _coding.warn_degenerate(found.items, found.levels)
                return found
            names = list(range(array.shape[1]))
            columns = [array[:, i] for i in range(array.shape[1])]
            fixed: List[Optional[List[str]]] = [None] * len(columns)
            respondents, frame = array.shape[0], False
        codes, levels = _coding.code_columns(names, columns, fixed, respondents, missing)
        _coding.warn_degenerate(names, levels)
        cells, totals, _ = _core.count(codes, -1, threads, report.callback)
    return Counts(tuple(names), tuple(levels), cells, totals, respondents, frame)


class MatrixResult:
    """The tetrachoric correlation matrix of a data set, with its companions.

    Each matrix is items by items: a pandas DataFrame labelled with the
    items' names when the data was a DataFrame, a read-only numpy array
    otherwise; each is built when first asked for.  A pair without an
    estimate has NaN numbers and its `state`.

    Attributes
    ----------
    items : tuple
        The items' names (positions 0, 1, ... for an array).
    r : matrix of float
        The correlations, 1 on the diagonal.
    se : matrix of float
        Their standard errors, 0 on the diagonal.
    n : matrix of int
        The respondents who answered both items; on the diagonal, those who
        answered the item.
    p_value : matrix of float
        Two-sided p-values of the tests of independence (NaN on the
        diagonal).
    state : matrix of str
        ``'ok'`` or why the pair has no estimate (``''`` on the diagonal).
    thresholds : matrix of float
        Entry (i, j) is item i's threshold in its pair with item j (with
        ``thresholds='global'`` the same in every pair); the diagonal holds
        each item's threshold over all its responses, as the library gives
        it (+-inf for an item of one value, NaN for one without any).
    r_smoothed : matrix of float or None
        With ``smooth=True``, the nearest positive semi-definite correlation
        matrix (eigenvalue clipping); all NaN when a pair has no estimate.
    smoothing : str
        ``'not_requested'``, ``'unchanged'`` (already positive definite),
        ``'clipped'``, ``'not_possible'`` (a pair has no estimate) or
        ``'failed'`` (the eigen-decomposition did not converge; r_smoothed
        and the eigenvalues are then all NaN).
    smallest_eigenvalue_before, smallest_eigenvalue_after : float
        Of r and of r_smoothed, when smoothing was requested.
    counts : Counts
        The tables the estimates come from.
    """

    __slots__ = ("counts", "_fields", "_algorithm", "_built")

    def __init__(self, counts: Counts, fields: Dict[str, Any], algorithm: str) -> None:
        self.counts = counts
        self._fields = fields
        self._algorithm = algorithm
        self._built: Dict[str, Any] = {}

    def __setattr__(self, name: str, value: Any) -> None:
        if hasattr(self, "_built"):
            raise AttributeError(f"MatrixResult is immutable: cannot set {name!r}")
        object.__setattr__(self, name, value)

    @property
    def items(self) -> Tuple[Hashable, ...]:
        return self.counts.items

    @property
    def smoothing(self) -> str:
        return str(self._fields["smoothing"])

    @property
    def smallest_eigenvalue_before(self) -> float:
        return float(self._fields["smallest_eigenvalue_before"])

    @property
    def smallest_eigenvalue_after(self) -> float:
        return float(self._fields["smallest_eigenvalue_after"])

    def _matrix(self, name: str, build: Callable[[], npt.NDArray[Any]]) -> Any:
        if name not in self._built:
            m = build()
            m.flags.writeable = False
            if self.counts.frame:
                import pandas as pd

                names = list(self.items)
                m = pd.DataFrame(m, index=names, columns=names)
            self._built[name] = m
        return self._built[name]

    def _square(self, name: str, diagonal: Any, lower: Optional[str] = None,
                dtype: Any = None) -> Any:
        def build() -> npt.NDArray[Any]:
            k = len(self.items)
            upper = self._fields[name]
            if lower is None and dtype is None and upper.dtype == np.float64 and np.isscalar(diagonal):
                return _core.square(upper, k, diagonal)  # symmetric: row by row in C++
            out = np.empty((k, k), dtype=dtype or upper.dtype)
            i, j = _pairs(k)
            out[i, j] = upper
            out[j, i] = upper if lower is None else self._fields[lower]
            np.fill_diagonal(out, diagonal)
            return out

        return self._matrix(name, build)

    @property
    def r(self) -> Any:
        return self._square("r", 1.0)

    @property
    def se(self) -> Any:
        return self._square("se", 0.0)

    @property
    def p_value(self) -> Any:
        return self._square("p_value", np.nan)

    @property
    def n(self) -> Any:
        return self._square("n", self.counts.totals[:, 0], dtype=np.int64)

    @property
    def thresholds(self) -> Any:
        # Each binary item's one threshold, as the library gives it.
        diagonal = self._fields["item_thresholds"][self._fields["threshold_offsets"][:-1]]
        return self._square("threshold_1", diagonal, lower="threshold_2")

    @property
    def state(self) -> Any:
        def build() -> npt.NDArray[Any]:
            k = len(self.items)
            names = np.full((k, k), "", dtype=object)
            i, j = _pairs(k)
            names[i, j] = names[j, i] = _names.states(self._fields["state"])
            return names

        return self._matrix("state", build)

    @property
    def r_smoothed(self) -> Any:
        if self._fields["r_smoothed"] is None:
            return None
        return self._square("r_smoothed", 1.0)

    def to_long(self) -> Any:
        """One row per pair as a pandas DataFrame, with the columns item_1,
        item_2, n, a, b, c, d, r, se, se_at_zero, p_value, threshold_1,
        threshold_2, method and state (method is None without an
        estimate)."""
        import pandas as pd

        i, j = _pairs(len(self.items))
        names = np.empty(len(self.items), dtype=object)
        names[:] = list(self.items)
        cells = self.counts.cells.astype(np.int64)
        f = self._fields
        state = _names.states(f["state"])
        method = _names.methods(f["method"], f["state"])
        return pd.DataFrame({
            "item_1": names[i], "item_2": names[j], "n": f["n"].astype(np.int64),
            "a": cells[:, 0], "b": cells[:, 1], "c": cells[:, 2], "d": cells[:, 3],
            "r": f["r"], "se": f["se"], "se_at_zero": f["se_at_zero"], "p_value": f["p_value"],
            "threshold_1": f["threshold_1"], "threshold_2": f["threshold_2"],
            "method": method, "state": state,
        })

    def __repr__(self) -> str:
        ok = int(np.count_nonzero(self._fields["state"] == _names.OK))
        total = len(self._fields["state"])
        return f"MatrixResult({len(self.items)} items, {ok} of {total} pairs estimated)"


def _check_counts(counts: Any) -> None:
    """Every field of a Counts, which may have been made by hand; the
    library then checks that the tables fit the totals."""
    if not isinstance(counts, Counts):
        raise TypeError(f"counts must be a tetrachoric.Counts, not {type(counts).__name__}")
    if not isinstance(counts.items, tuple):
        raise TypeError("counts.items must be a tuple")
    k = len(counts.items)
    _coding.unique_names(counts.items)
    # A table that is no counts gets the library's state; totals that are
    # none are an error.
    totals, flagged, _ = _checks.counted("totals", counts.totals, 2)
    if totals.shape[0] != k or (flagged is not None and flagged.any()):
        raise ValueError(f"counts.totals must hold a pair of counts for each of the {k} items")
    cells = np.asarray(counts.cells)
    if cells.ndim != 2 or cells.shape[0] != k * (k - 1) // 2:
        raise ValueError(f"counts.cells must hold a table for each of the {k * (k - 1) // 2} pairs")
    if not isinstance(counts.levels, tuple) or len(counts.levels) != k or not all(
            isinstance(lv, tuple) and len(lv) <= 2 for lv in counts.levels):
        raise ValueError("counts.levels must hold a tuple of at most two values per item")
    for i, (lv, (present, ones)) in enumerate(zip(counts.levels, totals.tolist())):
        fits = (present == 0 if not lv else present > 0 and ones == 0 if len(lv) == 1
                else 0 < ones < present)
        if not fits:
            raise ValueError(f"counts of item {counts.items[i]!r}: {present} responses and "
                             f"{ones} ones do not fit its levels {lv!r}")
    if (not isinstance(counts.respondents, (int, np.integer)) or isinstance(counts.respondents, bool)
            or counts.respondents < 0
            or (k > 0 and counts.respondents < int(totals[:, 0].max()))):
        raise ValueError("counts.respondents must be an integer no smaller than any item's "
                         "responses")
    if not isinstance(counts.frame, bool):
        raise TypeError("counts.frame must be True or False")


def from_counts(
    counts: Counts,
    *,
    algorithm: Optional[str] = None,
    zero_cells: str = "keep_margins",
    zero_cell_value: Optional[float] = None,
    thresholds: str = "pairwise",
    smooth: bool = False,
    threads: Optional[int] = None,
    progress: Progress = False,
) -> MatrixResult:
    """The tetrachoric correlation matrix of counted tables.

    Parameters
    ----------
    counts : Counts
        From :func:`counts`, possibly summed over parts of the data; a
        Counts made by hand is checked field by field (TypeError or
        ValueError naming the field).
    algorithm, zero_cells, zero_cell_value
        As for :func:`tetrachoric.estimate`.
    thresholds : {'pairwise', 'global'}, default 'pairwise'
        Each pair's thresholds from its own table, or each item's from all
        its responses (for data with missing values; r is then the maximum
        likelihood estimate with the thresholds held fixed).
    smooth : bool, default False
        Also the nearest positive semi-definite correlation matrix.
    threads : int, optional
        Threads for estimating (None or 0, the default: every core).
    progress : bool or callable, default False
        As for :func:`counts`.

    Returns
    -------
    MatrixResult
    """
    _check_counts(counts)
    alg, zc, zv = _checks.estimator_options(algorithm, zero_cells, zero_cell_value, thresholds)
    source = _checks.choice("thresholds", thresholds, _core.threshold_sources)
    smooth = _checks.flag("smooth", smooth)
    threads = _checks.threads(threads)
    if len(counts.items) < 2:
        raise ValueError("a matrix needs at least two items")
    cells, flagged, tables = _checks.counted("cells", counts.cells, 4)
    totals, _, _ = _checks.counted("totals", counts.totals, 2)
    with reporter(progress) as report:
        fields = _core.estimate_counts(cells, totals, alg, zc, zv, source, smooth, threads,
                                       report.callback)
    if flagged is not None and flagged.any():
        # A table that is no counts (a hand-made Counts) has the state the
        # library gives it; its numbers are NaN already.
        fields["state"][flagged] = _core.estimate_many(tables[flagged], alg, zc, zv)["state"]
    for value in fields.values():
        if isinstance(value, np.ndarray):
            value.flags.writeable = False
    return MatrixResult(counts, fields, alg)


def matrix(
    data: Any,
    *,
    missing: Any = None,
    progress: Progress = False,
    algorithm: Optional[str] = None,
    zero_cells: str = "keep_margins",
    zero_cell_value: Optional[float] = None,
    thresholds: str = "pairwise",
    smooth: bool = False,
    threads: Optional[int] = None,
) -> MatrixResult:
    """The tetrachoric correlation matrix of a data set of binary items.

    Every pair of items gets the estimate of its 2 x 2 table over the
    respondents who answered both.  The work runs in the C++ library with
    the GIL released.

    Parameters
    ----------
    data : numpy.ndarray or pandas.DataFrame, shape (respondents, items)
        As for :func:`counts`: at most two distinct values per column,
        NaN (None, pandas.NA) for missing.
    missing : scalar or sequence, optional
        Further values that mean missing.
    progress : bool or callable, default False
        True shows a progress bar (tqdm when installed).
    algorithm, zero_cells, zero_cell_value, thresholds, smooth, threads
        As for :func:`from_counts`.

    Returns
    -------
    MatrixResult
        DataFrames labelled with the column names for a DataFrame, numpy
        arrays for an array.

    Raises
    ------
    TypeError, ValueError
        For bad data or options, as :func:`counts` and :func:`from_counts`.

    Examples
    --------
    >>> import numpy as np, tetrachoric
    >>> rng = np.random.default_rng(1)
    >>> x = (rng.standard_normal((500, 1)) + rng.standard_normal((500, 3)) > 0).astype(np.int8)
    >>> m = tetrachoric.matrix(x)
    >>> m.r.shape
    (3, 3)
    """
    # The options are checked before the data is counted.
    _checks.estimator_options(algorithm, zero_cells, zero_cell_value, thresholds)
    _checks.choice("thresholds", thresholds, _core.threshold_sources)
    _checks.flag("smooth", smooth)
    found = counts(data, missing=missing, threads=threads, progress=progress)
    return from_counts(found, algorithm=algorithm, zero_cells=zero_cells,
                       zero_cell_value=zero_cell_value, thresholds=thresholds, smooth=smooth,
                       threads=threads, progress=progress)
