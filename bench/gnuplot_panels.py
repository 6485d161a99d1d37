"""Two side-by-side panels of lines against the thread count, drawn by gnuplot."""
import os
import shutil
import subprocess
import tempfile


def plot_against_threads(path, ylabel, panels):
    """panels: [(title, [(label, [(threads, value), ...]), ...]), ...]; does
    nothing without gnuplot."""
    if not shutil.which("gnuplot"):
        return False
    work = tempfile.mkdtemp(prefix="plot-")
    try:
        script = ["set terminal pngcairo size 1200,500 font 'sans,10'", "set output '%s'" % path,
                  "set multiplot layout 1,%d" % len(panels), "set logscale x 2", "set grid",
                  "set xlabel 'threads N'", "set ylabel '%s'" % ylabel, "set key top left"]
        for p, (title, series) in enumerate(panels):
            plots = []
            for i, (label, points) in enumerate(series):
                dat = os.path.join(work, "%d.%d.dat" % (p, i))
                with open(dat, "w") as f:
                    for n, value in points:
                        f.write("%d %f\n" % (n, value))
                plots.append("'%s' using 1:2 with linespoints title '%s'" % (dat, label))
            script += ["set title '%s'" % title, "plot " + ", ".join(plots)]
        script.append("unset multiplot")
        gp = os.path.join(work, "plot.gp")
        with open(gp, "w") as f:
            f.write("\n".join(script) + "\n")
        subprocess.check_call(["gnuplot", gp])
        return True
    finally:
        shutil.rmtree(work, ignore_errors=True)
