"""The polychoric estimate of one r x c table of two ordinal items."""

from __future__ import annotations

import math
from dataclasses import dataclass
from typing import Any, Optional, Sequence, Tuple

import numpy as np
import numpy.typing as npt

from . import _checks, _core, _names
from ._estimate import _INTERVAL_METHODS, _short

_MOST = int(_core.max_categories)

Thresholds = Tuple[float, ...]


@dataclass(frozen=True, repr=False)
class PolychoricEstimate:
    """The polychoric correlation of one r x c table of counts.

    Attributes
    ----------
    r : float
        The polychoric correlation (Olsson's two-step estimate, or the
        maximum likelihood estimate at the thresholds given); NaN when
        there is no estimate.
    se : float
        Its standard error: with the table's own thresholds, the asymptotic
        one that accounts for the thresholds being estimated from the same
        table (on a 2 x 2 table, :attr:`Estimate.se`); with thresholds
        given, `se_known_thresholds`.
    se_known_thresholds : float
        ``1 / sqrt(I(r))``, the Fisher information in rho with the
        thresholds taken as known.
    se_at_zero : float
        ``1 / sqrt(I(0))``, the standard error under zero correlation.
    p_value : float
        Two-sided p-value of the test of independence, z = r / se_at_zero.
    row_thresholds, col_thresholds : tuple of float
        The thresholds of the row item (rows - 1 of them) and of the
        column item (columns - 1), in the table's own shape: threshold i
        lies between categories i and i + 1; a category that no one chose
        has its neighbour's threshold (-inf or inf at an end).  NaN when
        there is no estimate.
    g2 : float
        The likelihood-ratio statistic of the table against the model, a
        test of the latent bivariate normality (0 for a 2 x 2 table with
        its own thresholds, which the model always fits).
    fit_df : int
        Its degrees of freedom, ``rows * cols - rows - cols`` of the shape
        estimated (``rows * cols - 2`` with thresholds given).
    fit_p_value : float
        Its chi-square upper tail; NaN when `fit_df` is 0.
    method : str or None
        How the estimate was obtained (one of ``tetrachoric.METHODS``):
        ``'maximum_likelihood'``, ``'monotone_path'`` (every count on one
        increasing or decreasing path: r is -1 or +1), or the 2 x 2
        estimate's method for a table that reduces to 2 x 2; None when
        there is no estimate.
    state : str
        ``'ok'``, or why there is no estimate (as for :class:`Estimate`).
    corrected : bool
        Whether empty cells were replaced (or, for a 2 x 2 table, corrected
        as :func:`estimate` does).
    shape : (int, int) or None
        The shape estimated: the table's non-empty rows and columns (all of
        them with thresholds given); None when the library gives none.
    """

    r: float
    se: float
    se_known_thresholds: float
    se_at_zero: float
    p_value: float
    row_thresholds: Thresholds
    col_thresholds: Thresholds
    g2: float
    fit_df: int
    fit_p_value: float
    method: Optional[str]
    state: str
    corrected: bool
    shape: Optional[Tuple[int, int]]

    @property
    def ok(self) -> bool:
        """True when the table has an estimate (``state == 'ok'``)."""
        return self.state == "ok"

    @property
    def table(self) -> Optional[npt.NDArray[np.float64]]:
        """The table as given (read-only); None for an estimate built by hand."""
        return self.__dict__.get("_table")

    def _knowing(self, table: npt.NDArray[np.float64], given: Any, options: Any) -> "PolychoricEstimate":
        object.__setattr__(self, "_table", table)
        object.__setattr__(self, "_given", given)
        object.__setattr__(self, "_options", options)
        return self

    def confidence_interval(self, level: float = 0.95, method: str = "profile") -> Tuple[float, float]:
        """Confidence interval of the polychoric correlation.

        ``method='profile'`` (the default) is the profile-likelihood
        interval: the correlations rho whose likelihood-ratio statistic
        against the best fit stays below the chi-square(1) quantile of
        `level`, the r + c - 2 thresholds fitted again at every rho (held
        fixed when they were given).  The best fit is the joint maximum
        over rho and the thresholds, within a few thousandths of the
        two-step `r` in tables of a hundred (further where the model fits
        badly); counts on a monotone path give an interval that reaches -1
        or +1.  ``method='wald'`` is the Wald interval on Fisher's z scale
        around `r` with its `se`.  A table that reduces to 2 x 2 has the
        interval of that table, as :meth:`Estimate.confidence_interval`
        gives it.

        Parameters
        ----------
        level : float, default 0.95
            The coverage, strictly between 0 and 1.
        method : {'profile', 'wald'}, default 'profile'

        Returns
        -------
        (lower, upper) : tuple of float
            ``(nan, nan)`` when there is no interval.

        Raises
        ------
        ValueError
            A level outside (0, 1), an unknown method, or an estimate built
            by hand, which does not know its table.
        """
        x = _checks.level(level)
        if method not in _INTERVAL_METHODS:
            raise ValueError(f"method must be one of {', '.join(map(repr, _INTERVAL_METHODS))}, "
                             f"not {method!r}")
        if self.table is None:
            raise ValueError("this PolychoricEstimate does not know its table")
        _, lower, upper = _core.polychoric_interval(self.table, *self.__dict__["_options"],
                                                    self.__dict__["_given"], x, method)
        return (lower, upper)

    def __repr__(self) -> str:
        if not self.ok:
            return f"PolychoricEstimate(state={self.state!r})"
        return (
            f"PolychoricEstimate(r={_short(self.r)}, se={_short(self.se)}, "
            f"p_value={_short(self.p_value)}, shape={self.shape}, g2={_short(self.g2)}, "
            f"fit_df={self.fit_df}, method={self.method!r})"
        )


def _table(table: Any) -> npt.NDArray[np.float64]:
    """The table as a C-contiguous float64 array of 2 to 32 rows and
    columns.  Its values are the library's to judge (a negative or NaN
    count gets a state)."""
    if table is None or isinstance(table, (str, bytes, dict)):
        raise TypeError(f"table must be a 2-dimensional array of counts, not {type(table).__name__}")
    array = np.asarray(table)
    if array.dtype == np.bool_ or not (
        np.issubdtype(array.dtype, np.integer) or np.issubdtype(array.dtype, np.floating)
    ):
        raise TypeError(f"table must hold real numbers, not values of dtype {array.dtype}")
    if array.ndim != 2:
        raise ValueError(f"table must be 2-dimensional (rows by columns), not of shape {array.shape}")
    if not all(2 <= n <= _MOST for n in array.shape):
        raise ValueError(f"table must have 2 to {_MOST} rows and columns, not the shape {array.shape}")
    kept = np.array(array, dtype=np.float64, order="C")  # a copy: the caller may change theirs
    kept.flags.writeable = False
    return kept


def _increasing(name: str, values: Any, count: int) -> Thresholds:
    if isinstance(values, (str, bytes)) or not hasattr(values, "__len__"):
        raise TypeError(f"{name} must be a sequence of {count} numbers, not {type(values).__name__}")
    if len(values) != count:
        raise ValueError(f"{name} must hold {count} numbers for the table's shape, not {len(values)}")
    out = tuple(_checks.real(name, v) for v in values)
    if not all(math.isfinite(v) for v in out) or any(b <= a for a, b in zip(out, out[1:])):
        raise ValueError(f"{name} must be finite and increasing, not {out!r}")
    return out


def _given(value: Any, shape: Tuple[int, ...]) -> Optional[Tuple[Thresholds, Thresholds]]:
    """None, or the thresholds of the row item and of the column item."""
    if value is None:
        return None
    if isinstance(value, (str, bytes)) or not hasattr(value, "__len__") or len(value) != 2:
        raise TypeError("thresholds must be a pair (row thresholds, column thresholds)")
    return (_increasing("thresholds[0] (the rows')", value[0], shape[0] - 1),
            _increasing("thresholds[1] (the columns')", value[1], shape[1] - 1))


def polychoric(
    table: npt.ArrayLike,
    *,
    algorithm: Optional[str] = None,
    zero_cells: str = "keep_margins",
    zero_cell_value: Optional[float] = None,
    thresholds: Optional[Tuple[Sequence[float], Sequence[float]]] = None,
) -> PolychoricEstimate:
    """Polychoric correlation of an r x c table of counts.

    Entry ``table[i][j]`` counts those who chose category i of the first
    item and category j of the second, categories in their order, the
    lowest first (a ``pandas.crosstab`` of two ordinal columns is one).  A
    row or column without counts is dropped; a table that reduces to 2 x 2
    gets :func:`estimate`'s result for that table, bit for bit.  A table
    without an estimate (a negative, NaN or infinite count, fewer than two
    non-empty rows or columns) is no error: its result has the library's
    `state` and NaN numbers.

    Parameters
    ----------
    table : array_like, shape (rows, cols)
        The counts, 2 to 32 rows and columns; they need not be whole.
    algorithm : {'exact', 'classic'}, optional
        As for :func:`estimate`; ``'classic'`` is for 2 x 2 tables only.
    zero_cells : {'keep_margins', 'replace'}, default 'keep_margins'
        Empty cells of a larger table: ``'keep_margins'`` adds nothing (the
        half unit is a rule of 2 x 2 tables); ``'replace'`` puts
        `zero_cell_value` in each empty cell of a non-empty row and column.
    zero_cell_value : float, optional
        The value of an empty cell under ``zero_cells='replace'``
        (default 0.5).
    thresholds : (sequence of float, sequence of float), optional
        The thresholds of the row item (rows - 1, increasing) and of the
        column item (cols - 1), held fixed (for example each item's over
        all its responses); r is then the maximum likelihood estimate at
        them, over every cell of the table.

    Returns
    -------
    PolychoricEstimate

    Raises
    ------
    TypeError
        A table that is not numbers, or an option of the wrong type.
    ValueError
        A table of another shape, thresholds of the wrong length or not
        finite and increasing, or options the library refuses (as for
        :func:`estimate`, and ``'classic'`` for a table larger than 2 x 2).

    Examples
    --------
    >>> import tetrachoric
    >>> e = tetrachoric.polychoric([[20, 10, 5], [10, 30, 10], [5, 10, 20]])
    >>> round(e.r, 6), e.shape
    (0.529532, (3, 3))
    """
    array = _table(table)
    given = _given(thresholds, array.shape)
    alg, zc, zv = _checks.estimator_options(algorithm, zero_cells, zero_cell_value,
                                            "global" if given is not None else None)
    f = _core.polychoric(array, alg, zc, zv, given)
    state = _names.state(f["state"])
    if state == "bad_options":
        # Options that pass for a 2 x 2 table (classic) and not for this one,
        # which does not reduce to 2 x 2: the library's verdict on items of
        # its numbers of categories.
        raise ValueError(_core.check_ordinal_options(alg, zc, zv, "pairwise", list(array.shape))
                         or "the options do not fit this table")
    return PolychoricEstimate(
        r=f["r"],
        se=f["se"],
        se_known_thresholds=f["se_known_thresholds"],
        se_at_zero=f["se_at_zero"],
        p_value=f["p_value"],
        row_thresholds=f["row_thresholds"],
        col_thresholds=f["col_thresholds"],
        g2=f["g2"],
        fit_df=int(f["fit_df"]),
        fit_p_value=f["fit_p_value"],
        method=_names.method(f["method"], f["state"]),
        state=state,
        corrected=bool(f["corrected"]),
        shape=(int(f["rows"]), int(f["cols"])) if f["rows"] > 0 else None,
    )._knowing(array, given, (alg, zc, zv))
