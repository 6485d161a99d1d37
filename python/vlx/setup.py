"""Builds the vlx package from the repository: pip install
--no-build-isolation ./python/vlx (needs setuptools, NumPy and a C++17
compiler)."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from build_support import package_setup  # noqa: E402
from setuptools import setup  # noqa: E402

setup(
    name="vlx",
    version="3.96",
    description="Lossless compressed PCM audio, in the shape of soundfile",
    python_requires=">=3.9",
    **package_setup("vlx", numpy=True),
)
