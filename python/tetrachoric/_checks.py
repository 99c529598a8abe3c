"""Argument checks shared by the public functions.

Each check returns the value in the form the extension takes, or raises
TypeError (a value of the wrong kind) or ValueError (a value of the right
kind that is out of range), naming the argument.
"""

from __future__ import annotations

import math
import numbers
from typing import Any, Mapping, Optional, Sequence, Tuple

import numpy as np

from . import _core


def _kind(value: Any) -> str:
    return type(value).__name__


def real(name: str, value: Any) -> float:
    """A real number (bool is not one), as a float."""
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a real number, not {_kind(value)}")
    return float(value)


def cell(name: str, value: Any) -> float:
    """A cell of a 2 x 2 table: a real number.  Its value is the library's
    to judge (a negative, NaN or infinite cell gets a state, not an
    error)."""
    return real(name, value)


def choice(name: str, value: Any, allowed: Sequence[str]) -> str:
    """One of the names in `allowed`."""
    names = ", ".join(repr(a) for a in allowed)
    if not isinstance(value, str):
        raise TypeError(f"{name} must be a string, one of {names}; not {_kind(value)}")
    if value not in allowed:
        raise ValueError(f"{name} must be one of {names}; not {value!r}")
    return value


def flag(name: str, value: Any) -> bool:
    if not isinstance(value, (bool, np.bool_)):
        raise TypeError(f"{name} must be True or False, not {_kind(value)}")
    return bool(value)


def estimator_options(
    algorithm: Optional[str], zero_cells: str, zero_cell_value: Optional[float],
    thresholds: Optional[str] = None,
) -> Tuple[str, str, Optional[float]]:
    """The options of the estimator, checked, with their defaults filled in
    (the zero-cell value stays None when not given).  `thresholds` is the
    matrix's source of thresholds, or 'global' for thresholds given to
    estimate: the library's verdict on the options together is a
    ValueError."""
    if algorithm is None:
        algorithm = _core.default_algorithm
    algorithm = choice("algorithm", algorithm, _core.algorithms)
    zero_cells = choice("zero_cells", zero_cells, _core.zero_cell_conventions)
    value = None if zero_cell_value is None else real("zero_cell_value", zero_cell_value)
    source = _core.default_thresholds if thresholds is None else thresholds
    source = choice("thresholds", source, _core.threshold_sources)
    refused = _core.check_options(algorithm, zero_cells, value, source)
    if refused:
        raise ValueError(refused)
    return algorithm, zero_cells, value


def counted(name: str, values: Any, width: int) -> Tuple[Any, Any, Any]:
    """A field of a Counts (`cells` or `totals`) as the library's unsigned
    counts, an array of shape (k, width).  A row with a value that is no
    count (negative, NaN, infinite) is flagged and counted as 0s: the
    library judges it.  Returns (counts, flagged rows or None, the rows as
    float64 or None)."""
    array = np.asarray(values)
    if array.dtype == np.bool_ or not (
        np.issubdtype(array.dtype, np.integer) or np.issubdtype(array.dtype, np.floating)
    ):
        raise TypeError(f"counts.{name} must hold counts, not values of dtype {array.dtype}")
    if array.ndim != 2 or array.shape[1] != width:
        raise ValueError(f"counts.{name} must have the shape (k, {width}), not {array.shape}")
    if array.dtype == np.uint64:
        return np.ascontiguousarray(array), None, None
    real_values = array.astype(np.float64)
    flagged = ~(np.isfinite(real_values) & (real_values >= 0)).all(axis=1)
    kept = real_values[~flagged]
    if (kept != np.floor(kept)).any() or (kept >= 2.0**64).any():
        raise ValueError(f"counts.{name} must hold whole counts below 2**64")
    out = np.zeros(array.shape, dtype=np.uint64)
    out[~flagged] = array[~flagged].astype(np.uint64)
    return out, flagged, real_values


def given_thresholds(value: Any) -> Optional[Tuple[float, float]]:
    """None, or a pair of finite thresholds (row item, column item)."""
    if value is None:
        return None
    if isinstance(value, (str, bytes)) or not hasattr(value, "__len__"):
        raise TypeError(f"thresholds must be a pair of numbers (row, column), not {_kind(value)}")
    if len(value) != 2:
        raise ValueError(f"thresholds must be a pair of numbers (row, column), not {len(value)} values")
    pair = tuple(real("thresholds", v) for v in value)
    if not all(math.isfinite(v) for v in pair):
        raise ValueError(f"thresholds must be finite, not {pair!r}")
    return pair[0], pair[1]


def threads(value: Any) -> int:
    """A thread count: None or 0 for every core the process may use (0 for
    the library, as in C++ and tetrachoric-matrix), or a positive integer."""
    if value is None:
        return 0
    if isinstance(value, (bool, np.bool_)) or not isinstance(value, numbers.Integral):
        raise TypeError(f"threads must be a non-negative integer or None, not {_kind(value)}")
    if value < 0:
        raise ValueError(f"threads must be a non-negative integer or None, not {value!r}")
    if value > _MAX_THREADS:
        raise ValueError(f"threads must be at most {_MAX_THREADS}, not {value!r}")
    return int(value)


# The library's thread count is an unsigned int.
_MAX_THREADS = 2**32 - 1


def level(value: Any) -> float:
    """A confidence level in (0, 1)."""
    x = real("level", value)
    if not 0 < x < 1:
        raise ValueError(f"level must lie strictly between 0 and 1, not {x!r}")
    return x


# The most categories of an ordinal item by default: a column of more
# values looks continuous.
DEFAULT_MAX_CATEGORIES = 10


def categories(binary: Any, max_categories: Any) -> int:
    """The most categories a column may have: 2 with binary=True, else
    max_categories (default 10), an integer from 2 to the library's 32."""
    if flag("binary", binary):
        if max_categories is not None:
            raise ValueError("max_categories applies only without binary=True")
        return 2
    if max_categories is None:
        return DEFAULT_MAX_CATEGORIES
    if isinstance(max_categories, (bool, np.bool_)) or not isinstance(max_categories, numbers.Integral):
        raise TypeError(f"max_categories must be an integer, not {_kind(max_categories)}")
    most = int(_core.max_categories)
    if not 2 <= max_categories <= most:
        raise ValueError(f"max_categories must lie between 2 and {most}, not {max_categories!r}")
    return int(max_categories)


def _level_text(value: Any) -> str:
    """A declared level as the library compares it: a text as it is, a
    number by its text (which the library reads as that number)."""
    if isinstance(value, np.generic):
        value = value.item()
    return value if isinstance(value, str) else str(value)


def levels(value: Any, names: Sequence[Any]) -> dict:
    """`levels=` as {column position: the texts of its levels in order}."""
    if value is None:
        return {}
    if not isinstance(value, Mapping):
        raise TypeError(f"levels must be a dict of column -> ordered values, not {_kind(value)}")
    where = {name: i for i, name in enumerate(names)}
    out = {}
    for name, order in value.items():
        if name not in where:
            raise ValueError(f"levels names {name!r}, which is no column of the data")
        if isinstance(order, (str, bytes)) or not hasattr(order, "__iter__"):
            raise TypeError(f"levels[{name!r}] must be a sequence of values, not {_kind(order)}")
        texts = [_level_text(v) for v in order]
        if not texts:
            raise ValueError(f"levels[{name!r}] must hold at least one value")
        out[where[name]] = texts
    return out


def interval(value: Any, at: Any) -> Tuple[Optional[str], Optional[float]]:
    """`interval=` (False, True for the profile interval, or a method's
    name) and `level=` (only with an interval; default 0.95): the method
    and the level, or (None, None)."""
    if value is False or value is None:
        if at is not None:
            raise ValueError("level applies only with interval")
        return None, None
    if value is True:
        method = "profile"
    else:
        method = choice("interval", value, _core.interval_methods)
    return method, 0.95 if at is None else level(at)
