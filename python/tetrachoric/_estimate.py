"""Estimates of single 2 x 2 tables and of batches of them."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Dict, Optional, Tuple

import numpy as np
import numpy.typing as npt

from . import _checks, _core, _names


_INTERVAL_METHODS = tuple(_core.interval_methods)


def _short(x: float) -> str:
    return f"{x:.6g}"


@dataclass(frozen=True, repr=False)
class Estimate:
    """The tetrachoric correlation of one 2 x 2 table.

    Attributes
    ----------
    r : float
        The tetrachoric correlation; NaN when there is no estimate.
    se : float
        Its asymptotic standard error; NaN when there is no estimate.
    se_at_zero : float
        The standard error under zero correlation, used by the test of
        independence; NaN when there is no estimate.
    p_value : float
        Two-sided asymptotic p-value of the test of independence,
        z = r / se_at_zero; NaN when there is no estimate.
    threshold_row, threshold_col : float
        The thresholds of the row item and the column item: normal
        quantiles of the first row's and the first column's proportions
        (or the thresholds given to :func:`estimate`); NaN when there is no
        estimate.
    method : str or None
        How the estimate was obtained (one of ``tetrachoric.METHODS``);
        None when there is no estimate.
    state : str
        ``'ok'``, or why there is no estimate (one of ``tetrachoric.STATES``):
        ``'bad_table'`` for a negative cell or an empty row or column,
        ``'no_convergence'``, ``'invalid_operation'`` for a cell that is NaN
        or infinite, or another arithmetic fault of the computation.
    corrected : bool
        Whether an empty cell was corrected before estimating.
    table : (float, float, float, float) or None
        The table ``a, b, c, d`` as given, which the profile-likelihood
        interval is computed from; None for an Estimate built by hand.
    """

    r: float
    se: float
    se_at_zero: float
    p_value: float
    threshold_row: float
    threshold_col: float
    method: Optional[str]
    state: str
    corrected: bool

    @property
    def ok(self) -> bool:
        """True when the table has an estimate (``state == 'ok'``)."""
        return self.state == "ok"

    # The table and the thresholds given, if any, that the profile-likelihood
    # interval is computed from: attributes beside the fields, which are
    # the estimate's numbers (and the columns of Estimates.to_frame).
    @property
    def table(self) -> Optional[Tuple[float, float, float, float]]:
        """The table ``a, b, c, d`` as given; None for an Estimate built by hand."""
        return self.__dict__.get("_table")

    def _knowing(self, table: Optional[Tuple[float, ...]],
                 given: Optional[Tuple[float, float]]) -> "Estimate":
        object.__setattr__(self, "_table", table)
        object.__setattr__(self, "_given", given)
        return self

    def confidence_interval(self, level: float = 0.95, method: str = "profile") -> Tuple[float, float]:
        """Confidence interval of the tetrachoric correlation.

        ``method='profile'`` (the default) is the profile-likelihood
        interval: the correlations rho whose likelihood-ratio statistic
        against the best fit of the four-cell multinomial, with both
        thresholds fitted again at rho (held fixed when they were given),
        stays below the chi-square(1) quantile of `level`.  It is computed
        from the table as given, without the zero-cell correction, so a
        table with an empty cell gets an interval that reaches -1 or +1 on
        the side the data allow; it holds its level in sparse tables, where
        the Wald interval does not.  Where a cell is expected to hold
        about 2 counts or fewer the chi-square quantile is rough: the
        coverage can fall a point short of the level, or rise above it
        where most tables have an empty cell.  It ignores `algorithm` and
        `zero_cells`, and exists whenever the table has no empty row or
        column, even where the estimate did not converge.

        ``method='wald'`` is the Wald interval on Fisher's z scale,
        ``tanh(atanh(r) -+ z se / (1 - r**2))`` with z the normal quantile
        of ``(1 + level) / 2``; ``(r, r)`` when `se` is 0.  It is centred
        on the estimate of the corrected table and is good where every
        expected cell count is at least about 5; near an empty cell it can
        miss the true correlation far more often than the level says.

        Parameters
        ----------
        level : float, default 0.95
            The coverage, strictly between 0 and 1.
        method : {'profile', 'wald'}, default 'profile'

        Returns
        -------
        (lower, upper) : tuple of float
            ``(nan, nan)`` when there is no interval (a bad table; for
            ``'wald'``, any table without an estimate).

        Raises
        ------
        ValueError
            A level outside (0, 1), an unknown method, or ``'profile'`` for
            an Estimate that does not know its table.

        Examples
        --------
        >>> import tetrachoric
        >>> e = tetrachoric.estimate(30, 20, 10, 40)
        >>> [round(x, 6) for x in e.confidence_interval()]
        [0.346251, 0.79365]
        >>> tetrachoric.estimate(0, 20, 20, 60).confidence_interval()[0]
        -1.0
        """
        x = _checks.level(level)
        if method not in _INTERVAL_METHODS:
            raise ValueError(f"method must be one of {', '.join(map(repr, _INTERVAL_METHODS))}, "
                             f"not {method!r}")
        if method == "wald":
            return _core.confidence_interval(self.state, self.r, self.se, x)
        if self.table is None:
            raise ValueError("this Estimate does not know its table: use method='wald'")
        _, lower, upper = _core.profile_interval(*self.table, self.__dict__.get("_given"), x)
        return (lower, upper)

    def __repr__(self) -> str:
        if not self.ok:
            return f"Estimate(state={self.state!r})"
        return (
            f"Estimate(r={_short(self.r)}, se={_short(self.se)}, p_value={_short(self.p_value)}, "
            f"thresholds=({_short(self.threshold_row)}, {_short(self.threshold_col)}), "
            f"method={self.method!r}, corrected={self.corrected})"
        )


def _from_core(fields: Tuple[Any, ...], table: Optional[Tuple[float, float, float, float]] = None,
               given: Optional[Tuple[float, float]] = None) -> Estimate:
    state, how, r, se, se0, p, h, k, corrected = fields[:9]
    return Estimate(
        r=r,
        se=se,
        se_at_zero=se0,
        p_value=p,
        threshold_row=h,
        threshold_col=k,
        method=_names.method(how, state),
        state=_names.state(state),
        corrected=bool(corrected),
    )._knowing(table, given)


def estimate(
    a: float,
    b: float,
    c: float,
    d: float,
    *,
    algorithm: Optional[str] = None,
    zero_cells: str = "keep_margins",
    zero_cell_value: Optional[float] = None,
    thresholds: Optional[Tuple[float, float]] = None,
) -> Estimate:
    """Tetrachoric correlation of the 2 x 2 table ``a b / c d``.

    `a` and `b` form the first row, `a` and `c` the first column.  A table
    without an estimate (a negative, NaN or infinite cell, an empty row or
    column, no convergence) is no error: its result has the library's
    `state` for it and NaN numbers.

    Parameters
    ----------
    a, b, c, d : float
        The four counts; they need not be whole.
    algorithm : {'exact', 'classic'}, optional
        ``'exact'`` (the default) finds the root to double precision;
        ``'classic'`` is the console program's algorithm, bit for bit.
    zero_cells : {'keep_margins', 'replace'}, default 'keep_margins'
        What an empty cell becomes: ``'keep_margins'`` adds the half unit
        that keeps every margin (an empty diagonal gives -1 or +1);
        ``'replace'`` puts `zero_cell_value` in each empty cell.
    zero_cell_value : float, optional
        The value of an empty cell under ``zero_cells='replace'``
        (default 0.5).
    thresholds : (float, float), optional
        Thresholds of the row and the column item, held fixed; r is then
        the maximum of the four-cell likelihood.

    Returns
    -------
    Estimate

    Raises
    ------
    TypeError
        A cell or an option of the wrong type, or an unknown option.
    ValueError
        Options the library refuses (a `zero_cell_value` without
        ``zero_cells='replace'`` or not positive and finite; `thresholds`
        with ``algorithm='classic'``), or an option out of range.

    Examples
    --------
    >>> import tetrachoric
    >>> round(tetrachoric.estimate(30, 20, 10, 40).r, 5)
    0.60707
    """
    cells = [_checks.cell(n, v) for n, v in zip("abcd", (a, b, c, d))]
    given = _checks.given_thresholds(thresholds)
    alg, zc, zv = _checks.estimator_options(algorithm, zero_cells, zero_cell_value,
                                            "global" if given is not None else None)
    return _from_core(_core.estimate(*cells, alg, zc, zv, given), tuple(cells), given)


_FIELDS = ("r", "se", "se_at_zero", "p_value", "threshold_row", "threshold_col", "method",
           "state", "corrected")


class Estimates:
    """The estimates of k tables, one read-only array of length k per field.

    The fields are those of :class:`Estimate`: `r`, `se`, `se_at_zero`,
    `p_value`, `threshold_row`, `threshold_col` (float, NaN where there is
    no estimate), `method` and `state` (arrays of str; `method` is None
    where there is no estimate), `corrected` and `ok` (bool).  `estimates[i]`
    is the :class:`Estimate` of table i.
    """

    __slots__ = ("_arrays", "_state_codes", "_method_codes", "_names", "_tables")

    def __init__(self, arrays: Dict[str, Any], state_codes: Any, method_codes: Any,
                 tables: Any = None) -> None:
        object.__setattr__(self, "_tables", tables)  # (k, 4), for each Estimate's interval
        object.__setattr__(self, "_arrays", arrays)
        object.__setattr__(self, "_state_codes", state_codes)
        object.__setattr__(self, "_method_codes", method_codes)
        object.__setattr__(self, "_names", {})

    def __setattr__(self, name: str, value: Any) -> None:
        raise AttributeError(f"Estimates is immutable: cannot set {name!r}")

    @property
    def r(self) -> npt.NDArray[np.float64]:
        return self._arrays["r"]

    @property
    def se(self) -> npt.NDArray[np.float64]:
        return self._arrays["se"]

    @property
    def se_at_zero(self) -> npt.NDArray[np.float64]:
        return self._arrays["se_at_zero"]

    @property
    def p_value(self) -> npt.NDArray[np.float64]:
        return self._arrays["p_value"]

    @property
    def threshold_row(self) -> npt.NDArray[np.float64]:
        return self._arrays["threshold_row"]

    @property
    def threshold_col(self) -> npt.NDArray[np.float64]:
        return self._arrays["threshold_col"]

    @property
    def corrected(self) -> npt.NDArray[np.bool_]:
        return self._arrays["corrected"]

    # The names are built when first asked for: a million strings cost
    # more than the numbers.
    def _named(self, field: str, build: Any) -> Any:
        if field not in self._names:
            array = build()
            array.flags.writeable = False
            self._names[field] = array
        return self._names[field]

    @property
    def state(self) -> npt.NDArray[np.object_]:
        """'ok' or why there is no estimate, per table."""
        return self._named("state", lambda: _names.states(self._state_codes))

    @property
    def method(self) -> npt.NDArray[np.object_]:
        """How each estimate was obtained; None where there is none."""
        return self._named("method", lambda: _names.methods(self._method_codes, self._state_codes))

    @property
    def ok(self) -> npt.NDArray[np.bool_]:
        """True where the table has an estimate."""
        return self._state_codes == _names.OK

    def __len__(self) -> int:
        return len(self._state_codes)

    def __getitem__(self, i: int) -> Estimate:
        """The estimate of table `i`."""
        a = self._arrays
        code = self._state_codes[i]
        return Estimate(
            r=float(a["r"][i]),
            se=float(a["se"][i]),
            se_at_zero=float(a["se_at_zero"][i]),
            p_value=float(a["p_value"][i]),
            threshold_row=float(a["threshold_row"][i]),
            threshold_col=float(a["threshold_col"][i]),
            method=_names.method(self._method_codes[i], code),
            state=_names.state(code),
            corrected=bool(a["corrected"][i]),
        )._knowing(None if self._tables is None else tuple(float(x) for x in self._tables[i]), None)

    def to_frame(self) -> Any:
        """The estimates as a pandas DataFrame, one row per table."""
        import pandas as pd

        return pd.DataFrame({name: getattr(self, name) for name in _FIELDS})

    def __repr__(self) -> str:
        ok = int(np.count_nonzero(self.ok))
        return f"Estimates({len(self)} tables, {ok} with an estimate)"


def _tables(tables: Any) -> npt.NDArray[np.float64]:
    """The tables as a C-contiguous float64 array of shape (k, 4).  Their
    values are the library's to judge: a table it cannot estimate gets its
    state."""
    if isinstance(tables, (str, bytes)):
        raise TypeError("tables must be an array of shape (k, 4), not a string")
    array = np.asarray(tables)
    if array.dtype == np.bool_ or not (
        np.issubdtype(array.dtype, np.integer) or np.issubdtype(array.dtype, np.floating)
    ):
        raise TypeError(f"tables must hold real numbers, not values of dtype {array.dtype}")
    if array.ndim != 2 or array.shape[1] != 4:
        raise ValueError(f"tables must have the shape (k, 4), not {array.shape}")
    return np.ascontiguousarray(array, dtype=np.float64)


def estimate_many(
    tables: npt.ArrayLike,
    *,
    algorithm: Optional[str] = None,
    zero_cells: str = "keep_margins",
    zero_cell_value: Optional[float] = None,
) -> Estimates:
    """Tetrachoric correlations of many 2 x 2 tables at once.

    The work runs in the C++ library with the GIL released, so that other
    Python threads go on (and may call this function at the same time).

    Parameters
    ----------
    tables : array_like, shape (k, 4)
        One table ``a, b, c, d`` per row.  A table that cannot be estimated
        (a negative, NaN or infinite cell, an empty row or column) gets its
        state; the others are estimated all the same.
    algorithm, zero_cells, zero_cell_value
        As for :func:`estimate`.

    Returns
    -------
    Estimates
        One array per field, element i for ``tables[i]``.

    Raises
    ------
    TypeError
        Tables that are not numbers, or an unknown option.
    ValueError
        A shape other than (k, 4), or options the library refuses (as for
        :func:`estimate`).

    Examples
    --------
    >>> import tetrachoric
    >>> many = tetrachoric.estimate_many([[30, 20, 10, 40], [0, 10, 10, 20]])
    >>> many.state.tolist()
    ['ok', 'ok']
    """
    array = _tables(tables)
    alg, zc, zv = _checks.estimator_options(algorithm, zero_cells, zero_cell_value)
    fields = _core.estimate_many(array, alg, zc, zv)
    for value in fields.values():
        value.flags.writeable = False
    # The tables stay with the estimates; a copy when the caller's own
    # array came through unconverted, so that later changes to it do not
    # reach them.
    kept = array.copy() if array is tables else array
    kept.flags.writeable = False
    return Estimates(fields, fields.pop("state"), fields.pop("method"), kept)
