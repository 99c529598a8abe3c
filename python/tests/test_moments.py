"""tetrachoric.moments(): the statistics of a WLSMV fit.  Gamma itself is
checked against lavaan's by the C++ tests (tests/matrix/moments_lavaan.R);
here the package's face: conversion, labels, the diagonal alone, the
listwise warning."""

import statistics
import subprocess

import numpy as np
import pandas as pd
import pytest

import tetrachoric


def _items(n=400, seed=3):
    rng = np.random.default_rng(seed)
    f = rng.standard_normal(n)
    cols = {f"x{j}": (0.6 * f + 0.8 * rng.standard_normal(n) > (j - 2) / 3).astype(np.int64)
            for j in range(1, 5)}
    return pd.DataFrame(cols)


def test_labels_order_and_values():
    data = _items()
    m = tetrachoric.moments(data, threads=1)
    assert m.labels == ("x1|t1", "x2|t1", "x3|t1", "x4|t1", "x1~~x2", "x1~~x3", "x1~~x4",
                        "x2~~x3", "x2~~x4", "x3~~x4")
    assert m.n == 400 and m.dropped == 0
    assert m.gamma.shape == (10, 10)
    assert np.array_equal(m.gamma, m.gamma.T)
    # Each threshold is the normal quantile of the item's share of 0s, and
    # each correlation the given-threshold estimate of its table.
    share = (data["x2"] == 0).mean()
    assert m.thresholds[1] == pytest.approx(statistics.NormalDist().inv_cdf(share), abs=1e-14)
    x1, x3 = data["x1"], data["x3"]
    table = [((x1 == a) & (x3 == b)).sum() for a in (0, 1) for b in (0, 1)]
    e = tetrachoric.estimate(*table, thresholds=(m.thresholds[0], m.thresholds[2]))
    assert m.correlations[1] == e.r
    assert m.correlation_matrix()[0, 2] == e.r


def test_the_diagonal_alone_is_the_full_diagonal():
    data = _items(seed=4)
    full = tetrachoric.moments(data, threads=1)
    alone = tetrachoric.moments(data, diagonal_only=True, threads=1)
    assert alone.gamma.shape == (10,)
    assert np.array_equal(alone.gamma, np.diag(full.gamma))


def test_listwise_deletion_and_its_warning():
    data = _items(seed=5).astype(float)
    data.iloc[:60, 0] = np.nan
    with pytest.warns(tetrachoric.ListwiseWarning, match="60 of 400"):
        m = tetrachoric.moments(data, threads=1)
    assert (m.n, m.dropped) == (340, 60)
    assert np.array_equal(m.thresholds, tetrachoric.moments(data.iloc[60:], threads=1).thresholds)


def test_values_are_coded_as_for_matrix():
    data = _items(seed=6)
    words = data.replace({0: "no", 1: "yes"})
    assert np.array_equal(tetrachoric.moments(words, threads=1).gamma,
                          tetrachoric.moments(data, threads=1).gamma)
    with pytest.raises(ValueError, match="at least two items"):
        tetrachoric.moments(data[["x1"]])
    # A third value makes an ordinal item, unless every item is binary.
    with pytest.raises(ValueError, match="'x1'"):
        tetrachoric.moments(data.assign(x1=data["x1"] + data["x2"]), binary=True)


def _same(a, b):
    """Arrays equal bit for bit, NaN included."""
    return a.shape == b.shape and a.dtype == b.dtype and a.tobytes() == b.tobytes()


@pytest.mark.parametrize("diagonal_only", [False, True])
def test_read_moments_gives_what_moments_gives(matrix_program, tmp_path, diagonal_only):
    # A name that needs quotes, a constant item (pairs without an estimate,
    # NaN in Gamma) and missing responses (listwise).
    data = _items(n=300, seed=7).rename(columns={"x2": "two, \"2\""}).astype(float)
    data["x5"] = 1.0
    data.iloc[:20, 0] = np.nan
    csv = tmp_path / "items.csv"
    data.to_csv(csv, index=False, na_rep="")
    out = tmp_path / "m"
    command = [str(matrix_program), "-q", "--moments", str(out), str(csv)]
    if diagonal_only:
        command.append("--gamma-diagonal")
    subprocess.run(command, check=True)
    expected = tetrachoric.moments(data, diagonal_only=diagonal_only, threads=1)
    read = tetrachoric.read_moments(out)
    assert read.items == expected.items and read.labels == expected.labels
    assert read.states == expected.states and "bad_table" in read.states
    assert (read.n, read.dropped) == (expected.n, expected.dropped) == (280, 20)
    for field in ("thresholds", "correlations", "gamma"):
        assert _same(getattr(read, field), getattr(expected, field)), field
    assert np.isnan(read.gamma).any()


def test_read_moments_refuses_what_is_not_moments(tmp_path):
    (tmp_path / "thresholds.csv").write_text("a,b\n")
    (tmp_path / "statistics.csv").write_text("label,value,state\n")
    (tmp_path / "n.csv").write_text("n,dropped\n1,0\n")
    with pytest.raises(ValueError, match="not a directory of moments"):
        tetrachoric.read_moments(tmp_path)
    with pytest.raises(OSError):
        tetrachoric.read_moments(tmp_path / "absent")


def test_ordinal_items_are_the_commands(matrix_program, tmp_path):
    # Items of 4, 3 and 2 categories: the command's moments of the CSV and
    # Python's of the same frame, bit for bit, with K - 1 thresholds each.
    rng = np.random.default_rng(11)
    latent = rng.standard_normal((400, 1))
    scores = latent + rng.standard_normal((400, 3))
    data = pd.DataFrame({"x": np.digitize(scores[:, 0], [-0.8, 0.0, 0.9]),
                         "y": np.digitize(scores[:, 1], [-0.5, 0.7]),
                         "z": (scores[:, 2] > 0.2).astype(int)})
    csv = tmp_path / "ordinal.csv"
    data.to_csv(csv, index=False)
    out = tmp_path / "m"
    subprocess.run([str(matrix_program), "-q", "--moments", str(out), str(csv)], check=True)
    expected = tetrachoric.moments(data, threads=1)
    read = tetrachoric.read_moments(out)
    assert expected.labels[:6] == ("x|t1", "x|t2", "x|t3", "y|t1", "y|t2", "z|t1")
    assert read.labels == expected.labels
    for field in ("thresholds", "correlations", "gamma"):
        assert _same(getattr(read, field), getattr(expected, field)), field
    with pytest.raises(ValueError, match="'x'"):
        tetrachoric.moments(data, binary=True)
