"""The package as a user meets it: its namespace, and the options that mean
the same as in C++ and tetrachoric-matrix."""

import numpy as np

import tetrachoric

from test_matrix import same_bits, two_factor_items


def test_namespace_holds_the_api_only():
    public = {name for name in dir(tetrachoric) if not name.startswith("_")}
    assert public == {n for n in tetrachoric.__all__ if not n.startswith("_")} | {"dask"}
    assert "__version__" in dir(tetrachoric)


def test_zero_threads_means_every_core():
    x = two_factor_items(respondents=300, items=6, missing=0.1)
    every_core = tetrachoric.matrix(x, threads=0)
    assert same_bits(every_core.r, tetrachoric.matrix(x).r)
    assert same_bits(every_core.r, tetrachoric.matrix(x, threads=1).r)
    assert np.array_equal(tetrachoric.counts(x, threads=0).cells, tetrachoric.counts(x).cells)
