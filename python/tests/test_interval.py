"""Estimate.confidence_interval: the profile-likelihood default against the
40-digit references, the Wald method, and the tables an Estimate keeps."""

import math
from pathlib import Path

import numpy as np
import pytest

import tetrachoric

REFERENCES = Path(__file__).resolve().parents[2] / "tests" / "reference" / "interval_reference.txt"


def reference_bounds(kind, level, cells, given=("-", "-")):
    for line in REFERENCES.read_text().splitlines():
        fields = line.split()
        if not fields or fields[0].startswith("#"):
            continue
        if (fields[0], fields[1], tuple(float(x) for x in fields[2:6]), tuple(fields[6:8])) == (
            kind, level, tuple(float(x) for x in cells), tuple(given)):
            return float(fields[8]), float(fields[9])
    raise LookupError(f"no reference for {kind} {level} {cells}")


def test_the_default_is_the_profile_interval_of_the_reference():
    lower, upper = tetrachoric.estimate(30, 20, 10, 40).confidence_interval()
    ref_lower, ref_upper = reference_bounds("margins", "0.95", (30, 20, 10, 40))
    assert lower == pytest.approx(ref_lower, abs=1e-9)
    assert upper == pytest.approx(ref_upper, abs=1e-9)


def test_given_thresholds_stay_fixed():
    e = tetrachoric.estimate(30, 20, 10, 40, thresholds=(0.1, -0.2))
    ref_lower, ref_upper = reference_bounds("given", "0.95", (30, 20, 10, 40), ("0.1", "-0.2"))
    assert e.confidence_interval() == pytest.approx((ref_lower, ref_upper), abs=1e-9)


def test_an_empty_cell_reaches_the_end_the_data_allow():
    assert tetrachoric.estimate(0, 20, 20, 60).confidence_interval()[0] == -1.0
    assert tetrachoric.estimate(20, 0, 20, 60).confidence_interval()[1] == 1.0
    # The Wald interval of the corrected table stays well inside.
    assert tetrachoric.estimate(0, 20, 20, 60).confidence_interval(method="wald")[0] > -0.9


def test_wald_is_the_interval_on_fishers_z_scale_and_profile_differs():
    e = tetrachoric.estimate(30, 20, 10, 40)
    lo, hi = e.confidence_interval(0.9, method="wald")
    half = 1.6448536269514722 * e.se / (1 - e.r**2)
    assert (lo, hi) == pytest.approx((math.tanh(math.atanh(e.r) - half),
                                      math.tanh(math.atanh(e.r) + half)), rel=1e-12)
    assert e.confidence_interval(0.9) != pytest.approx((lo, hi), abs=1e-3)


def test_estimate_many_keeps_its_tables_apart_from_the_callers_array():
    tables = np.array([[30, 20, 10, 40], [0, 20, 20, 60]], dtype=float)
    many = tetrachoric.estimate_many(tables)
    tables[:] = 1.0
    assert many[0].table == (30.0, 20.0, 10.0, 40.0)
    assert many[0].confidence_interval() == tetrachoric.estimate(30, 20, 10, 40).confidence_interval()
    assert many[1].confidence_interval()[0] == -1.0


def test_no_interval_is_nan_and_wrong_requests_raise():
    assert all(math.isnan(x) for x in tetrachoric.estimate(0, 0, 10, 20).confidence_interval())
    e = tetrachoric.estimate(30, 20, 10, 40)
    with pytest.raises(ValueError, match="method must be one of 'profile', 'wald'"):
        e.confidence_interval(method="score")
    with pytest.raises(ValueError, match="level must lie strictly between 0 and 1"):
        e.confidence_interval(1.0, method="profile")
    by_hand = tetrachoric.Estimate(r=e.r, se=e.se, se_at_zero=e.se_at_zero, p_value=e.p_value,
                                   threshold_row=e.threshold_row, threshold_col=e.threshold_col,
                                   method=e.method, state=e.state, corrected=e.corrected)
    assert by_hand.confidence_interval(method="wald") == e.confidence_interval(method="wald")
    with pytest.raises(ValueError, match="does not know its table"):
        by_hand.confidence_interval()


@pytest.mark.parametrize("method", ["profile", "wald"])
def test_a_matrix_gives_each_pairs_interval_of_its_table(method):
    rng = np.random.default_rng(3)
    x = (rng.standard_normal((150, 1)) + rng.standard_normal((150, 4)) > 0.8).astype(float)
    x[rng.random(x.shape) < 0.1] = np.nan
    m = tetrachoric.matrix(x, interval=method, level=0.9)
    for i in range(4):
        for j in range(i + 1, 4):
            table = m.counts.table(i, j)
            lower, upper = tetrachoric.estimate(*table).confidence_interval(0.9, method=method)
            assert (m.lower[i, j], m.upper[i, j]) == (lower, upper), (i, j)
            assert m.lower[j, i] == lower and m.interval_state[i, j] == "ok"
    assert set(m.to_long().interval) == {method}
    plain = tetrachoric.matrix(x)
    assert plain.lower is None and plain.interval_state is None
    assert np.array_equal(plain.r, m.r)  # asking for intervals changes no estimate
