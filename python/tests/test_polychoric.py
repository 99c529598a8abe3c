"""polychoric() of one r x c table: against the 40-digit references, bit
for bit the 2 x 2 estimate, the invariants of the model, and bad input."""

import math
from pathlib import Path

import numpy as np
import pytest

import tetrachoric

from test_estimate import FIELDS, TABLES, same

REFERENCES = Path(__file__).resolve().parents[2] / "tests" / "reference" / "polychoric_reference.txt"
INTERVALS = REFERENCES.with_name("polychoric_interval_reference.txt")


def references():
    """The reference lines: (kind, table, options, given thresholds, values);
    the fields as tests/reference/generate_polychoric_references.py writes
    them."""
    cases = []
    for line in REFERENCES.read_text().splitlines():
        if not line or line.startswith("#"):
            continue
        kind, rows, cols, convention, value, *rest = line.split()
        rows, cols = int(rows), int(cols)
        numbers = [float(x) for x in rest]
        table = np.array(numbers[:rows * cols]).reshape(rows, cols)
        a = numbers[rows * cols:rows * cols + rows - 1]
        b = numbers[rows * cols + rows - 1:rows * cols + rows + cols - 2]
        r, se, se_known, se_at_zero, p_value, g2, fit_p = numbers[rows * cols + rows + cols - 2:]
        options = {"zero_cells": "replace", "zero_cell_value": float(value)} \
            if convention == "replace" else {}
        cases.append((kind, table, options, (a, b) if kind == "given" else None,
                      dict(r=r, se=se, se_known=se_known, se_at_zero=se_at_zero, p_value=p_value,
                           g2=g2, fit_p=fit_p, a=a, b=b)))
    return cases


CASES = references()


def relative(got, want):
    return abs(got - want) / max(abs(want), 1e-300)


def test_the_references_are_read():
    assert len(CASES) >= 90
    assert {kind for kind, *_ in CASES} == {"pairwise", "given"}


@pytest.mark.parametrize("kind, table, options, given, want", CASES,
                         ids=[f"{c[0]}-{c[1].shape[0]}x{c[1].shape[1]}-{i}" for i, c in enumerate(CASES)])
def test_matches_the_forty_digit_references(kind, table, options, given, want):
    e = tetrachoric.polychoric(table, thresholds=given, **options)
    assert e.state == "ok" and e.method == "maximum_likelihood"
    assert abs(e.r - want["r"]) <= 1e-12
    assert relative(e.se, want["se"]) <= 1e-9
    assert relative(e.se_known_thresholds, want["se_known"]) <= 1e-9
    assert relative(e.se_at_zero, want["se_at_zero"]) <= 1e-12
    assert e.g2 == pytest.approx(want["g2"], rel=1e-9, abs=1e-9)
    # p-values of large tables underflow to 0; otherwise within their arguments' error.
    assert e.p_value == pytest.approx(want["p_value"], rel=1e-9, abs=1e-300)
    if e.fit_df:
        assert e.fit_p_value == pytest.approx(want["fit_p"], rel=1e-8, abs=1e-300)
    for got, ref in zip(e.row_thresholds + e.col_thresholds, want["a"] + want["b"]):
        assert got == ref if math.isinf(ref) else abs(got - ref) <= 1e-15 * max(1.0, abs(ref))
    assert len(e.row_thresholds) == table.shape[0] - 1 and len(e.col_thresholds) == table.shape[1] - 1


TWO_BY_TWO_OPTIONS = [{"algorithm": "exact"}, {"algorithm": "classic"},
                      {"zero_cells": "replace"}, {"zero_cells": "replace", "zero_cell_value": 0.25}]


@pytest.mark.parametrize("options", TWO_BY_TWO_OPTIONS)
def test_a_two_by_two_table_is_the_tetrachoric_estimate_bit_for_bit(options):
    for a, b, c, d in TABLES:
        two = tetrachoric.estimate(a, b, c, d, **options)
        poly = tetrachoric.polychoric([[a, b], [c, d]], **options)
        assert (poly.state, poly.method, poly.corrected) == (two.state, two.method, two.corrected)
        for field in ("r", "se", "se_at_zero", "p_value"):
            assert same(getattr(poly, field), getattr(two, field)), (a, b, c, d, field)
        assert same(poly.row_thresholds[0], two.threshold_row)
        assert same(poly.col_thresholds[0], two.threshold_col)


def test_given_thresholds_on_a_two_by_two_table_are_the_tetrachoric_estimate():
    for (a, b, c, d), (h, k) in [((30, 20, 10, 40), (0.1, -0.3)), ((0, 10, 10, 20), (0.5, 0.5))]:
        two = tetrachoric.estimate(a, b, c, d, thresholds=(h, k))
        poly = tetrachoric.polychoric([[a, b], [c, d]], thresholds=([h], [k]))
        assert all(same(getattr(poly, f), getattr(two, f)) for f in FIELDS[:4])
        assert poly.se_known_thresholds == poly.se and poly.fit_df == 2


def test_empty_categories_are_dropped_and_keep_their_neighbours_threshold():
    # Rows 1 and 3 and column 0 are empty: the table is 30 20 / 10 40.
    table = [[0, 30, 20], [0, 0, 0], [0, 10, 40], [0, 0, 0]]
    e, two = tetrachoric.polychoric(table), tetrachoric.estimate(30, 20, 10, 40)
    assert e.shape == (2, 2) and same(e.r, two.r) and same(e.se, two.se)
    h, k = two.threshold_row, two.threshold_col
    assert e.row_thresholds == (h, h, math.inf)
    assert e.col_thresholds == (-math.inf, k)
    # The classic algorithm is for 2 x 2 tables, and this is one.
    classic = tetrachoric.polychoric(table, algorithm="classic")
    assert same(classic.r, tetrachoric.estimate(30, 20, 10, 40, algorithm="classic").r)


def test_transposing_keeps_r_and_reversing_the_rows_negates_it():
    table = np.array([[20, 10, 5, 1], [10, 30, 10, 4], [5, 10, 20, 9]])
    e = tetrachoric.polychoric(table)
    t = tetrachoric.polychoric(table.T)
    flipped = tetrachoric.polychoric(table[::-1])
    assert t.r == pytest.approx(e.r, abs=1e-14) and t.se == pytest.approx(e.se, rel=1e-12)
    assert t.row_thresholds == pytest.approx(e.col_thresholds, abs=1e-15)
    assert flipped.r == pytest.approx(-e.r, abs=1e-14)
    assert e.fit_df == 3 * 4 - 3 - 4 and e.g2 == pytest.approx(t.g2, rel=1e-10)


@pytest.mark.parametrize("table, r", [
    ([[10, 0, 0], [0, 5, 0], [0, 4, 3]], 1.0),   # counts on one increasing path
    ([[0, 0, 7], [0, 5, 2], [9, 0, 0]], -1.0),   # on a decreasing one
])
def test_counts_on_a_monotone_path_give_r_of_plus_or_minus_one(table, r):
    e = tetrachoric.polychoric(table)
    assert (e.state, e.method, e.r, e.se) == ("ok", "monotone_path", r, 0.0)
    assert r in e.confidence_interval()  # the interval reaches the bound the data allow


@pytest.mark.parametrize("table, state", [
    ([[1, 2, 3], [4, -5, 6]], "bad_table"),
    ([[1, 2, 3], [4, math.nan, 6]], "invalid_operation"),
    ([[1, 2, math.inf], [4, 5, 6]], "invalid_operation"),
    ([[1, 2, 3], [0, 0, 0], [0, 0, 0]], "bad_table"),    # one non-empty row
    ([[0, 0], [0, 0]], "bad_table"),
])
def test_a_table_without_an_estimate_has_its_state_and_nan_numbers(table, state):
    e = tetrachoric.polychoric(table)
    assert (e.state, e.ok, e.method) == (state, False, None)
    numbers = (e.r, e.se, e.se_known_thresholds, e.se_at_zero, e.p_value) + e.row_thresholds
    assert all(math.isnan(x) for x in numbers)
    assert all(math.isnan(x) for x in e.confidence_interval(method="wald"))
    assert repr(e) == f"PolychoricEstimate(state={state!r})"


def interval_references():
    """(level, table, given thresholds, lower, upper), as
    tests/reference/generate_polychoric_interval_references.py writes them."""
    cases = []
    for line in INTERVALS.read_text().splitlines():
        if not line or line.startswith("#"):
            continue
        kind, level, rows, cols, *rest = line.split()
        rows, cols = int(rows), int(cols)
        numbers = [float(x) for x in rest]
        table = np.array(numbers[:rows * cols]).reshape(rows, cols)
        given = None
        if kind == "given":
            a = numbers[rows * cols:rows * cols + rows - 1]
            given = (a, numbers[rows * cols + rows - 1:rows * cols + rows + cols - 2])
        cases.append((float(level), table, given, numbers[-2], numbers[-1]))
    return cases


@pytest.mark.parametrize("level, table, given, lower, upper", interval_references())
def test_the_profile_interval_matches_the_forty_digit_references(level, table, given, lower, upper):
    got = tetrachoric.polychoric(table, thresholds=given).confidence_interval(level)
    assert got == pytest.approx((lower, upper), abs=1e-9)


def test_a_two_by_two_table_has_the_interval_of_estimate_bit_for_bit():
    for table in [(30, 20, 10, 40), (0, 20, 20, 60), (5, 1, 2, 7)]:
        two = tetrachoric.estimate(*table)
        poly = tetrachoric.polychoric(np.reshape(table, (2, 2)))
        for method in ("profile", "wald"):
            assert poly.confidence_interval(0.9, method) == two.confidence_interval(0.9, method)
    given = tetrachoric.polychoric([[30, 20], [10, 40]], thresholds=([0.1], [-0.2]))
    assert given.confidence_interval() == tetrachoric.estimate(
        30, 20, 10, 40, thresholds=(0.1, -0.2)).confidence_interval()


def test_the_wald_interval_is_on_fishers_z_scale():
    e = tetrachoric.polychoric([[20, 10, 5], [10, 30, 10], [5, 10, 20]])
    half = 1.959963984540054 * e.se / (1 - e.r**2)
    assert e.confidence_interval(method="wald") == pytest.approx(
        (math.tanh(math.atanh(e.r) - half), math.tanh(math.atanh(e.r) + half)), rel=1e-12)


def test_a_crosstab_and_integer_counts_are_tables():
    pd = pytest.importorskip("pandas")
    x = pd.Series([0, 1, 2, 2, 1, 0, 2, 1, 1, 0, 2, 2])
    y = pd.Series([0, 1, 1, 2, 1, 0, 2, 0, 1, 1, 2, 2])
    e = tetrachoric.polychoric(pd.crosstab(x, y))
    assert same(e.r, tetrachoric.polychoric(pd.crosstab(x, y).to_numpy(dtype=float)).r)
    table = np.array([[3, 1, 0], [1, 3, 0], [0, 1, 3]], dtype=np.int8)
    assert same(tetrachoric.polychoric(table).r, tetrachoric.polychoric(table.astype(float)).r)
    # The estimate keeps its own copy of the table.
    table[0, 0] = 100
    assert tetrachoric.polychoric([[3, 1, 0], [1, 3, 0], [0, 1, 3]]).table[0, 0] == 3


ROWS3 = [[1, 2, 3], [4, 5, 6], [7, 8, 9]]


@pytest.mark.parametrize("table, options, error, message", [
    ("1 2 3", {}, TypeError, "table must be a 2-dimensional array of counts, not str"),
    (None, {}, TypeError, "table must be a 2-dimensional array of counts"),
    ([["a", "b"], ["c", "d"]], {}, TypeError, "table must hold real numbers"),
    (np.ones((2, 2), dtype=bool), {}, TypeError, "table must hold real numbers"),
    ([1, 2, 3, 4], {}, ValueError, r"table must be 2-dimensional \(rows by columns\)"),
    (np.ones((2, 2, 2)), {}, ValueError, "table must be 2-dimensional"),
    ([[1, 2, 3]], {}, ValueError, r"table must have 2 to 32 rows and columns, not the shape \(1, 3\)"),
    (np.ones((2, 33)), {}, ValueError, "table must have 2 to 32 rows and columns"),
    (ROWS3, {"algorithm": "classic"}, ValueError, "algorithm classic is for 2 x 2 tables"),
    (ROWS3, {"algorithm": "fast"}, ValueError, "algorithm must be one of"),
    (ROWS3, {"zero_cell_value": 0.1}, ValueError, "zero_cell_value applies only with zero_cells replace"),
    (ROWS3, {"thresholds": ([0, 1], [0, 1]), "algorithm": "classic"}, ValueError,
     "algorithm classic cannot hold thresholds fixed"),
    (ROWS3, {"thresholds": 0.5}, TypeError, "thresholds must be a pair"),
    (ROWS3, {"thresholds": [0, 1, 2]}, TypeError, "thresholds must be a pair"),
    (ROWS3, {"thresholds": [0, 1]}, TypeError, r"thresholds\[0\] .* must be a sequence of 2 numbers"),
    (ROWS3, {"thresholds": ([0, 1], [0])}, ValueError, r"thresholds\[1\] .* must hold 2 numbers"),
    (ROWS3, {"thresholds": ([1, 0], [0, 1])}, ValueError, r"thresholds\[0\] .* finite and increasing"),
    (ROWS3, {"thresholds": ([0, math.inf], [0, 1])}, ValueError, "finite and increasing"),
    (ROWS3, {"thresholds": ([0, "1"], [0, 1])}, TypeError, "must be a real number"),
    (ROWS3, {"smooth": True}, TypeError, "unexpected keyword argument 'smooth'"),
])
def test_polychoric_rejects(table, options, error, message):
    with pytest.raises(error, match=message):
        tetrachoric.polychoric(table, **options)


def test_interval_requests_are_checked():
    e = tetrachoric.polychoric(ROWS3)
    with pytest.raises(ValueError, match="method must be one of 'profile', 'wald'"):
        e.confidence_interval(method="score")
    with pytest.raises(ValueError, match="level must lie strictly between 0 and 1"):
        e.confidence_interval(0.0, method="wald")
