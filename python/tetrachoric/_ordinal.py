"""Counts of ordinal items: every pair's r x c table and every item's
category totals, as the library holds them, and their sums over shards."""

from __future__ import annotations

from dataclasses import dataclass
from typing import Any, Hashable, List, Optional, Tuple

import numpy as np
import numpy.typing as npt

from . import _coding, _core
from ._coding import Levels


def pair_offsets(categories: Tuple[int, ...]) -> npt.NDArray[np.intp]:
    """Where each pair's table starts in the flat cells, pairs in the
    condensed order (0, 1), (0, 2), ..., (1, 2), ...; one offset more at the
    end."""
    k = np.asarray(categories, dtype=np.intp)
    i, j = np.triu_indices(len(k), 1)
    return np.concatenate(([0], np.cumsum(k[i] * k[j]))).astype(np.intp)


def item_offsets(categories: Tuple[int, ...]) -> npt.NDArray[np.intp]:
    return np.concatenate(([0], np.cumsum(categories))).astype(np.intp)


@dataclass(frozen=True, repr=False)
class OrdinalCounts:
    """Every pair's table of a data set of ordinal items (some may be
    binary), as :func:`tetrachoric.counts` gives it when an item has more
    than two categories.

    Counts of disjoint sets of respondents add up (``x + y``, also with a
    :class:`Counts` of binary items), each item's categories reconciled by
    the library, so that a shard that saw only some categories of an item
    adds to one that saw others.

    Attributes
    ----------
    items : tuple
        The items' names: a DataFrame's column names, or positions 0, 1, ...
    levels : tuple of tuples
        Per item, its values in their order: the value of category 0, of
        category 1, ...
    categories : tuple of int
        Per item, its number of categories K (at least 2: an item of fewer
        values has empty ones).
    cells : numpy.ndarray of uint64, 1-dimensional
        Every pair's K_i x K_j table, row by row (item i on the rows), pairs
        (i, j), i < j, in the order (0, 1), (0, 2), ..., (1, 2), ..., over
        the respondents who answered both; :meth:`table` gives one.
    totals : numpy.ndarray of uint64, 1-dimensional
        Every item's responses per category, K_i each; :meth:`item_totals`
        gives one.
    respondents : int
        The respondents counted.
    frame : bool
        Whether the data was a DataFrame.
    max_categories : int
        The most categories an item may have in a sum of these counts.
    orders : tuple
        Per item, the declared order of its values as texts (an ordered
        categorical's categories, or `levels=`), or None; ``()`` when no
        item has one.  A sum codes the values of both operands by it.
    """

    items: Tuple[Hashable, ...]
    levels: Tuple[Levels, ...]
    categories: Tuple[int, ...]
    cells: npt.NDArray[np.uint64]
    totals: npt.NDArray[np.uint64]
    respondents: int
    frame: bool = False
    max_categories: int = 10
    orders: Tuple[Optional[Tuple[str, ...]], ...] = ()

    def _position(self, i: int, j: int) -> int:
        k = len(self.items)
        if not (0 <= i < k and 0 <= j < k) or i == j:
            raise ValueError(f"items {i} and {j} are not two distinct positions below {k}")
        lo, hi = min(i, j), max(i, j)
        return lo * (2 * k - lo - 1) // 2 + hi - lo - 1

    def table(self, i: int, j: int) -> npt.NDArray[np.int64]:
        """The K_i x K_j table of the items at positions i and j, i != j,
        with item i on the rows."""
        p = self._position(i, j)
        offsets = pair_offsets(self.categories)
        lo, hi = min(i, j), max(i, j)
        t = np.asarray(self.cells[offsets[p]:offsets[p + 1]], dtype=np.int64).reshape(
            self.categories[lo], self.categories[hi])
        return t if i < j else t.T.copy()

    def item_totals(self, i: int) -> npt.NDArray[np.int64]:
        """Item i's responses per category."""
        offsets = item_offsets(self.categories)
        return np.asarray(self.totals[offsets[i]:offsets[i + 1]], dtype=np.int64)

    @property
    def answered(self) -> npt.NDArray[np.int64]:
        """Per item, the respondents who answered it."""
        offsets = item_offsets(self.categories)
        return np.add.reduceat(np.asarray(self.totals, dtype=np.int64), offsets[:-1]) \
            if len(self.categories) else np.zeros(0, dtype=np.int64)

    def __add__(self, other: Any) -> Any:
        from ._matrix import Counts

        if not isinstance(other, (Counts, OrdinalCounts)):
            return NotImplemented
        return add(self, other)

    def __radd__(self, other: Any) -> Any:
        from ._matrix import Counts

        if not isinstance(other, Counts):
            return NotImplemented
        return add(other, self)

    def __repr__(self) -> str:
        ordinal = sum(1 for k in self.categories if k > 2)
        return (f"OrdinalCounts({len(self.items)} items, {ordinal} of more than two categories, "
                f"{self.respondents} respondents)")


def as_ordinal(counts: Any) -> OrdinalCounts:
    """A Counts of binary items as the OrdinalCounts of the same tables:
    a, b, c, d is the 2 x 2 table row by row, and an item's totals are its
    0s and 1s."""
    if isinstance(counts, OrdinalCounts):
        return counts
    totals = np.asarray(counts.totals, dtype=np.uint64)
    per_category = np.column_stack((totals[:, 0] - totals[:, 1], totals[:, 1])).reshape(-1)
    return OrdinalCounts(counts.items, counts.levels, (2,) * len(counts.items),
                         np.ascontiguousarray(np.asarray(counts.cells, dtype=np.uint64).reshape(-1)),
                         np.ascontiguousarray(per_category), counts.respondents, counts.frame,
                         counts.max_categories, counts.orders)


def as_binary_if_possible(counts: OrdinalCounts) -> Any:
    """The Counts of the same tables when every item has two categories at
    most, as tetrachoric.counts gives them for such data; otherwise the
    counts as they are."""
    from ._matrix import Counts

    if any(k != 2 for k in counts.categories):
        return counts
    totals = np.asarray(counts.totals, dtype=np.uint64).reshape(-1, 2)
    present_ones = np.column_stack((totals[:, 0] + totals[:, 1], totals[:, 1]))
    return Counts(counts.items, counts.levels,
                  np.ascontiguousarray(np.asarray(counts.cells, dtype=np.uint64).reshape(-1, 4)),
                  np.ascontiguousarray(present_ones), counts.respondents, counts.frame,
                  counts.max_categories, counts.orders)


def _orders(x: Any, y: Any) -> Tuple[Optional[Tuple[str, ...]], ...]:
    """The declared orders of a sum: each item's, which both operands must
    share where both have one."""
    if not x.orders or not y.orders:
        return tuple(x.orders or y.orders)
    for name, a, b in zip(x.items, x.orders, y.orders):
        if a is not None and b is not None and a != b:
            raise ValueError(f"column {name!r} has different declared levels in the two counts: "
                             f"{a!r} and {b!r}")
    return tuple(a if a is not None else b for a, b in zip(x.orders, y.orders))


def add(x: Any, y: Any) -> Any:
    """The sum of two shards' counts, binary or ordinal, each item's
    categories reconciled by the library (at most the smaller of the two
    max_categories)."""
    if x.items != y.items or x.frame != y.frame:
        raise ValueError("counts of different items cannot be added")
    most = min(x.max_categories, y.max_categories)
    orders = _orders(x, y)
    ox, oy = as_ordinal(x), as_ordinal(y)
    try:
        categories, cells, totals, sources = _core.add_ordinal_counts(
            list(ox.categories), np.ascontiguousarray(ox.cells, dtype=np.uint64),
            np.ascontiguousarray(ox.totals, dtype=np.uint64), [list(v) for v in ox.levels],
            list(oy.categories), np.ascontiguousarray(oy.cells, dtype=np.uint64),
            np.ascontiguousarray(oy.totals, dtype=np.uint64), [list(v) for v in oy.levels], most,
            [None if o is None else list(o) for o in orders])
    except ValueError as e:
        message = str(e)
        if message.startswith("item "):
            position, _, rest = message[5:].partition(": ")
            raise ValueError(_coding.coding_message(x.items[int(position)], rest, most)) from None
        raise
    operands = (ox.levels, oy.levels)
    levels: List[Levels] = [tuple(operands[side][i][k] for side, k in item)
                            for i, item in enumerate(sources)]
    total = OrdinalCounts(x.items, tuple(levels), tuple(int(k) for k in categories), cells, totals,
                          x.respondents + y.respondents, x.frame, most, orders)
    return as_binary_if_possible(total)
