"""Every kind of bad argument raises TypeError or ValueError, naming it."""

import numpy as np
import pytest

import tetrachoric

NAN, INF = float("nan"), float("inf")


@pytest.mark.parametrize(
    "args, options, error, message",
    [
        (("30", 20, 10, 40), {}, TypeError, "a must be a real number, not str"),
        ((30, None, 10, 40), {}, TypeError, "b must be a real number, not NoneType"),
        ((30, 20, True, 40), {}, TypeError, "c must be a real number, not bool"),
        ((30, 20, 10, 1j), {}, TypeError, "d must be a real number, not complex"),
        ((30, 20, 10, 40), {"algorithm": "fast"}, ValueError, "algorithm must be one of"),
        ((30, 20, 10, 40), {"algorithm": 1}, TypeError, "algorithm must be a string"),
        ((30, 20, 10, 40), {"zero_cells": "drop"}, ValueError, "zero_cells must be one of"),
        # The library's verdict on the options, in its words.
        ((30, 20, 10, 40), {"zero_cell_value": 0.1}, ValueError,
         "zero_cell_value applies only with zero_cells replace"),
        ((30, 20, 10, 40), {"zero_cell_value": 0.5}, ValueError,
         "zero_cell_value applies only with zero_cells replace"),
        ((30, 20, 10, 40), {"zero_cells": "replace", "zero_cell_value": 0},
         ValueError, "zero_cell_value must be positive and finite"),
        ((30, 20, 10, 40), {"zero_cells": "replace", "zero_cell_value": NAN},
         ValueError, "zero_cell_value must be positive and finite"),
        ((30, 20, 10, 40), {"zero_cells": "replace", "zero_cell_value": -INF},
         ValueError, "zero_cell_value must be positive and finite"),
        ((30, 20, 10, 40), {"algorithm": "classic", "thresholds": (0.1, 0.2)}, ValueError,
         "algorithm classic cannot hold thresholds fixed"),
        ((30, 20, 10, 40), {"zero_cells": "replace", "zero_cell_value": "half"},
         TypeError, "zero_cell_value must be a real number"),
        ((30, 20, 10, 40), {"thresholds": (0.1,)}, ValueError, "a pair of numbers"),
        ((30, 20, 10, 40), {"thresholds": "pairwise"}, TypeError, "a pair of numbers"),
        ((30, 20, 10, 40), {"thresholds": (NAN, 0)}, ValueError, "thresholds must be finite"),
        ((30, 20, 10, 40), {"smooth": True}, TypeError, "unexpected keyword argument 'smooth'"),
        ((30, 20, 10, 40), {"algoritm": "exact"}, TypeError, "unexpected keyword argument"),
        ((30, 20, 10), {}, TypeError, "missing 1 required positional argument"),
    ],
)
def test_estimate_rejects(args, options, error, message):
    with pytest.raises(error, match=message.replace("(", r"\(").replace(")", r"\)")):
        tetrachoric.estimate(*args, **options)


def test_confidence_level_must_lie_in_the_open_interval():
    e = tetrachoric.estimate(30, 20, 10, 40)
    for level in (0, 1, 1.5, NAN):
        with pytest.raises(ValueError, match="level must lie strictly between 0 and 1"):
            e.confidence_interval(level)
    with pytest.raises(TypeError, match="level must be a real number"):
        e.confidence_interval("95%")


@pytest.mark.parametrize(
    "tables, error, message",
    [
        (np.ones((3, 3)), ValueError, r"shape \(k, 4\), not \(3, 3\)"),
        (np.ones(4), ValueError, r"shape \(k, 4\), not \(4,\)"),
        ([["a", "b", "c", "d"]], TypeError, "real numbers"),
        (np.ones((2, 4), dtype=bool), TypeError, "real numbers"),
        ("1 2 3 4", TypeError, "not a string"),
    ],
)
def test_estimate_many_rejects(tables, error, message):
    with pytest.raises(error, match=message):
        tetrachoric.estimate_many(tables)


def test_refused_options_raise_before_any_work():
    # Options that make no sense together are the library's verdict, once
    # for the whole batch or matrix, whatever the tables.
    with pytest.raises(ValueError, match="zero_cell_value applies only with zero_cells replace"):
        tetrachoric.estimate_many([[1, 2, 3, 4], [-1, 2, 3, 4]], zero_cell_value=1.0)
    with pytest.raises(ValueError, match="zero_cell_value must be positive and finite"):
        tetrachoric.estimate_many([[1, 2, 3, 4]], zero_cells="replace", zero_cell_value=INF)
    counted = tetrachoric.counts(BINARY)
    with pytest.raises(ValueError, match="algorithm classic cannot hold thresholds fixed"):
        tetrachoric.from_counts(counted, algorithm="classic", thresholds="global")
    with pytest.raises(ValueError, match="zero_cell_value applies only"):
        tetrachoric.from_counts(counted, zero_cell_value=0.25)


BINARY = np.array([[0, 1, 1], [1, 0, 1], [1, 1, 0], [0, 0, 1]])


@pytest.mark.parametrize(
    "data, options, error, message",
    [
        ("abc", {}, TypeError, "2-dimensional array or a pandas DataFrame, not str"),
        (None, {}, TypeError, "not NoneType"),
        (np.array([0, 1, 1]), {}, ValueError, "2-dimensional"),
        (np.array([[0], [1]]), {}, ValueError, "at least two items"),
        (np.array([[0, 1], [1, 2], [2, 0]]), {"binary": True}, ValueError,
         "column 0 has more than two distinct values: 0, 1, 2"),
        (BINARY, {"thresholds": "both"}, ValueError, "thresholds must be one of"),
        (BINARY, {"smooth": "yes"}, TypeError, "smooth must be True or False"),
        (BINARY, {"threads": -1}, ValueError, "threads must be a non-negative integer"),
        (BINARY, {"threads": 1.5}, TypeError, "threads must be a non-negative integer"),
        (BINARY, {"threads": 2**40}, ValueError, "threads must be at most 4294967295"),
        (BINARY, {"progress": "bar"}, TypeError, "progress must be True, False or a callable"),
        (BINARY, {"algorithm": "fast"}, ValueError, "algorithm must be one of"),
        (BINARY, {"algorithm": "classic", "thresholds": "global"}, ValueError,
         "algorithm classic cannot hold thresholds fixed"),
        (BINARY, {"zero_cell_value": 0.25}, ValueError,
         "zero_cell_value applies only with zero_cells replace"),
        (BINARY, {"alpha": 1}, TypeError, "unexpected keyword argument 'alpha'"),
    ],
)
def test_matrix_rejects(data, options, error, message):
    with pytest.raises(error, match=message):
        tetrachoric.matrix(data, **options)


def test_data_frame_column_with_a_third_value_is_named():
    pd = pytest.importorskip("pandas")
    frame = pd.DataFrame({"q1": ["yes", "no", "maybe"], "q2": [0, 1, 1]})
    with pytest.raises(ValueError, match="column 'q1' has more than two distinct values"):
        tetrachoric.matrix(frame, binary=True)
    with pytest.raises(ValueError, match="column 'q1' has three distinct values .*order must be declared"):
        tetrachoric.matrix(frame)


def test_counts_of_different_items_do_not_add():
    x = tetrachoric.counts(BINARY)
    y = tetrachoric.counts(BINARY[:, :2])
    with pytest.raises(ValueError, match="different items"):
        x + y
    with pytest.raises(TypeError, match="counts must be a tetrachoric.Counts"):
        tetrachoric.from_counts(BINARY)


@pytest.mark.parametrize("missing, found", [
    (9, 4), (9.0, 4),  # 9.0 means 9
    (1e300, None), (2**70, None), (-2**63, None),  # codes no int8 holds match nothing
])
def test_a_missing_code_of_any_number_fits_an_integer_array(missing, found):
    x = np.array([[0, 1], [1, 0], [1, 1], [0, 0], [9, 1]], dtype=np.int8)
    if found is None:
        # The 9 stays a value: the data error a user expects, never an
        # opaque conversion error.
        with pytest.raises(ValueError, match="column 0 has more than two distinct values"):
            tetrachoric.matrix(x, missing=missing, binary=True, threads=1)
    else:
        assert int(np.asarray(tetrachoric.matrix(x, missing=missing, threads=1).n)[0, 1]) == found
