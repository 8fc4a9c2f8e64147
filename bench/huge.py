#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Files of any size: qolm-bench-store --huge on files of 2, 10 and 26 GB, cold and warm,
beside the machine's limits measured in the same run and KWrite under a memory cap.

  huge.py [--dir DIR] [--out OUT] [--sizes 2,10,26] [--kinds ascii,nonlatin,longline]
          [--modes cold,warm] [--kwrite-sizes 2] [--keep 26:ascii,2:nonlatin]

Each file is real text: a 200 MB gen.py file (ASCII or non-Latin lines) put end to end, or a
10 MB long line repeated without its breaks (one line). One size at a time: a file and at most
one copy of it exist at once, and a size that would leave under --reserve-gb free is refused.
Cold: the page cache is dropped (or, where that is refused, the file's pages are advised out)
before every figure; warm: the file is read once before. Writes OUT/results-huge.json and
OUT/results-huge.md after every step, so a run cut short keeps what it measured.

The files (tens of GB) are made in DIR: --dir, else $QOLM_BENCH_DIR, else OUT/huge (OUT is
bench/out, which git ignores). Not $TMPDIR: /tmp is a tmpfs on many systems, where the files
would sit in memory and no figure would be cold. A DIR inside the repository that git does not
ignore is refused. The results name DIR and OUT as <dir> and <out>, and record DIR's file
system, size and free space instead of its path."""
import argparse
import datetime
import json
import math
import os
import re
import shlex
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from measure import neutral, status_kb

HERE = os.path.dirname(os.path.abspath(__file__))
GB = 10**9
ABSENT = "zqxabsent"
# Copies of the file beside it at once: the save's and cat's limit, one after the other.
COPIES = 1

# qolm-bench-store's keys shown by name; any other key it prints gets a row of its own.
KNOWN = {"file", "bytes", "load_s", "memory_bytes", "find_absent_s", "replace_all_s", "copy_ns",
         "insert_us", "line_of_ns", "line_start_ns", "save_s", "save_atomic_s", "cat_s", "wc_s",
         "grep_s", "sed_s", "cat_copy_s", "memchr_s", "memcpy_s", "found", "identical"}


def log(*words):
    print("[huge %s]" % time.strftime("%H:%M:%S"), *words, file=sys.stderr, flush=True)


def free_bytes(folder):
    s = os.statvfs(folder)
    return s.f_bavail * s.f_frsize


def folder_facts(folder):
    """What the results say of the folder in place of its path."""
    s = os.statvfs(folder)
    kind = subprocess.run(["stat", "-f", "-c", "%T", folder], capture_output=True,
                          text=True).stdout.strip()
    return {"dir_fs": kind or "unknown", "dir_size_gb": s.f_blocks * s.f_frsize / GB,
            "dir_free_gb": s.f_bavail * s.f_frsize / GB}


def tracked_by_git(folder):
    """Whether files made in the folder would show up in this repository's status."""
    top = subprocess.run(["git", "-C", HERE, "rev-parse", "--show-toplevel"], capture_output=True,
                         text=True).stdout.strip()
    if not top:
        return False
    inside = os.path.relpath(os.path.realpath(folder), os.path.realpath(top))
    if inside == ".." or inside.startswith(".." + os.sep):
        return False
    probe = os.path.join(inside, "ascii-2G.txt")
    return subprocess.run(["git", "-C", top, "check-ignore", "-q", probe]).returncode == 1


# --- the page cache --------------------------------------------------------------------------

def drop_method():
    """How a figure is made cold here: the whole page cache dropped, or, where the container
    refuses that, the file's own pages advised out (POSIX_FADV_DONTNEED), which leaves what
    the kernel caches about the file system."""
    try:
        subprocess.run(["sync"], check=True)
        with open("/proc/sys/vm/drop_caches", "w") as f:
            f.write("3\n")
        return "drop_caches"
    except OSError as e:
        return "fadvise (drop_caches refused: %s)" % e.strerror


def cold_command(method, path):
    if method == "drop_caches":
        return "sync; echo 3 >/proc/sys/vm/drop_caches"
    script = ("import os,sys; f=os.open(sys.argv[1],os.O_RDONLY); "
              "os.posix_fadvise(f,0,0,os.POSIX_FADV_DONTNEED)")
    return "sync; %s -c %s %s" % (shlex.quote(sys.executable), shlex.quote(script),
                                  shlex.quote(path))


def prepare(mode, method, path):
    if mode == "cold":
        subprocess.run(cold_command(method, path), shell=True, check=False)
    else:
        subprocess.run("cat %s >/dev/null" % shlex.quote(path), shell=True, check=False)


# --- files -----------------------------------------------------------------------------------

def seeds(folder):
    """The 200 MB files of lines and the 10 MB line, from gen.py (fixed seed)."""
    os.makedirs(folder, exist_ok=True)
    subprocess.run([sys.executable, os.path.join(HERE, "gen.py"), "--out", folder, "--sizes", "200",
                    "--long-line", "10", "--non-latin", "200"], check=True, stdout=subprocess.DEVNULL)
    return {"ascii": os.path.join(folder, "words-200M.txt"),
            "nonlatin": os.path.join(folder, "nonlatin-200M.txt"),
            "longline": os.path.join(folder, "longline-10M.txt")}


def generate(seed, kind, size_gb, path):
    """Whole pieces of the seed end to end up to the size; for the long line each piece's
    final break is a space and only the file's last byte is a break."""
    piece = open(seed, "rb").read()
    if kind == "longline":
        piece = piece[:-1] + b" "
    count = max(1, math.ceil(size_gb * GB / len(piece)))
    with open(path + ".part", "wb") as out:
        for _ in range(count):
            out.write(piece)
        if kind == "longline":
            out.seek(-1, os.SEEK_END)
            out.write(b"\n")
    os.replace(path + ".part", path)
    return os.path.getsize(path)


# --- figures ---------------------------------------------------------------------------------

def timed(command):
    start = time.perf_counter()
    rc = subprocess.run(command, shell=True, stdout=subprocess.DEVNULL).returncode
    return {"seconds": time.perf_counter() - start, "command": command, "rc": rc}


def limits(path, mode, method, copy_allowed):
    q = shlex.quote(path)
    copy = path + ".copy"
    commands = [("cat", "cat %s >/dev/null" % q), ("wc", "wc -l %s" % q),
                ("grep", "grep -c %s %s" % (ABSENT, q))]
    if copy_allowed:
        commands.append(("cat_copy", "cat %s >%s && sync -d %s" % (q, shlex.quote(copy),
                                                                   shlex.quote(copy))))
    result = {}
    for name, command in commands:
        prepare(mode, method, path)
        result[name] = timed(command)
        if name == "cat_copy":
            os.remove(copy)
    return result


def qolm(program, path, mode, method, timeout, store_args=()):
    env = dict(os.environ)
    if mode == "cold":
        env["QOLM_BENCH_BEFORE_EACH"] = cold_command(method, path)
    else:
        prepare(mode, method, path)
    with tempfile.TemporaryFile("w+") as out, tempfile.TemporaryFile("w+") as err:
        start = time.perf_counter()
        proc = subprocess.Popen([program, "--huge", "--runs", "1", *store_args, path], stdout=out,
                                stderr=err, env=env)
        timer = threading.Timer(timeout, proc.kill)
        timer.start()
        # Its own high-water mark, read until it ends; the kernel's figure at the end
        # (ru_maxrss) is the largest of it and the tools it runs: grep holds a long line whole.
        own_peak = 0
        while True:
            pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
            if pid:
                break
            own_peak = max(own_peak, status_kb(proc.pid, "VmHWM"))
            time.sleep(0.05)
        timer.cancel()
        proc.returncode = os.waitstatus_to_exitcode(status)
        wall = time.perf_counter() - start
        out.seek(0)
        err.seek(0)
        text, errors = out.read(), err.read()
    result = {"status": "ok" if proc.returncode == 0 else "exit %d" % proc.returncode,
              "wall_s": wall, "peak_rss_kb": own_peak, "peak_rss_with_tools_kb": usage.ru_maxrss,
              "stderr": errors[-500:]}
    lines = text.strip().splitlines()
    result["table"] = "\n".join(l for l in lines if not l.startswith("{"))
    json_lines = [l for l in lines if l.startswith("{")]
    if json_lines:
        result["json"] = json.loads(json_lines[-1])
    grew = re.search(r"resident grew (-?[\d.]+) MB", text)
    if grew:
        result["resident_growth_mb"] = float(grew.group(1))
    return result


class MemoryCap:
    """A memory cap for a program that would hold several times the file: systemd-run's scope
    where systemd runs, else a cgroup folder of our own (v2 memory.max, v1
    memory.limit_in_bytes), else prlimit --as. prefix() wraps a command line in it."""

    def __init__(self, limit_bytes, name):
        self.limit, self.folder, self.method = limit_bytes, None, None
        if shutil.which("systemd-run") and subprocess.run(
                ["systemd-run", "--scope", "--quiet", "-p", "MemoryMax=%d" % limit_bytes, "true"],
                capture_output=True).returncode == 0:
            self.method = "systemd-run --scope -p MemoryMax"
            return
        for root, limit_file in (("/sys/fs/cgroup", "memory.max"),
                                 ("/sys/fs/cgroup/unified", "memory.max"),
                                 ("/sys/fs/cgroup/memory", "memory.limit_in_bytes")):
            folder = os.path.join(root, name)
            try:
                os.makedirs(folder, exist_ok=True)
                # A cgroup file system makes the control files itself; a plain folder (a
                # container's /sys/fs/cgroup may be a tmpfs) would cap nothing.
                with open(os.path.join(folder, limit_file), "r+") as f:
                    f.write(str(limit_bytes))
                self.folder, self.limit_file = folder, limit_file
                self.method = "cgroup %s (%s)" % (limit_file, folder)
                # No swap here, but where there is, the cap must not move into it.
                for swap in ("memory.swap.max", "memory.memsw.limit_in_bytes"):
                    try:
                        with open(os.path.join(folder, swap), "r+") as f:
                            f.write(str(limit_bytes) if swap.endswith("bytes") else "0")
                    except OSError:
                        pass
                return
            except OSError:
                try:
                    os.rmdir(folder)
                except OSError:
                    pass
        if shutil.which("prlimit"):
            self.method = "prlimit --as"

    def prefix(self, command):
        if self.method is None:
            return None
        if self.method.startswith("systemd-run"):
            return ["systemd-run", "--scope", "--quiet", "-p", "MemoryMax=%d" % self.limit] + command
        if self.folder:
            # The shell joins the group and becomes the program, so only its tree is capped.
            return ["sh", "-c", 'echo $$ >%s/cgroup.procs && exec "$@"' % shlex.quote(self.folder),
                    "sh"] + command
        return ["prlimit", "--as=%d" % self.limit] + command

    def reset(self):
        for name in ("memory.max_usage_in_bytes", "memory.peak"):
            self._write(name, "0")

    def stats(self):
        result = {}
        if not self.folder:
            return result
        for name in ("memory.max_usage_in_bytes", "memory.failcnt", "memory.peak", "memory.events",
                     "memory.oom_control"):
            try:
                result[name] = open(os.path.join(self.folder, name)).read().strip()
            except OSError:
                pass
        return result

    def _write(self, name, value):
        if self.folder:
            try:
                with open(os.path.join(self.folder, name), "r+") as f:
                    f.write(value)
            except OSError:
                pass

    def remove(self):
        if self.folder:
            try:
                os.rmdir(self.folder)
            except OSError:
                pass


def kwrite(path, mode, method, cap, timeout, scratch):
    if not shutil.which("kwrite"):
        return {"status": "missing"}
    command = cap.prefix(["kwrite", path])
    if command is None:
        return {"status": "not run: no way to cap its memory here"}
    prepare(mode, method, path)
    cap.reset()
    home = os.path.join(scratch, "home-kwrite")
    run = subprocess.run(
        [sys.executable, os.path.join(HERE, "measure.py"), "launch", "--file", path, "--timeout",
         str(timeout), "--editor", "kwrite", "--type-keys", "0", "--first-key", "0", "--home", home,
         "--"] + command, capture_output=True, text=True, env=dict(os.environ, QT_QPA_PLATFORM="xcb"))
    shutil.rmtree(home, ignore_errors=True)
    try:
        result = json.loads(run.stdout)
    except ValueError:
        result = {"status": "failed", "stderr": run.stderr[-500:]}
    result["cap"] = cap.method
    result["cap_bytes"] = cap.limit
    result["cap_stats"] = cap.stats()
    return result


# --- the report ------------------------------------------------------------------------------

def fmt_s(v):
    if v is None:
        return ""
    return "%.3g s" % v if v < 10 else "%.1f s" % v


def speed(nbytes, seconds):
    return "%.2f GB/s" % (nbytes / GB / seconds) if seconds else ""


def both(record, pick):
    """'cold / warm' of one figure."""
    values = [pick(record.get(mode)) if record.get(mode) else "" for mode in ("cold", "warm")]
    return " / ".join(v or "–" for v in values) if any(values) else ""


def kwrite_text(k, nbytes):
    if not k:
        return ""
    status = k.get("status")
    if status.startswith("skipped"):
        return status
    peak = k.get("peak_rss_kb") or 0
    stats = k.get("cap_stats", {})
    oom = re.search(r"oom_kill (\d+)", stats.get("memory.oom_control", "") +
                    stats.get("memory.events", ""))
    cap_gb = k.get("cap_bytes", 0) / 2**30
    if status == "ok" and k.get("title_has_file"):
        return "idle with the file %s (window titled at %s), peak %.0f MB (%.1f× the file)" % (
            fmt_s(k.get("seconds")), fmt_s(k.get("window_seconds")), peak / 1024,
            peak * 1024 / nbytes)
    # The group's count of kills is the folder's since it was made: the exit tells this try.
    if oom and int(oom.group(1)) > 0 and k.get("exit_code") in (137, -9):
        return "does not open within %.0f GiB: killed at the cap (exit %s), peak %.0f MB" % (
            cap_gb, k.get("exit_code"), peak / 1024)
    if status == "exited":
        why = re.search(r"terminate called after throwing an instance of '([^']+)'",
                        k.get("stderr_tail") or "")
        return "exits (%s, exit %s) at peak %.0f MB, under the cap" % (
            why.group(1) if why else "no window", k.get("exit_code"), peak / 1024)
    if status == "timeout":
        return "no window with the file within %s, peak %.0f MB" % (fmt_s(k.get("seconds")),
                                                                     peak / 1024)
    return str(status)


def store_row(m, name):
    """A figure qolm-bench-store prints in its table only."""
    for line in m.get("qolm", {}).get("table", "").splitlines():
        cells = [c.strip() for c in line.split("|")]
        if len(cells) > 2 and cells[1].startswith(name):
            return cells[2]
    return ""


def table(entry):
    """One kind and size: figure | qolm | limits | KWrite | target, cold / warm in a cell."""
    n = entry["bytes"]
    q = lambda key: (lambda m: fmt_s(m["qolm"].get("json", {}).get(key)) if "qolm" in m else "")
    lim = lambda key: (lambda m: fmt_s(m["limits"][key]["seconds"]) if key in m.get("limits", {})
                       else "")
    rows = []
    extra = sorted({k for m in ("cold", "warm") if m in entry
                    for k in entry[m].get("qolm", {}).get("json", {}) if k not in KNOWN})
    first = next((k for k in extra if "first" in k), None)
    if first:
        rows.append(("first screen (`%s`)" % first, both(entry, q(first)), "", "", "≤ 0.3 s"))
    else:
        rows.append(("first screen", "with the open below: `readText` returns with the whole index",
                     "", "", "≤ 0.3 s"))
    index = next((k for k in extra if "index" in k or "complete" in k), None)
    open_key = index or "load_s"

    def open_cell(m):
        s = m.get("qolm", {}).get("json", {}).get(open_key)
        return "%s (%s)" % (fmt_s(s), speed(n, s)) if s else ""

    def cat_cell(m):
        s = m.get("limits", {}).get("cat", {}).get("seconds")
        return "cat %s (%s)" % (fmt_s(s), speed(n, s)) if s else ""

    kw = lambda m: kwrite_text(m.get("kwrite"), n) if m.get("kwrite") else ""
    rows.append(("index complete (`%s`)" % open_key if index else "open (`readText`, index complete)",
                 both(entry, open_cell), both(entry, cat_cell) + "; wc -l " + both(entry, lim("wc")),
                 both(entry, kw), "≥ 2 GB/s warm, the disk's speed (cat) cold"))

    def resident(m):
        qm = m.get("qolm", {})
        tree = qm.get("json", {}).get("memory_bytes")
        if tree is None:
            return ""
        text = "tree %.1f MB, RSS grew %s MB" % (tree / 2**20, qm.get("resident_growth_mb", "?"))
        if "peak_rss_with_tools_kb" in qm:
            text += ", peak RSS %.0f MB" % (qm["peak_rss_kb"] / 1024)
        return text
    peaks = any("peak_rss_with_tools_kb" in entry.get(m, {}).get("qolm", {})
                for m in ("cold", "warm"))
    rows.append(("memory after open" + ("; the process's peak over the run" if peaks else ""),
                 both(entry, resident), "", "",
                 "≤ %.0f MB (64 MB + 1%% of the file)" % (64 + n / 100 / 2**20)))
    rows.append(("last screen (the last line's start and 4000 units)",
                 both(entry, lambda m: store_row(m, "last screen")), "", "", "≤ 0.3 s"))
    rows.append(("Find of an absent word", both(entry, q("find_absent_s")),
                 "grep -c " + both(entry, lim("grep")), "",
                 "≤ 1.3× grep -c"))
    rows.append(("one-character insert at a random place",
                 both(entry, lambda m: "%.0f µs" % m["qolm"]["json"]["insert_us"]
                      if "insert_us" in m.get("qolm", {}).get("json", {}) else ""), "", "",
                 "≤ 5 µs, a small file's"))
    rows.append(("save, atomic with fsync",
                 both(entry, lambda m: (fmt_s(m["qolm"]["json"].get("save_atomic_s")) +
                                        ("" if m["qolm"]["json"].get("identical") else ", DIFFERS"))
                      if "json" in m.get("qolm", {}) else ""),
                 "cat >copy && sync " + both(entry, lim("cat_copy")), "", "≤ 1.3× cat >copy"))
    for key in extra:
        if key in (first, index):
            continue
        rows.append(("`%s`" % key, both(entry, lambda m: str(m.get("qolm", {}).get("json", {})
                                                            .get(key, ""))), "", "", ""))
    rows.append(("qolm-bench-store's own limits (cat, wc -l, grep -ci)",
                 both(entry, lambda m: ", ".join(fmt_s(m["qolm"]["json"].get(k)) for k in
                                                 ("cat_s", "wc_s", "grep_s"))
                      if "json" in m.get("qolm", {}) else ""), "", "", ""))
    lines = ["**%s, %.1f GB** (%d bytes; each cell cold / warm)\n" % (entry["kind"], n / GB, n),
             "| figure | qolm | limits | KWrite | target |", "|---|---|---|---|---|"]
    lines += ["| %s |" % " | ".join(r) for r in rows]
    return "\n".join(lines) + "\n"


def write_results(out, results, json_too=True, folders=None):
    os.makedirs(out, exist_ok=True)
    results = neutral(results, folders or {"<out>": out})
    if json_too:
        with open(os.path.join(out, "results-huge.json"), "w") as f:
            json.dump(results, f, indent=1)
    meta = results["meta"]
    text = ["Run %s – %s UTC; page cache made cold by %s; KWrite capped by %s; "
            "qolm-bench-store --huge --runs 1 %s.\n" % (
                meta["started"], meta.get("finished", "(running)"), meta["cold"],
                meta["kwrite_cap"], meta.get("store_args", ""))]
    text += [table(e) for e in results["files"]]
    with open(os.path.join(out, "results-huge.md"), "w") as f:
        f.write("\n".join(text))


# --- the run ---------------------------------------------------------------------------------

def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--dir", default=None,
                        help="where the large files are made ($QOLM_BENCH_DIR, else OUT/huge)")
    parser.add_argument("--sizes", default="2,10,26", help="GB")
    parser.add_argument("--kinds", default="ascii,nonlatin,longline")
    parser.add_argument("--modes", default="cold,warm")
    parser.add_argument("--kinds-above-2", default=None,
                        help="kinds of the sizes above 2 GB (default: --kinds)")
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build-bench"))
    parser.add_argument("--out", default=os.path.join(HERE, "out"))
    parser.add_argument("--reserve-gb", type=float, default=8,
                        help="refuse a size that would leave less than this free")
    parser.add_argument("--kwrite-sizes", default="2,10,26", help="GB sizes KWrite is tried on")
    parser.add_argument("--kwrite-modes", default="cold,warm")
    parser.add_argument("--kwrite-cap-gb", type=float, default=10, help="GiB")
    parser.add_argument("--kwrite-timeout", type=float, default=300)
    parser.add_argument("--qolm-timeout", type=float, default=3600)
    parser.add_argument("--store-args", default="",
                        help="more options of qolm-bench-store, e.g. --on-disk-from 1")
    parser.add_argument("--keep", default="", help="size:kind files left in --dir, e.g. 26:ascii")
    parser.add_argument("--render", metavar="RESULTS_JSON",
                        help="only write results-huge.md in --out again from a run's JSON")
    args = parser.parse_args()
    if args.render:
        write_results(args.out, json.load(open(args.render)), json_too=False)
        return

    args.dir = args.dir or os.environ.get("QOLM_BENCH_DIR") or os.path.join(args.out, "huge")
    if tracked_by_git(args.dir):
        sys.exit("huge.py: %s is inside the repository and not ignored by git; "
                 "give --dir or QOLM_BENCH_DIR a folder outside it" % args.dir)
    program = os.path.join(args.build, "bench", "qolm-bench-store")
    if not os.access(program, os.X_OK):
        sys.exit("huge.py: %s is not built (-DQOLM_BUILD_BENCH=ON, Release)" % program)
    os.makedirs(args.dir, exist_ok=True)
    os.makedirs(args.out, exist_ok=True)
    folders = {"<dir>": args.dir, "<out>": args.out}
    facts = folder_facts(args.dir)
    if facts["dir_fs"] in ("tmpfs", "ramfs"):
        log("warning:", args.dir, "is on a", facts["dir_fs"], "- the files sit in memory, "
            "so no figure is cold")
    keep = {tuple(k.split(":")) for k in args.keep.split(",") if k}
    method = drop_method()
    cap = MemoryCap(int(args.kwrite_cap_gb * 2**30), "qolm-huge-kwrite")
    log("cold by", method, "; KWrite capped by", cap.method)
    results = {"meta": {"started": datetime.datetime.utcnow().strftime("%Y-%m-%d %H:%M"),
                        "cold": method, "kwrite_cap": cap.method, "kwrite_cap_gib": args.kwrite_cap_gb,
                        "kwrite_timeout_s": args.kwrite_timeout, **facts,
                        "store_args": args.store_args,
                        "cores": os.cpu_count(),
                        "memory_gib": os.sysconf("SC_PHYS_PAGES") * os.sysconf("SC_PAGE_SIZE") / 2**30,
                        "load_at_start": open("/proc/loadavg").read().strip()},
               "files": []}
    seed_dir = os.path.join(args.dir, "seed")
    seed = seeds(seed_dir)
    sizes = [float(s) for s in args.sizes.split(",") if s]
    kwrite_sizes = {float(s) for s in args.kwrite_sizes.split(",") if s}
    modes = [m for m in args.modes.split(",") if m]
    try:
        for size in sizes:
            kinds = args.kinds if size <= 2 or args.kinds_above_2 is None else args.kinds_above_2
            for kind in [k for k in kinds.split(",") if k]:
                path = os.path.join(args.dir, "%s-%gG.txt" % (kind, size))
                entry = {"kind": kind, "size_gb": size, "path": path}
                need = size * GB * ((0 if os.path.exists(path) else 1) + COPIES)
                free = free_bytes(args.dir)
                if free - need < args.reserve_gb * GB:
                    entry["refused"] = "%.1f GB free, %.1f GB needed, %.0f GB kept free" % (
                        free / GB, need / GB, args.reserve_gb)
                    log(path, "refused:", entry["refused"])
                    results["files"].append(entry)
                    continue
                if not os.path.exists(path):
                    log("generating", path)
                    start = time.perf_counter()
                    generate(seed[kind], kind, size, path)
                    entry["generate_s"] = time.perf_counter() - start
                entry["bytes"] = os.path.getsize(path)
                entry["free_before_bytes"] = free_bytes(args.dir)
                results["files"].append(entry)
                # The copy of cat's limit needs room beside the save's copy, made later.
                copy_allowed = free_bytes(args.dir) - entry["bytes"] >= args.reserve_gb * GB
                for mode in modes:
                    m = entry[mode] = {"load": open("/proc/loadavg").read().strip()}
                    log(path, mode, "limits")
                    m["limits"] = limits(path, mode, method, copy_allowed)
                    write_results(args.out, results, folders=folders)
                    log(path, mode, "qolm")
                    m["qolm"] = qolm(program, path, mode, method, args.qolm_timeout,
                                     shlex.split(args.store_args))
                    write_results(args.out, results, folders=folders)
                    opened = [entry[o]["kwrite"] for o in modes[:modes.index(mode)]
                              if "kwrite" in entry[o]]
                    if opened and not any(k.get("status") == "ok" for k in opened):
                        # Another try at the same file would only cost the timeout again.
                        m["kwrite"] = {"status": "skipped: did not open it %s" % modes[0]}
                    elif size in kwrite_sizes and mode in args.kwrite_modes.split(","):
                        log(path, mode, "kwrite")
                        m["kwrite"] = kwrite(path, mode, method, cap, args.kwrite_timeout, args.out)
                        write_results(args.out, results, folders=folders)
                if ("%g" % size, kind) not in keep:
                    os.remove(path)
    finally:
        cap.remove()
        shutil.rmtree(seed_dir, ignore_errors=True)
        results["meta"]["finished"] = datetime.datetime.utcnow().strftime("%H:%M")
        write_results(args.out, results, folders=folders)
    log("wrote", os.path.join(args.out, "results-huge.json"), "and results-huge.md")


if __name__ == "__main__":
    main()
