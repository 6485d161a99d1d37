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


def run_once(argv):
    fd, peak_file = tempfile.mkstemp(prefix="peak-")
    os.close(fd)
    try:
        start = time.perf_counter()
        code = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv,
                               stdout=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        with open(peak_file) as f:
            words = f.read().split()
        peak_mb = int(words[-1]) / 1024.0 if words and words[-1].isdigit() else 0.0
    finally:
        os.remove(peak_file)
    if code != 0:
        raise SystemExit("%s exited with %d" % (" ".join(argv), code))
    return elapsed, peak_mb


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--a", required=True)
    parser.add_argument("--b", required=True)
    parser.add_argument("--rounds", type=int, default=7)
    parser.add_argument("--bytes", type=int, default=0, help="input size, for ns per byte")
    args = parser.parse_args()
    sides = {"a": shlex.split(args.a), "b": shlex.split(args.b)}
    times = {"a": [], "b": []}
    peaks = {"a": 0.0, "b": 0.0}
    ratios = []
    load = os.getloadavg()[0]
    for r in range(args.rounds):
        got = {}
        for side in (("a", "b") if r % 2 == 0 else ("b", "a")):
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
