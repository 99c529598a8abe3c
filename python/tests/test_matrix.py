"""matrix, counts and from_counts: coding, pair order, DataFrames, shards."""

import io
import math
import os
import signal
import subprocess
import threading
import time
import warnings

import numpy as np
import pytest

import tetrachoric

pd = pytest.importorskip("pandas")


def two_factor_items(respondents=400, items=6, missing=0.0, seed=3):
    """Binary items of two correlated latent factors, NaN where missing."""
    rng = np.random.default_rng(seed)
    factors = rng.multivariate_normal([0, 0], [[1, 0.4], [0.4, 1]], size=respondents)
    loadings = np.where(np.arange(items) % 2 == 0, 0.7, 0.5)
    latent = factors[:, np.arange(items) % 2] * loadings + rng.standard_normal(
        (respondents, items)) * np.sqrt(1 - loadings**2)
    x = (latent > rng.normal(0, 0.5, items)).astype(float)
    x[rng.random(x.shape) < missing] = np.nan
    return x


def same_bits(x, y):
    return np.array_equal(np.asarray(x, dtype=float).view(np.uint64),
                          np.asarray(y, dtype=float).view(np.uint64))


def test_every_pair_is_estimate_of_its_counted_table():
    x = two_factor_items(missing=0.1)
    m = tetrachoric.matrix(x)
    k = x.shape[1]
    for i in range(k):
        for j in range(i + 1, k):
            a, b, c, d = m.counts.table(i, j)
            # the table against a direct count over respondents answering both
            both = ~np.isnan(x[:, i]) & ~np.isnan(x[:, j])
            xi, xj = x[both, i], x[both, j]
            assert (a, b, c, d) == tuple(int(np.sum((xi == u) & (xj == v)))
                                         for u, v in ((0, 0), (0, 1), (1, 0), (1, 1)))
            assert m.counts.table(j, i) == (a, c, b, d)
            e = tetrachoric.estimate(a, b, c, d)
            for field in ("r", "se", "p_value"):
                value = getattr(m, field)
                assert same_bits(value[i, j], getattr(e, field)), (i, j, field)
                assert same_bits(value[j, i], getattr(e, field)), (i, j, field)
            assert same_bits(m.thresholds[i, j], e.threshold_row)
            assert same_bits(m.thresholds[j, i], e.threshold_col)
            assert m.n[i, j] == m.n[j, i] == a + b + c + d
            assert m.state[i, j] == m.state[j, i] == e.state
    assert np.all(np.diag(m.r) == 1) and np.all(np.diag(m.n) == np.sum(~np.isnan(x), axis=0))
    assert isinstance(m.r, np.ndarray) and not m.r.flags.writeable


@pytest.mark.parametrize(
    "name, convert",
    [
        ("int8", lambda x: np.nan_to_num(x, nan=-1).astype(np.int8)),
        ("1/2 coding", lambda x: x + 1),
        ("float32", lambda x: x.astype(np.float32)),
        ("Fortran order", lambda x: np.asfortranarray(x)),
        ("strided view", lambda x: np.repeat(x, 2, axis=1)[:, ::2]),
        ("text", lambda x: np.where(np.isnan(x), None, np.where(x == 1, "yes", "no")).astype(object)),
        ("numeric DataFrame", lambda x: pd.DataFrame(x)),
    ],
)
def test_the_same_data_coded_otherwise_gives_the_same_matrix(name, convert):
    x = two_factor_items(missing=0.05)
    expected = tetrachoric.matrix(x)
    got = tetrachoric.matrix(convert(x), missing=-1 if name == "int8" else None)
    assert same_bits(got.r, expected.r), name
    assert np.array_equal(got.counts.cells, expected.counts.cells), name


def test_data_frame_keeps_names_and_reads_every_missing_marker():
    x = two_factor_items(respondents=300, items=4, missing=0.0)
    names = ["q1", "q2", "q3", "q4"]
    frame = pd.DataFrame({
        "q1": pd.array(x[:, 0].astype(int), dtype="Int64"),
        "q2": np.where(x[:, 1] == 1, "yes", "no").astype(object),
        "q3": x[:, 2] == 1,
        "q4": pd.Categorical(np.where(x[:, 3] == 1, "high", "low"),
                             categories=["low", "high"], ordered=True),
    })
    frame.loc[0, "q1"] = pd.NA
    frame.loc[1, "q2"] = None
    frame["q3"] = frame["q3"].astype(object)
    frame.loc[2, "q3"] = np.nan
    frame.loc[3, "q4"] = np.nan
    expected = x.copy()
    expected[0, 0] = expected[1, 1] = expected[2, 2] = expected[3, 3] = np.nan
    m = tetrachoric.matrix(frame)
    reference = tetrachoric.matrix(expected)
    for field in ("r", "se", "n", "p_value", "state", "thresholds"):
        got = getattr(m, field)
        assert isinstance(got, pd.DataFrame), field
        assert list(got.index) == names and list(got.columns) == names, field
    assert same_bits(m.r.to_numpy(), reference.r)
    assert m.counts.levels == ((0, 1), ("no", "yes"), (False, True), ("low", "high"))
    long = m.to_long()
    assert list(long.columns) == ["item_1", "item_2", "n", "a", "b", "c", "d", "r", "se",
                                  "se_at_zero", "p_value", "threshold_1", "threshold_2",
                                  "method", "state"]
    assert list(zip(long.item_1, long.item_2))[:3] == [("q1", "q2"), ("q1", "q3"), ("q1", "q4")]
    assert long.loc[0, "n"] == 298 and same_bits(long.r, reference.to_long().r)


def test_lower_value_is_response_0_and_a_lone_value_is_coded_0():
    frame = pd.DataFrame({"a": [2, 1, 2, 1, 2], "b": ["y", "n", "n", "y", "y"],
                          "c": [1, 1, 1, 1, 1]})
    with pytest.warns(tetrachoric.DataWarning, match="column 'c' has one value only"):
        c = tetrachoric.counts(frame)
    assert c.levels == ((1, 2), ("n", "y"), (1,))
    assert c.table(0, 1) == (1, 1, 1, 2)  # a is 1 with n, d is 2 with y
    assert c.table(0, 2) == (2, 0, 3, 0)
    m = tetrachoric.from_counts(c)
    assert m.state.loc["a", "c"] == "bad_table" and math.isnan(m.r.loc["a", "c"])


def test_missing_codes_besides_nan():
    x = np.array([[0, 1, -9], [1, 1, 0], [-9, 0, 1], [1, 0, 1], [0, 0, 0]])
    c = tetrachoric.counts(x, missing=-9)
    assert c.totals[:, 0].tolist() == [4, 5, 4]
    frame = pd.DataFrame({"a": ["0", "1", ".", "1", "0"], "b": ["1", "1", "0", "0", "NA"]})
    c = tetrachoric.counts(frame, missing=[".", "NA"])
    assert c.table(0, 1) == (0, 1, 1, 1)


def test_shards_add_up_to_all_the_data():
    x = two_factor_items(respondents=500, missing=0.1)
    x[:100, 2] = 1  # the first shard sees one value of item 2 only
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tetrachoric.DataWarning)
        parts = [tetrachoric.counts(x[s]) for s in (slice(0, 100), slice(100, 350), slice(350, None))]
    total = parts[0] + parts[1] + parts[2]
    whole = tetrachoric.counts(x)
    assert np.array_equal(total.cells, whole.cells)
    assert np.array_equal(total.totals, whole.totals)
    assert total.levels == whole.levels and total.respondents == 500
    assert same_bits(tetrachoric.from_counts(total).r, tetrachoric.matrix(x).r)


def test_progress_reports_every_stage_to_a_callable_and_a_display(capsys):
    x = two_factor_items()
    seen = []
    tetrachoric.matrix(x, progress=lambda stage, done, total: seen.append((stage, done, total)))
    stages = [s for s, _, _ in seen]
    assert "counting" in stages and "estimating" in stages
    assert seen[-1][1] == seen[-1][2] == 15
    tetrachoric.matrix(x, progress=True)
    assert "estimating" in capsys.readouterr().err


def test_the_progress_bar_counts_whole_pairs(capsys):
    pytest.importorskip("tqdm")
    tetrachoric.matrix(two_factor_items(), progress=True)
    err = capsys.readouterr().err
    assert "15/15 pairs" in err and "15.0" not in err, err


def test_an_error_in_the_progress_callback_stops_the_matrix():
    def stop(stage, done, total):
        raise RuntimeError("stop here")

    with pytest.raises(RuntimeError, match="stop here"):
        tetrachoric.matrix(two_factor_items(), progress=stop)


def test_ctrl_c_stops_a_long_matrix():
    rng = np.random.default_rng(5)
    x = (rng.standard_normal((20000, 1)) + rng.standard_normal((20000, 1500)) > 0).astype(np.int8)
    running = threading.Event()

    def interrupt():
        if running.is_set():  # never once the matrix is done
            os.kill(os.getpid(), signal.SIGINT)

    timer = threading.Timer(0.3, interrupt)
    start = time.perf_counter()
    running.set()
    timer.start()
    try:
        with pytest.raises(KeyboardInterrupt):
            tetrachoric.matrix(x, threads=1)  # a million pairs: seconds on one thread
    finally:
        running.clear()
        timer.cancel()
    assert time.perf_counter() - start < 1.5


def test_smoothing_gives_a_unit_diagonal_and_reports_eigenvalues():
    x = two_factor_items(missing=0.1)
    m = tetrachoric.matrix(x, smooth=True)
    assert m.smoothing in ("unchanged", "clipped")
    assert np.allclose(np.diag(m.r_smoothed), 1.0)
    assert np.linalg.eigvalsh(m.r_smoothed).min() >= -1e-12
    assert m.smallest_eigenvalue_after >= m.smallest_eigenvalue_before or m.smoothing == "unchanged"
    assert tetrachoric.matrix(x).r_smoothed is None


def test_global_thresholds_are_each_items_own():
    x = two_factor_items(missing=0.2)
    m = tetrachoric.matrix(x, thresholds="global")
    t = m.thresholds
    for i in range(t.shape[0]):
        assert np.all(t[i] == t[i, i])  # the diagonal: over all of item i's responses


def test_matrix_equals_the_command_on_the_same_csv(matrix_program, tmp_path):
    x = two_factor_items(respondents=300, items=5, missing=0.1, seed=8)
    names = ["item one", "b,2", 'c"3', "d", "e"]
    frame = pd.DataFrame(np.where(np.isnan(x), None, np.where(x == 1, "yes", "no")),
                         columns=names)
    frame.iloc[0, 0] = pd.NA
    csv = tmp_path / "items.csv"
    frame.to_csv(csv, index=False, na_rep="NA")
    out = subprocess.run([str(matrix_program), "--long", "--quiet", str(csv)],
                         capture_output=True, text=True, check=True).stdout
    # pandas' default float parser may be one unit in the last place off
    long = pd.read_csv(io.StringIO(out), float_precision="round_trip")
    mine = tetrachoric.matrix(frame).to_long()
    assert list(long.item_1) == list(mine.item_1) and list(long.item_2) == list(mine.item_2)
    for column in ("n", "a", "b", "c", "d", "state"):
        assert list(long[column]) == list(mine[column]), column
    for column in ("r", "se", "se_at_zero", "p_value", "threshold_1", "threshold_2"):
        assert same_bits(long[column], mine[column]), column


def test_a_failed_pair_in_the_long_form_has_its_state_and_no_method():
    pd = pytest.importorskip("pandas")
    m = tetrachoric.matrix(pd.DataFrame({"a": [0, 1, 0, 1], "b": [1, 1, 1, 1]}))
    row = m.to_long().iloc[0]
    assert row["state"] == "bad_table"
    assert row["method"] is None
    assert all(np.isnan(row[f]) for f in ("r", "se", "se_at_zero", "p_value"))


def test_a_hand_made_counts_with_bad_cells_gets_the_librarys_state_per_pair():
    x = np.array([[0, 1, 1], [1, 0, 1], [1, 1, 0], [0, 0, 1], [1, 1, 1], [0, 1, 0]])
    good = tetrachoric.counts(x)
    cells = good.cells.astype(np.float64)
    cells[0] = [-1, 2, 3, 4]
    cells[1] = [1, 2, np.nan, 4]
    bad = tetrachoric.Counts(good.items, good.levels, cells, good.totals, good.respondents)
    m = tetrachoric.from_counts(bad)
    states = [tetrachoric.estimate(*t).state for t in ([-1, 2, 3, 4], [1, 2, np.nan, 4])]
    assert states == ["bad_table", "invalid_operation"]
    assert m.to_long()["state"].tolist() == states + [tetrachoric.from_counts(good).to_long()["state"][2]]
    assert np.isnan(m.to_long()["r"][:2]).all()
    # The third pair is estimated as from the true counts.
    assert m.to_long()["r"][2] == tetrachoric.from_counts(good).to_long()["r"][2]
    fractional = tetrachoric.Counts(good.items, good.levels, cells + 0.5, good.totals, good.respondents)
    with pytest.raises(ValueError, match="whole counts"):
        tetrachoric.from_counts(fractional)
