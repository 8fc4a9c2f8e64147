#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Gathers bench/out/raw into results.json, and turns that into results.md and plot.png.

  report.py collect OUT --mode M --rounds N --files "A B" --peers "P Q" --launch-timeout S
  report.py render RESULTS.json OUTDIR
"""
import argparse
import glob
import json
import math
import os
import platform
import statistics
import subprocess
import sys
import time

from measure import neutral

MB = 1 << 20
EDIT_LIMIT = 0.100          # every Edit and Search command, on 100 MB
OPEN_LIMIT = 0.75           # open 200 MB
MEMORY_FACTOR = 1.5         # of the file size
REPLACE_RATE = 200 * 1e6    # bytes per second; read as 200 MB/s of the file
WINDOW = (560, 420)         # qolm's window, asked of every peer that takes a size

FINDS = [
    ("find_next_miss", "Find Next, not found", "miss"),
    ("find_next_last_line", "Find Next, hit on the last line", "edit"),
    ("find_previous_near_start", "Find Previous from the end, hit near the start", "edit"),
]
COMMANDS = [
    # key, label, tool limit, in-memory limit, kind of target
    ("open", "Open (in process, to idle)", "read", "memcpy_fresh", "open"),
    ("replace_all", "Replace All \"the\"→\"THE\"", "sed_replace", "memcpy_fresh", "replace"),
    ("replace_all_undo", "Undo (of Replace All)", None, "memcpy_fresh", "edit"),
    ("replace_all_undo_again", "Undo again", None, "memcpy_fresh", "edit"),
    ("cut", "Cut of five characters in the middle", None, None, "edit"),
    ("cut_undo", "Undo (of Cut)", None, None, "edit"),
    ("save_as", "Save As", "write", None, None),
    ("copy_all", "Select All + Copy", None, "memcpy_fresh", None),
    ("cut_all", "Cut of everything", None, "memcpy_fresh", None),
    ("paste_all", "Paste of everything (qolm's own clipboard)", None, "memcpy_fresh", None),
    ("replace_all_clipboard_full", "Replace All, the whole text on the clipboard", "sed_replace",
     "memcpy_fresh", "replace"),
    ("replace_all_undo_clipboard_full", "… its Undo", None, "memcpy_fresh", None),
    ("replace_all_undo_again_clipboard_full", "… Undo again", None, "memcpy_fresh", None),
]
PLACES = ["start", "middle", "end"]
# Marks that say a peer did not do qolm's job on the file: it is no reference for it.
NOT_THE_SAME_JOB = ("refused", "read-only", "no wrap", "never idle", "no window", "exited",
                    "asked", "timed out", "failed", "missing", "skipped", "no echo", "untold")
# Marks of the idle launch that say the same of the launch to the first key.
JOB_MARKS = ("refused", "read-only", "asked", "no wrap")


# --- gathering ------------------------------------------------------------------------------

def load(path, default=None):
    try:
        with open(path) as f:
            return json.load(f)
    except (OSError, ValueError):
        return default


def spread(values):
    values = [v for v in values if v is not None]
    if not values:
        return None
    return {"seconds": statistics.median(values), "min": min(values), "max": max(values),
            "runs": values}


def percentile(values, p):
    ordered = sorted(values)
    rank = max(1, math.ceil(p * len(ordered)))
    return ordered[min(rank, len(ordered)) - 1]


def gather_qolm(runs):
    """One file's driver runs: each command's median and range, memory after it, typing."""
    done = [r for r in runs if r.get("ops")]
    ops = {}
    keys = [k for k, *_ in COMMANDS] + ["%s_%s" % (k, w) for k, _, _ in FINDS
                                       for w in ("after_key", "unchanged")]
    for key in keys:
        got = [r["ops"][key] for r in done if key in r["ops"]]
        if not got:
            continue
        o = spread([g["seconds"] for g in got])
        o["rss_after_kb"] = statistics.median(g.get("rss_after_kb", 0) for g in got)
        o["peak_rss_kb"] = max(g.get("peak_rss_kb", 0) for g in got)
        o["never_idle"] = any(g.get("never_idle") for g in got)
        for extra in ("replacements", "bytes_written"):
            if extra in got[0]:
                o[extra] = got[0][extra]
        ops[key] = o
    typing = {}
    for place in PLACES:
        got = [r["ops"]["typing"][place] for r in done if place in r["ops"].get("typing", {})]
        keys_all = [k for g in got for k in g.get("per_key", [])]
        if not keys_all:
            continue
        fresh = [g for g in got if g.get("order") == 0]
        typing[place] = {
            "keys": len(keys_all), "seconds": statistics.median(keys_all),
            "p99": percentile(keys_all, 0.99), "max": max(keys_all),
            "fresh_max": max(g["max"] for g in fresh) if fresh else None,
            "rss_after_kb": max(g.get("rss_after_kb", 0) for g in got)}
    pages = [p for r in done for p in r["ops"].get("page_down", {}).values()]
    per_page = [k for p in pages for k in p.get("per_key", [])]
    page_down = {"seconds": statistics.median(per_page), "max": max(per_page)} if per_page else None
    errors = sorted({e for r in runs for e in r.get("errors", [])})
    return {"rounds": len(runs), "page_down": page_down, "complete_rounds": sum(1 for r in runs if r.get("complete")),
            "statuses": [r.get("status", "ok") for r in runs], "ops": ops, "typing": typing,
            "rss_before_open_kb": statistics.median(r.get("rss_before_open_kb", 0) for r in done) if done else None,
            "process_peak_rss_kb": max((r.get("process_peak_rss_kb", 0) for r in done), default=None),
            "window": "%sx%s" % (done[0].get("window_width"), done[0].get("window_height")) if done else None,
            "qt": done[0].get("qt") if done else None, "errors": errors}


def marks_of(run, name):
    status = run.get("status", "failed")
    marks = []
    if status == "ok":
        if not run.get("title_has_file", True):
            marks.append("refused (never named the file)")
    elif status == "timeout":
        marks.append("never idle" if run.get("window_seconds") is not None else "no window")
    elif status == "exited":
        marks.append("exited (code %s)" % run.get("exit_code"))
    else:
        marks.append(status)
    if run.get("read_only"):
        marks.append("read-only")
    others = [w["title"] for w in run.get("windows", []) if name not in w["title"]]
    if others and status == "ok":
        marks.append("asked (another window: %s)" % others[0][:40])
    asked = run.get("asked") or {}
    if status == "ok" and asked.get("wrap") is not True:
        marks.append("no wrap")
    return marks


def first_key_marks(run):
    status = run.get("status", "failed")
    marks = []
    if status == "no echo":
        marks.append("no echo (the key never showed within the timeout)")
    elif status == "untold":
        marks.append("untold (the screen changed while the window still painted; no mark in the title)")
    elif status == "exited":
        marks.append("exited (code %s)" % run.get("exit_code"))
    elif status != "ok":
        marks.append(status)
    if run.get("read_only"):
        marks.append("read-only")
    if status == "ok" and run.get("told_by") == "screen":
        marks.append("told by the screen")
    return marks


def gather_first_key(runs, idle_marks):
    """The launches to the window with the file and a typed key echoed."""
    got = [r["first_key"] for r in runs if r.get("first_key")]
    if not got:
        return None
    marks = [m for m in idle_marks if m.startswith(JOB_MARKS)]
    for r in got:
        for m in first_key_marks(r):
            if m not in marks:
                marks.append(m)
    ok = [r for r in got if r.get("status") == "ok"]
    o = {"rounds": len(got), "ok_rounds": len(ok), "marks": marks,
         "statuses": [r.get("status") for r in got],
         "status": "ok" if ok else got[0].get("status", "failed"),
         "told_by": sorted({r.get("told_by") for r in ok if r.get("told_by")}),
         "rule": "ctrl+Home and one letter sent once the window with the file's name shows; "
                 "echoed when the title gains a changed-document mark, or else the window's "
                 "pixels change"}
    if ok:
        o.update(spread([r["seconds"] for r in ok]))
        o["window"] = spread([r["window_seconds"] for r in ok])
        o["key_sent"] = spread([r["key_sent_seconds"] for r in ok])
    seen = [r["seconds"] for r in got if r.get("status") == "untold" and r.get("seconds")]
    if seen:
        o["untold_seconds"] = statistics.median(seen)
    return o


def gather_launch(runs, name):
    marks = []
    for r in runs:
        for m in marks_of(r, name):
            if m not in marks:
                marks.append(m)
    ok = [r for r in runs if r.get("status") == "ok"]
    o = {"rounds": len(runs), "ok_rounds": len(ok), "marks": marks,
         "statuses": [r.get("status") for r in runs]}
    if ok:
        o.update(spread([r["seconds"] for r in ok]))
        o["status"] = "ok"
        o["peak_rss_kb"] = statistics.median(r.get("peak_rss_kb", 0) for r in ok)
        o["cpu_seconds"] = statistics.median(r.get("cpu_seconds", 0) for r in ok)
        sizes = sorted({r["window_size"] for r in ok if r.get("window_size")})
        o["window_size"] = ", ".join(sizes) or None
    else:
        o["status"] = runs[0].get("status", "failed") if runs else "missing"
        if runs and runs[0].get("seconds"):
            o["seconds_when_stopped"] = runs[0]["seconds"]
    typed = [r["typing"] for r in ok if r.get("typing")]
    keys_all = [k for t in typed for k in t["per_key"]]
    if keys_all:
        o["typing"] = {"keys": len(keys_all), "seconds": statistics.median(keys_all),
                       "p99": percentile(keys_all, 0.99), "max": max(keys_all),
                       "titles_after": sorted({r.get("title_after_typing") or "" for r in ok if r.get("typing")})}
    first_key = gather_first_key(runs, marks)
    if first_key:
        o["first_key"] = first_key
    if runs:
        o["asked"] = runs[0].get("asked")
        o["dbus_session"] = runs[0].get("dbus_session")
        o["idle_rule"] = runs[0].get("idle_rule")
    return o


def collect(args):
    out = args.out
    raw = os.path.join(out, "raw")
    names = args.files.split()
    peers = args.peers.split()
    files, limits, memory, qolm, launch = [], {}, {}, {}, {}
    for name in names:
        path = os.path.join(out, "docs", name)
        kind = "lines" if name.startswith("words-") else name.split("-")[0]
        files.append({"name": name, "bytes": os.path.getsize(path), "kind": kind})
        tags = ["%s-r%d" % (name, r) for r in range(1, args.rounds + 1)]
        tool_runs = [load(os.path.join(raw, "limits-%s.json" % t), {}) for t in tags]
        limits[name] = {k: spread([t[k]["seconds"] for t in tool_runs if k in t])
                        for k in ("read", "grep_absent", "sed_replace", "write")}
        limits[name]["commands"] = {k: v["command"] for k, v in (tool_runs[0] or {}).items()}
        mem_runs = [load(os.path.join(raw, "memory-%s.json" % t), {}) for t in tags]
        memory[name] = {k: spread([m[k]["seconds"] for m in mem_runs if k in m])
                        for k in ("memchr_absent", "memmem_absent", "count_lines", "memcpy_warm",
                                  "memcpy_fresh")}
        runs = []
        for t in tags:
            q = load(os.path.join(raw, "qolm-%s.json" % t), {})
            rc = (open(os.path.join(raw, "qolm-%s.rc" % t)).read().strip()
                  if os.path.exists(os.path.join(raw, "qolm-%s.rc" % t)) else "?")
            if not q.get("complete"):
                q["status"] = "timeout" if rc in ("124", "137") else "failed (exit %s)" % rc
            runs.append(q)
        qolm[name] = gather_qolm(runs)
        for editor in ["qolm"] + peers:
            runs = [load(os.path.join(raw, "launch-%s-%s.json" % (editor, t)), {"status": "missing"})
                    for t in tags]
            launch.setdefault(editor, {})[name] = gather_launch(runs, name)
    mem = os.sysconf("SC_PAGE_SIZE") * os.sysconf("SC_PHYS_PAGES")
    osname = platform.platform()
    try:
        osname = [l.split("=", 1)[1].strip().strip('"') for l in open("/etc/os-release")
                  if l.startswith("PRETTY_NAME")][0]
    except (OSError, IndexError):
        pass
    versions = {}
    for editor in peers:
        r = subprocess.run(["dpkg-query", "-W", "-f=${Version}", editor], capture_output=True, text=True)
        versions[editor] = r.stdout.strip() or "not installed"
    cpu = platform.machine()
    for line in open("/proc/cpuinfo"):
        if line.startswith("model name"):
            cpu = line.split(":", 1)[1].strip()
            break
    anyq = next((q for q in qolm.values() if q.get("qt")), {})
    anyl = next((r for e in launch.values() for r in e.values() if r.get("idle_rule")), {})
    ran = [q["rounds"] for q in qolm.values()]
    commit = subprocess.run(["git", "-C", os.path.dirname(os.path.abspath(__file__)), "describe",
                             "--always", "--dirty"], capture_output=True, text=True).stdout.strip()
    meta = {"mode": args.mode, "date": time.strftime("%Y-%m-%d %H:%M UTC", time.gmtime()),
            "commit": commit or None,
            "cpu": cpu, "cores": os.cpu_count(), "memory": "%.0f GB" % (mem / 2**30), "os": osname,
            "kernel": platform.release(), "qt": anyq.get("qt"), "platform": "xcb on Xvfb",
            "rounds": max(ran) if ran else 0,
            "complete_qolm_rounds": {n: q["complete_rounds"] for n, q in qolm.items()},
            "tool_runs_per_round": 1, "memory_limit_runs_per_round": 5,
            "launch_timeout_s": args.launch_timeout, "idle_rule": anyl.get("idle_rule"),
            "dbus_session": anyl.get("dbus_session"), "peer_versions": versions}
    res = {"meta": meta, "files": files, "limits": limits, "memory_limits": memory, "qolm": qolm,
           "launch": launch, "codec": load(os.path.join(raw, "codec.json")), "extra": {}}
    for path in sorted(glob.glob(os.path.join(raw, "extra-*.txt"))):
        res["extra"][os.path.basename(path)[6:-4]] = open(path).read()
    # The commands and the store's table name the files by their paths; results are shared.
    res = neutral(res, {"<out>": out})
    with open(os.path.join(out, "results.json"), "w") as f:
        json.dump(res, f, indent=1)
    render(os.path.join(out, "results.json"), out)


# --- writing --------------------------------------------------------------------------------

def fmt_s(s):
    if s is None:
        return "—"
    if s < 0.001:
        return "%.0f µs" % (s * 1e6)
    if s < 1:
        return "%.1f ms" % (s * 1e3)
    return "%.2f s" % s


def fmt_spread(o):
    """Median, and the range when there was more than one run."""
    if not o:
        return "—"
    if len(o.get("runs", [])) > 1:
        return "%s (%s–%s)" % (fmt_s(o["seconds"]), fmt_s(o["min"]), fmt_s(o["max"]))
    return fmt_s(o["seconds"])


def fmt_mb(kb):
    return "—" if not kb else "%.0f MB" % (kb / 1024.0)


def ratio(a, b):
    if a is None or not b:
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


def same_job(run):
    return run.get("status") == "ok" and not any(
        m.startswith(bad) for m in run.get("marks", []) for bad in NOT_THE_SAME_JOB)


def best_peer(launch, name, metric, part=None):
    """The best peer among those that did qolm's job on the file, and the best of any; part
    names the launch's figure other than the idle one ("first_key")."""
    same, anyone = None, None
    for editor, runs in launch.items():
        r = runs.get(name, {})
        if part:
            r = r.get(part) or {}
        if editor == "qolm" or r.get("status") != "ok" or not r.get(metric):
            continue
        v = r[metric]
        if anyone is None or v < anyone[1]:
            anyone = (editor, v, r.get("marks", []))
        if same_job(r) and (same is None or v < same[1]):
            same = (editor, v, [])
    return same, anyone


def first_key_text(k):
    """The launch to the window with the file and a typed key echoed, with the window's time."""
    if not k:
        return "—"
    if k.get("status") != "ok":
        text = k.get("status", "—")
        if k.get("untold_seconds"):
            text += " (the screen changed at %s)" % fmt_s(k["untold_seconds"])
        return text
    text = "%s (window %s)" % (fmt_spread(k), fmt_s(k["window"]["seconds"]))
    if k["ok_rounds"] < k["rounds"]:
        text += " in %d of %d rounds" % (k["ok_rounds"], k["rounds"])
    return text


def machine_line(meta):
    return "%s, %s cores, %s RAM, %s; Qt %s, %s platform; %s, qolm at %s" % (
        meta.get("cpu", "?"), meta.get("cores", "?"), meta.get("memory", "?"), meta.get("os", "?"),
        meta.get("qt", "?"), meta.get("platform", "?"), meta.get("date", "?"), meta.get("commit", "?"))


def counted_find(ops, key):
    """The Find figure that counts is the one after a typed key."""
    return ops.get(key + "_after_key")


def summary(res):
    """One row per figure, one column per file: what the README shows."""
    files, qolm, launch, limits, memory = (res["files"], res["qolm"], res["launch"], res["limits"],
                                           res["memory_limits"])
    rows = []

    def row(label, cell, target=""):
        rows.append("| %s | %s | %s |" % (label, " | ".join(cell(f) for f in files), target))

    def op(key):
        return lambda f: fmt_spread(qolm[f["name"]]["ops"].get(key))

    def launch_cell(f):
        q = launch.get("qolm", {}).get(f["name"], {})
        return fmt_spread(q) if q.get("status") == "ok" else q.get("status", "—")

    def peer_cell(f, metric="seconds", part=None):
        same, anyone = best_peer(launch, f["name"], metric, part)
        show = fmt_s if metric == "seconds" else fmt_mb
        text = "%s %s" % (same[0], show(same[1])) if same else "none did the same job"
        if anyone and (not same or anyone[0] != same[0]):
            text += " (fastest of all: %s %s, %s)" % (anyone[0], show(anyone[1]), "; ".join(anyone[2]))
        return text

    row("Launch with the file to an idle window", launch_cell, "≤ 0.75 s at 200 MB")
    row("… best peer doing the same job", peer_cell)

    def first_key_cell(f):
        k = launch.get("qolm", {}).get(f["name"], {}).get("first_key") or {}
        return fmt_spread(k) if k.get("status") == "ok" else k.get("status", "—")
    row("Launch to the window with the file and a typed key echoed", first_key_cell)
    row("… best peer doing the same job", lambda f: peer_cell(f, part="first_key"))
    row("Launch, peak memory", lambda f: "%s (%.1f× the file)" % (
        fmt_mb(launch.get("qolm", {}).get(f["name"], {}).get("peak_rss_kb")),
        (launch.get("qolm", {}).get(f["name"], {}).get("peak_rss_kb") or 0) * 1024 / f["bytes"]),
        "≤ 1.5× the file")
    row("… best peer doing the same job", lambda f: peer_cell(f, "peak_rss_kb"))
    row("Open, command to idle window", op("open"), "≤ 0.75 s at 200 MB")
    for key, label, _ in FINDS:
        row("%s, after a key (unchanged text)" % label, lambda f, k=key: "%s (%s)" % (
            fmt_spread(counted_find(qolm[f["name"]]["ops"], k)),
            fmt_s((qolm[f["name"]]["ops"].get(k + "_unchanged") or {}).get("seconds"))),
            "≤ 2× grep, ≤ 100 ms" if key == "find_next_miss" else "≤ 100 ms at 100 MB")
    row("… grep -ci / memmem over the bytes in memory", lambda f: "%s / %s" % (
        fmt_s((limits[f["name"]].get("grep_absent") or {}).get("seconds")),
        fmt_s((memory[f["name"]].get("memmem_absent") or {}).get("seconds"))))

    def replace_cell(f):
        o = qolm[f["name"]]["ops"].get("replace_all")
        return "%s, %.0f MB/s" % (fmt_spread(o), f["bytes"] / o["seconds"] / 1e6) if o else "—"
    row("Replace All \"the\" → \"THE\"", replace_cell, "≥ 200 MB/s")
    row("… sed / memcpy into new memory", lambda f: "%s / %s" % (
        fmt_s((limits[f["name"]].get("sed_replace") or {}).get("seconds")),
        fmt_s((memory[f["name"]].get("memcpy_fresh") or {}).get("seconds"))))
    for key, label, *_ in COMMANDS[2:]:
        row(label, op(key), "none" if key == "save_as" else "≤ 100 ms at 100 MB")

    def typing_cell(f):
        t = qolm[f["name"]]["typing"]
        if not t:
            return "—"
        worst = max(t, key=lambda p: t[p]["p99"])
        return "%s / %s / %s (%s)" % (fmt_s(statistics.median(v["seconds"] for v in t.values())),
                                      fmt_s(t[worst]["p99"]), fmt_s(max(v["max"] for v in t.values())),
                                      worst)
    row("Typing per key: median / p99 / max (worst place)", typing_cell, "the same at every size")

    def page_cell(f):
        p = qolm[f["name"]].get("page_down")
        return "%s / %s" % (fmt_s(p["seconds"]), fmt_s(p["max"])) if p else "—"
    row("Page Down ×20 from the start and the middle: median / max", page_cell, "≤ 16 ms a page")

    def memory_after(key):
        return lambda f: fmt_mb((qolm[f["name"]]["ops"].get(key) or {}).get("rss_after_kb"))
    row("Memory after Open", memory_after("open"), "≤ 1.5× the file")
    row("Memory after Replace All", memory_after("replace_all"))
    row("Memory after its Undo, Undo again", lambda f: "%s, %s" % (
        memory_after("replace_all_undo")(f), memory_after("replace_all_undo_again")(f)))
    row("Memory after Replace All and two Undos, the whole text on the clipboard",
        memory_after("replace_all_undo_again_clipboard_full"))
    row("Peak memory of the whole run (the file)", lambda f: "%s (%s)" % (
        fmt_mb(qolm[f["name"]].get("process_peak_rss_kb")), fmt_mb(f["bytes"] / 1024)))
    head = "| Figure | %s | Target |" % " | ".join(
        "%s (%.0f MB)" % (f["name"], f["bytes"] / MB) for f in files)
    return [head, "|---|" + "---|" * (len(files) + 1)] + rows


def render(results_path, outdir):
    with open(results_path) as f:
        res = json.load(f)
    meta, files = res["meta"], res["files"]
    limits, memory, qolm, launch = res["limits"], res["memory_limits"], res["qolm"], res["launch"]
    rounds = meta.get("rounds", 1)
    md = ["# qolm benchmark results", "",
          "Mode: **%s**, %d round(s). Machine: %s." % (meta["mode"], rounds, machine_line(meta)), "",
          "Each round runs every program once on a file before the next round starts, so a change "
          "in the machine's load falls on all of them alike; figures are the median over the "
          "rounds, with the range in brackets. Times are to idle, for qolm's commands the end of "
          "the last event they cause (60 ms without one); for launches, the first moment after "
          "the window shows from which the process tree uses under 5 ms of CPU in each of the "
          "next three seconds. Memory is resident memory: after a command, what the process "
          "holds once it is idle; peak, the most it held. Every Find is timed twice: after one "
          "typed key (the figure that counts: nothing cached from an earlier read of the text) "
          "and again at once with the text unchanged (in brackets).", ""]
    md += ["## Summary", ""] + summary(res)

    md += ["", "## Commands in process", "",
           "One process per file and round (`qolm-bench`): Open, then typing, then each Find after a "
           "key and unchanged, Replace All, its two Undos, Cut and its Undo, Save As. *Limit* is "
           "the command-line tool on the file in the page cache; *in memory* is the same work on "
           "bytes already in memory (`memmem` for a search, `memcpy` into new memory for a command "
           "that must build a whole new text).", "",
           "| File | Command | qolm | Memory after | Peak during | Limit (tool) | In memory | qolm/tool | qolm/in memory | Target | Distance |",
           "|---|---|---|---|---|---|---|---|---|---|---|"]
    for f in files:
        name, size = f["name"], f["bytes"]
        q = qolm.get(name, {})
        ops = q.get("ops", {})
        lim, mem = limits.get(name, {}), memory.get(name, {})
        label_file = "%s (%.0f MB)" % (name, size / MB)
        entries = [(k, l, "read", "memcpy_fresh", kind) for k, l, _, _, kind in COMMANDS[:1]]
        for key, label, kind in FINDS:
            for when, words in (("after_key", "after a key"), ("unchanged", "unchanged text")):
                entries.append(("%s_%s" % (key, when), "%s, %s" % (label, words), "grep_absent",
                                "memmem_absent", kind if when == "after_key" else None))
        entries += COMMANDS[1:]
        for key, label, tool, inmem, kind in entries:
            o = ops.get(key)
            value = o["seconds"] if o else None
            tool_v = (lim.get(tool) or {}).get("seconds") if tool else None
            mem_v = (mem.get(inmem) or {}).get("seconds") if inmem else None
            target, dist, shown = "—", "—", fmt_spread(o)
            if o is None:
                shown = "not run (%s)" % ", ".join(q.get("statuses", [])) if q else "not run"
            elif o.get("never_idle"):
                shown += " never idle"
            if kind == "open":
                target, dist = "≤ 0.75 s (200 MB)", distance(value, OPEN_LIMIT)
            elif kind == "edit":
                target, dist = "≤ 100 ms (100 MB)", distance(value, EDIT_LIMIT)
            elif kind == "miss":
                target = "≤ 2× grep, ≤ 100 ms"
                if value is not None and tool_v:
                    dist = distance(value, min(2 * tool_v, EDIT_LIMIT) if size >= 100 * MB else 2 * tool_v)
            elif kind == "replace" and value:
                target = "≥ 200 MB/s"
                shown += " (%.0f MB/s, %d repl.)" % (size / value / 1e6, o.get("replacements", 0))
                dist = distance(size / value, REPLACE_RATE, higher_is_better=True)
            md.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                label_file, label, shown, fmt_mb(o.get("rss_after_kb")) if o else "—",
                fmt_mb(o.get("peak_rss_kb")) if o else "—", fmt_s(tool_v), fmt_s(mem_v),
                ratio(value, tool_v), ratio(value, mem_v), target, dist))
        peak = q.get("process_peak_rss_kb")
        if peak:
            md.append("| %s | Peak of the whole run | %s | | | %s (file) | | | | ≤ 1.5× file | %.1f× the file |" % (
                label_file, fmt_mb(peak), fmt_mb(size / 1024), peak * 1024 / size))
    errors = {n: q.get("errors") for n, q in qolm.items() if q.get("errors")}
    if errors:
        md += ["", "Errors reported by the driver: `%s`" % json.dumps(errors)]

    md += ["", "## Typing into a freshly opened document", "",
           "Keys typed one at a time at the start, the middle and the end, each timed to idle; "
           "the place typed at first straight after Open turns with the round, and *first after "
           "Open* is the slowest key at that place in the round where it came first. Percentiles "
           "pool every key of every round.", "",
           "| File | Place | Keys | Median | p99 | Max | Max, first after Open | Memory after |",
           "|---|---|---|---|---|---|---|---|"]
    for f in files:
        for place in PLACES:
            t = qolm.get(f["name"], {}).get("typing", {}).get(place)
            if t:
                md.append("| %s | %s | %d | %s | %s | %s | %s | %s |" % (
                    f["name"], place, t["keys"], fmt_s(t["seconds"]), fmt_s(t["p99"]),
                    fmt_s(t["max"]), fmt_s(t["fresh_max"]), fmt_mb(t["rss_after_kb"])))

    md += ["", "## Launch with the file until the window is idle, every editor", "",
           "Started under Xvfb with a fresh HOME, each in its own D-Bus session (`dbus-run-session`), "
           "with settings written into that HOME to wrap lines and to open a %d×%d window where the "
           "editor has them; *window* is the size it actually showed. Done at the first moment "
           "after a window of the process shows with the file's name in its title from which the "
           "process tree uses under 5 ms of CPU in each of the next three seconds. Peak memory is "
           "VmHWM summed over the editor's processes (the session bus and its services left out). "
           "*Marks* say what an editor did other than qolm's job: such a run is not picked as the "
           "best peer." % WINDOW, "",
           "*Window and first key* is a launch of its own: from starting the process until a "
           "window of it shows the file's name in its title and then a key sent with `xdotool` "
           "(ctrl+Home, then one letter) once three captures of the window with `xwd` agree "
           "(at most 1 s) is echoed. The echo is told by the title gaining a changed-document "
           "mark; an editor that marks nothing there (qolm) is told by its window's pixels "
           "changing by more than a caret's blink from the capture before the key (*told by "
           "the screen*). *no echo*: the key never showed within the timeout; *untold*: only a "
           "window that was still painting changed. Its marks are in the column beside it.", "",
           "| Editor | File | Time | Peak memory | CPU | Window | Marks | Window and first key | Its marks |",
           "|---|---|---|---|---|---|---|---|---|"]
    editors = ["qolm"] + sorted(e for e in launch if e != "qolm")
    for e in editors:
        for f in files:
            r = launch.get(e, {}).get(f["name"])
            if not r:
                continue
            if r.get("status") == "ok":
                t = fmt_spread(r)
                if r["ok_rounds"] < r["rounds"]:
                    t += " in %d of %d rounds" % (r["ok_rounds"], r["rounds"])
            else:
                t = r.get("status", "?")
                if r.get("seconds_when_stopped"):
                    t += " after %s" % fmt_s(r["seconds_when_stopped"])
            k = r.get("first_key") or {}
            md.append("| %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
                e, f["name"], t, fmt_mb(r.get("peak_rss_kb")),
                "%.2f s" % r["cpu_seconds"] if r.get("cpu_seconds") is not None else "—",
                r.get("window_size") or "—", "; ".join(r.get("marks", [])) or "—",
                first_key_text(k), "; ".join(k.get("marks", [])) or "—"))
    md += ["", "In short (median time to idle, to the window and first key, peak memory; marks "
           "in brackets):", "",
           "| Editor | %s |" % " | ".join(f["name"] for f in files), "|---|" + "---|" * len(files)]
    for e in editors:
        cells = []
        for f in files:
            r = launch.get(e, {}).get(f["name"], {})
            cell = fmt_s(r["seconds"]) if r.get("status") == "ok" else r.get("status", "—")
            k = r.get("first_key")
            if k:
                cell += ", first key %s" % (fmt_s(k["seconds"]) if k.get("status") == "ok" else
                                            k.get("status", "—"))
            if r.get("status") == "ok":
                cell += ", %s" % fmt_mb(r.get("peak_rss_kb"))
            marks = [m for m in r.get("marks", []) if not m.startswith(r.get("status", "?"))]
            marks += [m for m in (k or {}).get("marks", []) if m not in marks]
            cells.append(cell + (" (%s)" % "; ".join(marks) if marks else ""))
        md.append("| %s | %s |" % (e, " | ".join(cells)))
    typing_rows = [(e, f["name"], launch[e][f["name"]]["typing"]) for e in editors for f in files
                   if launch.get(e, {}).get(f["name"], {}).get("typing")]
    if typing_rows:
        md += ["", "### Typing from outside", "",
               "Once the launched window is idle, keys sent one at a time with `xdotool key` (XTEST) "
               "to the focused window at the caret where the editor put it (the start); a key counts "
               "from starting xdotool (about 3 ms of it) to the editor's last use of CPU before "
               "100 ms with under 0.5 ms, so it includes the X server and painting, which the "
               "in-process figure does not. The title after typing shows whether the editor took "
               "the keys, where it marks a changed document.", "",
               "| Editor | File | Keys | Median | p99 | Max | Title after typing |", "|---|---|---|---|---|---|---|"]
        for e, n, t in typing_rows:
            md.append("| %s | %s | %d | %s | %s | %s | %s |" % (
                e, n, t["keys"], fmt_s(t["seconds"]), fmt_s(t["p99"]), fmt_s(t["max"]),
                ", ".join(t["titles_after"])))
    asked = {e: (next(iter(launch[e].values()), {}).get("asked") or {}).get("how") for e in editors}
    md += ["", "Settings asked of each: " + "; ".join("%s: %s" % (e, h) for e, h in asked.items() if h) + "."]

    md += ["", "## Limits of the machine", "",
           "Tools on the file in the page cache (one run per round): `cat` (read), `grep -ci` of an "
           "absent word, `sed 's/the/THE/gI'`, `cat >copy && sync` (write). In memory, on the file's "
           "bytes read beforehand (median of 5 per round): `memchr` for an absent byte, `memmem` "
           "for the absent word (case kept, unlike grep -i), counting line breaks, `memcpy` into "
           "memory touched before and into new memory.", "",
           "| File | cat | grep -ci | sed | write | memchr | memmem | count lines | memcpy | memcpy, new memory |",
           "|---|---|---|---|---|---|---|---|---|---|"]
    for f in files:
        lim, mem = limits.get(f["name"], {}), memory.get(f["name"], {})
        md.append("| %s | %s |" % (f["name"], " | ".join(
            [fmt_spread(lim.get(k)) for k in ("read", "grep_absent", "sed_replace", "write")] +
            [fmt_spread(mem.get(k)) for k in ("memchr_absent", "memmem_absent", "count_lines",
                                               "memcpy_warm", "memcpy_fresh")])))
    codec = res.get("codec")
    if codec:
        md += ["", "## Codec alone", "", "`qolm-bench-codec`: decoding and encoding 16 MB, median of %d." % codec["runs"], "",
               "| File | Decode | Encode |", "|---|---|---|"]
        for c in codec["cases"]:
            md.append("| %s | %s (%.0f MB/s) | %s (%.0f MB/s) |%s" % (
                c["name"], fmt_s(c["decode"]["seconds"]), c["decode"]["bytes_per_second"] / 1e6,
                fmt_s(c["encode"]["seconds"]), c["encode"]["bytes_per_second"] / 1e6,
                " " + c["error"] if c.get("error") else ""))
        indexed = [c for c in codec["cases"] if "index" in c]
        if indexed:
            md += ["", "The given files indexed from their descriptors (`FileIndex`, warm cache), their "
                   "ranges decoded (`FileSource`), beside `cat >/dev/null` and `wc -l`:", "",
                   "| File | Index | Decode ranges | cat | wc -l |", "|---|---|---|---|---|"]
            for c in indexed:
                md.append("| %s | %s |" % (c["name"], " | ".join(
                    "%s (%.0f MB/s)" % (fmt_s(c[k]["seconds"]), c[k]["bytes_per_second"] / 1e6)
                    for k in ("index", "decode_ranges", "cat", "wc_l"))))
    for name, text in sorted(res.get("extra", {}).items()):
        md += ["", "## %s" % name.capitalize(), "", "As `bench/%s.py` printed it:" % name, ""]
        lines = text.rstrip().splitlines()
        for i, line in enumerate(lines):
            md.append(line)
            # A table needs a blank line before it.
            if not line.startswith("|") and i + 1 < len(lines) and lines[i + 1].startswith("|"):
                md.append("")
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
            if r and same_job(r):
                rows.append("%g %g %g %g %g" % (f["bytes"] / MB, r["seconds"], r["peak_rss_kb"] / 1024.0,
                                                r["min"], r["max"]))
        if rows:
            with open(path, "w") as out:
                out.write("\n".join(rows) + "\n")
            series.append((editor, path))
    if not series:
        return
    qpath = os.path.join(outdir, "plot-qolm-inprocess.dat")
    with open(qpath, "w") as out:
        for f in line_files:
            q = res["qolm"].get(f["name"], {})
            op = q.get("ops", {}).get("open")
            if op:
                out.write("%g %g %g %g %g\n" % (f["bytes"] / MB, op["seconds"],
                                                (q.get("process_peak_rss_kb") or 0) / 1024.0,
                                                op["min"], op["max"]))

    def plots(column, bars):
        parts = []
        for e, p in series:
            parts.append("'%s' using 1:%d with linespoints lw 2 title '%s (launch)'" % (p, column, e))
        parts.append("'%s' using 1:%d with linespoints dt 2 lw 2 title 'qolm (in process%s)'" % (
            qpath, column, "" if bars else ", peak of the whole run"))
        return ", ".join(parts)
    script = """
set terminal pngcairo size 1400,600 font ',10'
set output '%s'
set multiplot layout 1,2 title 'Open a document (median of the rounds; peers only where they did the same job): %s'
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
""" % (os.path.join(outdir, "plot.png"), res["meta"].get("date", ""), plots(2, True), plots(3, False))
    with open(os.path.join(outdir, "plot.gp"), "w") as f:
        f.write(script)
    subprocess.run(["gnuplot", os.path.join(outdir, "plot.gp")], check=False)


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    sub = parser.add_subparsers(dest="what", required=True)
    p = sub.add_parser("collect")
    p.add_argument("out")
    p.add_argument("--mode", default="quick")
    p.add_argument("--rounds", type=int, default=1)
    p.add_argument("--files", required=True)
    p.add_argument("--peers", default="")
    p.add_argument("--launch-timeout", type=float, default=None)
    p = sub.add_parser("render")
    p.add_argument("results")
    p.add_argument("outdir")
    args = parser.parse_args()
    if args.what == "collect":
        collect(args)
    else:
        render(args.results, args.outdir)


if __name__ == "__main__":
    sys.dont_write_bytecode = True
    main()
