"""matrix(), counts() and from_counts() on ordinal items: every pair is the
one-table estimate of its own crosstab (counted here with numpy), one
coding for numbers, ordered categoricals and levels=, shards that saw
different categories, and bad input."""

import math
import warnings
from statistics import NormalDist

import numpy as np
import pytest

import tetrachoric

from test_estimate import same

pd = pytest.importorskip("pandas")


def ordinal_items(respondents=600, categories=(5, 5, 2, 3, 4), missing=0.1, seed=4):
    """Items of one factor cut into categories 1 .. K (float, NaN missing)."""
    rng = np.random.default_rng(seed)
    factor = rng.standard_normal((respondents, 1))
    latent = 0.7 * factor + 0.7 * rng.standard_normal((respondents, len(categories)))
    x = np.empty(latent.shape)
    for i, k in enumerate(categories):
        cuts = np.linspace(-1.2, 1.0, k - 1) + 0.1 * i
        x[:, i] = 1 + np.searchsorted(cuts, latent[:, i])
    x[rng.random(x.shape) < missing] = np.nan
    return x


def crosstab(x, i, j):
    """The table of columns i and j over the rows with both, categories the
    sorted distinct values of each column."""
    both = ~np.isnan(x[:, i]) & ~np.isnan(x[:, j])
    rows, cols = np.unique(x[~np.isnan(x[:, i]), i]), np.unique(x[~np.isnan(x[:, j]), j])
    table = np.zeros((len(rows), len(cols)))
    np.add.at(table, (np.searchsorted(rows, x[both, i]), np.searchsorted(cols, x[both, j])), 1)
    return table


def same_estimate(got_r, got_se, got_p, e):
    return same(got_r, e.r) and same(got_se, e.se) and same(got_p, e.p_value)


def test_every_pair_is_the_estimate_of_its_own_crosstab_bit_for_bit():
    x = ordinal_items()
    m = tetrachoric.matrix(x)
    assert isinstance(m.counts, tetrachoric.OrdinalCounts)
    assert m.counts.categories == (5, 5, 2, 3, 4)
    k = x.shape[1]
    for i in range(k):
        for j in range(i + 1, k):
            table = crosstab(x, i, j)
            assert np.array_equal(m.counts.table(i, j), table) and np.array_equal(m.counts.table(j, i), table.T)
            e = tetrachoric.estimate(*table.reshape(-1)) if table.shape == (2, 2) \
                else tetrachoric.polychoric(table)
            assert same_estimate(m.r[i, j], m.se[i, j], m.p_value[i, j], e), (i, j)
            assert m.state[i, j] == e.state and m.n[i, j] == table.sum()
            rows, cols = m.pair_thresholds(i, j)
            if table.shape == (2, 2):
                assert (rows, cols) == ((e.threshold_row,), (e.threshold_col,))
            else:
                assert rows == e.row_thresholds and cols == e.col_thresholds
                assert math.isnan(m.thresholds[i, j])  # only binary pairs have one
    assert m.thresholds[2, 2] == m.item_thresholds.set_index("label").loc["2|t1", "threshold"]


def test_item_thresholds_are_the_quantiles_of_the_cumulative_proportions():
    x = ordinal_items()
    m = tetrachoric.matrix(x)
    frame = m.item_thresholds
    assert list(frame.columns) == ["item", "k", "threshold", "label"]
    assert frame.label.tolist()[:5] == ["0|t1", "0|t2", "0|t3", "0|t4", "1|t1"]
    normal = NormalDist()
    for i, k in enumerate(m.counts.categories):
        column = x[~np.isnan(x[:, i]), i]
        cumulative = np.cumsum(np.unique(column, return_counts=True)[1])[:-1] / len(column)
        mine = frame[frame.item == i]
        assert mine.k.tolist() == list(range(1, k))
        assert mine.threshold.to_numpy() == pytest.approx([normal.inv_cdf(p) for p in cumulative],
                                                          rel=1e-14)


def test_global_thresholds_are_each_items_and_every_pair_their_estimate():
    x = ordinal_items(seed=7)
    m = tetrachoric.matrix(x, thresholds="global")
    frame = m.item_thresholds
    own = [tuple(frame[frame.item == i].threshold) for i in range(x.shape[1])]
    for i, j in [(0, 1), (0, 3), (1, 4), (2, 3)]:
        assert m.pair_thresholds(i, j) == (own[i], own[j])
        table = crosstab(x, i, j)
        if table.shape == (2, 2):
            e = tetrachoric.estimate(*table.reshape(-1), thresholds=(own[i][0], own[j][0]))
        else:
            e = tetrachoric.polychoric(table, thresholds=(own[i], own[j]))
        assert same_estimate(m.r[i, j], m.se[i, j], m.p_value[i, j], e), (i, j)


def test_numbers_ordered_categoricals_and_levels_code_alike():
    x = ordinal_items(categories=(4, 4, 3), missing=0.05, seed=2)
    words = np.array(["never", "rarely", "often", "always"], dtype=object)
    frame = pd.DataFrame({"q1": x[:, 0], "q2": x[:, 1], "q3": x[:, 2]})
    as_words = pd.DataFrame({c: [None if np.isnan(v) else words[int(v) - 1] for v in frame[c]]
                             for c in frame})
    ordered = as_words.astype(pd.CategoricalDtype(list(words), ordered=True))
    reference = tetrachoric.matrix(frame)
    for data, options in [(ordered, {}),
                          (as_words, {"levels": {c: list(words) for c in as_words}}),
                          (frame.astype(str), {}),  # texts of numbers, NaN as "nan"
                          (frame, {"levels": {"q3": [1, 2, 3]}})]:
        m = tetrachoric.matrix(data, **options)
        assert same(m.r.to_numpy(), reference.r.to_numpy()), options
        assert np.array_equal(m.counts.cells, reference.counts.cells)
    assert tetrachoric.counts(ordered).levels[0] == tuple(words)
    # levels= sets the order: reversed, every correlation with the other items changes sign.
    flipped = tetrachoric.matrix(frame, levels={"q1": [4, 3, 2, 1]})
    assert flipped.r.loc["q1", "q2"] == pytest.approx(-reference.r.loc["q1", "q2"], abs=1e-13)


def test_binary_data_keeps_its_counts_and_results():
    x = (ordinal_items(categories=(2, 2, 2, 2)) == 2).astype(float)
    x[np.isnan(ordinal_items(categories=(2, 2, 2, 2)))] = np.nan
    m = tetrachoric.matrix(x)
    assert type(m.counts) is tetrachoric.Counts and m.counts.max_categories == 10
    strict = tetrachoric.matrix(x, binary=True)
    assert same(m.r, strict.r) and same(m.thresholds, strict.thresholds)
    assert m.item_thresholds.threshold.tolist() == np.diag(strict.thresholds).tolist()


def test_fit_and_intervals_are_those_of_each_pairs_table():
    x = ordinal_items(respondents=300, categories=(4, 3, 2, 2), seed=11)
    m = tetrachoric.matrix(x, fit=True, interval="wald", level=0.9)
    assert tetrachoric.matrix(x).g2 is None and tetrachoric.matrix(x).lower is None
    for i, j in [(0, 1), (0, 2), (2, 3)]:
        table = crosstab(x, i, j)
        e = tetrachoric.polychoric(table)
        assert same(m.se_known_thresholds[i, j], e.se_known_thresholds)
        assert same(m.g2[i, j], e.g2) and m.fit_df[i, j] == e.fit_df
        assert m.fit_p_value[i, j] == pytest.approx(e.fit_p_value, rel=1e-15, nan_ok=True)
        lower, upper = e.confidence_interval(0.9, method="wald")
        assert m.lower[i, j] == pytest.approx(lower, rel=1e-14)
        assert m.upper[i, j] == pytest.approx(upper, rel=1e-14)
        assert m.interval_state[i, j] == "ok"
    long = m.to_long()
    after_state = list(long.columns[list(long.columns).index("state") + 1:])
    assert after_state == ["se_known_thresholds", "g2", "fit_df", "fit_p_value", "lower", "upper",
                           "interval", "interval_state", "table", "thresholds_1", "thresholds_2"]
    assert set(long.interval) == {"wald"}


@pytest.mark.parametrize("thresholds", ["pairwise", "global"])
def test_every_pair_has_the_profile_interval_of_its_table(thresholds):
    x = ordinal_items(respondents=200, categories=(4, 3, 2, 2), seed=13)
    m = tetrachoric.matrix(x, interval=True, level=0.9, thresholds=thresholds)
    frame = m.item_thresholds
    own = [tuple(frame[frame.item == i].threshold) for i in range(x.shape[1])]
    for i, j in [(0, 1), (0, 2), (1, 3), (2, 3)]:
        table = crosstab(x, i, j)
        given = (own[i], own[j]) if thresholds == "global" else None
        if table.shape == (2, 2):
            e = tetrachoric.estimate(*table.reshape(-1), thresholds=given and (own[i][0], own[j][0]))
        else:
            e = tetrachoric.polychoric(table, thresholds=given)
        assert (m.lower[i, j], m.upper[i, j]) == e.confidence_interval(0.9), (i, j)
        assert m.interval_state[i, j] == "ok"


def test_the_long_form_gives_each_pairs_table_and_thresholds():
    x = ordinal_items(respondents=200, categories=(3, 2, 2), seed=5)
    m = tetrachoric.matrix(x)
    long = m.to_long()
    assert list(long.columns[:15]) == ["item_1", "item_2", "n", "a", "b", "c", "d", "r", "se",
                                       "se_at_zero", "p_value", "threshold_1", "threshold_2",
                                       "method", "state"]
    first, last = long.iloc[0], long.iloc[2]  # pairs (0, 1), of 3 x 2, and (1, 2), of 2 x 2
    assert first.table == tuple(map(tuple, crosstab(x, 0, 1).astype(int)))
    assert pd.isna(first.a) and math.isnan(first.threshold_1)
    assert (last.a, last.b, last.c, last.d) == tuple(crosstab(x, 1, 2).reshape(-1).astype(int))
    assert (last.thresholds_1, last.thresholds_2) == ((last.threshold_1,), (last.threshold_2,))


def shards_missing_different_categories():
    x = ordinal_items(respondents=500, categories=(5, 4, 3), missing=0.05, seed=6)
    x[x[:, 0] == 5, 0] = 4.0
    first = np.vstack([x[:200], [[5, 1, 1]]])
    # The first shard lacks category 1 of item 0, the second its category 5.
    first = first[first[:, 0] != 1]
    second = x[200:]
    second = np.vstack([second[second[:, 0] != 5], [[1, 2, 3]]])
    return first, second


def test_shards_missing_different_categories_add_up_to_the_whole():
    first, second = shards_missing_different_categories()
    whole = np.vstack([first, second])
    assert set(np.unique(first[:, 0])) != set(np.unique(second[:, 0]))
    total = tetrachoric.counts(first) + tetrachoric.counts(second)
    expected = tetrachoric.counts(whole)
    assert total.levels == expected.levels and total.categories == expected.categories
    assert np.array_equal(total.cells, expected.cells) and np.array_equal(total.totals, expected.totals)
    assert total.respondents == len(whole)
    assert same(tetrachoric.from_counts(total).r, tetrachoric.matrix(whole).r)
    # A shard whose items are all binary adds to an ordinal one, either way round.
    binary_rows = whole[np.isin(whole[:, 0], [2, 3]) & np.isin(whole[:, 1], [1, 2])
                        & np.isin(whole[:, 2], [1, 3])]
    rest = whole[~np.isin(np.arange(len(whole)), np.flatnonzero(
        np.isin(whole[:, 0], [2, 3]) & np.isin(whole[:, 1], [1, 2]) & np.isin(whole[:, 2], [1, 3])))]
    binary = tetrachoric.counts(binary_rows)
    assert type(binary) is tetrachoric.Counts
    for summed in (binary + tetrachoric.counts(rest), tetrachoric.counts(rest) + binary):
        assert np.array_equal(summed.cells, expected.cells) and summed.levels == expected.levels


@pytest.mark.parametrize("order", [["low", "high"], ["never", "rarely", "often", "always"]])
def test_shards_of_ordered_categoricals_keep_the_declared_order(order):
    # Each shard sees some categories only; bytewise, "high" < "low" and
    # "always" < "never": a sum must order them as declared, like the whole.
    rng = np.random.default_rng(len(order))
    codes = rng.integers(0, len(order), size=(120, 2))
    frame = pd.DataFrame({c: pd.Categorical(np.asarray(order, dtype=object)[codes[:, k]],
                                            categories=order, ordered=True)
                          for k, c in enumerate(["q1", "q2"])})
    frame = frame.assign(q3=codes.sum(axis=1) > len(order) - 1)
    top = frame.q1 == order[-1]
    with pytest.warns(tetrachoric.DataWarning, match="column 'q1' has one value only"):
        parts = [tetrachoric.counts(frame[top]), tetrachoric.counts(frame[~top])]
    whole = tetrachoric.counts(frame)
    for total in (parts[0] + parts[1], parts[1] + parts[0]):
        assert total.levels == whole.levels and total.levels[0] == tuple(order)
        assert np.array_equal(total.cells, whole.cells)
        assert same(tetrachoric.from_counts(total).r.to_numpy(), tetrachoric.matrix(frame).r.to_numpy())


def test_a_sum_keeps_the_smaller_limit_of_categories():
    a = np.array([[0, 0], [1, 1], [0, 1]])
    b = np.array([[2, 0], [1, 1], [0, 1]])
    with pytest.raises(ValueError, match="column 0 has more than two distinct values"):
        tetrachoric.counts(a, binary=True) + tetrachoric.counts(b)
    assert (tetrachoric.counts(a) + tetrachoric.counts(b)).categories == (3, 2)
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tetrachoric.DataWarning)
        c = tetrachoric.counts(np.array([[3, 0], [4, 1]]), max_categories=3)
    with pytest.raises(ValueError, match="column 0 has more than three distinct values.*looks continuous"):
        tetrachoric.counts(b) + c + tetrachoric.counts(a)


CONTINUOUS = np.column_stack([np.arange(12) % 11, np.arange(12) % 2])


@pytest.mark.parametrize("data, options, error, message", [
    (CONTINUOUS, {}, ValueError, "column 0 has more than 10 distinct values: .*: it looks continuous"),
    (CONTINUOUS[:, [1, 0]], {"max_categories": 5}, ValueError,
     "column 1 has more than 5 distinct values.*looks continuous"),
    (np.array([[0, 1], [1, 2], [2, 0]]), {"binary": True}, ValueError,
     "column 0 has more than two distinct values: 0, 1, 2"),
    (CONTINUOUS, {"binary": True, "max_categories": 12}, ValueError,
     "max_categories applies only without binary=True"),
    (CONTINUOUS, {"max_categories": 33}, ValueError, "max_categories must lie between 2 and 32"),
    (CONTINUOUS, {"max_categories": 1}, ValueError, "max_categories must lie between 2 and 32"),
    (CONTINUOUS, {"max_categories": 4.0}, TypeError, "max_categories must be an integer"),
    (CONTINUOUS, {"binary": 1}, TypeError, "binary must be True or False"),
    (CONTINUOUS, {"levels": [1, 2]}, TypeError, "levels must be a dict"),
    (CONTINUOUS, {"levels": {5: [1, 2]}}, ValueError, "levels names 5, which is no column"),
    (CONTINUOUS, {"levels": {1: "01"}}, TypeError, r"levels\[1\] must be a sequence"),
    (CONTINUOUS[:, [1, 1]], {"levels": {1: [0]}}, ValueError,
     r"column 1 has a value \"1\" outside its declared levels"),
    (np.array([["low", "a"], ["mid", "b"], ["high", "a"]], dtype=object), {}, ValueError,
     r"column 0 has three distinct values .*order must be declared"),
    (CONTINUOUS[:, [1, 1]] * 3, {"fit": "yes"}, TypeError, "fit must be True or False"),
    (CONTINUOUS[:, [1, 1]], {"interval": "score"}, ValueError, "interval must be one of 'profile', 'wald'"),
    (CONTINUOUS[:, [1, 1]], {"level": 0.9}, ValueError, "level applies only with interval"),
    (CONTINUOUS[:, [1, 1]], {"interval": True, "level": 1.5}, ValueError, "level must lie strictly between"),
])
def test_matrix_rejects(data, options, error, message):
    with pytest.raises(error, match=message):
        tetrachoric.matrix(data, **options)


def test_the_classic_algorithm_is_for_binary_items_only():
    x = ordinal_items(respondents=100, categories=(3, 2))
    with pytest.raises(ValueError, match="classic"):
        tetrachoric.matrix(x, algorithm="classic")
    with pytest.raises(ValueError, match="classic"):
        tetrachoric.from_counts(tetrachoric.counts(x), algorithm="classic")


def test_hand_made_ordinal_counts_are_checked_field_by_field():
    good = tetrachoric.counts(ordinal_items(respondents=100, categories=(3, 2, 2), seed=1))
    assert same(tetrachoric.from_counts(tetrachoric.OrdinalCounts(*[getattr(good, f) for f in (
        "items", "levels", "categories", "cells", "totals", "respondents")])).r,
        tetrachoric.from_counts(good).r)
    cases = [
        ({"categories": (3, 2)}, ValueError, "counts.categories must hold an integer"),
        ({"categories": (33, 2, 2)}, ValueError, "counts.categories must hold an integer from 2 to 32"),
        ({"cells": good.cells[:-1]}, ValueError, "cells must hold"),
        ({"cells": good.cells.astype(float) - 0.5}, ValueError, "whole counts"),
        ({"cells": good.cells.astype(str)}, TypeError, "counts.cells must hold counts"),
        ({"totals": good.totals[:-1]}, ValueError, "counts.totals must hold"),
        ({"levels": good.levels[:2]}, ValueError, "counts.levels"),
        ({"respondents": 1}, ValueError, "counts.respondents"),
        ({"max_categories": 40}, ValueError, "counts.max_categories"),
    ]
    bigger = good.cells.copy()
    bigger[0] += 1000
    cases.append(({"cells": bigger}, ValueError, "counts: "))
    for change, error, message in cases:
        fields = {f: getattr(good, f) for f in ("items", "levels", "categories", "cells", "totals",
                                                "respondents", "frame", "max_categories")}
        fields.update(change)
        with pytest.raises(error, match=message):
            tetrachoric.from_counts(tetrachoric.OrdinalCounts(**fields))
