#!/usr/bin/env python3
"""Side-by-side benchmark of qelp and vlx against the tools people use instead.

Every tool runs single-threaded on the same files in the same run, each
measurement repeated; medians of wall time, the largest peak resident size.
Our own outputs are checked to restore byte for byte before they are timed.
Writes a Markdown report and an SVG plot of ratio against speed.
"""
import argparse
import math
import datetime
import json
import os
import platform
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import gnuplot_panels
import parallel_vlx

GENERAL = "general"
AUDIO = "audio"
MIXED_NAME = "mixed-20MB.bin"

# Record sizes that fit the structured files of the corpus.
RECORD_OPTIONS = {
    "polyglot-book.bin": "-r16 -i",
    "dune-1680x1050.ppm": "-r3 -i",
}


def tool_table(build):
    qelp = os.path.join(build, "qelp")
    vlx = os.path.join(build, "vlx")
    tools = []

    def qelp_tool(label, opts, only=None):
        tools.append(dict(
            name=label, kind=GENERAL, ours=True, only=only,
            compress=[qelp, "-j1"] + opts.split() + ["{inp}", "{out}"],
            decompress=[qelp, "-d", "-j1", "{inp}", "{out}"]))

    qelp_tool("qelp -o4", "-o4")
    qelp_tool("qelp -o6", "-o6")
    qelp_tool("qelp -o16", "-o16")
    qelp_tool("qelp -o0 -b41", "-o0 -b41")
    qelp_tool("qelp -o0", "-o0", only=MIXED_NAME)
    for name, opts in RECORD_OPTIONS.items():
        qelp_tool("qelp " + opts, opts, only=name)

    def stdout_tool(label, comp, decomp, kind=GENERAL):
        tools.append(dict(name=label, kind=kind, ours=False, only=None,
                          compress=comp + ["{inp}"], decompress=decomp + ["{inp}"],
                          stdout=True))

    stdout_tool("bzip2 -9", ["bzip2", "-9", "-c"], ["bzip2", "-d", "-c"])
    stdout_tool("bzip3", ["bzip3", "-e", "-j", "1", "-c"], ["bzip3", "-d", "-j", "1", "-c"])
    stdout_tool("xz -6", ["xz", "-6", "-T1", "-c"], ["xz", "-d", "-T1", "-c"])
    stdout_tool("zstd -19", ["zstd", "-19", "--single-thread", "-q", "-c"],
                ["zstd", "-d", "-q", "-c"])

    for level in (1000, 2000, 3000, 4000, 5000):
        tools.append(dict(
            name="vlx -c%d" % level, kind=AUDIO, ours=True, only=None, ext=".orq",
            compress=[vlx, "{inp}", "{out}", "-c%d" % level, "-j1"],
            decompress=[vlx, "{inp}", "{out}", "-d", "-j1"],
            verify=[vlx, "{inp}", "-v", "-j1"]))
    for opt in ("-8", "-5"):
        tools.append(dict(
            name="flac " + opt, kind=AUDIO, ours=False, only=None, ext=".flac",
            compress=["flac", opt, "-s", "-f", "-o", "{out}", "{inp}"],
            decompress=["flac", "-d", "-s", "-f", "-o", "{out}", "{inp}"]))
    for opt in ("-hh", "-hhx6"):
        tools.append(dict(
            name="wavpack " + opt, kind=AUDIO, ours=False, only=None, ext=".wv",
            compress=["wavpack", opt, "-q", "-y", "{inp}", "-o", "{out}"],
            decompress=["wvunpack", "-q", "-y", "{inp}", "-o", "{out}"]))
    return tools


def run_once(argv, stdout_path=None):
    """Runs one command; returns (seconds, peak resident MB).

    GNU time reports the peak: a child forked straight from this Python
    process would count the interpreter's own pages in its high-water mark.
    """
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


def combine(runs):
    """Medians of times, the largest peaks, over single measurements."""
    out = dict(runs[0])
    for key in ("c", "d"):
        out[key] = statistics.median(r[key] for r in runs)
    vs = [r["v"] for r in runs if r["v"] is not None]
    out["v"] = statistics.median(vs) if vs else None
    out["cmem"] = max(r["cmem"] for r in runs)
    out["dmem"] = max(r["dmem"] for r in runs)
    out["exact"] = all(r["exact"] for r in runs)
    # Each round's own times, for ratios taken pair by pair within a round.
    out["rounds"] = {key: [r[key] for r in runs] for key in ("c", "d", "v")}
    return out


def expand(template, inp, out):
    return [a.replace("{inp}", inp).replace("{out}", out) for a in template]


def same_file(a, b):
    return subprocess.call(["cmp", "-s", a, b]) == 0


def measure(tool, path, work, repeats):
    packed = os.path.join(work, "packed" + tool.get("ext", ".bin"))
    restored = os.path.join(work, "restored" + (".wav" if tool["kind"] == AUDIO else ".bin"))
    stdout = tool.get("stdout", False)
    ctimes, dtimes, vtimes, cmem, dmem = [], [], [], 0.0, 0.0
    for _ in range(repeats):
        for f in (packed, restored):
            if os.path.exists(f):
                os.remove(f)
        argv = expand(tool["compress"], path, packed)
        t, m = run_once(argv, packed if stdout else None)
        ctimes.append(t)
        cmem = max(cmem, m)
        argv = expand(tool["decompress"], packed, restored)
        t, m = run_once(argv, restored if stdout else None)
        dtimes.append(t)
        dmem = max(dmem, m)
        if "verify" in tool:
            t, _ = run_once(expand(tool["verify"], packed, ""))
            vtimes.append(t)
    restored_ok = same_file(path, restored)
    if tool["ours"] and not restored_ok:
        raise RuntimeError("%s did not restore %s" % (tool["name"], path))
    return dict(size=os.path.getsize(packed), c=statistics.median(ctimes),
                d=statistics.median(dtimes),
                v=statistics.median(vtimes) if vtimes else None,
                cmem=cmem, dmem=dmem, exact=restored_ok)


def audio_seconds(path):
    """Playing time of a canonical PCM WAV file (reads its fmt and data chunks)."""
    with open(path, "rb") as f:
        data = f.read(4096)
    pos, rate_bytes, data_bytes = 12, None, None
    while pos + 8 <= len(data):
        cid = data[pos:pos + 4]
        size = int.from_bytes(data[pos + 4:pos + 8], "little")
        if cid == b"fmt ":
            rate_bytes = int.from_bytes(data[pos + 16:pos + 20], "little")
        if cid == b"data":
            data_bytes = size
            break
        pos += 8 + size + (size & 1)
    if not rate_bytes or data_bytes is None:
        return None
    return data_bytes / rate_bytes


def fmt_mb(n):
    return "%.2f" % (n / 1e6)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--build", required=True)
    ap.add_argument("--corpus", required=True)
    ap.add_argument("--repeats", type=int, default=5)
    ap.add_argument("--out", required=True)
    ap.add_argument("--plot", required=True)
    ap.add_argument("--only", default="", help="comma-separated tool names to run")
    ap.add_argument("--mixed-only", action="store_true",
                    help="measure only the 20 MB mixed file")
    ap.add_argument("--threads-only", action="store_true",
                    help="measure only qelp and the parallel peers on the whole general corpus")
    ap.add_argument("--threads", default="",
                    help="comma-separated thread counts (default 1, 2, 4, 8 and the cores)")
    ap.add_argument("--parallel-only", action="store_true",
                    help="measure only vlx on every core against flac")
    ap.add_argument("--replot", action="store_true",
                    help="rewrite the report and the plot from the last run's saved results")
    args = ap.parse_args()
    saved = os.path.join(args.build, "bench_results.json")

    tools = tool_table(args.build)
    if args.only:
        wanted = set(s.strip() for s in args.only.split(","))
        tools = [t for t in tools if t["name"] in wanted]
    for t in tools:
        exe = t["compress"][0]
        if not (os.path.isfile(exe) or shutil.which(exe)):
            print("bench: %s not found, skipping %s" % (exe, t["name"]), file=sys.stderr)
            t["skip"] = True

    files = {}
    for kind in (GENERAL, AUDIO):
        folder = os.path.join(args.corpus, kind)
        files[kind] = sorted(os.path.join(folder, f) for f in os.listdir(folder)
                             if not f.startswith("."))

    if args.replot:
        with open(saved) as f:
            data = json.load(f)
        results = {tuple(k.split("|", 1)): v for k, v in data["results"].items()}
        args.repeats = data["repeats"]
        args.parallel = data.get("parallel")
        write_report(args, tools, files, results, data["random_times"], data["mixed"])
        write_plot(args, tools, files, results)
        return

    if args.threads_only:
        work = tempfile.mkdtemp(prefix="bench-")
        try:
            threads = measure_threads(args, files[GENERAL], work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
        with open(os.path.join(args.build, "bench_threads.json"), "w") as f:
            json.dump(threads, f)
        write_threads(args, threads)
        return

    results = {}  # (tool, file) -> dict
    mixed = {}
    threads = None
    work = tempfile.mkdtemp(prefix="bench-")
    try:
        # Round-robin: every repeat runs every tool on the file before the
        # next repeat starts, so a burst of load on a shared machine falls on
        # ours and the peers' runs alike.
        args.parallel = parallel_vlx.measure(args.build, files[AUDIO], work, args.repeats) \
            if not args.mixed_only else None
        for kind in (GENERAL, AUDIO):
            if args.mixed_only or args.parallel_only:
                break
            for path in files[kind]:
                base = os.path.basename(path)
                chosen = [t for t in tools if t["kind"] == kind and not t.get("skip")
                          and (not t["only"] or t["only"] == base)]
                runs = {t["name"]: [] for t in chosen}
                for r in range(args.repeats):
                    for t in chosen:
                        print("bench: %-16s %s (run %d)" % (t["name"], base, r + 1),
                              file=sys.stderr, flush=True)
                        runs[t["name"]].append(measure(t, path, work, 1))
                for t in chosen:
                    results[(t["name"], base)] = combine(runs[t["name"]])
        mixed = measure_mixed(tools, files[GENERAL], work, args.repeats) \
            if not args.parallel_only else {}
        # qelp -o0 -b41 on random data of each file's size: its worst case
        # must not be far from its speed on data with no structure at all.
        random_times = {}
        o0 = next((t for t in tools if t["name"] == "qelp -o0 -b41" and not t.get("skip")
                   and not args.mixed_only and not args.parallel_only), None)
        if o0:
            for path in files[GENERAL]:
                rnd = os.path.join(work, "random.bin")
                with open(rnd, "wb") as f:
                    f.write(os.urandom(os.path.getsize(path)))
                random_times[os.path.basename(path)] = measure(o0, rnd, work, args.repeats)["c"]
        if not args.mixed_only and not args.only and not args.parallel_only:
            threads = measure_threads(args, files[GENERAL], work)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    with open(saved, "w") as f:
        json.dump({"repeats": args.repeats, "random_times": random_times, "mixed": mixed,
                   "parallel": args.parallel,
                   "results": {"|".join(k): v for k, v in results.items()}}, f)
    if threads:
        with open(os.path.join(args.build, "bench_threads.json"), "w") as f:
            json.dump(threads, f)
    write_report(args, tools, files, results, random_times, mixed)
    write_plot(args, tools, files, results)
    parallel_vlx.write_plot(args.parallel, os.path.join(os.path.dirname(args.plot), "vlx_threads_speed.png"))
    if threads:
        write_threads(args, threads)


MIXED_BYTES = 20 * 1000 * 1000
MIXED_TOOLS = ("qelp -o4", "qelp -o6", "qelp -o0", "qelp -o0 -b41", "bzip2 -9")


def measure_mixed(tools, paths, work, repeats):
    """A 20 MB file of mixed content: 1 MB slices of every general file in turn."""
    path = os.path.join(work, MIXED_NAME)
    slices = [open(p, "rb").read() for p in paths]
    out, offset = bytearray(), 0
    while len(out) < MIXED_BYTES and slices:
        for data in slices:
            out += data[offset:offset + 1000000]
        offset += 1000000
        if all(offset >= len(d) for d in slices):
            offset = 0
    with open(path, "wb") as f:
        f.write(bytes(out[:MIXED_BYTES]))
    chosen = [t for t in tools if t["name"] in MIXED_TOOLS and not t.get("skip")]
    runs = {t["name"]: [] for t in chosen}
    for r in range(repeats):
        for t in chosen:
            print("bench: %-16s %s (run %d)" % (t["name"], MIXED_NAME, r + 1),
                  file=sys.stderr, flush=True)
            runs[t["name"]].append(measure(t, path, work, 1))
    return {name: combine(r) for name, r in runs.items()}


def totals(tool_name, paths, results):
    rows = [(p, results.get((tool_name, os.path.basename(p)))) for p in paths]
    rows = [(p, r) for p, r in rows if r]
    if not rows:
        return None
    orig = sum(os.path.getsize(p) for p, _ in rows)
    return dict(orig=orig, size=sum(r["size"] for _, r in rows),
                c=sum(r["c"] for _, r in rows), d=sum(r["d"] for _, r in rows),
                cmem=max(r["cmem"] for _, r in rows), dmem=max(r["dmem"] for _, r in rows),
                n=len(rows))


def paired_ratio(a, a_key, c, c_key):
    """Median over the rounds of a's time over c's time in the same round:
    a burst of load on the shared machine then spoils one round's pair
    rather than one tool's median."""
    ra, rc = a.get("rounds", {}).get(a_key), c.get("rounds", {}).get(c_key)
    if ra and rc and len(ra) == len(rc) and None not in ra and None not in rc and min(rc) > 0:
        return statistics.median(x / y for x, y in zip(ra, rc))
    if a[a_key] is None or not c[c_key]:
        return None
    return a[a_key] / c[c_key]


def median_ratio(ours, peer, key, files, results):
    ratios = []
    for p in files:
        b = os.path.basename(p)
        a, c = results.get((ours, b)), results.get((peer, b))
        if a and c:
            r = paired_ratio(a, key, c, key)
            if r is not None:
                ratios.append(r)
    return statistics.median(ratios) if ratios else None


def write_report(args, tools, files, results, random_times, mixed):
    cpu = "unknown"
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    cpu = line.split(":", 1)[1].strip()
                    break
    except OSError:
        pass
    lines = ["# Benchmarks", "",
             "Made by `make bench` on %s: %s, %d cores, %s; one thread per tool (but in the "
             "section on every core), "
             "medians of %d runs (wall time, whole process); peak memory is the largest "
             "resident size seen." % (datetime.date.today().isoformat(), cpu,
                                      os.cpu_count() or 0, platform.platform(), args.repeats),
             "", "![ratio against speed](bench/ratio_speed.png)", ""]

    lines += ["## Targets", "",
              "A time ratio is the median over the files of the median over the rounds of "
              "our time over the peer's in the same round (every round runs every tool on "
              "the file in turn).", "",
              "| target | measured | goal | met |", "|---|---|---|---|"]

    def target(text, value, goal, ok, fmt="%.2f"):
        if value is None:
            lines.append("| %s | n/a | %s | n/a |" % (text, goal))
        else:
            lines.append("| %s | %s | %s | %s |" % (text, fmt % value, goal,
                                                  "yes" if ok(value) else "**no**"))

    g, a = files[GENERAL], files[AUDIO]
    r = median_ratio("qelp -o6", "bzip2 -9", "c", g, results)
    target("qelp -o6 compression time / bzip2 -9", r, "<= 0.50", lambda v: v <= 0.5)
    t6, tb = totals("qelp -o6", g, results), totals("bzip2 -9", g, results)
    if t6 and tb:
        target("qelp -o6 output / bzip2 -9 output (total)", t6["size"] / tb["size"], "< 1.00",
               lambda v: v < 1.0, "%.3f")
    r = median_ratio("qelp -o4", "bzip2 -9", "c", g, results)
    target("qelp -o4 compression time / bzip2 -9", r, "<= 0.25", lambda v: v <= 0.25)
    r = median_ratio("qelp -o6", "bzip2 -9", "d", g, results)
    target("qelp -d (-o6 streams) time / bzip2 -d", r, "<= 1.00", lambda v: v <= 1.0)
    r = median_ratio("qelp -o4", "bzip2 -9", "d", g, results)
    target("qelp -d (-o4 streams) time / bzip2 -d", r, "<= 0.75", lambda v: v <= 0.75)
    r = median_ratio("qelp -o0 -b41", "bzip3", "c", g, results)
    target("qelp -o0 -b41 compression time / bzip3", r, "<= 1.50", lambda v: v <= 1.5)
    worst = None
    for p in g:
        b = os.path.basename(p)
        res = results.get(("qelp -o0 -b41", b))
        if res and random_times.get(b):
            q = res["c"] / random_times[b]
            worst = q if worst is None else max(worst, q)
    target("qelp -o0 -b41 worst file time / random data of its size", worst, "<= 3.00",
           lambda v: v <= 3.0)
    if t6 and tb:
        target("qelp -o6 peak memory / bzip2 -9", t6["cmem"] / tb["cmem"], "<= 1.50",
               lambda v: v <= 1.5)
    t41 = totals("qelp -o0 -b41", g, results)
    if t41:
        target("qelp -b41 peak memory (MB)", max(t41["cmem"], t41["dmem"]), "<= 25",
               lambda v: v <= 25, "%.1f")
    r = median_ratio("vlx -c2000", "flac -8", "c", a, results)
    target("vlx -c2000 compression time / flac -8", r, "<= 0.50", lambda v: v <= 0.5)
    tv, tf, tw = (totals(n, a, results) for n in ("vlx -c2000", "flac -8", "wavpack -hh"))
    if tv and tf:
        target("vlx -c2000 output / flac -8 output (total)", tv["size"] / tf["size"], "< 1.00",
               lambda v: v < 1.0, "%.3f")
    if tv and tw:
        target("vlx -c2000 output / wavpack -hh output (total)", tv["size"] / tw["size"],
               "< 1.00", lambda v: v < 1.0, "%.3f")
    r = median_ratio("vlx -c4000", "flac -8", "c", a, results)
    target("vlx -c4000 compression time / flac -8", r, "<= 1.00", lambda v: v <= 1.0)
    r = median_ratio("vlx -c5000", "flac -8", "c", a, results)
    target("vlx -c5000 compression time / flac -8", r, "<= 2.50", lambda v: v <= 2.5)
    r = median_ratio("vlx -c2000", "flac -8", "d", a, results)
    target("vlx -d (-c2000 files) time / flac -d", r, "<= 2.00", lambda v: v <= 2.0)
    vr = []
    for p in a:
        res = results.get(("vlx -c2000", os.path.basename(p)))
        if res and res["v"] is not None and res["d"] > 0:
            vr.append(paired_ratio(res, "v", res, "d"))
    target("vlx -v time / vlx -d time (-c2000 files)", statistics.median(vr) if vr else None,
           "<= 1.00", lambda v: v <= 1.0)
    peak = [max(r_["cmem"], r_["dmem"]) for (n, _), r_ in results.items() if n.startswith("vlx")]
    target("vlx peak memory, any level (MB)", max(peak) if peak else None, "<= 12",
           lambda v: v <= 12, "%.1f")
    lines.append("")

    lines += parallel_vlx.report_lines(getattr(args, "parallel", None))

    if mixed:
        lines += ["## A 20 MB file of mixed content", "",
                  "1 MB slices of every general file in turn, 20,000,000 bytes.", "",
                  "| tool | output bytes | ratio | compress MB/s | decompress MB/s | "
                  "peak MB (c/d) |", "|---|---|---|---|---|---|"]
        for n in MIXED_TOOLS:
            r_ = mixed.get(n)
            if r_:
                lines.append("| %s | %s | %.2f%% | %.1f | %.1f | %.1f / %.1f |" % (
                    n, format(r_["size"], ","), 100.0 * r_["size"] / MIXED_BYTES,
                    MIXED_BYTES / 1e6 / r_["c"], MIXED_BYTES / 1e6 / r_["d"],
                    r_["cmem"], r_["dmem"]))
        lines.append("")

    for kind, title in ((GENERAL, "General files"), (AUDIO, "Audio files")):
        lines += ["## %s" % title, ""]
        names = [t["name"] for t in tools if t["kind"] == kind and not t.get("skip")]
        lines += ["### Totals", "",
                  "| tool | files | input MB | output MB | ratio | compress MB/s | "
                  "decompress MB/s | peak MB (c/d) |", "|---|---|---|---|---|---|---|---|"]
        for n in names:
            t = totals(n, files[kind], results)
            if not t:
                continue
            lines.append("| %s | %d | %s | %s | %.2f%% | %.1f | %.1f | %.1f / %.1f |" % (
                n, t["n"], fmt_mb(t["orig"]), fmt_mb(t["size"]), 100.0 * t["size"] / t["orig"],
                t["orig"] / 1e6 / t["c"], t["orig"] / 1e6 / t["d"], t["cmem"], t["dmem"]))
        lines.append("")
        for p in files[kind]:
            b = os.path.basename(p)
            size = os.path.getsize(p)
            secs = audio_seconds(p) if kind == AUDIO else None
            lines += ["### %s (%s bytes)" % (b, format(size, ",")), ""]
            head = "| tool | output bytes | ratio | compress s | MB/s |"
            head += " x real time |" if secs else ""
            head += " decompress s | MB/s | peak MB (c/d) | exact |"
            lines += [head, "|" + "---|" * (head.count("|") - 1)]
            for n in names:
                res = results.get((n, b))
                if not res:
                    continue
                row = "| %s | %s | %.2f%% | %.3f | %.1f |" % (
                    n, format(res["size"], ","), 100.0 * res["size"] / size, res["c"],
                    size / 1e6 / res["c"])
                if secs:
                    row += " %.0f |" % (secs / res["c"])
                row += " %.3f | %.1f | %.1f / %.1f | %s |" % (
                    res["d"], size / 1e6 / res["d"], res["cmem"], res["dmem"],
                    "yes" if res["exact"] else "no")
                lines.append(row)
            lines.append("")
    with open(args.out, "w") as f:
        f.write("\n".join(lines))
    print("bench: wrote %s" % args.out, file=sys.stderr)


def write_plot(args, tools, files, results):
    if not results:
        return
    if not shutil.which("gnuplot"):
        print("bench: gnuplot missing, no plot", file=sys.stderr)
        return
    work = tempfile.mkdtemp(prefix="plot-")
    try:
        script = ["set terminal pngcairo size 1200,500 font 'sans,10'",
                  "set output '%s'" % args.plot,
                  "set multiplot layout 1,2",
                  "set logscale x", "set grid",
                  "set xlabel 'compression speed, MB/s (log)'",
                  "set ylabel 'compressed size, % of input'",
                  "set key off"]
        for kind, title in ((GENERAL, "general files (total)"), (AUDIO, "audio files (total)")):
            dat = os.path.join(work, kind + ".dat")
            points = []
            for t in tools:
                if t["kind"] != kind or t.get("skip") or t["only"]:
                    continue
                tot = totals(t["name"], files[kind], results)
                if tot:
                    points.append([tot["orig"] / 1e6 / tot["c"], 100.0 * tot["size"] / tot["orig"],
                                   t["name"], 1 if t["ours"] else 2, 0.0])
            if not points:
                continue
            # Labels go above their points, or below or further out where
            # they would cover a neighbour's point or placed label.
            span = max(p[1] for p in points) - min(p[1] for p in points) or 1.0
            step = 0.045 * span
            placed = []
            for p in sorted(points, key=lambda q: q[0]):
                for dy in (step, -step, 2 * step, -2 * step):
                    near = lambda q, y: abs(math.log10(p[0] / q[0])) < 0.3 and abs(p[1] + dy - y) < step
                    clash = any(near(q, ly) for q, ly in placed) or \
                        any(near(q, q[1]) for q in points if q is not p)
                    if not clash:
                        break
                p[4] = dy
                placed.append((p, p[1] + dy))
            with open(dat, "w") as f:
                for x, y, name, ours, dy in points:
                    f.write('%f %f "%s" %d %f\n' % (x, y, name, ours, y + dy))
            script += ["set title '%s'" % title,
                       "set offsets graph 0.08, graph 0.12, graph 0.08, graph 0.08",
                       "plot '%s' using 1:2:($4==1?0x1f77b4:0xd62728) with points pt 7 ps 1.2 "
                       "lc rgb variable, '' using 1:5:3 with labels font 'sans,9'"
                       % dat]
        script.append("unset multiplot")
        gp = os.path.join(work, "plot.gp")
        with open(gp, "w") as f:
            f.write("\n".join(script) + "\n")
        subprocess.check_call(["gnuplot", gp])
        print("bench: wrote %s" % args.plot, file=sys.stderr)
    finally:
        shutil.rmtree(work, ignore_errors=True)


THREADS_NAME = "general-all.bin"


def thread_counts(args):
    if args.threads:
        return sorted(set(int(x) for x in args.threads.split(",")))
    return sorted(set([1, 2, 4, 8, os.cpu_count() or 1]))


def thread_rows(build, counts):
    """(name, threads, compress argv, decompress argv, writes to stdout, ours)."""
    qelp = os.path.join(build, "qelp")
    rows = []
    for n in counts:
        j = "-j%d" % n
        rows.append(("qelp -o6", n, [qelp, "-o6", j, "{inp}", "{out}"],
                     [qelp, "-d", j, "{inp}", "{out}"], False, True))
        rows.append(("qelp -o4", n, [qelp, "-o4", j, "{inp}", "{out}"],
                     [qelp, "-d", j, "{inp}", "{out}"], False, True))
        rows.append(("lbzip2 -9", n, ["lbzip2", "-9", "-n", str(n), "-c", "{inp}"],
                     ["lbzip2", "-d", "-n", str(n), "-c", "{inp}"], True, False))
        rows.append(("pbzip2 -9", n, ["pbzip2", "-9", "-p%d" % n, "-c", "{inp}"],
                     ["pbzip2", "-d", "-p%d" % n, "-c", "{inp}"], True, False))
    rows.append(("bzip2 -9", 1, ["bzip2", "-9", "-c", "{inp}"], ["bzip2", "-d", "-c", "{inp}"],
                 True, False))
    return [r for r in rows if os.path.isfile(r[2][0]) or shutil.which(r[2][0])]


def measure_threads(args, paths, work):
    """Every general file in one input, compressed and decompressed by every
    tool at every thread count, round after round."""
    path = os.path.join(work, THREADS_NAME)
    with open(path, "wb") as out:
        for p in paths:
            with open(p, "rb") as f:
                shutil.copyfileobj(f, out)
    counts = thread_counts(args)
    rows = thread_rows(args.build, counts)
    runs = {(r[0], r[1]): [] for r in rows}
    for rnd in range(args.repeats):
        for name, n, comp, decomp, stdout, ours in rows:
            print("bench: %-12s -j%-3d %s (run %d)" % (name, n, THREADS_NAME, rnd + 1),
                  file=sys.stderr, flush=True)
            packed = os.path.join(work, "threads.packed")
            restored = os.path.join(work, "threads.restored")
            ct, cm = run_once(expand(comp, path, packed), packed if stdout else None)
            dt, dm = run_once(expand(decomp, packed, restored), restored if stdout else None)
            if not same_file(path, restored):
                raise RuntimeError("%s -j%d did not restore the input" % (name, n))
            runs[(name, n)].append(dict(c=ct, d=dt, cmem=cm, dmem=dm,
                                        size=os.path.getsize(packed)))
    size = os.path.getsize(path)
    out = dict(input_bytes=size, counts=counts, cores=os.cpu_count() or 0,
               load=os.getloadavg()[0], repeats=args.repeats, rows=[])
    for (name, n), rs in runs.items():
        out["rows"].append(dict(name=name, threads=n, size=rs[0]["size"],
                                c=statistics.median(r["c"] for r in rs),
                                d=statistics.median(r["d"] for r in rs),
                                rounds_c=[r["c"] for r in rs], rounds_d=[r["d"] for r in rs],
                                cmem=max(r["cmem"] for r in rs), dmem=max(r["dmem"] for r in rs)))
    return out


def write_threads(args, data):
    rows = {(r["name"], r["threads"]): r for r in data["rows"]}
    counts = data["counts"]
    top = max(counts)
    mb = data["input_bytes"] / 1e6

    def ratio(a, ak, b, bk):
        ra, rb = rows.get(a), rows.get(b)
        if not ra or not rb:
            return None
        pairs = zip(ra["rounds_" + ak], rb["rounds_" + bk])
        return statistics.median(x / y for x, y in pairs)

    lines = ["", "## qelp on every core", "",
             "The general corpus in one file (%s bytes), every tool given the same number of "
             "threads N, medians of %d rounds (each round runs every tool at every N in turn); "
             "ratios are medians of the ratios within a round. Measured on a machine of %d "
             "cores shared with other work (load average %.1f at the end): the figures at "
             "high N are what the cores left over gave." % (
                 format(data["input_bytes"], ","), data["repeats"], data["cores"], data["load"]),
             "", "| target (N = %d) | measured | goal | met |" % top, "|---|---|---|---|"]

    def target(text, value, limit):
        if value is None:
            lines.append("| %s | n/a | <= %.2f | n/a |" % (text, limit))
        else:
            lines.append("| %s | %.2f | <= %.2f | %s |" % (text, value, limit,
                                                          "yes" if value <= limit else "**no**"))

    target("qelp -o6 -jN / lbzip2 -9 -nN, compression", ratio(("qelp -o6", top), "c", ("lbzip2 -9", top), "c"), 0.6)
    target("qelp -o6 -jN / pbzip2 -9 -pN, compression", ratio(("qelp -o6", top), "c", ("pbzip2 -9", top), "c"), 0.5)
    target("qelp -o4 -jN / lbzip2 -9 -nN, compression", ratio(("qelp -o4", top), "c", ("lbzip2 -9", top), "c"), 0.4)
    target("qelp -d -jN / lbzip2 -d -nN", ratio(("qelp -o6", top), "d", ("lbzip2 -9", top), "d"), 1.0)
    target("qelp -d -j1 / bzip2 -d", ratio(("qelp -o6", 1), "d", ("bzip2 -9", 1), "d"), 1.0)
    worst = None
    for n in counts:
        for name in ("qelp -o6", "qelp -o4"):
            r = rows.get((name, n))
            if r:
                q = max(r["cmem"], r["dmem"]) / (n * 12 + 8)
                worst = q if worst is None else max(worst, q)
    target("qelp peak memory / (N x 12 MB + 8 MB), worst N", worst, 1.0)
    lines += ["", "| tool | N | compress s | MB/s | speed-up | decompress s | MB/s | speed-up | "
              "output bytes | peak MB (c/d) |", "|---|---|---|---|---|---|---|---|---|---|"]
    names = []
    for r in data["rows"]:
        if r["name"] not in names:
            names.append(r["name"])
    for name in names:
        base = rows.get((name, 1))
        for n in counts:
            r = rows.get((name, n))
            if not r:
                continue
            lines.append("| %s | %d | %.3f | %.1f | %s | %.3f | %.1f | %s | %s | %.1f / %.1f |" % (
                name, n, r["c"], mb / r["c"], "%.2f" % (base["c"] / r["c"]) if base else "",
                r["d"], mb / r["d"], "%.2f" % (base["d"] / r["d"]) if base else "",
                format(r["size"], ","), r["cmem"], r["dmem"]))
    lines += ["", "![speed against threads](bench/threads_speed.png)", ""]
    # The section goes last; a run of the thread figures alone replaces
    # the one there.
    old = ""
    if os.path.exists(args.out):
        with open(args.out) as f:
            old = f.read()
        cut = old.find("\n## qelp on every core\n")
        if cut >= 0:
            old = old[:cut]
    with open(args.out, "w") as f:
        f.write(old.rstrip("\n") + "\n" + "\n".join(lines) + "\n")
    print("bench: added the thread figures to %s" % args.out, file=sys.stderr)
    plot = os.path.join(os.path.dirname(args.plot), "threads_speed.png")
    panels = []
    for key, title in (("c", "compression"), ("d", "decompression")):
        series = []
        for name in names:
            series.append((name, [(n, mb / rows[(name, n)][key]) for n in counts if (name, n) in rows]))
        panels.append((title, series))
    if gnuplot_panels.plot_against_threads(plot, "MB/s of input", panels):
        print("bench: wrote %s" % plot, file=sys.stderr)


if __name__ == "__main__":
    main()
