"""Turns bench/out/results.json into results.md and plot.png (see bench/run)."""
import json
import os
import subprocess

MB = 1 << 20
EDIT_LIMIT = 0.100          # every Edit and Search command, on 100 MB
OPEN_LIMIT = 0.75           # open 200 MB
MEMORY_FACTOR = 1.5         # of the file size
REPLACE_RATE = 200 * 1e6    # bytes per second; read as 200 MB/s of the file

OPS = [
    # key, label, limit key, kind of target
    ("open", "Open (in process, to idle)", "read", "open"),
    ("find_next_miss", "Find Next, not found", "grep_absent", "miss"),
    ("find_next_last_line", "Find Next, last line", "grep_absent", "edit"),
    ("find_previous_near_start", "Find Previous from end, hit near start", "grep_absent", "edit"),
    ("replace_all", "Replace All \"the\"→\"THE\"", "sed_replace", "replace"),
    ("replace_all_undo", "Undo (of Replace All)", None, "edit"),
    ("replace_all_undo_again", "Undo again", None, "edit"),
    ("cut", "Cut one word in the middle", None, "edit"),
    ("cut_undo", "Undo (of Cut)", None, "edit"),
    ("typing_per_key", "Typing, per key (median)", None, "typing"),
    ("save_as", "Save As", "write", None),
]


def fmt_s(s):
    if s is None:
        return "—"
    if s < 0.001:
        return "%.0f µs" % (s * 1e6)
    if s < 1:
        return "%.1f ms" % (s * 1e3)
    return "%.2f s" % s


def fmt_mb(kb):
    return "—" if not kb else "%.0f MB" % (kb / 1024.0)


def ratio(a, b):
    if a is None or b is None or b == 0:
        return "—"
    return "%.1f×" % (a / b)


def distance(value, target, higher_is_better=False):
    if value is None or target is None:
        return "—"
    if higher_is_better:
        return ("met (%.1f× the target)" % (value / target)) if value >= target else \
            ("missed: %.2f× of the target" % (value / target))
    return ("met (%.2f× the target)" % (value / target)) if value <= target else \
        ("missed by %.1f×" % (value / target))


def best_peer(launch, name, metric):
    best = None
    for editor, runs in launch.items():
        if editor == "qolm":
            continue
        r = runs.get(name, {})
        # An editor that never named the file in its title did not show it (a refusal or a
        # question): it is no reference.
        if r.get("status") != "ok" or not r.get("title_has_file", True):
            continue
        v = r.get(metric)
        if v and (best is None or v < best[1]):
            best = (editor, v)
    return best


def machine_line(meta):
    return "%s, %s cores, %s RAM, %s; Qt %s, %s platform; %s" % (
        meta.get("cpu", "?"), meta.get("cores", "?"), meta.get("memory", "?"), meta.get("os", "?"),
        meta.get("qt", "?"), meta.get("platform", "?"), meta.get("date", "?"))


def main(results_path, outdir):
    with open(results_path) as f:
        res = json.load(f)
    meta = res["meta"]
    files = res["files"]
    limits = res["limits"]
    qolm = res["qolm"]
    launch = res["launch"]
    smallest_typing = None
    for f in files:
        q = qolm.get(f["name"], {}).get("ops", {}).get("typing_per_key")
        if q and f["kind"] == "lines":
            smallest_typing = smallest_typing or q["seconds"]

    md = ["# qolm benchmark results", "",
          "Mode: **%s**. Machine: %s." % (meta["mode"], machine_line(meta)), "",
          "Limits are `cat FILE >/dev/null` (read), `grep -ci zqxabsent` (search), "
          "`sed 's/the/THE/gI'` (replace) and `cat FILE >copy && sync` (write), median of %d, "
          "warm page cache. qolm's commands run in one process per file through the real "
          "application and menu dispatch, timed to the end of the last event they cause; "
          "Find commands are the median of %d runs. Peers can only be timed opening a file, so "
          "the best peer appears on the launch rows. Targets: open 200 MB ≤ 0.75 s and ≤ 1.5× "
          "the file in memory; Edit and Search commands on 100 MB ≤ 100 ms; Replace All ≥ "
          "200 MB/s; Find Next miss ≤ 2× grep -ci; typing latency the same at every size."
          % (meta.get("limit_reps", 3), meta.get("repeats", 3)), ""]
    md += ["| File | Operation | qolm | Limit | Best peer | qolm/limit | qolm/peer | Target | Distance |",
           "|---|---|---|---|---|---|---|---|---|"]
    for f in files:
        name = f["name"]
        size = f["bytes"]
        q = qolm.get(name, {})
        ops = q.get("ops", {})
        lim = limits.get(name, {})
        label_file = "%s (%s)" % (name, "%.0f MB" % (size / MB))
        for key, label, limit_key, kind in OPS:
            op = ops.get(key)
            value = op["seconds"] if op else None
            limit = lim.get(limit_key, {}).get("seconds") if limit_key else None
            target, dist, shown = None, "—", fmt_s(value)
            if op is None:
                shown = q.get("status", "not run") if not q.get("complete") else "—"
            if kind == "open":
                target = "≤ 0.75 s (200 MB)"
                dist = distance(value, OPEN_LIMIT)
            elif kind == "edit":
                target = "≤ 100 ms (100 MB)"
                dist = distance(value, EDIT_LIMIT)
            elif kind == "miss":
                target = "≤ 2× grep, ≤ 100 ms"
                if value is not None and limit:
                    dist = distance(value, min(2 * limit, EDIT_LIMIT) if size >= 100 * MB else 2 * limit)
            elif kind == "replace":
                target = "≥ 200 MB/s"
                if value:
                    rate = size / value
                    shown += " (%.0f MB/s, %d repl.)" % (rate / 1e6, op.get("replacements", 0))
                    dist = distance(rate, REPLACE_RATE, higher_is_better=True)
            elif kind == "typing":
                target = "same at every size"
                if op:
                    shown += " (max %s, %d keys)" % (fmt_s(op.get("max")), op.get("keys", 100))
                    if smallest_typing:
                        dist = "%.2f× the smallest file's" % (value / smallest_typing)
            md.append("| %s | %s | %s | %s | — | %s | — | %s | %s |" % (
                label_file, label, shown, fmt_s(limit), ratio(value, limit), target or "—", dist))
        # Memory of the in-process open.
        op = ops.get("open")
        if op:
            peak = op.get("peak_rss_kb")
            base = q.get("rss_before_open_kb") or 0
            md.append("| %s | Open, peak resident memory (of which the empty window) | %s (%s) | %s (file) | — | %.1f× | — | ≤ 1.5× file | %s; %.1f× over the empty window |" % (
                label_file, fmt_mb(peak), fmt_mb(base), fmt_mb(size / 1024), peak * 1024 / size,
                distance(peak * 1024, MEMORY_FACTOR * size), (peak - base) * 1024 / size))
        # Out of process, like the peers.
        lq = launch.get("qolm", {}).get(name, {})
        bp = best_peer(launch, name, "seconds")
        lv = lq.get("seconds") if lq.get("status") == "ok" else None
        md.append("| %s | Launch with file to idle window | %s | %s | %s | %s | %s | ≤ 0.75 s (200 MB) | %s |" % (
            label_file, fmt_s(lv) if lv else lq.get("status", "—"), fmt_s(lim.get("read", {}).get("seconds")),
            ("%s %s" % (bp[0], fmt_s(bp[1]))) if bp else "—", ratio(lv, lim.get("read", {}).get("seconds")),
            ratio(lv, bp[1] if bp else None), distance(lv, OPEN_LIMIT)))
        bm = best_peer(launch, name, "peak_rss_kb")
        lm = lq.get("peak_rss_kb") if lq.get("status") == "ok" else None
        md.append("| %s | Launch, peak resident memory | %s | %s (file) | %s | %.1f× | %s | ≤ 1.5× file | %s |" % (
            label_file, fmt_mb(lm), fmt_mb(size / 1024), ("%s %s" % (bm[0], fmt_mb(bm[1]))) if bm else "—",
            (lm or 0) * 1024 / size, ratio(lm, bm[1] if bm else None),
            distance(lm * 1024 if lm else None, MEMORY_FACTOR * size)))
    md += ["", "## Launch with the file until the window is idle, every editor", "",
           "Started under Xvfb with a fresh HOME; idle = a window of the process is mapped (its "
           "title naming the file where the editor does that) and the process tree has used no "
           "CPU for one second. Peak resident memory is VmHWM summed over the process tree.", ""]
    editors = ["qolm"] + sorted(e for e in launch if e != "qolm")
    md.append("| Editor | " + " | ".join(f["name"] for f in files) + " |")
    md.append("|---|" + "---|" * len(files))
    for e in editors:
        cells = []
        for f in files:
            r = launch.get(e, {}).get(f["name"])
            if not r:
                cells.append("—")
            elif r.get("status") == "ok":
                cells.append("%s, %s%s" % (fmt_s(r["seconds"]), fmt_mb(r.get("peak_rss_kb")),
                                           "" if r.get("title_has_file", True) else " (never showed the file's name: refused or asked?)"))
            else:
                cells.append(r.get("status", "?") + (" after %s" % fmt_s(r["seconds"]) if r.get("seconds") else ""))
        md.append("| %s | %s |" % (e, " | ".join(cells)))
    errors = {n: q.get("errors") for n, q in qolm.items() if q.get("errors")}
    if errors:
        md += ["", "Errors reported by the driver: `%s`" % json.dumps(errors)]
    md += ["", "![open time and memory against size](plot.png)", ""]
    with open(os.path.join(outdir, "results.md"), "w") as f:
        f.write("\n".join(md))
    plot(res, outdir)


def plot(res, outdir):
    line_files = [f for f in res["files"] if f["kind"] == "lines"]
    series = []
    for editor, runs in sorted(res["launch"].items(), key=lambda kv: kv[0] != "qolm"):
        path = os.path.join(outdir, "plot-%s.dat" % editor)
        rows = []
        for f in line_files:
            r = runs.get(f["name"])
            if r and r.get("status") == "ok" and r.get("title_has_file", True):
                rows.append("%g %g %g" % (f["bytes"] / MB, r["seconds"], r["peak_rss_kb"] / 1024.0))
        if rows:
            with open(path, "w") as out:
                out.write("\n".join(rows) + "\n")
            series.append((editor, path))
    if not series:
        return
    q = res["qolm"]
    qpath = os.path.join(outdir, "plot-qolm-inprocess.dat")
    with open(qpath, "w") as out:
        for f in line_files:
            op = q.get(f["name"], {}).get("ops", {}).get("open")
            if op:
                out.write("%g %g %g\n" % (f["bytes"] / MB, op["seconds"], op["peak_rss_kb"] / 1024.0))
    def plots(column):
        parts = ["'%s' using 1:%d with linespoints lw 2 title '%s (launch)'" % (p, column, e) for e, p in series]
        parts.append("'%s' using 1:%d with linespoints dt 2 lw 2 title 'qolm (in process)'" % (qpath, column))
        return ", ".join(parts)
    script = """
set terminal pngcairo size 1400,600 font ',10'
set output '%s'
set multiplot layout 1,2 title 'Open a document: %s'
set logscale xy
set xrange [0.8:260]
set grid
set key top left
set xlabel 'document size (MB)'
set ylabel 'seconds from launch to idle window'
plot %s, 0.75 with lines dt 3 lc rgb 'black' title 'target at 200 MB: 0.75 s'
set ylabel 'peak resident memory (MB)'
plot %s, 1.5*x with lines dt 3 lc rgb 'black' title 'target 1.5x file size'
unset multiplot
""" % (os.path.join(outdir, "plot.png"), res["meta"].get("date", ""), plots(2), plots(3))
    with open(os.path.join(outdir, "plot.gp"), "w") as f:
        f.write(script)
    subprocess.run(["gnuplot", os.path.join(outdir, "plot.gp")], check=False)
