#!/usr/bin/env python3
"""qelp and vlx against lbzip2, bzip2 and flac, row by row, in pairs.

Each row times our command and the peer's on the same input in turn, A B
then B A in the next round, and gives the median of the ratios taken within
each round, so that a machine whose speed drifts still compares like with
like. Two inputs: the corpus's general files joined three times (one long
stream, where rounds of blocks do not matter), and the corpus itself, file by
file (a round's time is the sum over its files). The one-thread rows can run
a second time with every other processor busy.

Records the processor count N, the processor, the load average around each
row and the peak memory of every command (GNU time). Outputs are checked to
restore the input before anything is timed.

  /usr/bin/python3 bench/peer_rows.py --build build --corpus /path/to/corpus \
      --out BENCHMARKS.md [--rounds 5] [--loaded]
"""
import argparse
import datetime
import os
import platform
import signal
import statistics
import subprocess
import sys
import tempfile
import time

SECTION = "## qelp and vlx against the bzip2 family and flac, in pairs"


def processor_name():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return platform.processor() or "unknown"


def run_once(argv, stdout_path=None):
    """Seconds and peak resident MB of one run; the run must succeed."""
    out = open(stdout_path, "wb") if stdout_path else subprocess.DEVNULL
    fd, peak_file = tempfile.mkstemp(prefix="peak-")
    os.close(fd)
    try:
        start = time.perf_counter()
        code = subprocess.call(["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv,
                               stdout=out, stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL)
        elapsed = time.perf_counter() - start
        with open(peak_file) as f:
            words = f.read().split()
        peak_kb = int(words[-1]) if words and words[-1].isdigit() else 0
    finally:
        if stdout_path:
            out.close()
        os.remove(peak_file)
    if code != 0:
        raise RuntimeError("%s exited with %d" % (" ".join(argv), code))
    return elapsed, peak_kb / 1024.0


class Command:
    """One side of a row: argv templates over a list of (input, output) pairs,
    the output taken from standard output where `stdout` says so."""

    def __init__(self, label, template, stdout=False):
        self.label = label
        self.template = template
        self.stdout = stdout

    def run(self, jobs):
        total = 0.0
        peak = 0.0
        for inp, out in jobs:
            argv = [a.replace("{inp}", inp).replace("{out}", out) for a in self.template]
            seconds, mb = run_once(argv, out if self.stdout else None)
            total += seconds
            peak = max(peak, mb)
        return total, peak


def same_file(a, b):
    return subprocess.call(["cmp", "-s", a, b]) == 0


def paired(ours, peer, ours_jobs, peer_jobs, rounds):
    """Alternating rounds; the ratios ours/peer within each round."""
    ratios, ours_times, peer_times = [], [], []
    ours_peak = peer_peak = 0.0
    load_before = os.getloadavg()[0]
    for r in range(rounds):
        order = [(ours, ours_jobs), (peer, peer_jobs)]
        if r % 2 == 1:
            order.reverse()
        got = {}
        for command, jobs in order:
            got[command.label] = command.run(jobs)
        (a, am), (b, bm) = got[ours.label], got[peer.label]
        ratios.append(a / b)
        ours_times.append(a)
        peer_times.append(b)
        ours_peak = max(ours_peak, am)
        peer_peak = max(peer_peak, bm)
    return dict(ratio=statistics.median(ratios), low=min(ratios), high=max(ratios),
                ours=statistics.median(ours_times), peer=statistics.median(peer_times),
                ours_mb=ours_peak, peer_mb=peer_peak,
                load=(load_before, os.getloadavg()[0]))


class Busy:
    """Every processor but one kept busy by peer decoders in a loop, each
    in a session of its own so that it can be ended with its children."""

    def __init__(self, count, bz2_path):
        self.procs = []
        loop = "while :; do bzip2 -d -c '%s' >/dev/null; done" % bz2_path
        for _ in range(count):
            self.procs.append(subprocess.Popen(["sh", "-c", loop], start_new_session=True,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        time.sleep(2)

    def stop(self):
        for p in self.procs:
            try:
                os.killpg(p.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
        for p in self.procs:
            p.wait()


def prepare(args, work, n):
    """Inputs and packed files; checks that ours restore their input."""
    qelp = os.path.join(args.build, "qelp")
    vlx = os.path.join(args.build, "vlx")
    general_dir = os.path.join(args.corpus, "general")
    audio_dir = os.path.join(args.corpus, "audio")
    general = sorted(os.path.join(general_dir, f) for f in os.listdir(general_dir))
    audio = sorted(os.path.join(audio_dir, f) for f in os.listdir(audio_dir) if f.endswith(".wav"))
    big = os.path.join(work, "general-3x.bin")
    with open(big, "wb") as out:
        for _ in range(3):
            for path in general:
                with open(path, "rb") as f:
                    out.write(f.read())
    sets = {"long": [big], "corpus": general}
    packed = {}
    for name, paths in sets.items():
        for path in paths:
            base = os.path.join(work, name + "-" + os.path.basename(path))
            for order in ("6", "4", "0"):
                q = base + ".o%s.qlp" % order
                run_once([qelp, "-o" + order, "-j%d" % n, path, q])
                back = base + ".back"
                run_once([qelp, "-d", "-j%d" % n, q, back])
                if not same_file(path, back):
                    raise RuntimeError("qelp -o%s does not restore %s" % (order, path))
                os.remove(back)
                packed[(path, "o" + order)] = q
            bz = base + ".bz2"
            run_once(["lbzip2", "-9", "-n%d" % n, "-c", path], bz)
            packed[(path, "bz2")] = bz
    for path in audio:
        base = os.path.join(work, "audio-" + os.path.basename(path))
        orq = base + ".orq"
        run_once([vlx, path, orq, "-c2000", "-j%d" % n])
        back = base + ".back.wav"
        run_once([vlx, orq, back, "-d", "-j1"])
        if not same_file(path, back):
            raise RuntimeError("vlx does not restore %s" % path)
        os.remove(back)
        fl = base + ".flac"
        run_once(["flac", "-5", "-s", "-f", "-o", fl, path])
        packed[(path, "orq")] = orq
        packed[(path, "flac")] = fl
    return sets, audio, packed, big


def rows(args, work, n, sets, audio, packed):
    """(row label, input name, ours, peer, ours jobs, peer jobs, one thread)."""
    qelp = os.path.join(args.build, "qelp")
    vlx = os.path.join(args.build, "vlx")
    out = os.path.join(work, "out")
    table = []
    for name, paths in sets.items():
        def jobs(kind):
            return [(packed[(p, kind)] if kind else p, out) for p in paths]

        lb_c = Command("lbzip2 -9 -n%d" % n, ["lbzip2", "-9", "-n%d" % n, "-c", "{inp}"], stdout=True)
        table.append(("`qelp -j%d` / `lbzip2 -9 -n%d` compress" % (n, n), name,
                      Command("qelp", [qelp, "-j%d" % n, "{inp}", "{out}"]), lb_c,
                      jobs(None), jobs(None), False))
        table.append(("`qelp -o4 -j%d` / `lbzip2 -9 -n%d` compress" % (n, n), name,
                      Command("qelp -o4", [qelp, "-o4", "-j%d" % n, "{inp}", "{out}"]), lb_c,
                      jobs(None), jobs(None), False))
        table.append(("`qelp -d -j%d` / `lbzip2 -d -n%d`" % (n, n), name,
                      Command("qelp -d", [qelp, "-d", "-j%d" % n, "{inp}", "{out}"]),
                      Command("lbzip2 -d", ["lbzip2", "-d", "-n%d" % n, "-c", "{inp}"], stdout=True),
                      jobs("o6"), jobs("bz2"), False))
        bz_d = Command("bzip2 -d", ["bzip2", "-d", "-c", "{inp}"], stdout=True)
        for order in ("6", "4", "0"):
            table.append(("`qelp -d -j1` / `bzip2 -d`, at -o%s" % order, name,
                          Command("qelp -d -j1", [qelp, "-d", "-j1", "{inp}", "{out}"]), bz_d,
                          jobs("o" + order), jobs("bz2"), True))
    table.append(("`vlx -d -j1` / `flac -d`", "audio",
                  Command("vlx -d -j1", [vlx, "{inp}", "{out}", "-d", "-j1"]),
                  Command("flac -d", ["flac", "-d", "-s", "-f", "-o", "{out}", "{inp}"]),
                  [(packed[(p, "orq")], out + ".wav") for p in audio],
                  [(packed[(p, "flac")], out + ".wav") for p in audio], True))
    return table


def write_section(args, lines):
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


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--loaded", action="store_true",
                    help="run the one-thread rows again with the other processors busy")
    ap.add_argument("--only", default="", help="run only rows whose label holds this text")
    args = ap.parse_args()
    n = os.cpu_count() or 2
    work = tempfile.mkdtemp(prefix="peer-rows-")
    try:
        sets, audio, packed, big = prepare(args, work, n)
        big_mb = os.path.getsize(big) / 1e6
        corpus_mb = sum(os.path.getsize(p) for p in sets["corpus"]) / 1e6
        results = []
        for row in rows(args, work, n, sets, audio, packed):
            label, name, ours, peer, ours_jobs, peer_jobs, single = row
            if args.only and args.only not in label:
                continue
            print("bench: %s on %s" % (label, name), file=sys.stderr, flush=True)
            results.append((label, name, "quiet", paired(ours, peer, ours_jobs, peer_jobs, args.rounds)))
            if args.loaded and single and n > 1:
                busy = Busy(n - 1, packed[(sets["long"][0], "bz2")])
                try:
                    results.append((label, name, "%d busy" % (n - 1),
                                    paired(ours, peer, ours_jobs, peer_jobs, args.rounds)))
                finally:
                    busy.stop()
    finally:
        for f in os.listdir(work):
            os.remove(os.path.join(work, f))
        os.rmdir(work)

    names = {"long": "general x3 (%.0f MB)" % big_mb, "corpus": "corpus, per file (%.0f MB)" % corpus_mb,
             "audio": "corpus audio, per file"}
    lines = [SECTION, "",
             "Made by `bench/peer_rows.py` on %s: %s, N = %d processors, Linux %s; %d rounds a row, "
             "A B then B A; the ratio is the median of the rounds' ratios (range in brackets); "
             "times are medians of whole-process wall seconds; peak memory is the largest resident "
             "size of one process (GNU time); load is the one-minute load average before and after "
             "the row. vlx files are made with -c2000, flac files with -5, bzip2 files with lbzip2 -9."
             % (datetime.date.today().isoformat(), processor_name(), n, platform.release(),
                args.rounds), "",
             "| row | input | other cores | ratio | ours s | peer s | ours MB | peer MB | load |",
             "|---|---|---|---|---|---|---|---|---|"]
    for label, name, state, r in results:
        lines.append("| %s | %s | %s | %.2f (%.2f-%.2f) | %.2f | %.2f | %.1f | %.1f | %.1f-%.1f |" % (
            label, names[name], state, r["ratio"], r["low"], r["high"], r["ours"], r["peer"],
            r["ours_mb"], r["peer_mb"], r["load"][0], r["load"][1]))
    write_section(args, lines)
    print("\n".join(lines))


if __name__ == "__main__":
    main()
