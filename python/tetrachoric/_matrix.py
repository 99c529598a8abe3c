"""Tetrachoric correlation matrices: counting pair tables, summing counts,
estimating every pair."""

from __future__ import annotations

from dataclasses import dataclass, replace
from typing import Any, Callable, Dict, Hashable, List, Mapping, Optional, Sequence, Tuple, Union

import numpy as np
import numpy.typing as npt

from . import _checks, _coding, _core, _names, _ordinal
from ._coding import Levels
from ._ordinal import OrdinalCounts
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
    max_categories : int
        The most categories an item may have in a sum of these counts: 2
        (the default, and with ``binary=True``) keeps a third value an
        error; more lets a sum that meets one become an
        :class:`OrdinalCounts`.
    orders : tuple
        Per item, the declared order of its values as texts (an ordered
        categorical's categories, or `levels=`), or None; ``()`` when no
        item has one.  A sum codes the values of both operands by it.
    """

    items: Tuple[Hashable, ...]
    levels: Tuple[Levels, ...]
    cells: npt.NDArray[np.uint64]
    totals: npt.NDArray[np.uint64]
    respondents: int
    frame: bool = False
    max_categories: int = 2
    orders: Tuple[Optional[Tuple[str, ...]], ...] = ()

    @property
    def answered(self) -> npt.NDArray[np.int64]:
        """Per item, the respondents who answered it."""
        return np.asarray(self.totals, dtype=np.int64)[:, 0]

    def table(self, i: int, j: int) -> Tuple[int, int, int, int]:
        """The table (a, b, c, d) of the items at positions i and j, i != j,
        with item i on the rows."""
        k = len(self.items)
        if not (0 <= i < k and 0 <= j < k) or i == j:
            raise ValueError(f"items {i} and {j} are not two distinct positions below {k}")
        lo, hi = min(i, j), max(i, j)
        a, b, c, d = (int(x) for x in self.cells[lo * (2 * k - lo - 1) // 2 + hi - lo - 1])
        return (a, b, c, d) if i < j else (a, c, b, d)

    def __add__(self, other: Any) -> Any:
        if isinstance(other, OrdinalCounts) or (isinstance(other, Counts) and (self.orders or other.orders)):
            return _ordinal.add(self, other)
        if not isinstance(other, Counts):
            return NotImplemented
        if self.items != other.items or self.frame != other.frame:
            raise ValueError("counts of different items cannot be added")
        most = min(self.max_categories, other.max_categories)
        # The library reconciles each item's categories in both operands:
        # as binary items, and when an item has a third value and the
        # counts allow it, as ordinal ones.
        try:
            cells, totals, sources = _core.add_counts(
                np.ascontiguousarray(self.cells, dtype=np.uint64),
                np.ascontiguousarray(self.totals, dtype=np.uint64), [list(x) for x in self.levels],
                np.ascontiguousarray(other.cells, dtype=np.uint64),
                np.ascontiguousarray(other.totals, dtype=np.uint64), [list(y) for y in other.levels])
        except ValueError as e:
            message = str(e)
            if message.startswith("item ") and most > 2:
                return _ordinal.add(self, other)
            if message.startswith("item "):
                position, _, rest = message[5:].partition(": ")
                name = self.items[int(position)]
                raise ValueError(f"column {name!r} has {rest}") from None
            raise
        operands = (self.levels, other.levels)
        levels = tuple(tuple(operands[side][i][k] for side, k in item)
                       for i, item in enumerate(sources))
        return Counts(self.items, levels, cells, totals,
                      self.respondents + other.respondents, self.frame, most)

    def __repr__(self) -> str:
        return f"Counts({len(self.items)} items, {self.respondents} respondents)"


def _array_counts(array: npt.NDArray[Any], missing: Any, threads: int,
                  callback: Optional[ProgressCallback], most: int) -> Optional[Counts]:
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
    return Counts(tuple(range(array.shape[1])), levels, cells, totals, array.shape[0], False, most)


def counts(data: Any, *, missing: Any = None, binary: bool = False,
           max_categories: Optional[int] = None, levels: Optional[Mapping[Hashable, Sequence[Any]]] = None,
           threads: Optional[int] = None, progress: Progress = False) -> Union[Counts, OrdinalCounts]:
    """Every pair's table of a data set of binary or ordinal items.

    Parameters
    ----------
    data : numpy.ndarray or pandas.DataFrame, shape (respondents, items)
        Items in columns, coded by the library's rule: numbers (and texts
        of numbers) ordered numerically, ordered categoricals by their
        categories, the two values of a column of other texts bytewise,
        False < True; the lowest value is category 0.  A column of texts
        with more than two values needs its order: an ordered categorical,
        or `levels`.  NaN, None, pandas.NA and the texts "", "NA", "NaN",
        "nan" and "." are missing; no integer is missing by default.
    missing : scalar or sequence, optional
        Further values that mean missing, such as -9 or ``"-"``.
    binary : bool, default False
        True: every column has at most two values (a third is an error),
        as before ordinal items were known.
    max_categories : int, optional
        The most categories of an item (default 10, at most 32): a column
        with more looks continuous and is an error.  Not with
        ``binary=True``.
    levels : dict, optional
        Column name (position, for an array) -> its values in their order,
        lowest first, for a column of texts with more than two values; for
        a numeric column, the values it may take (another is an error), in
        the order given.
    threads : int, optional
        Threads for counting (None or 0, the default: every core).
    progress : bool or callable, default False
        True shows a progress bar (tqdm when installed); a callable is
        called as ``progress(stage, done, total)``.

    Returns
    -------
    Counts or OrdinalCounts
        :class:`Counts` (2 x 2 tables) when every item has at most two
        values, :class:`OrdinalCounts` otherwise.

    Raises
    ------
    TypeError
        Data that is not an array or a DataFrame, or a bad option.
    ValueError
        Data that is not two-dimensional, has fewer than two items, two
        columns of one name, a column with more than `max_categories`
        values (with ``binary=True``, more than two), texts of more than two
        values without an order, or a value outside its `levels`.

    Warns
    -----
    DataWarning
        For an item with fewer than two distinct values.
    """
    threads = _checks.threads(threads)
    most = _checks.categories(binary, max_categories)
    with reporter(progress) as report:
        if _coding.is_frame(data):
            _coding.unique_names(list(data.columns))
            declared_levels = _checks.levels(levels, list(data.columns))
            if len(data.columns) >= 2 and _coding.all_numeric(data) and not declared_levels:
                # Numbers in every column: codes 0 and 1 go to the library
                # as one array; other numbers are coded column by column.
                found = _array_counts(data.to_numpy(), missing, threads, report.callback, most)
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
            declared_levels = _checks.levels(levels, list(range(array.shape[1])))
            if not declared_levels:
                found = _array_counts(array, missing, threads, report.callback, most)
                if found is not None:
                    _coding.warn_degenerate(found.items, found.levels)
                    return found
            names = list(range(array.shape[1]))
            columns = [array[:, i] for i in range(array.shape[1])]
            fixed: List[Optional[List[str]]] = [None] * len(columns)
            respondents, frame = array.shape[0], False
        for position, order in declared_levels.items():
            fixed[position] = order
        codes, found_levels = _coding.code_columns(names, columns, fixed, respondents, missing, most)
        _coding.warn_degenerate(names, found_levels)
        orders = tuple(None if o is None else tuple(o) for o in fixed) \
            if any(o is not None for o in fixed) else ()
        if all(len(lv) <= 2 for lv in found_levels):
            cells, totals, _ = _core.count(codes, -1, threads, report.callback)
            return Counts(tuple(names), tuple(found_levels), cells, totals, respondents, frame, most,
                          orders)
        categories = tuple(max(2, len(lv)) for lv in found_levels)
        cells, totals = _core.count_ordinal(codes, list(categories), threads, report.callback)
    return OrdinalCounts(tuple(names), tuple(found_levels), categories, cells, totals, respondents,
                         frame, most, orders)


class MatrixResult:
    """The correlation matrix of a data set, with its companions.

    Each matrix is items by items: a pandas DataFrame labelled with the
    items' names when the data was a DataFrame, a read-only numpy array
    otherwise; each is built when first asked for.  A pair without an
    estimate has NaN numbers and its `state`.  A pair of two binary items
    has the tetrachoric estimate of its 2 x 2 table, any other pair the
    polychoric estimate of its r x c table (:func:`tetrachoric.polychoric`).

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
        For a pair of binary items, entry (i, j) is item i's threshold in
        its pair with item j (with ``thresholds='global'`` the same in every
        pair); the diagonal holds each binary item's threshold over all its
        responses, as the library gives it (+-inf for an item of one value,
        NaN for one without any).  NaN where an item has more than two
        categories: see `item_thresholds` and :meth:`pair_thresholds`.
    item_thresholds : pandas.DataFrame
        Each item's thresholds over all its responses, one row per item
        and threshold: item, k (1 to K - 1), threshold and the label
        ``item|tk``.
    se_known_thresholds, g2, fit_df, fit_p_value : matrix or None
        With ``fit=True``: the standard error with the thresholds taken as
        known, and the likelihood-ratio test of the latent bivariate
        normality of each pair's table (G2, its degrees of freedom and
        p-value; see :class:`PolychoricEstimate`); None otherwise.
    lower, upper : matrix of float or None
        With `interval`: each pair's confidence bounds (1 on the
        diagonal; NaN where a pair has none); None otherwise.
    interval_state : matrix of str or None
        With `interval`: ``'ok'`` or why a pair has no interval.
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
    counts : Counts or OrdinalCounts
        The tables the estimates come from.
    """

    __slots__ = ("counts", "_fields", "_algorithm", "_built", "_interval")

    def __init__(self, counts: Union[Counts, OrdinalCounts], fields: Dict[str, Any], algorithm: str,
                 interval: Optional[str] = None) -> None:
        self.counts = counts
        self._fields = fields
        self._algorithm = algorithm
        self._interval = interval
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

    def _categories(self) -> Tuple[int, ...]:
        return getattr(self.counts, "categories", (2,) * len(self.items))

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

    def _optional(self, name: str, diagonal: Any, dtype: Any = None) -> Any:
        return self._square(name, diagonal, dtype=dtype) if name in self._fields else None

    def _names(self, name: str) -> Any:
        def build() -> npt.NDArray[Any]:
            k = len(self.items)
            names = np.full((k, k), "", dtype=object)
            i, j = _pairs(k)
            names[i, j] = names[j, i] = _names.states(self._fields[name])
            return names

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
        return self._square("n", self.counts.answered, dtype=np.int64)

    @property
    def thresholds(self) -> Any:
        # Each binary item's one threshold, as the library gives it.
        offsets = self._fields["threshold_offsets"]
        diagonal = np.where(np.diff(offsets) == 1, self._fields["item_thresholds"][offsets[:-1]], np.nan)
        return self._square("threshold_1", diagonal, lower="threshold_2")

    @property
    def state(self) -> Any:
        return self._names("state")

    @property
    def r_smoothed(self) -> Any:
        if self._fields["r_smoothed"] is None:
            return None
        return self._square("r_smoothed", 1.0)

    @property
    def se_known_thresholds(self) -> Any:
        return self._optional("se_known_thresholds", 0.0)

    @property
    def g2(self) -> Any:
        return self._optional("g2", np.nan)

    @property
    def fit_df(self) -> Any:
        return self._optional("fit_df", 0, dtype=np.int64)

    @property
    def fit_p_value(self) -> Any:
        return self._optional("fit_p_value", np.nan)

    @property
    def lower(self) -> Any:
        return self._optional("lower", 1.0)

    @property
    def upper(self) -> Any:
        return self._optional("upper", 1.0)

    @property
    def interval_state(self) -> Any:
        return self._names("interval_state") if "interval_state" in self._fields else None

    @property
    def item_thresholds(self) -> Any:
        import pandas as pd

        if "item_thresholds_frame" not in self._built:
            offsets = self._fields["threshold_offsets"]
            values = self._fields["item_thresholds"]
            item, k, label = [], [], []
            for position, name in enumerate(self.items):
                for t in range(int(offsets[position + 1] - offsets[position])):
                    item.append(name)
                    k.append(t + 1)
                    label.append(f"{name}|t{t + 1}")
            frame = pd.DataFrame({"item": pd.Series(item, dtype=object),
                                  "k": np.asarray(k, dtype=np.int64),
                                  "threshold": np.asarray(values, dtype=np.float64),
                                  "label": pd.Series(label, dtype=object)})
            self._built["item_thresholds_frame"] = frame
        return self._built["item_thresholds_frame"]

    def pair_thresholds(self, i: int, j: int) -> Tuple[Tuple[float, ...], Tuple[float, ...]]:
        """The thresholds of the pair of the items at positions i and j,
        i != j, as its estimate used them: item i's (K_i - 1) and item j's
        (K_j - 1), in the table's own shape (a category no one in the pair
        chose has its neighbour's threshold); NaN without an estimate."""
        k = len(self.items)
        if not (0 <= i < k and 0 <= j < k) or i == j:
            raise ValueError(f"items {i} and {j} are not two distinct positions below {k}")
        lo, hi = min(i, j), max(i, j)
        p = lo * (2 * k - lo - 1) // 2 + hi - lo - 1
        if "pair_thresholds" in self._fields:
            start = int(self._fields["pair_threshold_offsets"][p])
            values = self._fields["pair_thresholds"]
            kr, kc = self._categories()[lo], self._categories()[hi]
            rows = tuple(float(x) for x in values[start:start + kr - 1])
            cols = tuple(float(x) for x in values[start + kr - 1:start + kr + kc - 2])
        else:
            rows = (float(self._fields["threshold_1"][p]),)
            cols = (float(self._fields["threshold_2"][p]),)
        return (rows, cols) if i < j else (cols, rows)

    def to_long(self) -> Any:
        """One row per pair as a pandas DataFrame, with the columns item_1,
        item_2, n, a, b, c, d, r, se, se_at_zero, p_value, threshold_1,
        threshold_2, method and state (method is None without an estimate),
        then, when asked for, se_known_thresholds, g2, fit_df and
        fit_p_value (``fit=True``) and lower, upper, interval (the method)
        and interval_state (`interval`).  For ordinal data, a, b, c and d
        are <NA> (and threshold_1 and threshold_2 NaN) for a pair with more
        than two categories, whose table and thresholds come in the columns
        table (tuple of rows), thresholds_1 and thresholds_2, after the
        others."""
        import pandas as pd

        k = len(self.items)
        i, j = _pairs(k)
        names = np.empty(k, dtype=object)
        names[:] = list(self.items)
        f = self._fields
        state = _names.states(f["state"])
        method = _names.methods(f["method"], f["state"])
        columns: Dict[str, Any] = {"item_1": names[i], "item_2": names[j],
                                   "n": f["n"].astype(np.int64)}
        ordinal = isinstance(self.counts, OrdinalCounts)
        if ordinal:
            kr, kc = np.asarray(self.counts.categories)[i], np.asarray(self.counts.categories)[j]
            starts = _ordinal.pair_offsets(self.counts.categories)
            binary = (kr == 2) & (kc == 2)
            flat = np.asarray(self.counts.cells, dtype=np.int64)
            for position, cell in enumerate("abcd"):
                values = np.zeros(len(i), dtype=np.int64)
                values[binary] = flat[starts[:-1][binary] + position]
                columns[cell] = pd.arrays.IntegerArray(values, ~binary)
        else:
            cells = self.counts.cells.astype(np.int64)
            for position, cell in enumerate("abcd"):
                columns[cell] = cells[:, position]
        columns.update({
            "r": f["r"], "se": f["se"], "se_at_zero": f["se_at_zero"], "p_value": f["p_value"],
            "threshold_1": f["threshold_1"], "threshold_2": f["threshold_2"],
            "method": method, "state": state,
        })
        if "fit_df" in f:
            columns.update({"se_known_thresholds": f["se_known_thresholds"], "g2": f["g2"],
                            "fit_df": f["fit_df"].astype(np.int64), "fit_p_value": f["fit_p_value"]})
        if "interval_state" in f:
            columns.update({"lower": f["lower"], "upper": f["upper"],
                            "interval": np.full(len(state), self._interval, dtype=object),
                            "interval_state": _names.states(f["interval_state"])})
        if ordinal:
            # Per pair, Python objects: sliced from one list of each.
            cells, start = flat.tolist(), starts.tolist()
            rows, cols = kr.tolist(), kc.tolist()
            columns["table"] = pd.Series(
                [tuple(tuple(cells[b + r * c:b + (r + 1) * c]) for r in range(k)) for b, k, c in
                 zip(start, rows, cols)], dtype=object)
            values = f["pair_thresholds"].tolist()
            at = f["pair_threshold_offsets"].tolist()
            columns["thresholds_1"] = pd.Series(
                [tuple(values[b:b + k - 1]) for b, k in zip(at, rows)], dtype=object)
            columns["thresholds_2"] = pd.Series(
                [tuple(values[b + k - 1:b + k + c - 2]) for b, k, c in zip(at, rows, cols)],
                dtype=object)
        return pd.DataFrame(columns)

    def __repr__(self) -> str:
        ok = int(np.count_nonzero(self._fields["state"] == _names.OK))
        total = len(self._fields["state"])
        return f"MatrixResult({len(self.items)} items, {ok} of {total} pairs estimated)"


def _check_counts(counts: Any) -> None:
    """Every field of a Counts, which may have been made by hand; the
    library then checks that the tables fit the totals."""
    if isinstance(counts, OrdinalCounts):
        _check_ordinal_counts(counts)
        return
    if not isinstance(counts, Counts):
        raise TypeError("counts must be a tetrachoric.Counts or tetrachoric.OrdinalCounts, "
                        f"not {type(counts).__name__}")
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
    _check_common(counts, totals[:, 0] if k else totals)


def _check_common(counts: Any, answered: Any) -> None:
    if (not isinstance(counts.respondents, (int, np.integer)) or isinstance(counts.respondents, bool)
            or counts.respondents < 0
            or (len(answered) > 0 and counts.respondents < int(np.max(answered)))):
        raise ValueError("counts.respondents must be an integer no smaller than any item's "
                         "responses")
    if not isinstance(counts.frame, bool):
        raise TypeError("counts.frame must be True or False")
    orders = counts.orders
    if not isinstance(orders, tuple) or len(orders) not in (0, len(answered)) or not all(
            o is None or (isinstance(o, tuple) and all(isinstance(t, str) for t in o)) for o in orders):
        raise ValueError("counts.orders must be () or hold None or a tuple of texts per item")
    most = counts.max_categories
    if (isinstance(most, (bool, np.bool_)) or not isinstance(most, (int, np.integer))
            or not 2 <= most <= _core.max_categories):
        raise ValueError(f"counts.max_categories must be an integer from 2 to {_core.max_categories}")


def _whole(name: str, values: Any) -> npt.NDArray[np.uint64]:
    """A flat field of an OrdinalCounts as the library's unsigned counts."""
    array = np.asarray(values)
    if array.dtype == np.bool_ or not (
        np.issubdtype(array.dtype, np.integer) or np.issubdtype(array.dtype, np.floating)
    ):
        raise TypeError(f"counts.{name} must hold counts, not values of dtype {array.dtype}")
    if array.ndim != 1:
        raise ValueError(f"counts.{name} must be 1-dimensional, not of shape {array.shape}")
    if array.dtype != np.uint64:
        real = array.astype(np.float64)
        if not (np.isfinite(real) & (real >= 0) & (real == np.floor(real)) & (real < 2.0**64)).all():
            raise ValueError(f"counts.{name} must hold whole counts from 0 to below 2**64")
    return np.ascontiguousarray(array, dtype=np.uint64)


def _check_ordinal_counts(counts: OrdinalCounts) -> Tuple[npt.NDArray[np.uint64], npt.NDArray[np.uint64]]:
    """The fields of an OrdinalCounts, and its cells and totals as the
    library takes them (which checks their lengths and that the tables fit
    the totals)."""
    if not isinstance(counts.items, tuple):
        raise TypeError("counts.items must be a tuple")
    k = len(counts.items)
    _coding.unique_names(counts.items)
    most = int(_core.max_categories)
    if not isinstance(counts.categories, tuple) or len(counts.categories) != k or not all(
            isinstance(c, (int, np.integer)) and not isinstance(c, bool) and 2 <= c <= most
            for c in counts.categories):
        raise ValueError(f"counts.categories must hold an integer from 2 to {most} per item")
    if not isinstance(counts.levels, tuple) or len(counts.levels) != k or not all(
            isinstance(lv, tuple) and len(lv) <= c for lv, c in zip(counts.levels, counts.categories)):
        raise ValueError("counts.levels must hold a tuple of at most its categories' values per item")
    cells, totals = _whole("cells", counts.cells), _whole("totals", counts.totals)
    if len(totals) != sum(counts.categories):
        raise ValueError(f"counts.totals must hold {sum(counts.categories)} counts, the categories "
                         "of every item")
    offsets = _ordinal.item_offsets(counts.categories)
    for i, lv in enumerate(counts.levels):
        per_category = totals[offsets[i]:offsets[i + 1]]
        if not ((per_category[:len(lv)] > 0).all() and (per_category[len(lv):] == 0).all()):
            raise ValueError(f"counts of item {counts.items[i]!r}: the totals "
                             f"{per_category.tolist()} do not fit its levels {lv!r}")
    _check_common(counts, np.add.reduceat(totals.astype(np.float64), offsets[:-1]) if k else [])
    return cells, totals


def from_counts(
    counts: Union[Counts, OrdinalCounts],
    *,
    algorithm: Optional[str] = None,
    zero_cells: str = "keep_margins",
    zero_cell_value: Optional[float] = None,
    thresholds: str = "pairwise",
    smooth: bool = False,
    fit: bool = False,
    interval: Union[bool, str] = False,
    level: Optional[float] = None,
    threads: Optional[int] = None,
    progress: Progress = False,
) -> MatrixResult:
    """The correlation matrix of counted tables.

    A pair of two binary items gets the tetrachoric estimate of its 2 x 2
    table (as :func:`tetrachoric.estimate`), any other pair the polychoric
    estimate of its r x c table (as :func:`tetrachoric.polychoric`).

    Parameters
    ----------
    counts : Counts or OrdinalCounts
        From :func:`counts`, possibly summed over parts of the data; counts
        made by hand are checked field by field (TypeError or ValueError
        naming the field).
    algorithm, zero_cells, zero_cell_value
        As for :func:`tetrachoric.estimate` and
        :func:`tetrachoric.polychoric` (``'classic'`` only when every item
        is binary).
    thresholds : {'pairwise', 'global'}, default 'pairwise'
        Each pair's thresholds from its own table, or each item's from all
        its responses (for data with missing values; r is then the maximum
        likelihood estimate with the thresholds held fixed).
    smooth : bool, default False
        Also the nearest positive semi-definite correlation matrix.
    fit : bool, default False
        Also each pair's `se_known_thresholds` and the likelihood-ratio test
        of its latent bivariate normality (`g2`, `fit_df`, `fit_p_value`).
    interval : bool or {'profile', 'wald'}, default False
        Also each pair's confidence interval (`lower`, `upper`,
        `interval_state`): True or ``'profile'`` for the profile-likelihood
        interval, ``'wald'`` for the Wald interval on Fisher's z scale (see
        :meth:`Estimate.confidence_interval`).
    level : float, optional
        The intervals' level, strictly between 0 and 1 (default 0.95);
        only with `interval`.
    threads : int, optional
        Threads for estimating (None or 0, the default: every core).
    progress : bool or callable, default False
        As for :func:`counts`.

    Returns
    -------
    MatrixResult
    """
    ordinal = isinstance(counts, OrdinalCounts)
    if ordinal:
        cells, totals = _check_ordinal_counts(counts)
    else:
        _check_counts(counts)
    alg, zc, zv = _checks.estimator_options(algorithm, zero_cells, zero_cell_value, thresholds)
    source = _checks.choice("thresholds", thresholds, _core.threshold_sources)
    smooth = _checks.flag("smooth", smooth)
    fit = _checks.flag("fit", fit)
    how, at = _checks.interval(interval, level)
    threads = _checks.threads(threads)
    if len(counts.items) < 2:
        raise ValueError("a matrix needs at least two items")
    if ordinal:
        categories = [int(c) for c in counts.categories]
        refused = _core.check_ordinal_options(alg, zc, zv, source, categories)
        if refused:
            raise ValueError(refused)
        with reporter(progress) as report:
            fields = _core.estimate_ordinal_counts(categories, cells, totals, alg, zc, zv, source,
                                                   smooth, threads, report.callback, fit, at,
                                                   how or "profile")
    else:
        cells, flagged, tables = _checks.counted("cells", counts.cells, 4)
        totals, _, _ = _checks.counted("totals", counts.totals, 2)
        with reporter(progress) as report:
            fields = _core.estimate_counts(cells, totals, alg, zc, zv, source, smooth, threads,
                                           report.callback, fit, at, how or "profile")
        if flagged is not None and flagged.any():
            # A table that is no counts (a hand-made Counts) has the state the
            # library gives it; its numbers are NaN already.
            fields["state"][flagged] = _core.estimate_many(tables[flagged], alg, zc, zv)["state"]
    for value in fields.values():
        if isinstance(value, np.ndarray):
            value.flags.writeable = False
    return MatrixResult(counts, fields, alg, how)


def matrix(
    data: Any,
    *,
    missing: Any = None,
    binary: bool = False,
    max_categories: Optional[int] = None,
    levels: Optional[Mapping[Hashable, Sequence[Any]]] = None,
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
    """The tetrachoric and polychoric correlation matrix of a data set.

    Every pair of items gets the estimate of its table over the
    respondents who answered both: the tetrachoric estimate of a pair of
    binary items, the polychoric estimate of any other.  The work runs in
    the C++ library with the GIL released.

    Parameters
    ----------
    data : numpy.ndarray or pandas.DataFrame, shape (respondents, items)
        As for :func:`counts`: numbers ordered numerically, ordered
        categoricals by their categories, NaN (None, pandas.NA) for
        missing.
    missing : scalar or sequence, optional
        Further values that mean missing.
    binary, max_categories, levels
        As for :func:`counts`: ``binary=True`` keeps a third value of a
        column an error; a column of more than `max_categories` values
        (default 10) looks continuous and is an error; `levels` orders a
        column of texts.
    progress : bool or callable, default False
        True shows a progress bar (tqdm when installed).
    algorithm, zero_cells, zero_cell_value, thresholds, smooth, fit, interval, level, threads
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
    _checks.flag("fit", fit)
    _checks.interval(interval, level)
    found = counts(data, missing=missing, binary=binary, max_categories=max_categories,
                   levels=levels, threads=threads, progress=progress)
    return from_counts(found, algorithm=algorithm, zero_cells=zero_cells,
                       zero_cell_value=zero_cell_value, thresholds=thresholds, smooth=smooth,
                       fit=fit, interval=interval, level=level, threads=threads, progress=progress)
