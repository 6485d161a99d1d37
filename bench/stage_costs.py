#!/usr/bin/env python3
"""What one thread of qelp -d spends per byte in each stage of a block.

For every general file of the corpus (its first block) and the orders 6, 4
and 0: the run decoding (qelp_coder_bench BM_DecodeRuns), the successor
table with its groups (qelp_sort_bench inverse_table) and the walk (the
whole inverse less the table). At order 0 the table and the walk are one
figure, the inverse's, whose sample is the largest block (4.1 MB). The
walks of two blocks beside each other are set against the same walks one
after the other (qelp_sort_bench walks), which tells where a worker holding
two blocks would gain by pairing them. Each
benchmark runs alone, then again with `--load` processes decoding bzip2
streams in a loop on the other processors. Figures are processor
nanoseconds per byte (a stalled processor counts), medians over
repetitions; the summary rows are medians over the files.

  /usr/bin/python3 bench/stage_costs.py --build build --corpus CORPUS \\
      [--load 14] [--out BENCHMARKS.md]
"""
import argparse
import datetime
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SECTION = "## qelp decoding on one thread, stage by stage"
ORDERS = (6, 4, 0)


def bench_ns_per_byte(binary, sample, names, repetitions):
    """Median processor ns per byte of each named benchmark on `sample`."""
    env = dict(os.environ, QELP_BENCH_FILE=sample)
    pattern = "^(%s)$" % "|".join(names)
    out = subprocess.run([binary, "--benchmark_filter=" + pattern, "--benchmark_format=json",
                          "--benchmark_repetitions=%d" % repetitions],
                         env=env, check=True, capture_output=True, text=True).stdout
    got = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") != "iteration" or "bytes_per_second" not in b:
            continue
        got.setdefault(b["run_name"], []).append(1e9 / b["bytes_per_second"])
    return {name: statistics.median(v) for name, v in got.items()}


def measure(build, sample, repetitions):
    bench = os.path.join(build, "modules", "qelp", "bench")
    runs = bench_ns_per_byte(os.path.join(bench, "qelp_coder_bench"), sample,
                             ["BM_DecodeRuns/%d" % k for k in ORDERS], repetitions)
    walks = ["walks/order:%d/paired:%d" % (k, p) for k in ORDERS if k != 0 for p in (0, 1)]
    inverse = bench_ns_per_byte(os.path.join(bench, "qelp_sort_bench"), sample,
                                ["inverse/%d" % k for k in ORDERS] +
                                ["inverse_table/%d" % k for k in ORDERS if k != 0] + walks, repetitions)
    rows = {}
    for k in ORDERS:
        whole = inverse["inverse/%d" % k]
        table = inverse.get("inverse_table/%d" % k)
        single = inverse.get("walks/order:%d/paired:0" % k)
        paired = inverse.get("walks/order:%d/paired:1" % k)
        rows[k] = dict(runs=runs["BM_DecodeRuns/%d" % k], table=table,
                       walk=whole - table if table is not None else None, inverse=whole,
                       pair=paired / single if single and paired else None)
    return rows


class Busy:
    """`count` loops of bzip2 -d, each in a session of its own."""

    def __init__(self, count, work):
        data = os.path.join(work, "busy.bz2")
        with open(data, "wb") as f:
            subprocess.run(["bzip2", "-9", "-c", "/usr/share/dict/words" if os.path.exists(
                "/usr/share/dict/words") else sys.executable], stdout=f, check=True)
        loop = "while :; do bzip2 -d -c '%s' >/dev/null; done" % data
        self.procs = [subprocess.Popen(["sh", "-c", loop], start_new_session=True,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                      for _ in range(count)]
        time.sleep(1)

    def stop(self):
        for p in self.procs:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for p in self.procs:
            p.wait()


def fmt(value):
    return "%.1f" % value if value is not None else ""


def table_lines(results, files):
    lines = ["| order | file | load | run decoding | table | walk | table + walk | two walks paired / one after the other |",
             "|---|---|---|---|---|---|---|---|"]
    for k in ORDERS:
        for label in ("alone", "loaded"):
            if label not in results:
                continue
            per_file = results[label]["files"]
            for name in files + ["median"]:
                if name == "median":
                    cells = {}
                    for key in ("runs", "table", "walk", "inverse", "pair"):
                        values = [per_file[f][k][key] for f in files if per_file[f][k][key] is not None]
                        cells[key] = statistics.median(values) if values else None
                    label_name = "**median**"
                else:
                    cells = per_file[name][k]
                    label_name = name
                pair = "%.2f" % cells["pair"] if cells["pair"] is not None else ""
                lines.append("| -o%d | %s | %s | %s | %s | %s | %s | %s |" % (
                    k, label_name, label, fmt(cells["runs"]), fmt(cells["table"]),
                    fmt(cells["walk"]), fmt(cells["inverse"]), pair))
    return lines


def write_section(path, lines):
    text = open(path).read() if os.path.exists(path) else ""
    start = text.find(SECTION)
    if start >= 0:
        end = text.find("\n## ", start + len(SECTION))
        text = text[:start] + text[end + 1:] if end >= 0 else text[:start]
    if text and not text.endswith("\n"):
        text += "\n"
    with open(path, "w") as f:
        f.write(text + ("\n" if text else "") + "\n".join(lines) + "\n")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--corpus", required=True)
    parser.add_argument("--load", type=int, default=max(1, (os.cpu_count() or 2) - 1))
    parser.add_argument("--repetitions", type=int, default=5)
    parser.add_argument("--out")
    args = parser.parse_args()
    general = os.path.join(args.corpus, "general")
    files = sorted(f for f in os.listdir(general) if os.path.isfile(os.path.join(general, f)))
    results = {}
    with tempfile.TemporaryDirectory() as work:
        for label in ("alone", "loaded"):
            busy = Busy(args.load, work) if label == "loaded" else None
            load_before = os.getloadavg()[0]
            try:
                per_file = {f: measure(args.build, os.path.join(general, f), args.repetitions) for f in files}
            finally:
                if busy:
                    busy.stop()
            results[label] = dict(files=per_file, load=(load_before, os.getloadavg()[0]))
    lines = table_lines(results, files)
    loads = ", ".join("%s %.1f to %.1f" % (label, r["load"][0], r["load"][1]) for label, r in results.items())
    intro = [SECTION, "",
             "Made by bench/stage_costs.py on %s: %d processors, %d busy loops for the loaded rows; load "
             "average %s. Processor ns per byte of the first block of each file; at -o0 the table and "
             "the walk are timed together, on the first 4.1 MB. The walk here is the single walk of "
             "one block; qelp -d -j1 makes it beside the next block's run decoding and the next "
             "block's walk. The last column is the time of the walks of the first two blocks made "
             "beside each other over their time one after the other." % (datetime.date.today().isoformat(), os.cpu_count() or 0, args.load, loads), ""]
    print("\n".join(intro + lines))
    if args.out:
        write_section(args.out, intro + lines)


if __name__ == "__main__":
    main()
