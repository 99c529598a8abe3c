"""Shared fixtures: the C++ programs the package is compared with.

The build passes their paths in the environment (python/tests/CMakeLists.txt);
a run without them skips the comparisons that need them."""

import os
import pathlib
import subprocess
from typing import List, Optional, Sequence

import pytest


def _program(variable: str) -> pathlib.Path:
    path = os.environ.get(variable)
    if not path or not os.access(path, os.X_OK):
        pytest.skip(f"{variable} does not name the program (run the tests through ctest)")
    return pathlib.Path(path)


@pytest.fixture(scope="session")
def library_estimates():
    """Runs the library on tables, returning per table the fields
    (state, method, r, se, se_at_zero, p_value, threshold_row,
    threshold_col, corrected) exactly as the library computed them."""
    program = _program("TETRACHORIC_ESTIMATE_REFERENCE")

    def run(tables: Sequence[Sequence[float]], algorithm: str, zero_cells: str = "keep_margins",
            zero_cell_value: Optional[float] = None) -> List[tuple]:
        text = "".join(" ".join(repr(float(v)) for v in t) + "\n" for t in tables)
        value = "-" if zero_cell_value is None else repr(zero_cell_value)
        out = subprocess.run([str(program), algorithm, zero_cells, value],
                             input=text, capture_output=True, text=True, check=True).stdout
        rows = []
        for line in out.splitlines():
            state, method, *numbers, corrected = line.split()
            rows.append((state, method, *(float.fromhex(x) for x in numbers), corrected == "1"))
        return rows

    return run


@pytest.fixture(scope="session")
def matrix_program() -> pathlib.Path:
    return _program("TETRACHORIC_MATRIX_BINARY")
