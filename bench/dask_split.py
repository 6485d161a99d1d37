#!/usr/bin/env python3
"""One large .qlp file decompressed on a Dask cluster, split by its blocks,
at 1, 2 and N worker processes, beside `qelp -d -j1`, `-j2` and `-jN`.

N is the number of processors the benchmark may use. The cluster is a
distributed.LocalCluster of single-threaded worker processes, started
before the clock runs (its start-up is reported apart); a timed run is
qelp.dask.decompress(...).to_file(out) from the file's name to the whole
output written by the client, so the listing, the scheduling and the
transfer of every decoded chunk to the client are part of it. Every
output is compared with the program's. Rounds run every measurement once
each, in turn; the figures are medians over the rounds.

    dask_split.py --build BUILD [--corpus DIR | --input FILE] [--size MB]
                  [--rounds 3] [--blocks-per-task 1] [--out BENCHMARKS.md]
"""
import argparse
import datetime
import filecmp
import os
import platform
import random
import statistics
import subprocess
import sys
import tempfile
import time

SECTION = "## qelp on a Dask cluster"


def processors():
    try:
        return len(os.sched_getaffinity(0))
    except (AttributeError, OSError):
        return os.cpu_count() or 1


def processor_name():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown processor"


def synthetic(size, seed=5):
    """Mixed content when no corpus is given: log-like text with runs of
    noise and of repeated records."""
    generator = random.Random(seed)
    words = [bytes(generator.choice(b"abcdefghijklmnopqrstuvwxyz") for _ in range(generator.randint(2, 10)))
             for _ in range(2000)]
    out = bytearray()
    while len(out) < size:
        roll = generator.random()
        if roll < 0.02:
            out += generator.randbytes(generator.randint(100, 4000))
        elif roll < 0.05:
            out += bytes(range(256)) * generator.randint(1, 8)
        else:
            out += b"%d %s\n" % (len(out), b" ".join(generator.choices(words, k=generator.randint(3, 14))))
    return bytes(out[:size])


def make_input(args, work):
    """The uncompressed input: the given file, the corpus's general files
    in turn up to the size, or synthetic content."""
    if args.input:
        return args.input, "`%s`" % os.path.basename(args.input)
    size = args.size * 1000 * 1000
    path = os.path.join(work, "input.bin")
    general = os.path.join(args.corpus, "general") if args.corpus else ""
    if general and os.path.isdir(general):
        files = sorted(os.path.join(general, n) for n in os.listdir(general))
        with open(path, "wb") as out:
            written = 0
            while written < size:
                for name in files:
                    with open(name, "rb") as f:
                        piece = f.read(size - written)
                    out.write(piece)
                    written += len(piece)
                    if written >= size:
                        break
        return path, "the general corpus files in turn"
    with open(path, "wb") as out:
        out.write(synthetic(size))
    return path, "synthetic mixed content (text, noise, repeated records)"


def timed(function):
    start = time.perf_counter()
    function()
    return time.perf_counter() - start


def load():
    return os.getloadavg()[0]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--corpus", default="")
    ap.add_argument("--input", default="")
    ap.add_argument("--size", type=int, default=100, help="MB of input when no --input is given")
    ap.add_argument("--rounds", type=int, default=3)
    ap.add_argument("--blocks-per-task", type=int, default=1)
    ap.add_argument("--out", default="")
    args = ap.parse_args()
    sys.path.insert(0, os.path.join(args.build, "python"))
    import distributed
    import qelp.dask

    qelp_program = os.path.join(args.build, "qelp")
    n = processors()
    counts = sorted({1, min(2, n), n})
    work = tempfile.mkdtemp(prefix="dask-split-")
    try:
        source, described = make_input(args, work)
        packed = os.path.join(work, "input.qlp")
        subprocess.run([qelp_program, source, packed], check=True)
        expected = os.path.join(work, "expected")
        subprocess.run([qelp_program, "-d", packed, expected], check=True)
        in_bytes = os.path.getsize(expected)
        blocks = qelp.dask.list_blocks(packed)
        tasks = -(-len(blocks) // args.blocks_per_task)
        out = os.path.join(work, "out")
        load_before = load()

        program = {w: [] for w in counts}
        cluster_times = {w: [] for w in counts}
        start_up = {}
        clusters = {}
        try:
            for w in counts:
                begin = time.perf_counter()
                cluster = distributed.LocalCluster(n_workers=w, threads_per_worker=1, processes=True,
                                                   dashboard_address=None, silence_logs=40)
                client = distributed.Client(cluster)
                client.wait_for_workers(w)
                start_up[w] = time.perf_counter() - begin
                clusters[w] = (cluster, client)
                # Untimed: the workers import qelp and warm their caches.
                qelp.dask.decompress(packed, client=client,
                                     blocks_per_task=args.blocks_per_task).to_file(out)
                if not filecmp.cmp(out, expected, shallow=False):
                    raise SystemExit("dask_split: the cluster's output differs from qelp -d")
            for round_number in range(args.rounds):
                print("bench: dask round %d of %d" % (round_number + 1, args.rounds),
                      file=sys.stderr, flush=True)
                for w in counts:
                    program[w].append(timed(lambda: subprocess.run(
                        [qelp_program, "-d", "-j%d" % w, packed, out], check=True)))
                    if not filecmp.cmp(out, expected, shallow=False):
                        raise SystemExit("dask_split: qelp -d -j%d differs" % w)
                    client = clusters[w][1]
                    cluster_times[w].append(timed(lambda: qelp.dask.decompress(
                        packed, client=client, blocks_per_task=args.blocks_per_task).to_file(out)))
                    if not filecmp.cmp(out, expected, shallow=False):
                        raise SystemExit("dask_split: the cluster's output differs from qelp -d")
        finally:
            for cluster, client in clusters.values():
                client.close()
                cluster.close()
        load_after = load()
    finally:
        for name in os.listdir(work):
            os.remove(os.path.join(work, name))
        os.rmdir(work)

    mb = in_bytes / 1e6
    one = statistics.median(program[1])
    lines = [SECTION, "",
             "Made by `bench/dask_split.py` on %s: %s, N = %d processors, Linux %s. The input is "
             "%.1f MB of %s, compressed by `qelp` at its defaults: %d blocks, decoded on the cluster "
             "%d block%s a task (%d tasks). The cluster is a `distributed.LocalCluster` of "
             "single-threaded worker processes on this machine; a run is "
             "`qelp.dask.decompress(path, client).to_file(out)`, from the name to the last byte "
             "written by the client, so the listing, the scheduling and the transfer of every chunk "
             "to the client count. Medians of %d rounds; every output compared with `qelp -d`'s. "
             "Load average %.1f before, %.1f after."
             % (datetime.date.today().isoformat(), processor_name(), n, platform.release(), mb,
                described, len(blocks), args.blocks_per_task,
                "" if args.blocks_per_task == 1 else "s", tasks, args.rounds, load_before, load_after),
             "",
             "| workers / threads | cluster s | MB/s | speed-up | qelp -d -jN s | MB/s | speed-up "
             "| cluster / program | cluster start-up s |",
             "|---|---|---|---|---|---|---|---|---|"]
    cluster_one = statistics.median(cluster_times[1])
    for w in counts:
        c = statistics.median(cluster_times[w])
        p = statistics.median(program[w])
        lines.append("| %d | %.3f | %.1f | %.2f | %.3f | %.1f | %.2f | %.2f | %.2f |" % (
            w, c, mb / c, cluster_one / c, p, mb / p, one / p, c / p, start_up[w]))
    print("\n".join(lines))
    if args.out:
        text = ""
        if os.path.exists(args.out):
            with open(args.out) as f:
                text = f.read()
        start = text.find(SECTION)
        if start >= 0:
            end = text.find("\n## ", start + len(SECTION))
            text = text[:start] + (text[end + 1:] if end >= 0 else "")
        text = text.rstrip("\n") + "\n\n" if text else ""
        with open(args.out, "w") as f:
            f.write(text + "\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
