"""Builds the extension tetrachoric._core with CMake, from the whole source
tree, so that it gets the tree's compile flags (warnings as errors, no
contraction of floating-point operations) and links the same library as
the C++ programs.  The metadata is in pyproject.toml.

    pip install --no-build-isolation ./python

The build directory is setuptools' build_temp; set CMAKE_BUILD_PARALLEL_LEVEL
to choose the number of compile jobs (default 4).
"""

import os
import pathlib
import re
import shutil
import subprocess
import sys

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = pathlib.Path(__file__).resolve().parent
ROOT = HERE.parent


def project_version() -> str:
    """The version of the C++ library, from its one statement in version.hpp."""
    text = (ROOT / "include" / "tetrachoric" / "version.hpp").read_text(encoding="utf-8")
    parts = [re.search(rf"^#define TETRACHORIC_VERSION_{p} ([0-9]+)$", text, re.M)
             for p in ("MAJOR", "MINOR", "PATCH")]
    if not all(parts):
        raise RuntimeError("no version in include/tetrachoric/version.hpp")
    return ".".join(m.group(1) for m in parts)


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        cmake = os.environ.get("CMAKE", "cmake")
        build_dir = pathlib.Path(self.build_temp).resolve() / "cmake"
        configure = [
            cmake, "-S", str(ROOT), "-B", str(build_dir),
            "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
            "-DTETRACHORIC_TESTS=OFF",
            "-DTETRACHORIC_PYTHON=ON",
            f"-DPython_EXECUTABLE={sys.executable}",
        ]
        try:  # pybind11 from pip rather than Debian's pybind11-dev
            import pybind11

            configure.append(f"-Dpybind11_DIR={pybind11.get_cmake_dir()}")
        except ImportError:
            pass
        subprocess.run(configure, check=True)
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL", "4")
        subprocess.run([cmake, "--build", str(build_dir), "--target", "tetrachoric_python",
                        "-j", jobs], check=True)
        built = sorted((build_dir / "python" / "tetrachoric").glob("_core*.so"))
        if len(built) != 1:
            raise RuntimeError(f"expected one built extension, found {built}")
        target = pathlib.Path(self.get_ext_fullpath(ext.name))
        target.parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(built[0], target)


setup(
    version=project_version(),
    ext_modules=[Extension("tetrachoric._core", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
)
