"""From a data set's columns to the library's coding of values.

The rule is the library's, the same in every face: numbers are ordered
numerically (a text that is a number is that number), the two values of a
column of other texts bytewise, booleans False < True, and the lower value
is response 0; missing are NaN, the texts "", "NA", "NaN", "nan" and ".",
and the caller's missing values; no integer is missing by default.  This
module only converts Python's types: numbers of a numpy dtype go to the
library as they are, booleans as 0 and 1, and every other value as its
text (None, NaN and pandas.NA as the missing empty text).
"""

from __future__ import annotations

import numbers
import re
import warnings
from typing import Any, Hashable, List, Optional, Sequence, Tuple

import numpy as np
import numpy.typing as npt

from . import _core

Levels = Tuple[Any, ...]  # the value coded 0, then the value coded 1

# The dtypes the library packs directly.
_PACKED = tuple(np.dtype(t) for t in (np.uint8, np.int8, np.int32, np.int64, np.float32, np.float64))
# The dtypes the library codes directly.
_CODED = tuple(np.dtype(t) for t in (np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32,
                                     np.int64, np.uint64, np.float32, np.float64))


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


def missing_values(missing: Any) -> Tuple[Any, ...]:
    if missing is None:
        return ()
    if isinstance(missing, (str, bytes)) or not hasattr(missing, "__iter__"):
        return (missing,)
    return tuple(missing)


def _split_missing(extra: Tuple[Any, ...]) -> Tuple[List[float], List[str]]:
    """The missing values as the library takes them: numbers and texts."""
    numbers_ = [float(m) for m in extra if _is_number(m) or isinstance(m, (bool, np.bool_))]
    texts = [m for m in extra if isinstance(m, str)]
    return numbers_, texts


def _missing_object(column: npt.NDArray[Any]) -> npt.NDArray[np.bool_]:
    try:
        import pandas as pd
    except ImportError:
        return np.fromiter((v is None or (isinstance(v, float) and v != v) for v in column),
                           dtype=bool, count=len(column))
    return np.asarray(pd.isna(column), dtype=bool)


def _texts(column: npt.NDArray[Any]) -> List[str]:
    """Each value as its text; None, NaN and pandas.NA as ""."""
    if column.dtype.kind == "U":
        return column.tolist()
    absent = _missing_object(column)
    return ["" if m else v if isinstance(v, str) else str(v) for v, m in zip(column, absent)]


def code_column(
    column: npt.NDArray[Any], name: Hashable, extra_missing: Tuple[Any, ...],
    declared: Optional[Sequence[str]] = None, most: int = 2,
) -> Tuple[npt.NDArray[np.int8], Levels]:
    """Codes 0 to K - 1 and -1 (missing) of one column of at most `most`
    categories, and its levels: the values coded 0, 1, ...  `declared` is
    the order of a column's levels (an ordered categorical's categories, or
    those given as `levels=`); the values of a numeric column with levels
    declared go to the library as texts, which it compares as numbers."""
    numbers_, texts = _split_missing(extra_missing)
    kind = column.dtype.kind
    try:
        if declared is not None and kind in "biuf":
            return _code_texts(column.astype(object), texts, numbers_, list(declared), most)
        if kind == "b":
            codes, rows = _core.code_numbers(column.astype(np.uint8), numbers_, most)
        elif column.dtype in _CODED:
            codes, rows = _core.code_numbers(column, numbers_, most)
        elif kind in "iuf":  # float16, long double
            codes, rows = _core.code_numbers(column.astype(np.float64), numbers_, most)
        else:
            return _code_texts(column, texts, numbers_, list(declared or ()), most)
    except _core.CodingError as e:
        raise ValueError(coding_message(name, str(e), most)) from None
    return codes, tuple(plain(column[r]) for r in rows)


def coding_message(name: Hashable, reason: str, most: int) -> str:
    """The ValueError text of a column the library cannot code; one of more
    values than an ordinal item may have looks continuous."""
    message = f"column {name!r} has {reason}"
    if most > 2 and re.match(r"more than \S+ distinct values", reason):
        message += (f": it looks continuous (max_categories={most}; an ordinal item has at most "
                    f"{_core.max_categories} categories)")
    return message


def _code_texts(column: npt.NDArray[Any], texts: List[str], numbers_: List[float],
                declared: List[str], most: int) -> Tuple[npt.NDArray[np.int8], Levels]:
    """Texts go to the library once per distinct value (pandas' factorize,
    None, NaN and pandas.NA apart), or one per row without pandas."""
    try:
        import pandas as pd
    except ImportError:
        codes, rows = _core.code_texts(_texts(column), texts, numbers_, declared, most)
        return codes, tuple(plain(column[r]) for r in rows)
    positions, uniques = pd.factorize(column)
    uniques = np.asarray(uniques, dtype=object)
    distinct, rows = _core.code_texts(_texts(uniques), texts, numbers_, declared, most)
    # The last entry for the rows that factorize left out (-1): missing.
    lookup = np.append(distinct, np.int8(-1))
    return lookup[positions], tuple(plain(uniques[r]) for r in rows)


def warn_degenerate(items: Sequence[Hashable], levels: Sequence[Levels]) -> None:
    for name, lv in zip(items, levels):
        if len(lv) < 2:
            what = f"one value only ({lv[0]!r})" if lv else "no values"
            warnings.warn(f"column {name!r} has {what}: its pairs have no estimate",
                          DataWarning, stacklevel=4)


def packed_missing(array: npt.NDArray[Any], missing: Any) -> Any:
    """The missing code as the library's pack takes it for this array: a
    float for a float array, an int64 for an integer one (9.0 as 9)."""
    if missing is None or array.dtype.kind == "f":
        return missing
    return int(missing)


def packable(array: npt.NDArray[Any], missing: Any) -> Optional[npt.NDArray[Any]]:
    """The array as the library can pack it directly, or None: numbers in
    one of its dtypes (booleans as uint8), with at most one missing code,
    which for an integer array must be a whole number within int64 (any
    other missing value goes the general way, where it matches nothing)."""
    if array.dtype == np.bool_:
        return array.view(np.uint8) if missing is None else None
    if array.dtype in _PACKED:
        if missing is None:
            return array
        if not _is_number(missing):
            return None
        if array.dtype.kind == "f":
            return array
        number = float(missing)
        if not number.is_integer() or not -2.0**63 <= int(missing) < 2.0**63:
            return None
        return array
    if array.dtype.kind in "iu" and missing is None and array.dtype != np.uint64:
        return array.astype(np.int64)
    return None


def all_numeric(data: Any) -> bool:
    """Whether every column of a DataFrame is of a numpy number or bool type."""
    return all(isinstance(t, np.dtype) and t.kind in "biuf" for t in data.dtypes)


def unique_names(names: Sequence[Hashable]) -> None:
    """A ValueError naming the first two columns of one name."""
    seen: dict = {}
    for j, name in enumerate(names):
        i = seen.setdefault(name, j)
        if i != j:
            raise ValueError(f"columns {i} and {j} have the same name {name!r}")


def frame_columns(data: Any) -> Tuple[List[Hashable], List[npt.NDArray[Any]], List[Optional[List[str]]]]:
    """The names and the columns of a DataFrame as numpy arrays, with the
    declared levels of ordered categorical columns (their categories)."""
    import pandas as pd

    names = list(data.columns)
    unique_names(names)
    columns, declared = [], []
    for k in range(len(names)):
        col = data.iloc[:, k]
        dtype = col.dtype
        if isinstance(dtype, pd.CategoricalDtype) and dtype.ordered:
            declared.append([c if isinstance(c, str) else str(c) for c in dtype.categories])
        else:
            declared.append(None)
        if isinstance(dtype, np.dtype) and dtype.kind in "biuf":
            columns.append(col.to_numpy())
        else:
            columns.append(col.to_numpy(dtype=object))
    return names, columns, declared


def two_dimensional(data: Any) -> npt.NDArray[Any]:
    """A data set that is not a DataFrame, as a respondents x items array."""
    if data is None or isinstance(data, (str, bytes, dict)):
        raise TypeError(f"data must be a 2-dimensional array or a pandas DataFrame, "
                        f"not {type(data).__name__}")
    array = np.asarray(data)
    if array.ndim != 2:
        raise ValueError(f"data must be 2-dimensional (respondents by items), "
                         f"not of shape {array.shape}")
    return array


def code_columns(names: Sequence[Hashable], columns: Sequence[npt.NDArray[Any]],
                 declared: Sequence[Optional[Sequence[str]]], respondents: int,
                 missing: Any, most: int = 2) -> Tuple[npt.NDArray[np.int8], List[Levels]]:
    """The codes of every column, respondents x items in Fortran order, and
    each column's levels (at most `most` per column)."""
    if len(names) < 2:
        raise ValueError("data must have at least two items (columns)")
    extra = missing_values(missing)
    codes = np.empty((respondents, len(names)), dtype=np.int8, order="F")
    levels: List[Levels] = []
    for i, (name, column, lv) in enumerate(zip(names, columns, declared)):
        codes[:, i], found = code_column(column, name, extra, lv, most)
        levels.append(found)
    return codes, levels
