"""tetrachoric.dask on a dask.distributed cluster on this machine: the same
matrix as in memory, bit for bit."""

import numpy as np
import pytest

import tetrachoric

da = pytest.importorskip("dask.array")
dd = pytest.importorskip("dask.dataframe")
distributed = pytest.importorskip("distributed")
pd = pytest.importorskip("pandas")

from test_matrix import same_bits, two_factor_items  # noqa: E402


@pytest.fixture(scope="module")
def client():
    # Workers in this process (no sockets, fast start), two of them, so that
    # partitions are counted apart.
    cluster = distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=False,
                                       dashboard_address=None)
    with distributed.Client(cluster) as c:
        yield c
    cluster.close()


def test_dask_array_gives_the_in_memory_matrix(client):
    x = two_factor_items(respondents=2000, items=8, missing=0.1)
    lazy = da.from_array(x, chunks=(300, 3))  # blocks of rows and of columns
    m = tetrachoric.dask.matrix(lazy)
    expected = tetrachoric.matrix(x)
    assert same_bits(m.r, expected.r) and same_bits(m.se, expected.se)
    assert np.array_equal(m.n, expected.n)
    assert m.counts.respondents == 2000


def test_dask_data_frame_keeps_names_and_missing_values(client):
    x = two_factor_items(respondents=1500, items=5, missing=0.1, seed=9)
    frame = pd.DataFrame(np.where(np.isnan(x), None, np.where(x == 1, "yes", "no")),
                         columns=[f"q{i}" for i in range(5)])
    frame.iloc[:400, 2] = "yes"  # whole partitions with one value of q2
    lazy = dd.from_pandas(frame, npartitions=6)
    m = tetrachoric.dask.matrix(lazy, thresholds="pairwise")
    expected = tetrachoric.matrix(frame)
    assert list(m.r.columns) == list(frame.columns)
    assert same_bits(m.r.to_numpy(), expected.r.to_numpy())
    assert m.counts.levels == expected.counts.levels


def test_partitions_that_saw_different_categories_give_the_in_memory_matrix(client):
    from test_ordinal import ordinal_items

    x = ordinal_items(respondents=1200, categories=(5, 4, 2, 3), seed=12)
    x = x[np.argsort(x[:, 0], kind="stable")]  # partitions see a few categories of item 0 each
    lazy = da.from_array(x, chunks=(250, 4))
    m = tetrachoric.dask.matrix(lazy, fit=True)
    expected = tetrachoric.matrix(x, fit=True)
    assert m.counts.categories == expected.counts.categories == (5, 4, 2, 3)
    assert np.array_equal(m.counts.cells, expected.counts.cells)
    assert same_bits(m.r, expected.r) and same_bits(m.g2, expected.g2)
    frame = pd.DataFrame(x, columns=["a", "b", "c", "d"])
    m = tetrachoric.dask.matrix(dd.from_pandas(frame, npartitions=5), thresholds="global")
    assert same_bits(m.r.to_numpy(), tetrachoric.matrix(frame, thresholds="global").r.to_numpy())


def test_dask_rejects_what_is_not_a_collection():
    with pytest.raises(TypeError, match="dask.array.Array or a dask.dataframe.DataFrame"):
        tetrachoric.dask.matrix(np.zeros((3, 3)))
