"""The README's Python samples run as written: each ```python block is run
as a script, in a folder holding the files it reads (answers.csv, the
README's own sample, and r.csv, tetrachoric-matrix's output for it)."""

import os
import pathlib
import re
import subprocess
import sys

import pytest

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def readme_blocks(language):
    text = README.read_text(encoding="utf-8")
    return re.findall(r"^```" + language + r"\n(.*?)^```$", text, flags=re.S | re.M)


def answers_csv():
    # The file that the sample `$ cat answers.csv` shows.
    for block in readme_blocks(""):
        lines = block.splitlines()
        if lines and lines[0] == "$ cat answers.csv":
            body = []
            for line in lines[1:]:
                if line.startswith("$"):
                    break
                body.append(line)
            return "\n".join(body) + "\n"
    raise AssertionError("README.md shows no answers.csv")


@pytest.fixture(scope="module")
def folder(tmp_path_factory, matrix_program):
    here = tmp_path_factory.mktemp("readme")
    (here / "answers.csv").write_text(answers_csv())
    subprocess.run([str(matrix_program), "--quiet", "answers.csv", "-o", "r.csv"], cwd=here, check=True)
    return here


def run_sample(folder, code, timeout=120):
    script = folder / "sample.py"
    script.write_text(code)
    return subprocess.run([sys.executable, str(script)], cwd=folder, capture_output=True, text=True,
                          timeout=timeout, env=dict(os.environ))


def test_the_samples_are_found():
    blocks = readme_blocks("python")
    assert len(blocks) >= 3
    assert any("tetrachoric.dask" in b for b in blocks)


@pytest.mark.parametrize("index", range(len(readme_blocks("python"))))
def test_python_sample_runs_as_written(folder, index):
    code = readme_blocks("python")[index]
    if "dask" in code:
        pytest.importorskip("dask.dataframe")
        pytest.importorskip("distributed")
    done = run_sample(folder, code)
    assert done.returncode == 0, done.stderr
    if "tetrachoric.dask" in code:
        # It prints the in-memory matrix of the same file.
        import pandas as pd

        import tetrachoric

        expected = tetrachoric.matrix(pd.read_csv(folder / "answers.csv")).r
        assert done.stdout == str(expected) + "\n"
