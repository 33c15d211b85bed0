#!/usr/bin/python3
"""The whole job through the real window, beside the shell pipeline, for bench/bench_job.sh.

Needs /usr/bin/python3 with python3-xlib, xdotool and a display without a window manager
($DISPLAY, started by the script). Drives the program as tests/e2e/driver.py does and times
each step with XTEST input sent from here:

  open   Return in the file dialog (the path typed in) until the window is idle;
  run    Enter in the search field ("ab", 変換, "X") until idle;
  save   Ctrl+S until the file has been replaced on disk and the window is idle;
  reopen the saved file opened again over the loaded document (for its memory peak).

Idle: the window answers an EWMH _NET_WM_PING from its event loop only (Qt's xcb platform
replies when it handles the client message on the GUI thread). One ping is out at a time; a
new one goes when the last was answered, at most one every 2 ms. A step is over at the first prompt answer after
its last drawing into the window (DAMAGE; what a blinking caret draws is left out, see
caret_blink) and after its last slow answer (one that took more than --slow ms: the end of a
stretch in which the event loop did not run), once --quiet ms have passed without either and
with no ping waiting longer than --slow ms. Open also waits for the dialog to be unmapped, open
and run for a drawing, Save for the file to be replaced, so that a step cannot end before its
input was taken.

Memory: VmHWM of /proc/PID/status, reset through /proc/PID/clear_refs before each step and
read when it is over (the kernel keeps the exact peak); the whole job's peak is the largest
value seen, the reading before each reset included. A sampler also reads VmRSS every 10 ms.
"""
import argparse
import filecmp
import json
import os
import platform
import select
import shutil
import statistics
import subprocess
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
from driver import App, BOX_TITLE, FIND_FIELD, REPLACE_OPTION, poll  # noqa: E402

from Xlib import X, XK, display, protocol  # noqa: E402
from Xlib.ext import damage, xtest  # noqa: E402, F401

MB = 1000.0 * 1000.0
PING_EVERY = 0.002
TRACE = os.environ.get("BENCH_JOB_TRACE") == "1"


def trace(t0, now, ev, probe):
    """With BENCH_JOB_TRACE=1: each event a step's wait sees, on standard error."""
    if ev.type == probe.d.extension_event.DamageNotify:
        what = f"drawing {ev.area.width}x{ev.area.height}+{ev.area.x}+{ev.area.y}"
    elif ev.type == X.ClientMessage:
        what = f"answer to ping {ev.data[1][3]} (latest {probe.serial}) after {(now - probe.sent) * 1000:.1f} ms"
    else:
        what = f"event {ev.type}"
    print(f"    {(now - t0) * 1000:8.1f} ms  {what}", file=sys.stderr)


NEEDLE, REPLACEMENT = "ab", "X"


class StepFailed(Exception):
    pass


# --- the idle probe -------------------------------------------------------------------------
EDIT_TOP = 75          # the edit area's top in the client area
LINE_HEIGHT_MAX = 20   # one line of the edit area's font, with room


def caret_blink(area):
    """Whether a drawing is what a blinking caret draws: the caret itself, or, in the edit area,
    the one line that the editing component redraws for it. Neither is work of a step."""
    return area.width <= 4 or (area.y >= EDIT_TOP and area.height <= LINE_HEIGHT_MAX)


class Probe:
    """Pings the main window and watches its drawing on a connection of its own."""

    def __init__(self, window_id, pid, slow_ms, quiet_ms):
        self.pid = pid
        self.d = display.Display()
        self.root = self.d.screen().root
        # Qt sends the ping's answer to the root window with the substructure masks.
        self.root.change_attributes(event_mask=X.SubstructureNotifyMask | X.StructureNotifyMask)
        self.d.damage_query_version()
        self.win = self.d.create_resource_object("window", window_id)
        self.win.damage_create(damage.DamageReportRawRectangles)
        self.protocols = self.d.intern_atom("WM_PROTOCOLS")
        self.ping_atom = self.d.intern_atom("_NET_WM_PING")
        self.slow = slow_ms / 1000.0
        self.quiet = quiet_ms / 1000.0
        self.sent = None
        self.serial = 0
        self.d.sync()

    def close(self):
        self.d.close()

    def keycode(self, name):
        return self.d.keysym_to_keycode(XK.string_to_keysym(name))

    def press(self, *names):
        """Presses the keys in order and releases them in reverse, in one burst."""
        codes = [self.keycode(n) for n in names]
        for c in codes:
            self.d.xtest_fake_input(X.KeyPress, c)
        for c in reversed(codes):
            self.d.xtest_fake_input(X.KeyRelease, c)
        self.d.flush()

    def _ping(self):
        # A serial in the message, which Qt sends back as it came, tells the answers apart.
        self.serial += 1
        ev = protocol.event.ClientMessage(window=self.win, client_type=self.protocols,
                                          data=(32, [self.ping_atom, X.CurrentTime, self.win.id, self.serial, 0]))
        self.win.send_event(ev, event_mask=0)
        self.d.flush()
        self.sent = self.last_sent = time.monotonic()

    def reset(self):
        """Forgets what came before: events in the queue and the ping still out."""
        self.d.sync()
        while self.d.pending_events():
            self.d.next_event()
        self.sent = None

    def pump(self, seconds):
        """Keeps pinging for a while without judging anything, so that the program wakes up."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if self.sent is None or time.monotonic() - self.sent > 0.01:
                self._ping()
            self._next_event(0.002)

    def _next_event(self, wait):
        if not self.d.pending_events():
            select.select([self.d.fileno()], [], [], wait)
            if not self.d.pending_events():
                return None
        return self.d.next_event()

    def wait_idle(self, t0, timeout, done=None, gone=None, drawing=False, alive=None):
        """Seconds from t0 until the window is idle, and also, where asked for: done() is true,
        the window gone has been unmapped, a drawing has been seen. The last two prove that
        the step's input was taken; the quiet spell counts from the moment all are met.

        Returns (elapsed, info): info has the first answer's time, the longest answer, the
        number of drawings seen, when the window gone was unmapped, and the processor time the
        program used from the end found until the wait was over (a check of the probe: near
        zero when the program really was idle).
        """
        idle = None          # time of the first prompt answer after the last drawing / slow answer
        calm_since = None    # since when neither drawing nor a slow answer came
        done_at = None if done else t0
        gone_at = None if gone else t0
        first_answer = None
        longest = 0.0
        drawings = 0
        deadline = t0 + timeout
        cpu_at_idle = None
        # A fresh ping now; the answer to one still out from before has an older serial.
        self.sent = None
        next_ping = 0.0
        while True:
            now = time.monotonic()
            if self.sent is None and now >= next_ping:
                self._ping()
            if done_at is None and done():
                done_at = now
                if TRACE:
                    print(f"    {(now - t0) * 1000:8.1f} ms  done", file=sys.stderr)
            met = done_at is not None and gone_at is not None and (drawings > 0 or not drawing)
            # A ping that has waited too long is a busy stretch in progress: no quiet spell then.
            answering = self.sent is None or now - self.sent <= self.slow
            if met and answering and idle is not None and now - max(calm_since, done_at, gone_at) >= self.quiet:
                end = max(idle, done_at, gone_at)
                return end - t0, {"first_answer": (first_answer or end) - t0, "longest_answer": longest,
                                  "drawings": drawings, "gone": gone_at - t0,
                                  "cpu_after": cpu_seconds(self.pid) - cpu_at_idle}
            if now >= deadline:
                raise StepFailed(f"not idle within {timeout:.0f} s")
            if alive and not alive():
                raise StepFailed("the program ended")
            ev = self._next_event(max(0.0, min(0.002, next_ping - now)) if self.sent is None else 0.002)
            if ev is None:
                continue
            now = time.monotonic()
            if TRACE:
                trace(t0, now, ev, self)
            if ev.type == self.d.extension_event.DamageNotify:
                if ev.drawable.id == self.win.id and not caret_blink(ev.area):
                    idle, calm_since = None, now
                    drawings += 1
            elif ev.type in (X.UnmapNotify, X.DestroyNotify):
                if gone_at is None and ev.window.id == gone:
                    gone_at = now
            elif (ev.type == X.ClientMessage and ev.client_type == self.protocols
                  and ev.data[1][0] == self.ping_atom and ev.data[1][2] == self.win.id
                  and ev.data[1][3] == self.serial and self.sent is not None):
                took = now - self.sent
                longest = max(longest, took)
                if first_answer is None:
                    first_answer = now
                if took > self.slow:
                    # The event loop has just come back: this answer ends a busy stretch.
                    idle, calm_since = now, now
                    cpu_at_idle = cpu_seconds(self.pid)
                elif idle is None:
                    idle = now
                    calm_since = calm_since or now
                    cpu_at_idle = cpu_seconds(self.pid)
                # The next ping 2 ms after this one went out: often enough for the times here,
                # rare enough that answering costs the program little.
                self.sent = None
                next_ping = self.last_sent + PING_EVERY


# --- memory ----------------------------------------------------------------------------------
def status_kb(pid, key):
    try:
        with open(f"/proc/{pid}/status") as f:
            for line in f:
                if line.startswith(key):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def minor_faults(pid):
    """Minor page faults of all the process's threads so far: each is a page touched first."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            return int(f.read().rsplit(")", 1)[1].split()[7])
    except OSError:
        return 0


def cpu_seconds(pid):
    """User and system time of all the process's threads so far."""
    try:
        with open(f"/proc/{pid}/stat") as f:
            fields = f.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
    except OSError:
        return 0.0


def reset_peak(pid):
    with open(f"/proc/{pid}/clear_refs", "w") as f:
        f.write("5")


class Sampler(threading.Thread):
    """VmRSS and VmHWM every 10 ms; peak() gives the largest values since the last mark()."""

    def __init__(self, pid):
        super().__init__(daemon=True)
        self.pid = pid
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.rss = self.hwm = 0

    def mark(self):
        with self.lock:
            self.rss = self.hwm = 0

    def peak(self):
        with self.lock:
            return self.rss, self.hwm

    def run(self):
        while not self.stop.wait(0.01):
            rss, hwm = status_kb(self.pid, "VmRSS:"), status_kb(self.pid, "VmHWM:")
            with self.lock:
                self.rss, self.hwm = max(self.rss, rss), max(self.hwm, hwm)


# --- the program -----------------------------------------------------------------------------
class Job:
    """One run of the program: start, open, run, save, reopen, close."""

    def __init__(self, a, exe, size, folder, index):
        self.a = a
        self.size = size
        self.root = os.path.join(folder, f"program-{index}")
        shutil.rmtree(self.root, ignore_errors=True)
        os.makedirs(self.root)
        self.path = os.path.join(folder, f"job-{index}.txt")
        shutil.copyfile(size["input"], self.path)
        os.sync()
        self.app = App(exe, self.root, os.path.join(self.root, "program.log"))
        self.timeout = a.step_timeout + size["cp932_bytes"] / MB * 0.2
        self.probe = None
        self.sampler = None
        self.peak_kb = 0
        self.result = {}

    def hook(self, when, step):
        if self.a.hook:
            # The program may sleep in its event loop while the hook talks to it: keep it awake.
            hook = subprocess.Popen([self.a.hook, when, step, str(self.app.proc.pid)])
            while hook.poll() is None:
                self.probe.pump(0.05)
            if hook.returncode != 0:
                raise StepFailed(f"hook {when} {step} failed")

    def settle(self):
        self.probe.wait_idle(time.monotonic(), self.timeout, alive=self.app.running)

    def timed(self, step, start, **until):
        """Resets the peak, runs start() (the input that starts the step) and waits for idle."""
        self.settle()
        pid = self.app.proc.pid
        self.peak_kb = max(self.peak_kb, status_kb(pid, "VmHWM:"))
        self.hook("begin", step)
        reset_peak(pid)
        self.sampler.mark()
        self.probe.reset()
        faults = minor_faults(pid)
        t0 = time.monotonic()
        start()
        elapsed, info = self.probe.wait_idle(t0, self.timeout, alive=self.app.running, **until)
        hwm = status_kb(pid, "VmHWM:")
        faults = minor_faults(pid) - faults
        self.hook("end", step)
        self.peak_kb = max(self.peak_kb, hwm)
        rss_sampled, _ = self.sampler.peak()
        boxes = [t for t, w in self.app.windows() if t == BOX_TITLE]
        if boxes:
            raise StepFailed(f"{step}: the program showed a message box")
        self.result[step] = {"s": elapsed, "peak_mb": hwm * 1000 / MB, "sampled_rss_mb": rss_sampled * 1000 / MB,
                             "after_mb": status_kb(pid, "VmRSS:") * 1000 / MB,
                             "faults": faults, **info}

    def open_file(self, step, path):
        app = self.app
        app.click_tool("open")
        dialog = app.wait_dialog(timeout=self.timeout)
        app.key("ctrl+a")
        app.type(path)
        app.ensure_focus()
        self.timed(step, lambda: self.probe.press("Return"), gone=dialog.id, drawing=True)

    def run(self):
        app = self.app
        # The driver takes the program's environment from ours: extra settings only for its start.
        saved = dict(os.environ)
        os.environ.update(kv.split("=", 1) for kv in self.a.program_env)
        try:
            app.start(timeout=self.a.start_timeout)
        finally:
            os.environ.clear()
            os.environ.update(saved)
        self.probe = Probe(app.main.id, app.proc.pid, self.a.slow, self.a.quiet)
        self.sampler = Sampler(app.proc.pid)
        self.sampler.start()
        try:
            self.settle()
            self.result["start_rss_mb"] = status_kb(app.proc.pid, "VmRSS:") * 1000 / MB
            self.open_file("open", self.path)

            app.click(*FIND_FIELD)
            app.type(NEEDLE)
            app.click(*REPLACE_OPTION)  # 変換; the replacement field takes the focus
            app.type(REPLACEMENT)
            app.click(*FIND_FIELD)
            app.ensure_focus()
            self.timed("run", lambda: self.probe.press("Return"), drawing=True)

            before = os.stat(self.path)
            expected_size = self.size["expected_bytes"]

            def replaced():
                try:
                    st = os.stat(self.path)
                except OSError:
                    return False
                return st.st_ino != before.st_ino and st.st_size == expected_size
            app.ensure_focus()
            self.timed("save", lambda: self.probe.press("Control_L", "s"), done=replaced)
            self.result["whole_peak_mb"] = self.peak_kb * 1000 / MB
            if not filecmp.cmp(self.path, self.size["expected"], shallow=False):
                raise StepFailed("the saved file differs from the expected bytes")

            if self.size["cp932_bytes"] <= self.a.reopen_up_to * MB:
                self.open_file("reopen", self.path)
            app.close()
            if not poll(lambda: not app.running(), self.timeout):
                raise StepFailed("the program did not end after the close request")
            if app.proc.returncode != 0:
                raise StepFailed(f"the program exited with {app.proc.returncode}")
        finally:
            self.sampler.stop.set()
            self.probe.close()
            app.stop()
            if os.path.exists(self.path):
                os.remove(self.path)
        shutil.rmtree(self.root, ignore_errors=True)
        return self.result


# --- the tools beside it ---------------------------------------------------------------------
def run_chain(commands, stdout_path, env, scratch):
    """Runs commands joined by pipes; returns (seconds, sum of their peak resident kB).

    Each command runs under GNU time, whose small process starts it: a child of this script
    would report this script's own resident size as its peak (Linux carries the peak of the
    spawning process's memory over to the child's ru_maxrss).
    """
    peaks = [os.path.join(scratch, f"peak-{i}.txt") for i in range(len(commands))]
    t0 = time.monotonic()
    procs = []
    stdout = open(stdout_path, "wb")
    prev = subprocess.DEVNULL
    for i, cmd in enumerate(commands):
        last = i == len(commands) - 1
        p = subprocess.Popen(["/usr/bin/time", "-f", "%M", "-o", peaks[i], *cmd], stdin=prev,
                             stdout=stdout if last else subprocess.PIPE, env=env)
        if prev is not subprocess.DEVNULL:
            prev.close()
        prev = p.stdout
        procs.append(p)
    for p in procs:
        if p.wait() != 0:
            raise StepFailed(f"{' '.join(p.args)} exited with {p.returncode}")
    elapsed = time.monotonic() - t0
    stdout.close()
    rss = 0
    for path in peaks:
        with open(path) as f:
            rss += int(f.read().split()[-1])
        os.remove(path)
    return elapsed, rss


PY_THREE_LINER = ("import sys\n"
                  "t = open(sys.argv[1], 'rb').read().decode('cp932')\n"
                  "t = t.replace('ab', 'X')\n"
                  "open(sys.argv[2], 'wb').write(t.encode('cp932'))\n")


def tool_runs(size, folder, env):
    """The tools, each as (name, function returning (seconds, peak kB))."""
    out = os.path.join(folder, "tool-out.txt")
    dec = ["iconv", "-f", "CP932", "-t", "UTF-8"]
    enc = ["iconv", "-f", "UTF-8", "-t", "CP932"]
    sed = ["sed", "s/ab/X/g"]

    def checked(run):
        def go():
            r = run()
            if not filecmp.cmp(out, size["expected"], shallow=False):
                raise StepFailed("the output differs from the expected bytes")
            os.remove(out)
            return r
        return go
    tools = [
        ("pipeline", checked(lambda: run_chain([dec + [size["input"]], sed, enc], out, env, folder))),
        ("decode", lambda: run_chain([dec + [size["input"]]], "/dev/null", env, folder)),
        ("sed", lambda: run_chain([sed + [size["utf8"]]], "/dev/null", env, folder)),
        ("encode", lambda: run_chain([enc + [size["replaced"]]], "/dev/null", env, folder)),
    ]
    return tools, ("python", checked(lambda: run_chain([["/usr/bin/python3", "-c", PY_THREE_LINER,
                                                          size["input"], out]], "/dev/null", env, folder)))


# --- the table -------------------------------------------------------------------------------
def stats(values):
    return statistics.median(values), min(values), max(values)


def fmt_s(values):
    m, lo, hi = stats(values)
    return f"{m:.2f} s ({lo:.2f}–{hi:.2f})"


def fmt_mb(values):
    m, lo, hi = stats(values)
    return f"{m:,.0f} MB ({lo:,.0f}–{hi:,.0f})"


def report(size, runs, tools, utf8_mb, a):
    n = len(runs)
    col = lambda step: [r[step]["s"] for r in runs]  # noqa: E731
    whole = [r["open"]["s"] + r["run"]["s"] + r["save"]["s"] for r in runs]
    t = {k: [v[0] for v in vals] for k, vals in tools.items()}
    mem = {k: [v[1] * 1000 / MB for v in vals] for k, vals in tools.items()}
    med = lambda v: statistics.median(v)  # noqa: E731
    mb = size["cp932_bytes"] / MB

    # The targets: at 100 MB for each step, at 1 GB for the whole job and the longest step.
    large = mb > 150

    def ratio(ours, theirs, target):
        r = med(ours) / med(theirs)
        return f"{r:.2f}", "–" if target is None else f"≤ {target}: {'met' if r <= target else 'NOT met'}"

    print(f"\n### {mb:.0f} MB CP932 ({size['lines']:,} CR LF lines, {size['occurrences']:,} × \"ab\" → \"X\", "
          f"text {utf8_mb:.1f} MB as UTF-8), {n} runs, medians (min–max)\n")
    print("| step | ours | compared with | it | ratio | target |")
    print("|---|--:|---|--:|--:|---|")
    r, tg = ratio(col("open"), t["decode"], None if large else 0.6)
    print(f"| Open (Return in the dialog → idle) | {fmt_s(col('open'))} | iconv decode alone | {fmt_s(t['decode'])} | {r} | {tg} |")
    run_med = med(col("run"))
    run_target = "–" if large else f"≤ 0.4 s: {'met' if run_med <= 0.4 else 'NOT met'}"
    print(f"| Run (Enter in the search field → idle) | {fmt_s(col('run'))} | sed alone | {fmt_s(t['sed'])} "
          f"| {run_med / med(t['sed']):.2f} | {run_target} |")
    r, tg = ratio(col("save"), t["encode"], None if large else 0.6)
    print(f"| Save (Ctrl+S → file replaced, idle) | {fmt_s(col('save'))} | iconv encode alone | {fmt_s(t['encode'])} | {r} | {tg} |")
    r, tg = ratio(whole, t["pipeline"], 0.6)
    print(f"| Whole job (open + run + save) | {fmt_s(whole)} | iconv · sed · iconv | {fmt_s(t['pipeline'])} | {r} | {tg} |")
    if "python" in t:
        r = med(whole) / med(t["python"])
        print(f"| | | Python decode/replace/encode | {fmt_s(t['python'])} | {r:.2f} | < 1 |")
    if large:
        longest = max(max(col(s)) for s in ("open", "run", "save"))
        print(f"| longest single step | {longest:.2f} s | | | | ≤ 5 s: {'met' if longest <= 5 else 'NOT met'} |")
    whole_peak = [r["whole_peak_mb"] for r in runs]
    print(f"| Peak resident, whole job | {fmt_mb(whole_peak)} | iconv · sed · iconv (sum of the three) "
          f"| {fmt_mb(mem['pipeline'])} | {med(whole_peak) / utf8_mb:.2f} × UTF-8 "
          f"| ≤ 2.5 ×: {'met' if med(whole_peak) / utf8_mb <= 2.5 else 'NOT met'} |")
    for step, target in (("open", None), ("run", None), ("save", None), ("reopen", 3.0)):
        if step not in runs[0]:
            continue
        peaks = [r[step]["peak_mb"] for r in runs]
        x = med(peaks) / utf8_mb
        tg = f"≤ {target} ×: {'met' if x <= target else 'NOT met'}" if target else ""
        label = "Open over the loaded document" if step == "reopen" else step.capitalize()
        extra = f" ({fmt_s(col('reopen'))})" if step == "reopen" else ""
        kept = med([r[step]["after_mb"] for r in runs])
        print(f"| Peak resident during {label}{extra}; resident after it | {fmt_mb(peaks)}; {kept:,.0f} MB | | "
              f"| {x:.2f} × UTF-8 | {tg} |")
    print(f"| Resident after start-up | {fmt_mb([r['start_rss_mb'] for r in runs])} | | | | |")
    steps = ("open", "run", "save")

    def per_step(fmt):
        return ", ".join(f"{s} {fmt(s)}" for s in steps)
    print("\nPipeline steps' peak resident (ru_maxrss): "
          + ", ".join(f"{k} {fmt_mb(v)}" for k, v in mem.items() if k != "pipeline"))
    print("Minor page faults of the program (pages touched first), medians: "
          + per_step(lambda s: f"{med([r[s]['faults'] for r in runs]):,.0f} "
                               f"({med([r[s]['faults'] for r in runs]) * 4096 / MB:,.0f} MB)"))
    print("Idle probe, medians: first ping answer after the step's input / longest answer / step: "
          + per_step(lambda s: f"{med([r[s]['first_answer'] for r in runs]) * 1000:.0f} / "
                               f"{med([r[s]['longest_answer'] for r in runs]) * 1000:.0f} / "
                               f"{med(col(s)) * 1000:.0f} ms")
          + "; drawings seen: " + per_step(lambda s: f"{med([r[s]['drawings'] for r in runs]):.0f}"))
    print(f"Idle probe check, the program's processor time from the end found to the end of the wait "
          f"(at least {a.quiet:g} ms), largest: "
          + per_step(lambda s: f"{max(r[s]['cpu_after'] for r in runs) * 1000:.0f} ms"))


def prepare(a, mb):
    """Generates (or reuses) the files of one size; returns their description."""
    # Absolute: the program's file dialog takes a typed relative name from its own folder.
    folder = os.path.abspath(os.path.join(a.work, f"{mb:g}mb-seed{a.seed}"))
    paths = dict(folder=folder, input=os.path.join(folder, "input-cp932.txt"),
                 utf8=os.path.join(folder, "input-utf8.txt"), replaced=os.path.join(folder, "replaced-utf8.txt"),
                 expected=os.path.join(folder, "expected-cp932.txt"))
    summary_path = os.path.join(folder, "summary.json")
    generator_time = os.stat(a.generator).st_mtime
    if os.path.exists(summary_path) and os.stat(summary_path).st_mtime > generator_time:
        # The paths are not taken from the summary: the folder may have been reached another way.
        with open(summary_path) as f:
            return {**json.load(f), **paths}
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    need = mb * MB * 9
    free = shutil.disk_usage(folder).free
    if free < need:
        sys.exit(f"{folder}: {free / MB:,.0f} MB free, {need / MB:,.0f} MB needed")
    print(f"generating {mb:g} MB in {folder} ...", file=sys.stderr)
    out = subprocess.run([a.generator, folder, str(mb), str(a.seed)], check=True, capture_output=True,
                         text=True).stdout.strip().splitlines()[-1]
    size = {k: int(v) for k, v in (kv.split("=") for kv in out.split())}
    size.update(paths)
    size["expected_bytes"] = os.stat(size["expected"]).st_size
    # The pipeline's own decoding of the input must give the generator's text.
    env = dict(os.environ, LC_ALL=a.locale)
    with subprocess.Popen(["iconv", "-f", "CP932", "-t", "UTF-8", size["input"]], stdout=subprocess.PIPE,
                          env=env) as dec, open(size["utf8"], "rb") as f:
        same = True
        while same:
            a_, b_ = dec.stdout.read(1 << 20), f.read(1 << 20)
            same = len(a_) == len(b_) and a_ == b_
            if not a_:
                break
        dec.stdout.close()
        if dec.wait() != 0 or not same:
            sys.exit("iconv does not decode the generated file to the generator's text")
    with open(summary_path, "w") as f:
        json.dump(size, f)
    return size


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--exe", required=True)
    ap.add_argument("--generator", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--runs", type=int, default=5)
    ap.add_argument("--sizes", default="100", help="CP932 megabytes, comma-separated; SIZE:RUNS sets its runs")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--no-python", action="store_true")
    ap.add_argument("--reopen-up-to", type=float, default=200,
                    help="CP932 MB: sizes up to this also open the saved file again over the loaded one")
    ap.add_argument("--program-only", action="store_true", help="no tools beside the program (for profiling)")
    ap.add_argument("--hook", help="run as HOOK begin|end STEP PID around each timed step")
    ap.add_argument("--program-env", action="append", default=[], metavar="NAME=VALUE",
                    help="an environment setting for the program only (repeatable)")
    ap.add_argument("--wrap", help="start the program through this command (e.g. valgrind and its options)")
    ap.add_argument("--locale", default="C.UTF-8", help="LC_ALL of the tools")
    ap.add_argument("--slow", type=float, default=50, help="ms: a ping answer this late ends a busy stretch")
    ap.add_argument("--quiet", type=float, default=300, help="ms without drawing or slow answers that end a step")
    ap.add_argument("--start-timeout", type=float, default=20)
    ap.add_argument("--step-timeout", type=float, default=60)
    ap.add_argument("--command", default="", help="the command line to print for reproducing the table")
    a = ap.parse_args()

    exe = a.exe
    if a.wrap:
        # The driver starts a program without arguments: a script that starts it wrapped.
        os.makedirs(a.work, exist_ok=True)
        exe = os.path.join(a.work, "wrapped-program.sh")
        with open(exe, "w") as f:
            f.write(f"#!/bin/sh\nexec {a.wrap} {a.exe} \"$@\"\n")
        os.chmod(exe, 0o755)
    sizes = []
    for item in a.sizes.split(","):
        mb, _, runs = item.partition(":")
        sizes.append((float(mb), int(runs) if runs else a.runs))
    env = dict(os.environ, LC_ALL=a.locale)
    print(f"machine: {platform.processor() or platform.machine()}, "
          + next((l.split(':', 1)[1].strip() for l in open('/proc/cpuinfo') if l.startswith('model name')), '?')
          + f", {os.cpu_count()} cores, {os.sysconf('SC_PAGE_SIZE') * os.sysconf('SC_PHYS_PAGES') / MB / 1000:.0f} GB; "
          f"display {os.environ.get('DISPLAY')} (Xvfb, no window manager)")
    print(f"program: {a.exe}")
    versions = [subprocess.run(c, capture_output=True, text=True).stdout.splitlines()[0]
                for c in (["iconv", "--version"], ["sed", "--version"], ["/usr/bin/python3", "--version"])]
    print(f"tools (LC_ALL={a.locale}): " + "; ".join(versions))

    for mb, n in sizes:
        size = prepare(a, mb)
        utf8_mb = size["utf8_bytes"] / MB
        print(f"workload {mb:g} MB: {size['cp932_bytes'] / MB:.1f} MB CP932, {utf8_mb:.1f} MB UTF-8, "
              f"{size['lines']:,} lines, {size['occurrences']:,} × \"ab\"; {size['trap_sites']:,} trap sites "
              f"(a byte-level search of the CP932 bytes finds {size['byte_level_hits']:,}), seed {a.seed}")
        sys.stdout.flush()
        tools, python = tool_runs(size, size["folder"], env)
        if not a.no_python:
            tools.append(python)
        runs, tool_times = [], {name: [] for name, _ in tools}
        for i in range(n):
            # The order turns each run, so that no one comes always first after the disk was synced.
            order = [("program", None)] + tools
            k = i % len(order)
            order = order[k:] + order[:k]
            for name, fn in order:
                if a.program_only and name != "program":
                    continue
                os.sync()
                if name == "program":
                    r = Job(a, exe, size, size["folder"], i).run()
                    runs.append(r)
                    print(f"  run {i + 1}/{n}: " + ", ".join(
                        f"{s} {r[s]['s']:.2f} s (peak {r[s]['peak_mb']:.0f} MB, sampled RSS {r[s]['sampled_rss_mb']:.0f} MB, "
                        f"first answer "
                        f"{r[s]['first_answer'] * 1000:.0f} ms, longest {r[s]['longest_answer'] * 1000:.0f} ms"
                        + (f", dialog gone at {r[s]['gone'] * 1000:.0f} ms" if s in ('open', 'reopen') else "")
                        + f", CPU after its end {r[s]['cpu_after'] * 1000:.0f} ms)" for s in ("open", "run", "save", "reopen") if s in r)
                        + f", whole peak {r['whole_peak_mb']:.0f} MB", file=sys.stderr)
                else:
                    tool_times[name].append(fn())
                    print(f"  run {i + 1}/{n}: {name} {tool_times[name][-1][0]:.2f} s", file=sys.stderr)
        if a.program_only:
            continue
        if a.no_python:
            tool_times.pop("python", None)
        report(size, runs, tool_times, utf8_mb, a)
    print("\nIdle: first prompt _NET_WM_PING answer after the last drawing and the last slow answer "
          f"(> {a.slow:g} ms), {a.quiet:g} ms quiet. Save also waits for the file to be replaced. "
          "The program's Save syncs the file to disk; the tools write without syncing "
          "(the pipeline into a file, its steps to /dev/null). Caches warm, the disk synced before each item.")
    if a.command:
        print(f"\nreproduce: {a.command}")


if __name__ == "__main__":
    try:
        main()
    except StepFailed as e:
        sys.exit(f"failed: {e}")
