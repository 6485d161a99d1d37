"""vlx on every core: -j<threads> against flac on one core and on N pieces at once.

N is the number of processors the benchmark may use. The input is a WAV of
at least five minutes made of the corpus's 16-bit stereo 44.1 kHz tracks in
turn. Every round runs every measurement once, in turn; the figures are the
medians over the rounds, and the ratios are taken within a round.
"""
import os
import statistics
import subprocess
import time

import gnuplot_panels

LONG_NAME = "long-44k16-stereo.wav"
MIN_SECONDS = 300


def wav_pcm(path):
    """(format chunk, PCM bytes) of a PCM WAV file, or None."""
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        return None
    pos, fmt = 12, None
    while pos + 8 <= len(data):
        cid = data[pos:pos + 4]
        size = int.from_bytes(data[pos + 4:pos + 8], "little")
        if cid == b"fmt ":
            fmt = data[pos + 8:pos + 8 + 16]
        if cid == b"data" and fmt:
            return fmt, data[pos + 8:pos + 8 + size]
        pos += 8 + size + (size & 1)
    return None


def write_wav(path, fmt, pcm):
    with open(path, "wb") as f:
        f.write(b"RIFF" + (36 + len(pcm)).to_bytes(4, "little") + b"WAVE")
        f.write(b"fmt " + (16).to_bytes(4, "little") + fmt)
        f.write(b"data" + len(pcm).to_bytes(4, "little"))
        f.write(pcm)


def build_long_wav(audio_files, path):
    """The 16-bit stereo 44.1 kHz tracks in turn, as often as needed for
    MIN_SECONDS; returns (seconds, fmt, pcm) or None without such tracks."""
    tracks = []
    for p in audio_files:
        got = wav_pcm(p)
        if not got:
            continue
        fmt, pcm = got
        channels = int.from_bytes(fmt[2:4], "little")
        rate = int.from_bytes(fmt[4:8], "little")
        bits = int.from_bytes(fmt[14:16], "little")
        if (channels, rate, bits) == (2, 44100, 16) and pcm:
            tracks.append((fmt, pcm))
    if not tracks:
        return None
    fmt = tracks[0][0]
    rate_bytes = 44100 * 4
    parts, total = [], 0
    while total < MIN_SECONDS * rate_bytes:
        for _, pcm in tracks:
            parts.append(pcm)
            total += len(pcm)
    pcm = b"".join(parts)
    write_wav(path, fmt, pcm)
    return len(pcm) / rate_bytes, fmt, pcm


def timed(argv):
    """Wall seconds and peak resident MB of one run (GNU time)."""
    start = time.perf_counter()
    out = subprocess.run(["/usr/bin/time", "-f", "%M"] + argv, stdin=subprocess.DEVNULL,
                         stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    elapsed = time.perf_counter() - start
    if out.returncode != 0:
        raise RuntimeError("%s exited with %d" % (" ".join(argv), out.returncode))
    words = out.stderr.decode(errors="replace").split()
    peak = int(words[-1]) / 1024.0 if words and words[-1].isdigit() else 0.0
    return elapsed, peak


def timed_together(commands):
    """Wall seconds from starting every command at once until the last ends."""
    start = time.perf_counter()
    procs = [subprocess.Popen(c, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL) for c in commands]
    codes = [p.wait() for p in procs]
    elapsed = time.perf_counter() - start
    if any(codes):
        raise RuntimeError("a piece exited with %s" % codes)
    return elapsed


def thread_counts(cores):
    return sorted(set(n for n in (1, 2, 4, 8, cores) if n <= cores) | {cores})


def measure(build, audio_files, work, repeats):
    vlx = os.path.join(build, "vlx")
    cores = len(os.sched_getaffinity(0))
    path = os.path.join(work, LONG_NAME)
    built = build_long_wav(audio_files, path)
    if not built or not os.path.isfile(vlx):
        return None
    seconds, fmt, pcm = built
    counts = thread_counts(cores)

    # The pieces for flac on n cores: n stretches of whole blocks, for
    # every n measured.
    pieces = {}
    block = 4
    for n in counts:
        step = (len(pcm) // block + n - 1) // n * block
        pieces[n] = []
        for i in range(n):
            piece = os.path.join(work, "piece%d.%d.wav" % (n, i))
            write_wav(piece, fmt, pcm[i * step:(i + 1) * step])
            pieces[n].append(piece)

    packed = {n: os.path.join(work, "long.j%d.orq" % n) for n in counts}
    restored = os.path.join(work, "long.back.wav")
    flac_out = os.path.join(work, "long.flac")
    runs = {key: [] for key in ["flac -8", "flac -d", "flac -8 pieces"] +
            ["c%d" % n for n in counts] + ["d%d" % n for n in counts] +
            ["fc%d" % n for n in counts] + ["fd%d" % n for n in counts]}
    peaks = {}
    for _ in range(repeats):
        t, _m = timed(["flac", "-8", "-s", "-f", "-o", flac_out, path])
        runs["flac -8"].append(t)
        t, _m = timed(["flac", "-d", "-s", "-f", "-o", restored, flac_out])
        runs["flac -d"].append(t)
        for n in counts:
            runs["fc%d" % n].append(timed_together(
                [["flac", "-8", "-s", "-f", "-o", p + ".flac", p] for p in pieces[n]]))
            runs["fd%d" % n].append(timed_together(
                [["flac", "-d", "-s", "-f", "-o", p + ".back.wav", p + ".flac"] for p in pieces[n]]))
        runs["flac -8 pieces"].append(runs["fc%d" % cores][-1])
        for n in counts:
            t, m = timed([vlx, path, packed[n], "-c2000", "-j%d" % n])
            runs["c%d" % n].append(t)
            peaks["c%d" % n] = max(peaks.get("c%d" % n, 0.0), m)
            t, m = timed([vlx, packed[n], restored, "-d", "-j%d" % n])
            runs["d%d" % n].append(t)
            peaks["d%d" % n] = max(peaks.get("d%d" % n, 0.0), m)
    same = all(subprocess.call(["cmp", "-s", packed[counts[0]], packed[n]]) == 0 for n in counts)
    exact = subprocess.call(["cmp", "-s", path, restored]) == 0
    for n in counts:
        for p in pieces[n]:
            for f in (p, p + ".flac", p + ".back.wav"):
                if os.path.exists(f):
                    os.remove(f)
    return dict(cores=cores, seconds=seconds, bytes=os.path.getsize(path), counts=counts,
                runs=runs, peaks=peaks, same=same, exact=exact,
                orq_bytes=os.path.getsize(packed[cores]),
                flac_bytes=os.path.getsize(flac_out))


def report_lines(data):
    if not data:
        return []
    runs, cores = data["runs"], data["cores"]
    med = {k: statistics.median(v) for k, v in runs.items()}

    def paired(a, b):
        return statistics.median(x / y for x, y in zip(runs[a], runs[b]))

    lines = ["## vlx on every core", "",
             "A WAV of %.0f s (%s bytes, 16-bit stereo 44.1 kHz: the corpus tracks in turn), "
             "N = %d processors available to the benchmark (shared with whatever else runs "
             "on the machine). flac runs on one core, and as N processes on N pieces of the "
             "file at once. Compressed files of every thread count identical: %s; restored "
             "exactly: %s." % (data["seconds"], format(data["bytes"], ","), cores,
                               "yes" if data["same"] else "**no**",
                               "yes" if data["exact"] else "**no**"), "",
             "| target | measured | goal | met |", "|---|---|---|---|"]

    def target(text, value, goal, ok, fmt="%.3f"):
        lines.append("| %s | %s | %s | %s |" % (text, fmt % value, goal,
                                              "yes" if ok(value) else "**no**"))

    c, d = "c%d" % cores, "d%d" % cores
    target("vlx -c2000 -j%d time / flac -8" % cores, paired(c, "flac -8"), "<= 0.15",
           lambda v: v <= 0.15)
    target("vlx -c2000 -j%d time / flac -8 on %d pieces at once" % (cores, cores),
           paired(c, "flac -8 pieces"), "< 1.00", lambda v: v < 1.0)
    target("vlx -d -j%d time / flac -d" % cores, paired(d, "flac -d"), "<= 0.50",
           lambda v: v <= 0.5)
    peak = max(data["peaks"][c], data["peaks"][d])
    target("vlx -j%d peak memory (MB)" % cores, peak, "<= %d" % (8 * cores),
           lambda v: v <= 8 * cores, "%.1f")
    worst_n = max(data["counts"], key=lambda n: max(data["peaks"]["c%d" % n],
                                                    data["peaks"]["d%d" % n]) / (8.0 * n))
    worst = max(data["peaks"]["c%d" % worst_n], data["peaks"]["d%d" % worst_n]) / (8.0 * worst_n)
    target("vlx peak memory / (N x 8 MB), worst N (N = %d)" % worst_n, worst, "<= 1.00",
           lambda v: v <= 1.0, "%.2f")
    lines += ["", "| run | seconds | x real time | speed-up over -j1 | peak MB |",
              "|---|---|---|---|---|"]
    for n in data["counts"]:
        for key, label in (("c%d" % n, "vlx -c2000 -j%d" % n), ("d%d" % n, "vlx -d -j%d" % n)):
            first = key[0] + "1"
            lines.append("| %s | %.3f | %.0f | %.2f | %.1f |" % (
                label, med[key], data["seconds"] / med[key], paired(first, key),
                data["peaks"][key]))
    for n in data["counts"]:
        if "fc%d" % n not in med:
            break
        for key, label in (("fc%d" % n, "flac -8, %d pieces at once" % n),
                           ("fd%d" % n, "flac -d, %d pieces at once" % n)):
            lines.append("| %s | %.3f | %.0f | %.2f | |" % (
                label, med[key], data["seconds"] / med[key], paired(key[:2] + "1", key)))
    for key in ("flac -8", "flac -d"):
        lines.append("| %s | %.3f | %.0f | | |" % (key, med[key], data["seconds"] / med[key]))
    lines += ["", "Output: vlx -c2000 %s bytes, flac -8 %s bytes." % (
        format(data["orq_bytes"], ","), format(data["flac_bytes"], ",")), "",
        "![vlx speed against threads](bench/vlx_threads_speed.png)", ""]
    return lines


def write_plot(data, plot):
    """Seconds of audio per second against N: vlx -jN and flac on N pieces."""
    if not data or "fc1" not in data["runs"]:
        return
    med = {k: statistics.median(v) for k, v in data["runs"].items()}

    def line(label, prefix):
        return (label, [(n, data["seconds"] / med["%s%d" % (prefix, n)]) for n in data["counts"]])

    gnuplot_panels.plot_against_threads(plot, "x real time", [
        ("compression", [line("vlx -c2000 -jN", "c"), line("flac -8, N pieces", "fc")]),
        ("decompression", [line("vlx -d -jN", "d"), line("flac -d, N pieces", "fd")])])
