"""A mark for the part of the library that joins it later: the exact
algorithm with its options."""

import pytest

from tetrachoric import _core

HAS_EXACT = "exact" in _core.algorithms

needs_exact = pytest.mark.skipif(not HAS_EXACT, reason="the library has no exact algorithm yet")
