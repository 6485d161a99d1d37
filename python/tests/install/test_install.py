"""The packages as users install them: pip from a copy of the repository's
sources (offline, with Debian's setuptools), and make install's staging
tree. Each installed package is imported in a fresh interpreter that sees
nothing of the build folder, and checked against the programs."""

import os
import shutil
import subprocess
import sys

import pytest

from helpers import QELP, VLX, mixed_bytes, run

SOURCE = os.environ.get("PROJECT_SOURCE", os.path.join(os.path.dirname(__file__), "..", "..", ".."))
BUILD = os.path.dirname(os.environ.get("PYTHON_BUILD", ""))

# Run in the installed package: prints the qelp stream of stdin.
QELP_CHECK = "import sys, qelp; sys.stdout.buffer.write(qelp.compress(sys.stdin.buffer.read(), 1))"
# Run in the installed package: prints the raw blocks of the file in argv[1].
VLX_CHECK = "import sys, vlx; sys.stdout.buffer.write(vlx.blocks(sys.argv[1]))"


def run_installed(path, code, *arguments, input=None):
    environment = {k: v for k, v in os.environ.items() if k != "PYTHONPATH"}
    environment["PYTHONPATH"] = str(path)
    result = subprocess.run([sys.executable, "-c", code, *arguments], input=input,
                            capture_output=True, env=environment, cwd="/")
    assert result.returncode == 0, result.stderr.decode()
    return result.stdout


def copy_sources(target):
    """The parts of the repository that setup.py builds from, without build output."""
    ignore = shutil.ignore_patterns("build", "build-*", "*.egg-info", "__pycache__")
    for folder in ("include", "qelp", "vlx", "python"):
        shutil.copytree(os.path.join(SOURCE, folder), target / folder, ignore=ignore)




def check_packages(site, sample):
    data = mixed_bytes(300000, seed=11)
    assert run_installed(site, QELP_CHECK, input=data) == run(QELP, "-b1", input=data)
    assert run_installed(site, VLX_CHECK, sample.compressed) == sample.data_chunk()


def test_pip_install_offline(tmp_path, samples):
    """qelp built from its sources; vlx, whose library takes four times as
    long to compile, linked against the archive of this build."""
    copy_sources(tmp_path / "src")
    site = tmp_path / "site"
    environment = dict(os.environ)
    archive = os.path.join(BUILD, "lib", "libvlx.a")
    if os.path.exists(archive):
        environment["VLX_STATIC_LIBRARY"] = archive
    for package in ("qelp", "vlx"):
        subprocess.run([sys.executable, "-m", "pip", "install", "-q", "--no-build-isolation",
                        "--no-index", "--no-deps", "--target", str(site), f"./python/{package}"],
                       cwd=tmp_path / "src", check=True, capture_output=True, env=environment)
    check_packages(site, samples[(16, 2)])


def test_make_install_tree(tmp_path, samples):
    if not BUILD:
        pytest.skip("PYTHON_BUILD does not name the build folder")
    prefix = tmp_path / "prefix"
    subprocess.run(["cmake", "--install", BUILD, "--prefix", str(prefix)], check=True,
                   capture_output=True)
    site = prefix / "lib" / "python3" / "dist-packages"
    assert sorted(p.name for p in site.iterdir()) == ["qelp", "vlx"]
    check_packages(site, samples[(16, 2)])
