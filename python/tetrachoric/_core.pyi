# The extension module: checked arguments in, plain values out.  The public
# API with its argument checks is the pure-Python package.
from typing import Any, Callable, Dict, List, Optional, Tuple

import numpy as np
import numpy.typing as npt

version: str
# The names of the library's enumerators, in the order of their codes, and
# by code.
states: Tuple[str, ...]
methods: Tuple[str, ...]
algorithms: Tuple[str, ...]
zero_cell_conventions: Tuple[str, ...]
threshold_sources: Tuple[str, ...]
interval_methods: Tuple[str, ...]
state_names: Dict[int, str]
method_names: Dict[int, str]
default_algorithm: str
default_zero_cells: str
default_thresholds: str
default_zero_cell_value: float

class BadCode(ValueError): ...

Progress = Optional[Callable[[str, int, int], Any]]

def check_options(
    algorithm: str, zero_cells: str, zero_cell_value: Optional[float], thresholds: str
) -> str: ...
def estimate(
    a: float, b: float, c: float, d: float, algorithm: str, zero_cells: str,
    zero_cell_value: Optional[float], thresholds: Optional[Tuple[float, float]],
) -> Tuple[int, int, float, float, float, float, float, float, bool, int, int]: ...
def estimate_many(
    tables: npt.NDArray[np.float64], algorithm: str, zero_cells: str,
    zero_cell_value: Optional[float],
) -> Dict[str, npt.NDArray[Any]]: ...
class CodingError(ValueError): ...

def confidence_interval(state: str, r: float, se: float, level: float) -> Tuple[float, float]: ...
def profile_interval(
    a: float, b: float, c: float, d: float, thresholds: Optional[Tuple[float, float]], level: float
) -> Tuple[int, float, float]: ...
def count(
    codes: npt.NDArray[Any], missing: Any, threads: int, progress: Progress
) -> Tuple[npt.NDArray[np.uint64], npt.NDArray[np.uint64], List[Tuple[int, ...]]]: ...
def code_numbers(
    column: npt.NDArray[Any], missing: List[float], max_categories: int
) -> Tuple[npt.NDArray[np.int8], List[int]]: ...
def code_texts(
    texts: List[str], missing_texts: List[str], missing_numbers: List[float],
    declared: List[str], max_categories: int,
) -> Tuple[npt.NDArray[np.int8], List[int]]: ...
def add_counts(
    cells_1: npt.NDArray[np.uint64], totals_1: npt.NDArray[np.uint64], levels_1: List[List[Any]],
    cells_2: npt.NDArray[np.uint64], totals_2: npt.NDArray[np.uint64], levels_2: List[List[Any]],
) -> Tuple[npt.NDArray[np.uint64], npt.NDArray[np.uint64], List[List[Tuple[int, int]]]]: ...
def estimate_counts(
    cells: npt.NDArray[np.uint64], totals: npt.NDArray[np.uint64], algorithm: str,
    zero_cells: str, zero_cell_value: Optional[float], thresholds: str, smooth: bool, threads: int,
    progress: Progress, fit: bool, level: Optional[float], interval: str,
) -> Dict[str, Any]: ...
def square(per_pair: npt.NDArray[np.float64], items: int, diagonal: float) -> npt.NDArray[np.float64]: ...
def moments(codes: Any, categories: List[int], diagonal: bool,
            threads: int) -> Tuple[Any, Any, List[str], Any, int, int, Any, bool]: ...
max_categories: int
def polychoric(
    table: npt.NDArray[np.float64], algorithm: str, zero_cells: str,
    zero_cell_value: Optional[float],
    thresholds: Optional[Tuple[Tuple[float, ...], Tuple[float, ...]]],
) -> Dict[str, Any]: ...
def count_ordinal(
    codes: npt.NDArray[np.int8], categories: List[int], threads: int, progress: Progress
) -> Tuple[npt.NDArray[np.uint64], npt.NDArray[np.uint64]]: ...
def estimate_ordinal_counts(
    categories: List[int], cells: npt.NDArray[np.uint64], totals: npt.NDArray[np.uint64],
    algorithm: str, zero_cells: str, zero_cell_value: Optional[float], thresholds: str,
    smooth: bool, threads: int, progress: Progress, fit: bool, level: Optional[float],
    interval: str,
) -> Dict[str, Any]: ...
def check_ordinal_options(
    algorithm: str, zero_cells: str, zero_cell_value: Optional[float], thresholds: str,
    categories: List[int],
) -> str: ...
def add_ordinal_counts(
    categories_1: List[int], cells_1: npt.NDArray[np.uint64], totals_1: npt.NDArray[np.uint64],
    levels_1: List[List[Any]], categories_2: List[int], cells_2: npt.NDArray[np.uint64],
    totals_2: npt.NDArray[np.uint64], levels_2: List[List[Any]], most: int,
    orders: List[Optional[List[str]]],
) -> Tuple[List[int], npt.NDArray[np.uint64], npt.NDArray[np.uint64], List[List[Tuple[int, int]]]]: ...
def polychoric_interval(
    table: npt.NDArray[np.float64], algorithm: str, zero_cells: str,
    zero_cell_value: Optional[float],
    thresholds: Optional[Tuple[Tuple[float, ...], Tuple[float, ...]]], level: float, method: str,
) -> Tuple[int, float, float]: ...
