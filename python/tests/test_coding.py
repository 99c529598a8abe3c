"""The coding of values: the library's one rule, seen from Python."""

import io
import subprocess
import warnings

import numpy as np
import pytest

import tetrachoric

pd = pytest.importorskip("pandas")


def counts_quietly(data, **options):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", tetrachoric.DataWarning)
        return tetrachoric.counts(data, **options)


def test_nan_text_is_missing_and_no_code_depends_on_row_order():
    rows = [["1", "0"], ["nan", "1"], ["0", "1"], ["1", "1"], ["0", "0"], ["nan", "0"]]
    forward = tetrachoric.counts(np.array(rows, dtype=object))
    backward = tetrachoric.counts(np.array(rows[::-1], dtype=object))
    # By hand, over the four rows with both: a, b, c, d = 1, 1, 1, 1.
    assert forward.cells.tolist() == backward.cells.tolist() == [[1, 1, 1, 1]]
    assert forward.levels == backward.levels == (("0", "1"), ("0", "1"))


@pytest.mark.parametrize("dtype, extreme", [(np.int64, -2**63), (np.uint64, 2**63)])
def test_no_integer_is_silently_missing(dtype, extreme):
    x = np.array([[0, 1], [1, 0], [extreme, 1], [1, 1]], dtype=dtype)
    with pytest.raises(ValueError, match="column 0 has more than two distinct values"):
        tetrachoric.counts(x, binary=True)
    # Given as the missing code, it is missing.
    assert tetrachoric.counts(x, missing=extreme).totals[:, 0].tolist() == [3, 4]


def test_minus_one_is_a_value_unless_given_as_missing():
    x = np.array([[-1, 1], [1, -1], [1, 1], [-1, -1], [1, 1]])
    c = tetrachoric.counts(x)
    assert c.levels == ((-1, 1), (-1, 1))
    assert c.cells.tolist() == [[1, 1, 1, 2]]
    assert counts_quietly(x.astype(np.int8), missing=-1).totals[:, 0].tolist() == [3, 3]


def test_nan_is_missing_in_float32_as_in_float64():
    x = [[1, 2], [2, 1], [np.nan, 1], [2, 2], [1, 1], [2, 1]]
    for dtype in (np.float32, np.float64):
        assert tetrachoric.counts(np.array(x, dtype=dtype)).cells.tolist() == [[1, 1, 2, 1]]


def test_texts_of_numbers_are_numbers(matrix_program, tmp_path):
    rng = np.random.default_rng(5)
    latent = rng.standard_normal((300, 1)) + rng.standard_normal((300, 3))
    x = np.where(latent > 0.3, 10, 9).astype(float)  # "10" < "9" as text
    x[rng.random(x.shape) < 0.1] = np.nan
    frame = pd.DataFrame(x, columns=["a", "b", "c"])
    csv = tmp_path / "items.csv"
    frame.to_csv(csv, index=False)
    as_text = pd.read_csv(csv, dtype=str)
    numbers = tetrachoric.matrix(frame)
    texts = tetrachoric.matrix(as_text)
    assert texts.counts.levels == (("9.0", "10.0"),) * 3
    assert np.array_equal(texts.counts.cells, numbers.counts.cells)
    out = subprocess.run([str(matrix_program), "--long", "--quiet", str(csv)],
                         capture_output=True, text=True, check=True).stdout
    command = pd.read_csv(io.StringIO(out), float_precision="round_trip")
    mine = texts.to_long()
    assert np.array_equal(command.r.to_numpy(), mine.r.to_numpy())
    assert (mine.r > 0).all()
    # "+1" and "1.0" are the number 1; "5" and "x" are ordered as texts.
    c = tetrachoric.counts(np.array([["+1", "x"], ["0", "5"], ["1.0", "x"], ["0", "5"]]))
    assert c.levels == (("0", "+1"), ("5", "x"))
    assert c.cells.tolist() == [[2, 0, 0, 2]]


def test_duplicate_column_names_name_both_columns():
    frame = pd.DataFrame([[0, 1, 1], [1, 0, 1], [1, 1, 0]], columns=["a", "b", "a"])
    with pytest.raises(ValueError, match="columns 0 and 2 have the same name 'a'"):
        tetrachoric.counts(frame)
    with pytest.raises(ValueError, match="columns 0 and 2 have the same name 'a'"):
        tetrachoric.counts(frame.astype(str))


def test_adding_counts_reconciles_both_operands():
    x = np.array([[0, 0], [1, 1], [0, 1], [1, 0], [1, 1], [0, 1], [1, 1], [0, 1]])
    # The second half has only 1 in column 1: its category 0 there.
    right = counts_quietly(x[4:])
    assert right.levels[1] == (1,)
    for total in (tetrachoric.counts(x[:4]) + right, right + tetrachoric.counts(x[:4])):
        assert total.cells.tolist() == [[1, 3, 1, 3]]
        assert total.levels == ((0, 1), (0, 1))
        assert total.totals.tolist() == [[8, 4], [8, 6]]
    texts = counts_quietly(np.array([["no", "a"], ["yes", "b"]], dtype=object), binary=True)
    more = counts_quietly(np.array([["maybe", "a"], ["yes", "b"]], dtype=object), binary=True)
    with pytest.raises(ValueError, match="column 0 has more than two distinct values"):
        texts + more
    # Counted as possibly ordinal, three texts need their order.
    texts, more = (counts_quietly(np.array(t, dtype=object))
                   for t in ([["no", "a"], ["yes", "b"]], [["maybe", "a"], ["yes", "b"]]))
    with pytest.raises(ValueError, match="column 0 has three distinct values .*their order must be declared"):
        texts + more


def _hand_made(**changes):
    c = tetrachoric.counts(np.array([[0, 0], [1, 1], [0, 1], [1, 0], [1, 1]]))
    fields = dict(items=c.items, levels=c.levels, cells=c.cells, totals=c.totals,
                  respondents=c.respondents, frame=c.frame)
    fields.update(changes)
    return tetrachoric.Counts(**fields)


@pytest.mark.parametrize(
    "changes, error, message",
    [
        ({"cells": np.array([[5.7, 1, 1, 2]])}, ValueError, "cells must hold whole counts"),
        ({"cells": np.array([["5", "1", "1", "2"]])}, TypeError, "cells must hold counts"),
        ({"cells": np.array([[1, 1, 1]])}, ValueError, r"cells must have the shape \(k, 4\)"),
        ({"cells": np.array([[1, 1, 1, 2], [1, 1, 1, 2]])}, ValueError, "a table for each of the 1"),
        ({"totals": np.array([[5, 8], [5, 3]], dtype=np.uint64)}, ValueError,
         "5 responses and 8 ones"),
        ({"totals": np.array([[-5, 3], [5, 3]])}, ValueError, "a pair of counts for each"),
        ({"cells": np.array([[1, 1, 1, 9]], dtype=np.uint64)}, ValueError, "pair \\(0, 1\\)"),
        ({"levels": ((0, 1), (0,))}, ValueError, "do not fit its levels"),
        ({"levels": ((0, 1),)}, ValueError, "at most two values per item"),
        ({"items": (0, 0)}, ValueError, "same name"),
        ({"respondents": 2}, ValueError, "respondents must be an integer"),
        ({"frame": "no"}, TypeError, "frame must be True or False"),
    ],
)
def test_from_counts_checks_every_field_of_hand_made_counts(changes, error, message):
    assert tetrachoric.from_counts(_hand_made()).state[0, 1] == "ok"
    with pytest.raises(error, match=message):
        tetrachoric.from_counts(_hand_made(**changes))


@pytest.mark.parametrize("algorithm", ["exact", "classic"])
def test_item_thresholds_come_from_the_library(algorithm):
    # Item 0 split 50/50: threshold 0; item 1 a quarter 0s: Phi^-1(0.25)
    # = -0.6744897501960817 (mpmath); no missing values, so that every
    # pair's threshold is its item's.
    x = np.array([[r % 2, 0 if r % 4 == 0 else 1, (r // 3) % 2] for r in range(100)])
    for source in (["pairwise", "global"] if algorithm == "exact" else ["pairwise"]):
        m = tetrachoric.matrix(x, algorithm=algorithm, thresholds=source)
        t = m.thresholds
        assert t[0, 0] == 0.0
        assert abs(t[1, 1] - -0.6744897501960817) <= (1e-6 if algorithm == "classic" else 1e-15)
        for i in range(3):
            assert np.all(t[i] == t[i, i]), (source, i)
