"""From a data set of binary items to codes 0, 1 and missing.

Each item (column) has at most two distinct values besides the missing
ones.  Numbers are ordered numerically, other values as text, and the lower
value is response 0; an item with one value only codes it 0.  Arrays of
codes 0 and 1 (NaN or a code for missing) go to the library as they are,
without a copy.
"""

from __future__ import annotations

import numbers
import warnings
from typing import Any, Hashable, List, Optional, Sequence, Tuple

import numpy as np
import numpy.typing as npt

Levels = Tuple[Any, ...]  # the value coded 0, then the value coded 1

# The dtypes the library packs directly.
_PACKED = tuple(np.dtype(t) for t in (np.uint8, np.int8, np.int32, np.int64, np.float32, np.float64))


class DataWarning(UserWarning):
    """An item with fewer than two values: its pairs have no estimate."""


def is_frame(data: Any) -> bool:
    try:
        import pandas as pd
    except ImportError:
        return False
    return isinstance(data, pd.DataFrame)


def _is_number(v: Any) -> bool:
    return isinstance(v, numbers.Real) and not isinstance(v, (bool, np.bool_))


def plain(v: Any) -> Any:
    """A numpy scalar as the Python value it holds."""
    return v.item() if isinstance(v, np.generic) else v


def sorted_levels(values: Sequence[Any]) -> Levels:
    """Distinct values in response order: numerically when all are numbers
    (or all are True/False), otherwise as text."""
    distinct = list(dict.fromkeys(plain(v) for v in values))
    if all(_is_number(v) for v in distinct) or all(isinstance(v, bool) for v in distinct):
        return tuple(sorted(distinct))
    return tuple(sorted(distinct, key=str))


def _describe(values: Sequence[Any]) -> str:
    return ", ".join(repr(plain(v)) for v in values)


def missing_values(missing: Any) -> Tuple[Any, ...]:
    if missing is None:
        return ()
    if isinstance(missing, (str, bytes)) or not hasattr(missing, "__iter__"):
        return (missing,)
    return tuple(missing)


def _missing_mask(column: npt.NDArray[Any], extra: Tuple[Any, ...]) -> npt.NDArray[np.bool_]:
    """NaN and the further missing values of a column of numbers."""
    mask = np.isnan(column) if column.dtype.kind == "f" else np.zeros(len(column), dtype=bool)
    for m in extra:
        try:
            mask |= np.asarray(column == m, dtype=bool)
        except (TypeError, ValueError):
            pass
    return mask


def _factorize(column: npt.NDArray[Any]) -> Tuple[npt.NDArray[np.intp], List[Any]]:
    """Per value the index of its distinct value, -1 for NaN, None and
    pandas.NA; and the distinct values."""
    try:
        import pandas as pd
    except ImportError:
        index: dict = {}
        positions = np.fromiter(
            (-1 if v is None or (isinstance(v, float) and v != v) else index.setdefault(v, len(index))
             for v in column), dtype=np.intp, count=len(column))
        return positions, list(index)
    positions, uniques = pd.factorize(column)
    return np.asarray(positions, dtype=np.intp), [plain(u) for u in uniques]


def _same(x: Any, y: Any) -> bool:
    try:
        return bool(x == y)
    except (TypeError, ValueError):
        return False


def code_column(
    column: npt.NDArray[Any], name: Hashable, extra_missing: Tuple[Any, ...],
    levels: Optional[Levels] = None,
) -> Tuple[npt.NDArray[np.int8], Levels]:
    """Codes 0, 1 and -1 (missing) of one column, and its levels.

    With `levels` given, those are the values coded 0 and 1, and any other
    value is an error."""
    if column.dtype.kind in "biuf":
        return _code_numbers(column, name, extra_missing, levels)
    # Other values: each distinct one is looked at once.
    positions, distinct = _factorize(column)
    present = [i for i, v in enumerate(distinct) if not any(_same(v, m) for m in extra_missing)]
    if levels is None:
        levels = sorted_levels([distinct[i] for i in present])
        if len(levels) > 2:
            raise ValueError(f"column {name!r} has more than two distinct values: "
                             f"{_describe(levels[:3])}")
    lookup = np.full(len(distinct) + 1, -1, dtype=np.int8)  # the last for missing (-1)
    for i in present:
        v = distinct[i]
        code = next((c for c, level in enumerate(levels) if _same(v, level)), None)
        if code is None:
            raise ValueError(f"column {name!r} has a value {v!r} besides {_describe(levels)}")
        lookup[i] = code
    return lookup[positions], levels


def _code_numbers(
    column: npt.NDArray[Any], name: Hashable, extra_missing: Tuple[Any, ...],
    levels: Optional[Levels],
) -> Tuple[npt.NDArray[np.int8], Levels]:
    mask = _missing_mask(column, extra_missing)
    present = column[~mask]
    if levels is None:
        # The smallest and the largest value, then a check that there is no
        # third.
        if len(present) == 0:
            levels = ()
        else:
            lo, hi = present.min(), present.max()
            third = (present != lo) & (present != hi)
            if third.any():
                raise ValueError(
                    f"column {name!r} has more than two distinct values: "
                    f"{_describe([lo, hi, present[third][0]])}")
            levels = sorted_levels([lo, hi])
    codes = np.full(len(column), -1, dtype=np.int8)
    if levels:
        zero = present == levels[0]
        one = present == levels[1] if len(levels) > 1 else np.zeros(len(present), dtype=bool)
        if not (zero | one).all():
            bad = present[~(zero | one)][0]
            raise ValueError(f"column {name!r} has a value {plain(bad)!r} besides "
                             f"{_describe(levels)}")
        codes[~mask] = one
    return codes, levels


def warn_degenerate(items: Sequence[Hashable], levels: Sequence[Levels]) -> None:
    for name, lv in zip(items, levels):
        if len(lv) < 2:
            what = f"one value only ({lv[0]!r})" if lv else "no values"
            warnings.warn(f"column {name!r} has {what}: its pairs have no estimate",
                          DataWarning, stacklevel=4)


def packable(array: npt.NDArray[Any], missing: Any) -> Optional[npt.NDArray[Any]]:
    """The array as the library can pack it directly, or None: numbers in
    one of its dtypes (booleans as uint8), with at most one missing code."""
    if array.dtype == np.bool_:
        return array.view(np.uint8) if missing is None else None
    if array.dtype in _PACKED:
        if missing is None or (_is_number(missing) and (array.dtype.kind == "f" or float(missing).is_integer())):
            return array
        return None
    if array.dtype.kind in "iu" and missing is None:
        return array.astype(np.int64)
    return None


def all_numeric(data: Any) -> bool:
    """Whether every column of a DataFrame is of a numpy number or bool type."""
    return all(isinstance(t, np.dtype) and t.kind in "biuf" for t in data.dtypes)


def frame_columns(data: Any) -> Tuple[List[Hashable], List[npt.NDArray[Any]], List[Optional[Levels]]]:
    """The names and the columns of a DataFrame as numpy arrays, with the
    levels of ordered categorical columns (their category order)."""
    import pandas as pd

    names, columns, fixed = [], [], []
    for name in data.columns:
        col = data[name]
        if isinstance(col, pd.DataFrame):
            raise ValueError(f"the column name {name!r} is not unique")
        dtype = col.dtype
        if isinstance(dtype, pd.CategoricalDtype) and dtype.ordered:
            present = [c for c in dtype.categories if (col == c).any()]
            if len(present) > 2:
                raise ValueError(f"column {name!r} has more than two distinct values: "
                                 f"{_describe(present[:3])}")
            fixed.append(tuple(plain(c) for c in present))
        else:
            fixed.append(None)
        if isinstance(dtype, np.dtype) and dtype.kind in "biuf":
            columns.append(col.to_numpy())
        else:
            columns.append(col.to_numpy(dtype=object))
        names.append(name)
    return names, columns, fixed
