"""estimate and estimate_many against the C++ library, bit for bit."""

import dataclasses
import math

import numpy as np
import pytest

import tetrachoric

# Varied tables: a plain one, empty cells and diagonals, tiny and huge
# totals, fractional counts, tables far in the tails, and tables without an
# estimate (an empty row or column).
TABLES = [
    (30, 20, 10, 40),
    (0, 10, 10, 20),
    (10, 0, 0, 10),
    (5, 5, 5, 5),
    (1, 2, 3, 4),
    (40, 10, 0, 50),
    (2.5, 7.25, 1.5, 30),
    (5000, 40, 30, 2),
    (6250, 957788, 0, 35962),
    (0, 211436, 6134, 782430),
    (1e8, 2e8, 3e8, 4e8),
    (400, 1, 1, 400),
    (0, 0, 10, 20),
    (10, 20, 0, 0),
    (0, 0, 0, 0),
]

FIELDS = ("r", "se", "se_at_zero", "p_value", "threshold_row", "threshold_col")


def same(x: float, y: float) -> bool:
    """The same double, bit for bit (NaN equal to NaN)."""
    return np.float64(x).tobytes() == np.float64(y).tobytes()


@pytest.mark.parametrize("algorithm", tetrachoric.ALGORITHMS)
@pytest.mark.parametrize("zero_cells", ["keep_margins", "replace"])
def test_estimate_is_the_library_bit_for_bit(library_estimates, algorithm, zero_cells):
    expected = library_estimates(TABLES, algorithm, zero_cells)
    for table, (state, method, *numbers, corrected) in zip(TABLES, expected):
        e = tetrachoric.estimate(*table, algorithm=algorithm, zero_cells=zero_cells)
        assert e.state == state, table
        if state != "ok":
            # The library's numbers as they are: NaN, as the C++ result has them.
            assert e.method is None and all(math.isnan(getattr(e, f)) for f in FIELDS), table
            assert all(same(getattr(e, f), v) for f, v in zip(FIELDS[:4], numbers[:4])), table
            continue
        assert e.method == method and e.corrected == corrected, table
        for field, value in zip(FIELDS, numbers):
            assert same(getattr(e, field), value), (table, field, getattr(e, field), value)


def test_given_thresholds_are_the_library_bit_for_bit(library_estimates):
    given = [(30, 20, 10, 40, 0.1, -0.3), (12, 7, 3, 25, -0.2, 0.4), (0, 10, 10, 20, 0.5, 0.5)]
    expected = library_estimates(given, "exact")
    for (*table, h, k), (state, _, r, se, *_rest) in zip(given, expected):
        e = tetrachoric.estimate(*table, thresholds=(h, k))
        assert e.state == state
        assert same(e.r, r) and same(e.se, se)
        assert (e.threshold_row, e.threshold_col) == (h, k)


def test_the_default_is_the_exact_algorithm():
    assert f"{tetrachoric.estimate(30, 20, 10, 40).r:.6f}" == "0.607073"
    assert f"{tetrachoric.estimate(30, 20, 10, 40, algorithm='classic').r:.6f}" == "0.607076"


def test_a_table_without_an_estimate_has_its_state_and_nan_numbers():
    e = tetrachoric.estimate(0, 0, 10, 20)
    assert (e.state, e.ok, e.method) == ("bad_table", False, None)
    assert all(math.isnan(getattr(e, f)) for f in FIELDS)
    assert all(math.isnan(x) for x in e.confidence_interval())
    assert repr(e) == "Estimate(state='bad_table')"


def test_result_is_immutable_and_readable():
    e = tetrachoric.estimate(30, 20, 10, 40)
    with pytest.raises(dataclasses.FrozenInstanceError):
        e.r = 0.5
    assert repr(e).startswith("Estimate(r=0.607073, se=0.11")
    assert f"method={e.method!r}" in repr(e)


def test_confidence_interval_on_fishers_z_scale():
    e = tetrachoric.estimate(30, 20, 10, 40)
    lo, hi = e.confidence_interval(method="wald")
    half = 1.959963984540054 * e.se / (1 - e.r**2)
    assert lo == pytest.approx(math.tanh(math.atanh(e.r) - half), rel=1e-12)
    assert hi == pytest.approx(math.tanh(math.atanh(e.r) + half), rel=1e-12)
    lo90, hi90 = e.confidence_interval(0.90, method="wald")
    assert lo < lo90 < e.r < hi90 < hi


def test_estimate_many_equals_estimate_on_every_table():
    rng = np.random.default_rng(15)
    tables = np.vstack([np.array(TABLES, dtype=float), rng.integers(0, 60, size=(400, 4))])
    many = tetrachoric.estimate_many(tables)
    assert len(many) == len(tables)
    for i, table in enumerate(tables):
        one = tetrachoric.estimate(*table)
        got = many[i]
        assert got.state == one.state and got.method == one.method
        assert got.corrected == one.corrected
        assert all(same(getattr(got, f), getattr(one, f)) for f in FIELDS), table
    assert many.ok.sum() == sum(many.state == "ok")
    with pytest.raises(ValueError):
        many.r[0] = 1.0  # read-only
    frame = many.to_frame()
    assert list(frame.columns) == [f.name for f in dataclasses.fields(tetrachoric.Estimate)]


def test_estimate_many_of_no_tables():
    many = tetrachoric.estimate_many(np.zeros((0, 4)))
    assert len(many) == 0 and many.r.dtype == np.float64


NAN, INF = float("nan"), float("inf")
# Tables the library cannot estimate: their states are the C++ library's.
UNESTIMABLE = [(-1, 2, 3, 4), (1, 2, -0.5, 4), (NAN, 2, 3, 4), (1, 2, 3, INF), (1, -INF, 3, 4),
               (0, 0, 3, 4)]


@pytest.mark.parametrize("algorithm", tetrachoric.ALGORITHMS)
def test_a_table_that_cannot_be_estimated_has_the_librarys_state(library_estimates, algorithm):
    expected = library_estimates(UNESTIMABLE, algorithm)
    states = [state for state, *_ in expected]
    assert "bad_table" in states and "invalid_operation" in states
    for table, (state, *_rest) in zip(UNESTIMABLE, expected):
        e = tetrachoric.estimate(*table, algorithm=algorithm)
        assert (e.state, e.method) == (state, None), table
        assert all(math.isnan(getattr(e, f)) for f in FIELDS), table


@pytest.mark.parametrize("algorithm", tetrachoric.ALGORITHMS)
def test_one_bad_table_never_fails_a_batch(library_estimates, algorithm):
    tables = [(30, 20, 10, 40)] + UNESTIMABLE + [(12, 7, 3, 25)]
    expected = library_estimates(tables, algorithm)
    many = tetrachoric.estimate_many(tables, algorithm=algorithm)
    assert many.state.tolist() == [state for state, *_ in expected]
    assert many.ok.tolist() == [True] + [False] * len(UNESTIMABLE) + [True]
    for i, table in enumerate(tables):
        one = tetrachoric.estimate(*table, algorithm=algorithm)
        assert many[i].state == one.state and many[i].method == one.method
        assert all(same(getattr(many[i], f), getattr(one, f)) for f in FIELDS), table
    assert np.isnan(many.r[1:-1]).all() and not np.isnan(many.r[[0, -1]]).any()


def test_an_infinite_cell_in_a_batch_gets_the_librarys_state(library_estimates):
    [(state, *_)] = library_estimates([(1, 2, 3, INF)], "exact")
    many = tetrachoric.estimate_many([[1, 2, 3, INF]])
    assert many.state.tolist() == [state] == ["invalid_operation"]
    assert many.method.tolist() == [None]
    assert tetrachoric.estimate(-1, 2, 3, 4).state == "bad_table"


def test_names_and_codes_are_the_librarys():
    assert tetrachoric.STATES[:3] == ("ok", "no_convergence", "bad_table")
    assert tetrachoric.STATES[-1] == "bad_options"
    assert len(set(tetrachoric.STATES)) == len(tetrachoric.STATES)
    assert "maximum_likelihood" in tetrachoric.METHODS
    assert set(tetrachoric.ALGORITHMS) == {"exact", "classic"}
