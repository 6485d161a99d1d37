#!/usr/bin/env python3
"""Two commands timed in turn, A B then B A, for a change's before and after.

Prints the median seconds and the largest peak memory of each, and the
median and range of the ratios B / A taken within each round, so that a
machine whose load drifts still compares like with like. The commands are
shell words; the standard output of each goes to /dev/null.

  /usr/bin/python3 bench/ab.py --rounds 9 \\
      --a 'old/qelp -d -j1 big.q /dev/null' --b 'new/qelp -d -j1 big.q /dev/null'
"""
import argparse
import os
import shlex
import statistics
import subprocess
import tempfile
import time


def start(argv):
    fd, peak_file = tempfile.mkstemp(prefix="peak-")
    os.close(fd)
    began = time.perf_counter()
    proc = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv,
                            stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
    return proc, began, peak_file, argv


def finish(run):
    proc, began, peak_file, argv = run
    try:
        code = proc.wait()
        elapsed = time.perf_counter() - began
        with open(peak_file) as f:
            words = f.read().split()
        peak_mb = int(words[-1]) / 1024.0 if words and words[-1].isdigit() else 0.0
    finally:
        os.remove(peak_file)
    if code != 0:
        raise SystemExit("%s exited with %d" % (" ".join(argv), code))
    return elapsed, peak_mb


def run_once(argv):
    return finish(start(argv))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--a", required=True)
    parser.add_argument("--b", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--bytes", type=int, default=0, help="input size, for ns per byte")
    parser.add_argument("--together", action="store_true", help="run the two at the same time")
    args = parser.parse_args()
    sides = {"a": shlex.split(args.a), "b": shlex.split(args.b)}
    times = {"a": [], "b": []}
    peaks = {"a": 0.0, "b": 0.0}
    ratios = []
    load = os.getloadavg()[0]
    for r in range(args.rounds):
        got = {}
        order = ("a", "b") if r % 2 == 0 else ("b", "a")
        if args.together:
            runs = [(side, start(sides[side])) for side in order]
            for side, run in runs:
                got[side] = finish(run)
        else:
            for side in order:
                got[side] = run_once(sides[side])
        for side, (seconds, mb) in got.items():
            times[side].append(seconds)
            peaks[side] = max(peaks[side], mb)
        ratios.append(got["b"][0] / got["a"][0])
    for side in ("a", "b"):
        median = statistics.median(times[side])
        per_byte = " %.2f ns/byte" % (median * 1e9 / args.bytes) if args.bytes else ""
        print("%s: %.3f s%s, peak %.1f MB" % (side, median, per_byte, peaks[side]))
    print("b/a: %.3f (%.3f to %.3f), load %.1f to %.1f" %
          (statistics.median(ratios), min(ratios), max(ratios), load, os.getloadavg()[0]))


if __name__ == "__main__":
    main()
