"""Puts the C library into the package, so that a wheel or an install
carries it: KOLVAR_C_LIBRARY names it, else the repository's build/."""

import os
import shutil
from pathlib import Path

from setuptools import setup
from setuptools.command.build_py import build_py
from setuptools.dist import Distribution

HERE = Path(__file__).resolve().parent


def built_library() -> Path:
    named = os.environ.get("KOLVAR_C_LIBRARY")
    path = Path(named) if named else HERE.parent / "build" / "src" / "capi" / "libkolvar_c.so.1"
    if not path.exists():
        raise SystemExit(
            f"kolvar: the C library {path} is missing; build it first "
            "(./scripts/build kolvar_c) or name it in KOLVAR_C_LIBRARY")
    return path.resolve()


class BuildWithLibrary(build_py):
    def run(self):
        super().run()
        library = built_library()
        name = "kolvar_c.dll" if library.suffix == ".dll" else "libkolvar_c.so.1"
        shutil.copyfile(library, Path(self.build_lib) / "kolvar" / name)


class BinaryDistribution(Distribution):
    """The wheel holds a native library: tagged for this platform."""

    def has_ext_modules(self):
        return True


setup(cmdclass={"build_py": BuildWithLibrary}, distclass=BinaryDistribution)
