"""The Python examples of the README, run as written: each code block of
its Python section as a script of its own, in order, in a folder holding
the files they name, made by the programs of this build."""

import os
import re
import shutil
import subprocess
import sys

import pytest

from helpers import DEMO_WAV, QELP, VLX, mixed_bytes, qelp_cli, run

SOURCE = os.environ.get("PROJECT_SOURCE", os.path.join(os.path.dirname(__file__), "..", "..", ".."))


def python_blocks():
    with open(os.path.join(SOURCE, "README.md"), encoding="utf-8") as f:
        text = f.read()
    section = re.search(r"^## Python\n(.*?)^## ", text, re.S | re.M).group(1)
    return re.findall(r"^```python\n(.*?)^```", section, re.S | re.M)


BLOCKS = python_blocks()


def log_text(lines, seed):
    words = mixed_bytes(lines * 6, seed).decode("latin-1").split()
    levels = ["INFO", "WARN", "ERROR", "DEBUG"]
    return "".join(f"2027-01-04 12:{i % 60:02} {levels[i % 7 % 4]} {words[i % len(words)]!r}\n"
                   for i in range(lines))


@pytest.fixture(scope="module")
def folder(tmp_path_factory):
    """The files the examples read, as a user would have them."""
    if shutil.which("sox") is None:
        pytest.skip("sox is not installed")
    here = tmp_path_factory.mktemp("readme")
    (here / "app.log.qlp").write_bytes(qelp_cli("-b1", input=log_text(20000, 1).encode()))
    table = "".join(f"{i},{i * i % 97},{i / 7:.3f}\n" for i in range(5000))
    (here / "table.csv.qlp").write_bytes(qelp_cli(input=("n,square,seventh\n" + table).encode()))
    (here / "logs").mkdir()
    for day in range(3):
        (here / "logs" / f"day{day}.log.qlp").write_bytes(
            qelp_cli(input=log_text(3000 + day, day).encode()))
    run(DEMO_WAV, here / "song.wav", "--bits", 16, "--channels", 2, "--blocks", 400000,
        "--seed", 3, "--rate", 44100)
    run(VLX, here / "song.wav", here / "song.orq", "-c2000")
    (here / "big.qlp").write_bytes(qelp_cli("-b1", input=log_text(60000, 9).encode()))
    return here


def test_the_section_has_its_examples():
    # A bz2-style round trip, a log's lines, fsspec, vlx against sox, Dask.
    assert len(BLOCKS) == 5


@pytest.mark.parametrize("index", range(len(BLOCKS)))
def test_example_runs_as_written(folder, index):
    script = folder / f"example{index}.py"
    script.write_text(BLOCKS[index])
    environment = dict(os.environ)
    programs = {os.path.dirname(os.path.abspath(p)) for p in (QELP, VLX)}
    environment["PATH"] = os.pathsep.join([*programs, environment.get("PATH", "")])
    result = subprocess.run([sys.executable, str(script)], cwd=folder, env=environment,
                            capture_output=True, text=True, timeout=300)
    assert result.returncode == 0, result.stdout + result.stderr
    assert result.stdout.strip(), "every example prints what it found"
