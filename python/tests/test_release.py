"""The package's version is the library's, read from its header."""

import pathlib
import re

import tetrachoric

HEADER = pathlib.Path(__file__).resolve().parents[2] / "include" / "tetrachoric" / "version.hpp"


def test_version_is_the_one_of_version_hpp():
    text = HEADER.read_text()
    parts = [re.search(rf"^#define TETRACHORIC_VERSION_{p} (\d+)$", text, re.M).group(1)
             for p in ("MAJOR", "MINOR", "PATCH")]
    assert tetrachoric.__version__ == ".".join(parts)
