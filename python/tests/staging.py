"""Marks for the parts of the library that join it in steps: the exact
algorithm with its options, and the matrix engine."""

import pytest

from tetrachoric import _core

HAS_EXACT = "exact" in _core.algorithms
HAS_MATRIX = hasattr(_core, "count")

needs_exact = pytest.mark.skipif(not HAS_EXACT, reason="the library has no exact algorithm yet")
needs_matrix = pytest.mark.skipif(not HAS_MATRIX, reason="the library has no matrix engine yet")
