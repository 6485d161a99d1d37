"""Runs one folder of the Python tests under pytest, for CTest.

Exits 77, which CTest counts as skipped, when pytest or a module that the
folder's `requires` file names cannot be imported: the tests then have
nothing to stand on, and a missing optional package is not a failure.
"""

import importlib.util
import os
import sys


def main():
    suite = os.path.abspath(sys.argv[1])
    needed = ["pytest"]
    requires = os.path.join(suite, "requires")
    if os.path.exists(requires):
        with open(requires) as f:
            needed += [line.strip() for line in f if line.strip() and not line.startswith("#")]
    missing = [name for name in needed if importlib.util.find_spec(name) is None]
    if missing:
        print(f"skipped: {', '.join(missing)} not installed")
        return 77
    import pytest

    here = os.path.dirname(os.path.abspath(__file__))
    return pytest.main(["-q", "-p", "no:cacheprovider", "-c", os.path.join(here, "pytest.ini"),
                        "--rootdir", here, suite] + sys.argv[2:])


if __name__ == "__main__":
    sys.exit(main())
