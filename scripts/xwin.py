#!/usr/bin/env python3
"""Small X11 helper for the run script and the end-to-end tests.

wait  --pid P [--title T] [--timeout S]   print the id of P's mapped top-level window
shot  --pid P --out FILE                  screenshot of that window (ImageMagick import)
close --pid P                             ask the window to close, as a close box does
"""
import argparse
import subprocess
import sys
import time

from Xlib import X, display, protocol


def windows_of(d, pid, title=None):
    root = d.screen().root
    pid_atom = d.intern_atom("_NET_WM_PID")
    found = []
    stack = [root]
    while stack:
        w = stack.pop()
        try:
            children = w.query_tree().children
        except Exception:
            continue
        stack.extend(children)
        try:
            prop = w.get_full_property(pid_atom, X.AnyPropertyType)
            if not prop or prop.value[0] != pid:
                continue
            attrs = w.get_attributes()
            if attrs.map_state != X.IsViewable:
                continue
            name = w.get_wm_name()
            if isinstance(name, bytes):
                name = name.decode("utf-8", "replace")
            if title is None or (name and title in name):
                found.append(w)
        except Exception:
            continue
    return found


def wait_window(d, pid, title, timeout):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        ws = windows_of(d, pid, title)
        if ws:
            return ws[0]
        time.sleep(0.05)
    raise SystemExit(f"no window of pid {pid} appeared within {timeout} s")


def close_window(d, w):
    proto = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    ev = protocol.event.ClientMessage(window=w, client_type=proto, data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    w.send_event(ev, event_mask=0)
    d.flush()


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("cmd", choices=["wait", "shot", "close"])
    ap.add_argument("--pid", type=int, required=True)
    ap.add_argument("--title")
    ap.add_argument("--timeout", type=float, default=10)
    ap.add_argument("--out")
    a = ap.parse_args()
    d = display.Display()
    w = wait_window(d, a.pid, a.title, a.timeout)
    if a.cmd == "wait":
        print(w.id)
    elif a.cmd == "shot":
        # Let the first paint land before the picture is taken.
        time.sleep(0.5)
        subprocess.run(["import", "-window", str(w.id), a.out], check=True)
    else:
        close_window(d, w)
    return 0


if __name__ == "__main__":
    sys.exit(main())
