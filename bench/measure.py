#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Measuring helpers for bench/run.

  measure.py limits FILE [--reps N]            cat, grep -ci, sed on FILE: JSON on stdout
  measure.py launch --file F --timeout S --editor NAME [--type-keys N] -- CMD...
      starts CMD (an editor given F) on a fresh X server, in its own D-Bus session, with
      settings for wrapping and qolm's window size, and waits until one of its windows is
      mapped and the process tree is idle (under --idle-ms of CPU in a second, and so for
      --idle-confirm more seconds); then types N keys into it with xdotool. Then starts it
      again and times it to a window with the file's name in its title and a key typed at
      the start echoed (the title gains a changed-document mark). JSON with the times, peak
      memory, the window's size and title, and what the editor did
  measure.py report RESULTS.json OUTDIR        results.md and plot.png from the results
"""
import argparse
import bisect
import json
import math
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

ABSENT = "zqxabsent"
COMMON = "the"


def neutral(value, folders):
    """value (JSON-like) with each folder's absolute path, and anything below it, written as
    its placeholder (folders: placeholder -> path): recorded results name no machine's
    layout."""
    pairs = []
    for name, folder in folders.items():
        for form in {os.path.abspath(folder), os.path.realpath(folder)}:
            if form != os.sep:
                pairs.append((form, name))
    # The longest first, so a folder inside another keeps its own name.
    pairs.sort(key=lambda p: -len(p[0]))
    patterns = [(re.compile(re.escape(form) + r"(?![\w.+-])"), name) for form, name in pairs]

    def walk(v):
        if isinstance(v, str):
            for pattern, name in patterns:
                v = pattern.sub(lambda m: name, v)
            return v
        if isinstance(v, dict):
            return {walk(k): walk(x) for k, x in v.items()}
        if isinstance(v, list):
            return [walk(x) for x in v]
        return v
    return walk(value)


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


def proc_table():
    """pid -> (ppid, comm) of every process."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/stat" % entry) as f:
                stat = f.read()
        except OSError:
            continue
        comm = stat[stat.index("(") + 1:stat.rindex(")")]
        ppid = int(stat[stat.rindex(")") + 2:].split()[1])
        table[int(entry)] = (ppid, comm)
    return table


def proc_tree(root, table=None):
    """The root and every process below it."""
    table = table if table is not None else proc_table()
    children = {}
    for pid, (ppid, _) in table.items():
        children.setdefault(ppid, []).append(pid)
    tree, todo = [], [root]
    while todo:
        pid = todo.pop()
        tree.append(pid)
        todo.extend(children.get(pid, []))
    return tree


class CpuClock:
    """CPU time of a set of processes in nanoseconds, from every thread's schedstat, so that a
    few milliseconds show (the tick counters of /proc/PID/stat count in 10 ms steps)."""

    def __init__(self):
        self.seen = {}
        self.total = 0

    def sample(self, pids):
        for pid in pids:
            try:
                tids = os.listdir("/proc/%d/task" % pid)
            except OSError:
                continue
            for tid in tids:
                try:
                    with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                        ns = int(f.read().split()[0])
                except (OSError, ValueError, IndexError):
                    continue
                key = (pid, tid)
                self.total += max(0, ns - self.seen.get(key, 0))
                self.seen[key] = ns
        return self.total


def status_kb(pid, key):
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def windows_of(pids):
    """(title, width, height, id) of each mapped window whose _NET_WM_PID is one of pids."""
    found = []
    for pid in pids:
        r = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid)],
                           capture_output=True, text=True)
        for wid in r.stdout.split():
            n = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True, text=True)
            g = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid],
                               capture_output=True, text=True)
            geo = dict(l.split("=", 1) for l in g.stdout.split() if "=" in l)
            found.append((n.stdout.strip(), int(geo.get("WIDTH", 0)), int(geo.get("HEIGHT", 0)), wid))
    return found


# Processes of the session bus a run gets, not of the editor: left out of its memory.
SESSION_PROCESSES = {"dbus-run-sessio", "dbus-daemon", "at-spi-bus-laun", "at-spi2-registr",
                     "dconf-service", "gvfsd", "gvfsd-fuse", "gvfsd-metadata", "xdg-permission-",
                     "xdg-document-po", "xdg-desktop-por"}

READ_ONLY = re.compile(r"read.?only|\[ro\]|write.?protected", re.I)

WIDTH, HEIGHT = 560, 420  # qolm's own window


def write(path, text):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)


def configure(editor, home):
    """Settings written into the fresh HOME so the editor wraps lines and opens a window of
    qolm's size where it has a setting for that. Returns what was asked of it."""
    cfg = home + "/.config"
    asked = {"wrap": None, "size": False}
    if editor == "qolm":
        asked = {"wrap": True, "size": True, "how": "its defaults"}
    elif editor == "scite":
        write(home + "/.SciTEUser.properties",
              "wrap=1\nposition.width=%d\nposition.height=%d\n" % (WIDTH, HEIGHT))
        asked = {"wrap": True, "size": True, "how": "wrap=1, position.width/height"}
    elif editor == "geany":
        write(cfg + "/geany/geany.conf",
              "[geany]\nline_wrapping=true\npref_main_save_wingeom=true\n"
              "geometry=0;0;%d;%d;0;\n" % (WIDTH, HEIGHT))
        asked = {"wrap": True, "size": True, "how": "line_wrapping, geometry in geany.conf"}
    elif editor == "kwrite":
        # Dynamic word wrap is its default; the window size is kept per screen size.
        write(cfg + "/kwriterc",
              "[KTextEditor View]\nDynamic Word Wrap=true\n\n[MainWindow]\n"
              "Height 1080=%d\nWidth 1920=%d\n1920x1080 screen: Height=%d\n"
              "1920x1080 screen: Width=%d\n" % (HEIGHT, WIDTH, HEIGHT, WIDTH))
        asked = {"wrap": True, "size": True, "how": "Dynamic Word Wrap, [MainWindow] size in kwriterc"}
    elif editor == "featherpad":
        write(cfg + "/featherpad/fp.conf",
              "[text]\nnoWrap=false\n\n[window]\nsize=@Size(%d %d)\nstartSize=@Size(%d %d)\n"
              "prefSize=@Size(%d %d)\n" % ((WIDTH, HEIGHT) * 3))
        asked = {"wrap": True, "size": True, "how": "noWrap=false, size in fp.conf"}
    elif editor in ("mousepad", "gedit"):
        keyfile = {
            "mousepad": "[org/xfce/mousepad/preferences/view]\nword-wrap=true\n\n"
                        "[org/xfce/mousepad/preferences/window]\nremember-size=true\n\n"
                        "[org/xfce/mousepad/state/window]\nwidth=uint32 %d\nheight=uint32 %d\n",
            "gedit": "[org/gnome/gedit/preferences/editor]\nwrap-mode='word'\n\n"
                     "[org/gnome/gedit/state/window]\nsize=(%d, %d)\n",
        }[editor] % (WIDTH, HEIGHT)
        write(cfg + "/glib-2.0/settings/keyfile", keyfile)
        asked = {"wrap": True, "size": True, "how": "GSettings (keyfile backend)"}
    return asked


def become_subreaper():
    """Processes an editor leaves behind (double-forked helpers, D-Bus services) become our
    children instead of init's, so they are counted and stopped with it."""
    try:
        import ctypes
        ctypes.CDLL(None, use_errno=True).prctl(36, 1, 0, 0, 0)  # PR_SET_CHILD_SUBREAPER
    except (OSError, AttributeError):
        pass


def editor_processes(table):
    me = os.getpid()
    # Our own helpers are neither the editor's work nor to be stopped with it.
    return [p for p in proc_tree(me, table)
            if p != me and table.get(p, (0, ""))[1] not in ("xdotool", "Xvfb")]


def stop_all(proc):
    try:
        os.killpg(proc.pid, signal.SIGTERM)
        proc.wait(timeout=3)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        try:
            os.killpg(proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        proc.wait()
    for _ in range(50):
        left = editor_processes(proc_table())
        if not left:
            break
        for p in left:
            try:
                os.kill(p, signal.SIGKILL)
            except ProcessLookupError:
                pass
        try:
            while os.waitpid(-1, os.WNOHANG)[0]:
                pass
        except ChildProcessError:
            pass
        time.sleep(0.02)


def type_keys(wid, clock, keys):
    """Sends keys with xdotool (XTEST) to the focused window, one at a time; each counts until
    the process tree is quiet again: the time of its last CPU use after the key was sent, the
    quiet being under 0.5 ms of CPU in 100 ms. Includes starting xdotool for every key."""
    subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True, timeout=10)
    time.sleep(0.5)
    per_key = []
    letters = "thequickbrownfoxjumpsoverthelazydog"
    for i in range(keys):
        tree = editor_processes(proc_table())
        clock.sample(tree)
        sent = time.perf_counter()
        subprocess.run(["xdotool", "key", letters[i % len(letters)]], capture_output=True, timeout=10)
        last_busy = None
        window = []  # (time, cpu) of the last 100 ms
        while time.perf_counter() - sent < 10:
            now = time.perf_counter()
            before = clock.total
            used = clock.sample(tree) - before
            if used > 200e3:
                last_busy = now
            window.append((now, clock.total))
            while window and now - window[0][0] > 0.1:
                window.pop(0)
            if now - sent > 0.1 and window and clock.total - window[0][1] < 0.5e6:
                break
            time.sleep(0.002)
        per_key.append((last_busy or sent) - sent)
    ordered = sorted(per_key)
    return {"keys": keys, "per_key": per_key, "seconds": statistics.median(per_key),
            "p99": ordered[min(len(ordered), max(1, math.ceil(0.99 * len(ordered)))) - 1],
            "max": ordered[-1]}


def own_display():
    """A fresh X server for one launch: what one editor leaves on a server (root window
    properties, such as the address of an accessibility bus it started) must not change how
    the next one starts. Returns the server's process, or None to keep the one given."""
    if not shutil.which("Xvfb"):
        return None
    for _ in range(3):
        server = start_display()
        if server:
            return server
    return None


def start_display():
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1920x1080x24",
                               "-nolisten", "tcp"], pass_fds=(write_end,), stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, start_new_session=True)
    os.close(write_end)
    number = b""
    with os.fdopen(read_end, "rb") as pipe:
        while not number.endswith(b"\n"):
            byte = pipe.read(1)
            if not byte:
                break
            number += byte
    display = ":" + number.decode().strip()
    # The number is written once the server listens; a client must also get in, or a
    # program started on it fails for a reason that is ours, not its own.
    ready = bool(number.strip()) and any(
        subprocess.run(["xdpyinfo", "-display", display], capture_output=True).returncode == 0
        or time.sleep(0.1) for _ in range(20))
    if not ready:
        server.kill()
        server.wait()
        return None
    os.environ["DISPLAY"] = display
    return server


DISPLAY_FAILED = re.compile(r"could not connect to display|cannot open display", re.I)


def on_display(args, measure):
    # A program that could not reach its X server failed for a reason of ours: try again on
    # a fresh one.
    for attempt in range(3):
        server = own_display() if args.own_display else None
        try:
            result = measure(args)
        finally:
            if server:
                server.terminate()
                server.wait()
        stderr = ""
        try:
            stderr = open(os.path.join(args.home, "stderr.txt"), errors="replace").read()
        except OSError:
            pass
        if result.get("status") != "exited" or not DISPLAY_FAILED.search(stderr):
            break
    result["display_attempts"] = attempt + 1
    return result


def launch(args):
    result = on_display(args, launch_on_display)
    # A launch of its own: the key would change what the idle launch measures.
    if args.first_key and result.get("status") != "missing":
        result["first_key"] = on_display(args, first_key_on_display)
    json.dump(result, sys.stdout)


def start_editor(args):
    """Starts the editor on a fresh HOME with its settings. Returns (proc, start, asked, bus)
    or a result saying it is missing."""
    become_subreaper()
    env = dict(os.environ)
    home = args.home
    shutil.rmtree(home, ignore_errors=True)
    os.makedirs(home)
    env.update({"HOME": home, "XDG_CONFIG_HOME": home + "/.config", "XDG_CACHE_HOME": home + "/.cache",
                "XDG_DATA_HOME": home + "/.local/share", "XDG_RUNTIME_DIR": home + "/run",
                "GSETTINGS_BACKEND": "keyfile"})
    os.makedirs(home + "/run", mode=0o700)
    asked = configure(args.editor, home)
    command = list(args.command)
    bus = bool(args.dbus and shutil.which("dbus-run-session"))
    if bus:
        # Its own session bus, as a desktop gives every program.
        command = ["dbus-run-session", "--"] + command
    start = time.perf_counter()
    try:
        proc = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL,
                                stderr=open(home + "/stderr.txt", "w"), start_new_session=True)
    except OSError as e:
        return {"status": "missing", "reason": str(e)}
    return proc, start, asked, bus


def stderr_tail(home):
    try:
        return open(home + "/stderr.txt", errors="replace").read()[-300:]
    except OSError:
        return None


def launch_on_display(args):
    started = start_editor(args)
    if isinstance(started, dict):
        return started
    proc, start, asked, bus = started
    home, name = args.home, os.path.basename(args.file)
    threshold = args.idle_ms * 1e6
    confirm = int(args.idle_confirm)
    result = {"status": "timeout"}
    window_at = None
    titled = False
    clock = CpuClock()
    times, cpu = [], []
    candidate = 0
    peak = 0
    peaks = {}
    names = {}
    next_window_check = 0.0
    # Idle: from a moment after the window shows (with the file's name in its title, or half
    # the timeout without it), each of the next 1 + confirm seconds used under the threshold.
    while True:
        now = time.perf_counter()
        if proc.poll() is not None:
            result = {"status": "exited", "exit_code": proc.returncode}
            break
        table = proc_table()
        tree = editor_processes(table)
        times.append(now)
        cpu.append(clock.sample(tree))
        editor_tree = [p for p in tree if table.get(p, (0, ""))[1] not in SESSION_PROCESSES]
        for p in editor_tree:
            peaks[p] = max(peaks.get(p, 0), status_kb(p, "VmHWM"))
            names[p] = table[p][1]
        peak = max(peak, sum(peaks.get(p, 0) for p in editor_tree))
        if (window_at is None or not titled) and now >= next_window_check:
            shown = windows_of(tree)
            if shown and window_at is None:
                window_at = now
            if any(name in w[0] for w in shown):
                titled = True
            next_window_check = now + 0.02
        ready = window_at is not None and (titled or now - start > args.timeout / 2)
        if ready:
            candidate = max(candidate, bisect.bisect_left(times, window_at))
            while candidate < len(times) and times[candidate] + 1 + confirm <= now:
                t0 = times[candidate]
                edges = [cpu[bisect.bisect_left(times, t0 + k)] for k in range(2 + confirm)]
                if all(b - a < threshold for a, b in zip(edges, edges[1:])):
                    break
                candidate += 1
            if candidate < len(times) and times[candidate] + 1 + confirm <= now:
                done = times[candidate]
                result = {"status": "ok", "seconds": done - start, "window_seconds": window_at - start,
                          "title_has_file": titled, "cpu_seconds": cpu[candidate] / 1e9}
                break
        if now - start > args.timeout:
            last = bisect.bisect_left(times, now - 1)
            result = {"status": "timeout", "seconds": now - start,
                      "window_seconds": (window_at - start) if window_at else None,
                      "title_has_file": titled,
                      "cpu_ms_last_second": (cpu[-1] - cpu[last]) / 1e6 if times else None}
            break
        time.sleep(0.02)
    result["peak_rss_kb"] = peak
    result["process_peaks_kb"] = {"%s[%d]" % (names[p], p): kb for p, kb in peaks.items()}
    result["dbus_session"] = bus
    result["asked"] = asked
    result["idle_rule"] = "under %g ms CPU in a second, then %d more seconds alike" % (args.idle_ms, confirm)
    if proc.poll() is None:
        shown = windows_of(editor_processes(proc_table()))
        result["windows"] = [{"title": t, "width": w, "height": h} for t, w, h, _ in shown]
        result["read_only"] = any(READ_ONLY.search(w[0]) for w in shown)
        main = next((w for w in shown if name in w[0]), None)
        if main:
            result["window_size"] = "%dx%d" % main[1:3]
            if args.type_keys and result["status"] == "ok":
                result["typing"] = type_keys(main[3], clock, args.type_keys)
                # Most editors mark a changed document in the title: the keys arrived.
                after = [w[0] for w in windows_of(editor_processes(proc_table())) if w[3] == main[3]]
                result["title_after_typing"] = after[0] if after else None
    stop_all(proc)
    result["display"] = os.environ.get("DISPLAY")
    result["stderr_tail"] = stderr_tail(home)
    return result


# An editor's sign of a changed document in its title: "*" (Qt's [*], SciTE, GTK editors) or
# a word.
MODIFIED = re.compile(r"\*|modified|changed|\u25cf|\u2022", re.I)
ECHO_KEY = "q"
# Pixels that must change for the screen to tell the echo: the letter typed at the start
# moves the rest of the first row, a caret blinking changes a line of one pixel's width.
ECHO_PIXELS = 100


def window_image(wid):
    """(bytes per row, bytes per pixel, pixels) of the window as xwd gives them, or None."""
    if not shutil.which("xwd"):
        return None
    r = subprocess.run(["xwd", "-silent", "-id", wid], capture_output=True, timeout=10)
    data = r.stdout
    if r.returncode != 0 or len(data) < 100:
        return None
    field = lambda i: int.from_bytes(data[4 * i:4 * i + 4], "big")
    # The header (which names the window) and the colour map come before the pixels.
    return field(12), max(1, field(11) // 8), data[field(0) + 12 * field(19):]


def changed_pixels(a, b, enough):
    """How many pixels differ between two captures, counting up to enough."""
    if a[:2] != b[:2] or len(a[2]) != len(b[2]):
        return enough
    row, px, pa, pb = a[0], a[1], a[2], b[2]
    count = 0
    for start in range(0, len(pa), row):
        ra, rb = pa[start:start + row], pb[start:start + row]
        if ra == rb:
            continue
        count += sum(1 for i in range(0, len(ra), px) if ra[i:i + px] != rb[i:i + px])
        if count >= enough:
            break
    return count


def first_key_on_display(args):
    """From starting the editor to (a) a window of it showing the file's name in its title,
    then (b) a key typed at the start of the document (ctrl+Home, then one letter) being
    echoed: its title gains a changed-document mark. An editor that marks nothing there is
    told by its window's pixels changing from the ones before the key by more than a caret
    does; they tell only when three captures before the key agreed, and even then a busy
    editor can repaint by itself later (its first screen, its focus), which is why the title
    goes first and is waited for a while after the screen changed."""
    started = start_editor(args)
    if isinstance(started, dict):
        return started
    proc, start, asked, bus = started
    home, name = args.home, os.path.basename(args.file)
    result = {"status": "no window"}
    main = None
    while time.perf_counter() - start < args.timeout:
        if proc.poll() is not None:
            result = {"status": "exited", "exit_code": proc.returncode}
            break
        main = next((w for w in windows_of(editor_processes(proc_table())) if name in w[0]), None)
        if main:
            break
        time.sleep(0.01)
    if main:
        wid, title_before = main[3], main[0]
        result = {"status": "no echo", "window_seconds": time.perf_counter() - start,
                  "title_before": title_before, "read_only": bool(READ_ONLY.search(title_before))}
        subprocess.run(["xdotool", "windowfocus", "--sync", wid], capture_output=True, timeout=10)
        # The key goes once three captures in a row agree (the focus shown, the first screen
        # painted), or after a second regardless.
        agreed, before = 0, window_image(wid)
        until = time.perf_counter() + 1
        while before is not None and agreed < 2 and time.perf_counter() < until:
            image = window_image(wid)
            agreed = agreed + 1 if image is not None and changed_pixels(before, image, 1) == 0 else 0
            before = image
        settled = agreed >= 2
        sent = time.perf_counter()
        subprocess.run(["xdotool", "key", "ctrl+Home", ECHO_KEY], capture_output=True, timeout=10)
        result.update({"key_sent_seconds": sent - start, "screen_settled": settled})
        marks_before = len(MODIFIED.findall(title_before))
        title_at = screen_at = None
        while time.perf_counter() - start < args.timeout and proc.poll() is None:
            title = subprocess.run(["xdotool", "getwindowname", wid], capture_output=True,
                                   text=True).stdout.strip()
            now = time.perf_counter()
            if title_at is None and len(MODIFIED.findall(title)) > marks_before:
                title_at = now
                result["title_after"] = title
            if screen_at is None and before is not None:
                image = window_image(wid)
                changed = changed_pixels(before, image, ECHO_PIXELS) if image else 0
                if changed >= ECHO_PIXELS:
                    screen_at = time.perf_counter()
            # The title is waited for a while after the screen changed.
            if title_at is not None or (
                    screen_at is not None and time.perf_counter() - screen_at > args.screen_wait):
                break
            time.sleep(0.005)
        result["title_mark_seconds"] = title_at - start if title_at else None
        result["screen_changed_seconds"] = screen_at - start if screen_at else None
        if title_at is not None:
            result.update({"status": "ok", "seconds": title_at - start, "told_by": "title"})
        elif screen_at is not None and result["read_only"]:
            # A read-only document takes no key: what changed was something else.
            result["screen_changed_but_read_only"] = True
        elif screen_at is not None and settled:
            result.update({"status": "ok", "seconds": screen_at - start, "told_by": "screen"})
        elif screen_at is not None:
            # Only a window that was still painting changed: it cannot be told whether the
            # key did it.
            result.update({"status": "untold", "seconds": screen_at - start, "told_by": "screen"})
        if proc.poll() is not None and "seconds" not in result:
            result.update({"status": "exited", "exit_code": proc.returncode})
    result["asked"] = asked
    result["dbus_session"] = bus
    result["echo_key"] = "ctrl+Home, %s" % ECHO_KEY
    result["screen_compared"] = bool(shutil.which("xwd"))
    stop_all(proc)
    result["display"] = os.environ.get("DISPLAY")
    result["stderr_tail"] = stderr_tail(home)
    return result


def main():
    parser = argparse.ArgumentParser()
    sub = parser.add_subparsers(dest="what", required=True)
    p = sub.add_parser("limits")
    p.add_argument("file")
    p.add_argument("--reps", type=int, default=3)
    p.add_argument("--scratch", default=tempfile.gettempdir())
    p = sub.add_parser("launch")
    p.add_argument("--file", required=True)
    p.add_argument("--timeout", type=float, default=60)
    p.add_argument("--home", required=True)
    p.add_argument("--editor", default="")
    p.add_argument("--dbus", type=int, default=1)
    p.add_argument("--idle-ms", type=float, default=5.0)
    p.add_argument("--idle-confirm", type=float, default=2)
    p.add_argument("--type-keys", type=int, default=0, help="then type this many keys with xdotool")
    p.add_argument("--own-display", type=int, default=1, help="a fresh Xvfb for this launch")
    p.add_argument("--first-key", type=int, default=1,
                   help="then launch again to the window with the file and a typed key echoed")
    p.add_argument("--screen-wait", type=float, default=10.0,
                   help="seconds the title may lag a changed screen before the screen tells")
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
        report.render(args.results, args.outdir)


if __name__ == "__main__":
    main()
