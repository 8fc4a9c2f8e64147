#!/usr/bin/env python3
"""Measuring helpers for bench/run.

  measure.py limits FILE [--reps N]            cat, grep -ci, sed on FILE: JSON on stdout
  measure.py launch --file F --timeout S -- CMD...
      starts CMD (an editor given F) and waits until one of its windows is mapped and the
      process tree has used no CPU for one second; JSON with the time and peak memory
  measure.py report RESULTS.json OUTDIR        results.md and plot.png from the results
"""
import argparse
import json
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import time

TICK = os.sysconf("SC_CLK_TCK")
ABSENT = "zqxabsent"
COMMON = "the"


def timed_shell(command, reps):
    runs = []
    for _ in range(reps):
        start = time.perf_counter()
        subprocess.run(command, shell=True, check=False, stdout=subprocess.DEVNULL)
        runs.append(time.perf_counter() - start)
    return {"seconds": statistics.median(runs), "runs": runs, "command": command}


def limits(args):
    f = args.file
    q = shlex_quote(f)
    scratch = os.path.join(args.scratch, "limit-write.txt")
    out = {
        "read": timed_shell("cat %s > /dev/null" % q, args.reps),
        "grep_absent": timed_shell("grep -ci %s %s" % (ABSENT, q), args.reps),
        "sed_replace": timed_shell("sed 's/%s/%s/gI' %s > /dev/null" % (COMMON, COMMON.upper(), q),
                                   args.reps),
        "write": timed_shell("cat %s > %s && sync -d %s" % (q, scratch, scratch), args.reps),
    }
    try:
        os.remove(scratch)
    except OSError:
        pass
    json.dump(out, sys.stdout, indent=1)


def shlex_quote(s):
    import shlex
    return shlex.quote(s)


def proc_tree(root):
    """The root and every process below it."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        children.setdefault(ppid, []).append(int(entry))
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


def cpu_ticks(pid):
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (OSError, IndexError):
        return 0


def status_kb(pid, key):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def visible_windows(pids):
    """Titles of mapped windows whose _NET_WM_PID is one of pids."""
    titles = []
    for pid in pids:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           capture_output=True, text=True)
        for wid in r.stdout.split():
            n = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True, text=True)
            titles.append(n.stdout.strip())
    return titles


def launch(args):
    env = dict(os.environ)
    home = args.home
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    env.update({"HOME": home, "XDG_CONFIG_HOME": home + "/.config", "XDG_CACHE_HOME": home + "/.cache",
                "XDG_DATA_HOME": home + "/.local/share", "XDG_RUNTIME_DIR": home + "/run"})
    os.makedirs(home + "/run", mode=0o700)
    name = os.path.basename(args.file)
    start = time.perf_counter()
    try:
        proc = subprocess.Popen(args.command, env=env, stdout=subprocess.DEVNULL,
                                stderr=open(home + "/stderr.txt", "w"), start_new_session=True)
    except OSError as e:
        json.dump({"status": "missing", "reason": str(e)}, sys.stdout)
        return
    result = {"status": "timeout"}
    window_at = None
    titled = False
    last_ticks = -1
    last_change = start
    peak = 0
    next_window_check = 0.0
    while True:
        now = time.perf_counter()
        if proc.poll() is not None:
            result = {"status": "exited", "exit_code": proc.returncode}
            break
        tree = proc_tree(proc.pid)
        ticks = sum(cpu_ticks(p) for p in tree)
        peak = max(peak, sum(status_kb(p, "VmHWM") for p in tree))
        if ticks != last_ticks:
            last_ticks = ticks
            last_change = now
        if window_at is None or not titled:
            if now >= next_window_check:
                titles = visible_windows(tree)
                if titles and window_at is None:
                    window_at = now
                if any(name in t for t in titles):
                    titled = True
                    window_at = window_at or now
                next_window_check = now + 0.02
        # Idle: a window shows and no CPU tick for a second. The file name in the title
        # is waited for too, up to the timeout, but some editors never show it.
        if window_at is not None and now - last_change >= 1.0 and (titled or now - start > args.timeout / 2):
            done = max(window_at, last_change)
            result = {"status": "ok", "seconds": done - start, "window_seconds": window_at - start,
                      "title_has_file": titled, "cpu_seconds": ticks / TICK}
            break
        if now - start > args.timeout:
            result = {"status": "timeout", "seconds": now - start,
                      "window_seconds": (window_at - start) if window_at else None}
            break
        time.sleep(0.01)
    result["peak_rss_kb"] = peak
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(timeout=3)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()
    try:
        result["stderr_tail"] = open(home + "/stderr.txt").read()[-300:]
    except OSError:
        pass
    json.dump(result, sys.stdout)


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="what", required=True)
    p = sub.add_parser("limits")
    p.add_argument("file")
    p.add_argument("--reps", type=int, default=3)
    p.add_argument("--scratch", default="/tmp")
    p = sub.add_parser("launch")
    p.add_argument("--file", required=True)
    p.add_argument("--timeout", type=float, default=60)
    p.add_argument("--home", required=True)
    p.add_argument("command", nargs=argparse.REMAINDER)
    p = sub.add_parser("report")
    p.add_argument("results")
    p.add_argument("outdir")
    args = parser.parse_args()
    if args.what == "limits":
        limits(args)
    elif args.what == "launch":
        if args.command and args.command[0] == "--":
            args.command = args.command[1:]
        launch(args)
    else:
        import report
        report.main(args.results, args.outdir)


if __name__ == "__main__":
    main()
