"""Builds the qelp package from the repository: pip install
--no-build-isolation ./python/qelp (needs setuptools and a C++17 compiler)."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from build_support import package_setup  # noqa: E402
from setuptools import setup  # noqa: E402

setup(
    name="qelp",
    version="1.12",
    description="Block-sorting compression of byte streams, in the shape of bz2",
    python_requires=">=3.9",
    **package_setup("qelp", defines=["QELP_BUILDING_LIBRARY"]),
)
