#!/usr/bin/python3
"""Start-up probe for bench_startup.sh (needs python3-xlib: run it with /usr/bin/python3).

startup_probe.py --log FILE [--timeout S] [--quiet MS] -- PROGRAM [ARGS...]

Starts PROGRAM on $DISPLAY and appends one line "mapped_ms shown_ms idle_ms closed_ms" to FILE:
  mapped_ms  process start to its first top-level window mapped;
  shown_ms   process start to the first drawing into that window (DAMAGE extension; the damage
             object is made when the window is created, so no drawing is missed);
  idle_ms    process start to the first answer to a _NET_WM_PING that came after the last drawing
             before a quiet spell (no drawing for --quiet ms while pings go on being answered):
             the program has painted and waits in its event loop. A ping alone is not enough: Qt
             answers it before it paints the window it has just mapped;
  closed_ms  from the WM_DELETE_WINDOW sent after that to the process's exit.
The program is closed as a close box does, and killed only if it is still running 10 s later.
"""
import argparse
import os
import select
import subprocess
import sys
import time

from Xlib import X, display, protocol
from Xlib.ext import damage


def ms_since(t0):
    return (time.monotonic() - t0) * 1000.0


def pid_of(d, window):
    try:
        prop = window.get_full_property(d.intern_atom("_NET_WM_PID"), X.AnyPropertyType)
    except Exception:
        return None
    return prop.value[0] if prop else None


def next_event(d, deadline):
    while True:
        if d.pending_events():
            return d.next_event()
        left = deadline - time.monotonic()
        if left <= 0:
            return None
        select.select([d.fileno()], [], [], left)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--log", required=True)
    ap.add_argument("--timeout", type=float, default=20)
    ap.add_argument("--quiet", type=float, default=300)
    ap.add_argument("program", nargs=argparse.REMAINDER)
    a = ap.parse_args()
    args = a.program[1:] if a.program and a.program[0] == "--" else a.program
    d = display.Display()
    d.damage_query_version()
    root = d.screen().root
    # Creation and mapping of top-level windows, and the ping's answer, which Qt sends to the root
    # window with the structure-notify mask.
    root.change_attributes(event_mask=X.SubstructureNotifyMask | X.StructureNotifyMask)
    d.sync()
    protocols = d.intern_atom("WM_PROTOCOLS")
    ping = d.intern_atom("_NET_WM_PING")
    delete = d.intern_atom("WM_DELETE_WINDOW")

    def send_ping(w):
        w.send_event(protocol.event.ClientMessage(window=w, client_type=protocols,
                                                  data=(32, [ping, X.CurrentTime, w.id, 0, 0])), event_mask=0)
        d.flush()

    t0 = time.monotonic()
    proc = subprocess.Popen(args, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = t0 + a.timeout
    window = None
    mapped = shown = idle = None
    last_drawing = None
    ping_out = False
    while True:
        now = time.monotonic()
        if (window is not None and shown is not None and idle is not None
                and (now - last_drawing) * 1000 >= a.quiet):
            break
        # While waiting for the quiet spell, a ping every 2 ms.
        ev = next_event(d, min(deadline, now + 0.002) if window is not None else deadline)
        if ev is None:
            if time.monotonic() >= deadline:
                proc.kill()
                proc.wait()
                sys.exit(f"{args[0]}: not shown and idle within {a.timeout} s")
            if not ping_out:
                send_ping(window)
                ping_out = True
            continue
        if ev.type == X.CreateNotify:
            ev.window.damage_create(damage.DamageReportNonEmpty)
            d.flush()
        elif window is None and ev.type == X.MapNotify and pid_of(d, ev.window) == proc.pid:
            mapped = ms_since(t0)
            window = ev.window
            send_ping(window)
            ping_out = True
        elif ev.type == d.extension_event.DamageNotify and window is not None and ev.drawable.id == window.id:
            last_drawing = time.monotonic()
            if shown is None:
                shown = ms_since(t0)
            idle = None
            d.damage_subtract(ev.damage)
            d.flush()
        elif (window is not None and ev.type == X.ClientMessage and ev.client_type == protocols
              and ev.data[1][0] == ping and ev.data[1][2] == window.id):
            ping_out = False
            if shown is not None and idle is None:
                idle = ms_since(t0)

    t1 = time.monotonic()
    msg = protocol.event.ClientMessage(window=window, client_type=protocols,
                                       data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    window.send_event(msg, event_mask=0)
    d.flush()
    try:
        proc.wait(timeout=10)
        closed = ms_since(t1)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()
        closed = float("nan")
    with open(a.log, "a") as f:
        f.write(f"{mapped:.2f} {shown:.2f} {idle:.2f} {closed:.2f}\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
