"""The main window as the user sees it, frame and caption bar included, is centred in the screen's
available area, and appears there: it does not move once it is on the screen.

    test_centred_frame.py PROGRAM DPI     under openbox, which draws a frame, at DPI (96, 120, ...)
    test_centred_frame.py PROGRAM silent  under a window manager that offers the frame request
                                          and never answers: the window still comes, its client
                                          area centred

Each run starts an Xvfb of its own on a free display (and openbox on it), never the shared
display of the other tests, and stops what it started. A screenshot of the whole screen is left
in the working folder as centred_frame_<mode>.png.
"""
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from driver import CAPTION, SKIP_MARKER, Failure, check, poll  # noqa: E402

from Xlib import X, Xatom, display, error, protocol  # noqa: E402

SCREEN = (1280, 1024)
CLIENT = (613, 414)


class Skip(Exception):
    pass


class Server:
    """Xvfb on the first free display from 160 on, away from the displays ./test picks. Runs that
    start at the same time may pick the same number: a display is ours once its lock file names
    our server, which the loser never gets."""

    def __init__(self, dpi):
        self.proc = None
        for n in range(160, 260):
            if os.path.exists(f"/tmp/.X11-unix/X{n}") or os.path.exists(f"/tmp/.X{n}-lock"):
                continue
            proc = subprocess.Popen(["Xvfb", f":{n}", "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                                     "-dpi", str(dpi), "-nolisten", "tcp"],
                                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            d = poll(lambda: proc.poll() is not None or (self._locked_by(n) == proc.pid and self._connect(f":{n}")),
                     10)
            if isinstance(d, display.Display):
                self.proc, self.name, self.d = proc, f":{n}", d
                return
            proc.kill()
            proc.wait()  # another server took it first
        raise Failure("could not start Xvfb on any display from :160 to :259")

    @staticmethod
    def _locked_by(n):
        try:
            with open(f"/tmp/.X{n}-lock") as f:
                return int(f.read().strip())
        except (OSError, ValueError):
            return None

    @staticmethod
    def _connect(name):
        try:
            return display.Display(name)
        except Exception:
            return None

    def stop(self):
        if self.proc:
            self.d.close()
            self.proc.terminate()
            self.proc.wait(10)


def atom(d, name):
    return d.intern_atom(name)


def prop(d, w, name, kind=X.AnyPropertyType):
    try:
        p = w.get_full_property(atom(d, name), kind)
    except error.XError:
        return None
    return list(p.value) if p else None


def wm_ready(d):
    """An EWMH window manager is up: its check window names itself and the work area is set."""
    root = d.screen().root
    check_win = prop(d, root, "_NET_SUPPORTING_WM_CHECK")
    if not check_win:
        return False
    own = prop(d, d.create_resource_object("window", check_win[0]), "_NET_SUPPORTING_WM_CHECK")
    return own == check_win and prop(d, root, "_NET_WORKAREA") is not None


def pretend_silent_wm(d):
    """Claims a window manager that offers _NET_REQUEST_FRAME_EXTENTS, and is nobody."""
    root = d.screen().root
    w = root.create_window(-10, -10, 1, 1, 0, X.CopyFromParent)
    for target in (root, w):
        target.change_property(atom(d, "_NET_SUPPORTING_WM_CHECK"), Xatom.WINDOW, 32, [w.id])
    root.change_property(atom(d, "_NET_SUPPORTED"), Xatom.ATOM, 32,
                         [atom(d, "_NET_REQUEST_FRAME_EXTENTS"), atom(d, "_NET_FRAME_EXTENTS")])
    d.sync()
    return w


def windows(d, parent):
    try:
        children = parent.query_tree().children
    except error.XError:
        return
    for w in children:
        yield w
        yield from windows(d, w)


def program_window(d, pid):
    """The main window of pid once it is mapped."""
    for w in windows(d, d.screen().root):
        try:
            if prop(d, w, "_NET_WM_PID") != [pid] or w.get_attributes().map_state != X.IsViewable:
                continue
            name = prop(d, w, "_NET_WM_NAME", atom(d, "UTF8_STRING"))
            if name and bytes(name).decode("utf-8", "replace") == CAPTION:
                return w
        except error.XError:
            continue
    return None


def top_level(d, w):
    """The child of the root that holds w now (the frame, once the window manager has framed it)."""
    root = d.screen().root.id
    while True:
        parent = w.query_tree().parent
        if parent.id == root:
            return w
        w = parent


def on_screen(d, w):
    """(left, top, width, height) of a window in root coordinates, its border left out."""
    g = w.get_geometry()
    origin = w.translate_coords(d.screen().root, 0, 0)
    return -origin.x, -origin.y, g.width, g.height


class Watch:
    """Every creation, configuration and mapping of a top-level window, as the server reports it."""

    def __init__(self, d):
        self.d = d
        self.events = []  # (kind, window id, x, y)
        d.screen().root.change_attributes(event_mask=X.SubstructureNotifyMask)
        d.sync()

    def read(self):
        while self.d.pending_events():
            e = self.d.next_event()
            if e.type in (X.CreateNotify, X.ConfigureNotify):
                self.events.append(("place", e.window.id, e.x, e.y))
            elif e.type == X.MapNotify:
                self.events.append(("map", e.window.id, None, None))

    def positions_after_map(self, wid):
        """The window's position when it was mapped, then each position given to it afterwards."""
        position, mapped, seen = None, False, []
        for kind, w, x, y in self.events:
            if w != wid:
                continue
            if kind == "place":
                position = (x, y)
                if mapped:
                    seen.append(position)
            elif not mapped:
                mapped = True
                seen.append(position)
        return seen


def run(exe, mode):
    dpi = 96 if mode == "silent" else int(mode)
    tmp = tempfile.mkdtemp(prefix=f"centred_frame_{mode}_")
    server, wm, app, log = None, None, None, None
    try:
        server = Server(dpi)
        d = server.d
        env = {k: v for k, v in os.environ.items()
               if k not in ("XMODIFIERS", "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER", "WAYLAND_DISPLAY",
                            "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME")}
        runtime = os.path.join(tmp, "runtime")
        os.makedirs(runtime, mode=0o700)
        env.update(DISPLAY=server.name, HOME=tmp, XDG_RUNTIME_DIR=runtime)
        if mode == "silent":
            pretend_silent_wm(d)
        else:
            if not shutil.which("openbox"):
                raise Skip("openbox is not installed (scripts/packages.txt lists it)")
            wm = subprocess.Popen(["openbox", "--sm-disable"], env=env, cwd=tmp,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            check(poll(lambda: wm.poll() is not None or wm_ready(d), 15) and wm.poll() is None,
                  "openbox did not come up within 15 s")
        watch = Watch(d)
        log = open(os.path.join(tmp, "program.log"), "wb")
        started = time.monotonic()
        app = subprocess.Popen([exe], env=dict(env, QT_QPA_PLATFORM="xcb", QT_ENABLE_HIGHDPI_SCALING="0",
                                               QT_FONT_DPI=str(dpi)),
                               cwd=tmp, stdout=log, stderr=subprocess.STDOUT)

        def found():
            check(app.poll() is None, f"the program ended (code {app.returncode}) before its window came")
            watch.read()
            return program_window(d, app.pid)
        client = poll(found, 20, 0.005)
        check(client is not None, "the main window did not appear within 20 s")
        mapped_after = time.monotonic() - started
        # Let anything that would still move the window happen: quiet for half a second.
        count = -1
        while count != len(watch.events):
            count = len(watch.events)
            time.sleep(0.5)
            watch.read()

        shot = os.path.abspath(f"centred_frame_{mode}.png")
        subprocess.run(["import", "-display", server.name, "-window", "root", shot], check=False, timeout=20)
        print(f"screenshot: {shot}")

        frame = top_level(d, client)
        cx, cy, cw, ch = on_screen(d, client)
        check((cw, ch) == CLIENT, f"client area {cw} x {ch}, expected {CLIENT[0]} x {CLIENT[1]}")
        root = d.screen().root
        desktop = (prop(d, root, "_NET_CURRENT_DESKTOP") or [0])[0]
        workarea = prop(d, root, "_NET_WORKAREA")
        area = tuple(workarea[4 * desktop:4 * desktop + 4]) if workarea else (0, 0, *SCREEN)
        if mode == "silent":
            # No answer: the client area is centred as before, once the wait is over.
            left = right = top = bottom = 0
            check(prop(d, client, "_NET_FRAME_EXTENTS") is None, "nobody should have set _NET_FRAME_EXTENTS")
        else:
            extents = prop(d, client, "_NET_FRAME_EXTENTS")
            check(extents and len(extents) == 4, "openbox did not set _NET_FRAME_EXTENTS on the window")
            left, right, top, bottom = extents
            check(top > bottom, f"openbox drew no caption bar: extents {extents}")
        outer = (cx - left, cy - top, cw + left + right, ch + top + bottom)
        fx, fy, fw, fh = on_screen(d, frame)
        fb = frame.get_geometry().border_width
        check((fx - fb, fy - fb, fw + 2 * fb, fh + 2 * fb) == outer,
              f"the window {frame.id:#x} around it, at {fx - fb, fy - fb, fw + 2 * fb, fh + 2 * fb}, is not "
              f"the client {cx, cy, cw, ch} with _NET_FRAME_EXTENTS {left, right, top, bottom}")
        off_x = (outer[0] + outer[2] / 2) - (area[0] + area[2] / 2)
        off_y = (outer[1] + outer[3] / 2) - (area[1] + area[3] / 2)
        print(f"{mode}: mapped {mapped_after * 1000:.0f} ms after start; available area {area}; "
              f"extents l/r/t/b {left}/{right}/{top}/{bottom}; client {cx, cy, cw, ch}; outer {outer}; "
              f"outer centre off by {off_x:+.1f}, {off_y:+.1f}")
        check(abs(off_x) <= 1 and abs(off_y) <= 1,
              f"the window's outer rectangle {outer} is off the centre of {area} by {off_x:+.1f}, {off_y:+.1f}")

        moves = watch.positions_after_map(frame.id)
        check(moves, f"no mapping of the window {frame.id:#x} was seen")
        check(all(p == (fx - fb, fy - fb) for p in moves),
              f"the window moved after it appeared: at {moves[0]} when mapped, then {moves[1:]}, "
              f"now at {(fx - fb, fy - fb)}")

        # Closed as a close box does; nothing was typed, so no question.
        ev = protocol.event.ClientMessage(window=client, client_type=atom(d, "WM_PROTOCOLS"),
                                          data=(32, [atom(d, "WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        client.send_event(ev, event_mask=0)
        d.flush()
        try:
            code = app.wait(10)
        except subprocess.TimeoutExpired:
            raise Failure("the program did not end within 10 s of the close request")
        check(code == 0, f"the program exited with {code}")
    finally:
        for proc in (app, wm):
            if proc and proc.poll() is None:
                proc.kill()
                proc.wait()
        if log:
            log.close()
            with open(log.name, "rb") as f:
                out = f.read().decode("utf-8", "replace").strip()
            if out and app and app.returncode != 0:
                print("program output:\n" + out[-4000:])
        if server:
            server.stop()
        shutil.rmtree(tmp, ignore_errors=True)


def main():
    if len(sys.argv) != 3 or not (sys.argv[2] == "silent" or sys.argv[2].isdigit()):
        print(f"usage: {sys.argv[0]} path/to/nukarop DPI|silent", file=sys.stderr)
        return 2
    name = f"centred_frame_{sys.argv[2]}"
    try:
        run(os.path.abspath(sys.argv[1]), sys.argv[2])
    except Skip as reason:
        print(f"{SKIP_MARKER} {name}: {reason}")
        return 0
    except Failure as failure:
        print(f"FAIL {name}: {failure}")
        return 1
    print(f"PASS {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
