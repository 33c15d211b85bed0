"""Drives the built editor from outside, as a person at the screen would.

Every wait polls with a bound; every process started here is ended in `scenario`'s cleanup.
Positions are client-area pixels at 96 dpi, taken from the window layout.
"""
import fcntl
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

from Xlib import X, display, protocol

CAPTION = "ぬかろっぷ Ver.1.00"
BOX_TITLE = "ぬかろっぷ"

# Centres of the controls in the client area.
TOOLBAR_LEFT = {"new": 5, "open": 45, "save": 85, "saveas": 125,
                "selectall": 170, "cut": 210, "copy": 250, "paste": 290}
TOOLBAR_Y = 4 + 18
FIND_FIELD = (95 + 75, 45 + 13)
REPLACE_OPTION = (415 + 8, 50 + 8)
EDIT_AREA = (300, 200)

SKIP_MARKER = "E2E_SKIP:"


class Skip(Exception):
    pass


class Failure(AssertionError):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def poll(probe, timeout, interval=0.05):
    """Calls probe until it returns something true or the time is up; returns the last value."""
    end = time.monotonic() + timeout
    while True:
        value = probe()
        if value or time.monotonic() >= end:
            return value
        time.sleep(interval)


class Picture:
    """An RGB screenshot held in memory (ImageMagick's 8-bit PPM)."""

    def __init__(self, data):
        fields, pos = [], 0
        while len(fields) < 4:
            while data[pos:pos + 1].isspace():
                pos += 1
            end = pos
            while not data[end:end + 1].isspace():
                end += 1
            fields.append(data[pos:end])
            pos = end
        check(fields[0] == b"P6" and fields[3] == b"255", "unexpected picture format from import")
        self.width, self.height = int(fields[1]), int(fields[2])
        self.pixels = data[pos + 1:]

    def at(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.pixels[i:i + 3])


def grab(window_id):
    out = subprocess.run(["import", "-window", str(window_id), "-depth", "8", "ppm:-"],
                         check=True, capture_output=True, timeout=20).stdout
    return Picture(out)


def find_buttons(picture):
    """Push buttons of a message box, left to right, as (left, top, right, bottom).

    A button is found by its frame: a long run of non-background pixels in the lower half
    of the box, closed by a second run of the same span further down.
    """
    background = picture.at(picture.width - 2, picture.height // 2)

    def runs(y):
        found, start = [], None
        for x in range(picture.width + 1):
            edge = x < picture.width and picture.at(x, y) != background
            if edge and start is None:
                start = x
            elif not edge and start is not None:
                if x - start >= 40:
                    found.append((start, x - 1))
                start = None
        return found

    for top in range(picture.height // 2, picture.height):
        tops = runs(top)
        if not tops:
            continue
        buttons = []
        for left, right in tops:
            for bottom in range(top + 12, picture.height):
                if any(abs(l - left) <= 3 and abs(r - right) <= 3 for l, r in runs(bottom)):
                    buttons.append((left, top, right, bottom))
                    break
        if buttons:
            return buttons
    return []


class Clipboard:
    """The real X clipboard, read and written with xclip."""

    def __init__(self):
        self.owners = []

    def put(self, text):
        # -quiet keeps xclip in the foreground, so it can be ended here by its pid.
        owner = subprocess.Popen(["xclip", "-selection", "clipboard", "-quiet", "-i"],
                                 stdin=subprocess.PIPE, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.owners.append(owner)
        owner.stdin.write(text.encode("utf-8"))
        owner.stdin.close()
        check(poll(lambda: self.get() == text, 5), "xclip did not take the clipboard")

    def get(self):
        """The clipboard's UTF-8 text; '' when it holds no text at all."""
        r = subprocess.run(["xclip", "-selection", "clipboard", "-o", "-t", "UTF8_STRING"],
                           capture_output=True, timeout=10)
        if r.returncode != 0:
            return ""
        return r.stdout.decode("utf-8")

    def end(self):
        for owner in self.owners:
            if owner.poll() is None:
                owner.kill()
            owner.wait()
        self.owners = []


class App:
    """One run of the editor with a fresh HOME and runtime folder."""

    def __init__(self, exe, root, log_path):
        self.exe = exe
        self.root = root
        self.log_path = log_path
        self.proc = None
        self.main = None
        self.d = display.Display()
        self.pid_atom = self.d.intern_atom("_NET_WM_PID")

    # --- process -------------------------------------------------------------------------
    def start(self, timeout=15, env=None):
        """Starts the program; env adds to or overrides its environment."""
        home = os.path.join(self.root, "home")
        runtime = os.path.join(self.root, "runtime")
        os.makedirs(home)
        os.makedirs(runtime, mode=0o700)
        extra, env = env or {}, dict(os.environ)
        for name in ("XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_STATE_HOME",
                     "DBUS_SESSION_BUS_ADDRESS", "SESSION_MANAGER", "WAYLAND_DISPLAY"):
            env.pop(name, None)
        env.update(HOME=home, XDG_RUNTIME_DIR=runtime, QT_ENABLE_HIGHDPI_SCALING="0",
                   QT_QPA_PLATFORM="xcb")
        env.update(extra)
        self.log = open(self.log_path, "wb")
        self.proc = subprocess.Popen([self.exe], env=env, cwd=home, stdout=self.log, stderr=subprocess.STDOUT)
        self.main = self.wait_window(lambda title, w: title == CAPTION, timeout, "the main window")
        # Without a window manager nobody gives the new window the keyboard; do it as one would.
        self.focus(self.main)
        return self.main

    def running(self):
        return self.proc.poll() is None

    def wait_exit(self, timeout=10):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"the program did not end within {timeout} s")

    def stop(self):
        if self.proc and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        if self.proc:
            self.log.close()
        self.d.close()

    # --- windows -------------------------------------------------------------------------
    def windows(self):
        """Mapped top-level windows of the program, as (title, window); tooltips and menus left out."""
        found = []
        for w in self.d.screen().root.query_tree().children:
            try:
                prop = w.get_full_property(self.pid_atom, X.AnyPropertyType)
                if not prop or prop.value[0] != self.proc.pid:
                    continue
                attrs = w.get_attributes()
                if attrs.map_state != X.IsViewable or attrs.override_redirect:
                    continue
                found.append((self.title(w), w))
            except Exception:
                continue
        return found

    def title(self, w):
        prop = w.get_full_property(self.d.intern_atom("_NET_WM_NAME"), self.d.intern_atom("UTF8_STRING"))
        if prop:
            return prop.value.decode("utf-8", "replace")
        name = w.get_wm_name()
        return name.decode("utf-8", "replace") if isinstance(name, bytes) else (name or "")

    def wait_window(self, match, timeout, what):
        def probe():
            check(self.running(), f"the program ended (code {self.proc.returncode}) while waiting for {what}")
            for title, w in self.windows():
                if match(title, w):
                    return w
            return None
        w = poll(probe, timeout)
        check(w is not None, f"{what} did not appear within {timeout} s")
        return w

    def wait_idle(self, timeout=30):
        """Waits until the program's event loop runs again: it answers an EWMH _NET_WM_PING from
        there (Qt's xcb platform sends the answer to the root window), not while a command runs."""
        d = display.Display()
        try:
            root = d.screen().root
            root.change_attributes(event_mask=X.SubstructureNotifyMask | X.StructureNotifyMask)
            protocols, ping = d.intern_atom("WM_PROTOCOLS"), d.intern_atom("_NET_WM_PING")
            window = d.create_resource_object("window", self.main.id)
            window.send_event(protocol.event.ClientMessage(window=window, client_type=protocols,
                                                           data=(32, [ping, X.CurrentTime, window.id, 0, 0])),
                              event_mask=0)
            d.flush()
            end = time.monotonic() + timeout
            while time.monotonic() < end:
                check(self.running(), "the program ended while it was expected to answer")
                while d.pending_events():
                    ev = d.next_event()
                    if (ev.type == X.ClientMessage and ev.client_type == protocols
                            and ev.data[1][0] == ping and ev.data[1][2] == window.id):
                        return
                time.sleep(0.01)
            raise Failure(f"the program did not answer within {timeout} s")
        finally:
            d.close()

    def wait_box(self, timeout=5):
        return self.wait_window(lambda title, w: title == BOX_TITLE, timeout, "a message box titled ぬかろっぷ")

    def boxes(self):
        return [w for title, w in self.windows() if title == BOX_TITLE]

    def wait_dialog(self, timeout=10):
        """The file dialog: a further top-level window that is neither the main window nor a message box."""
        return self.wait_window(lambda title, w: w.id != self.main.id and title != BOX_TITLE, timeout,
                                "the file dialog")

    def wait_gone(self, w, timeout=5, what="the window"):
        def gone():
            return self.proc.poll() is not None or all(x.id != w.id for _, x in self.windows())
        check(poll(gone, timeout), f"{what} did not close within {timeout} s")

    def geometry(self, w=None):
        """(left, top, width, height) of a window on the screen."""
        w = w or self.main
        g = w.get_geometry()
        origin = w.translate_coords(self.d.screen().root, 0, 0)
        return -origin.x, -origin.y, g.width, g.height

    def focus(self, w):
        w.set_input_focus(X.RevertToParent, X.CurrentTime)
        self.d.sync()

    def close(self, w=None):
        """Asks the window to close, as its close box does."""
        w = w or self.main
        proto = self.d.intern_atom("WM_PROTOCOLS")
        delete = self.d.intern_atom("WM_DELETE_WINDOW")
        ev = protocol.event.ClientMessage(window=w, client_type=proto,
                                          data=(32, [delete, X.CurrentTime, 0, 0, 0]))
        w.send_event(ev, event_mask=0)
        self.d.flush()

    def resize(self, width, height, w=None):
        w = w or self.main
        xdotool("windowsize", str(w.id), str(width), str(height))

    # --- mouse and keyboard --------------------------------------------------------------
    def click(self, x, y, w=None):
        """Left click at client coordinates of the window."""
        left, top, _, _ = self.geometry(w)
        sx, sy = left + x, top + y
        xdotool("mousemove", "--sync", str(sx), str(sy))
        # A tooltip left over from hovering would take the press; it goes once the pointer has left.
        poll(lambda: not self.popup_at(sx, sy), 2)
        xdotool("click", "1")

    def popups(self):
        """The program's mapped tooltips and popups (windows the window manager does not place)."""
        found = []
        for w in self.d.screen().root.query_tree().children:
            try:
                attrs = w.get_attributes()
                if not attrs.override_redirect or attrs.map_state != X.IsViewable:
                    continue
                prop = w.get_full_property(self.pid_atom, X.AnyPropertyType)
                if prop and prop.value[0] == self.proc.pid:
                    found.append(w)
            except Exception:
                continue
        return found

    def popup_at(self, sx, sy):
        """Whether one of the program's tooltips or popups covers the screen point."""
        for w in self.popups():
            try:
                g = w.get_geometry()
            except Exception:
                continue
            if g.x <= sx < g.x + g.width and g.y <= sy < g.y + g.height:
                return True
        return False

    def is_tooltip(self, w):
        try:
            prop = w.get_full_property(self.d.intern_atom("_NET_WM_WINDOW_TYPE"), X.AnyPropertyType)
        except Exception:
            return False
        return bool(prop) and self.d.intern_atom("_NET_WM_WINDOW_TYPE_TOOLTIP") in prop.value

    def click_tool(self, name):
        self.click(TOOLBAR_LEFT[name] + 20, TOOLBAR_Y)

    def move_pointer_away(self):
        # Off the window, so that no hover frame or tooltip shows in a screenshot.
        xdotool("mousemove", "--sync", "0", "0")

    def type(self, text):
        """Types ASCII text; anything else goes in through the clipboard (xdotool cannot type it reliably)."""
        check(text.isascii(), "type() takes ASCII only; use paste_in() for other text")
        self.ensure_focus()
        xdotool("type", "--delay", "15", "--", text)

    def key(self, *keys):
        self.ensure_focus()
        xdotool("key", "--delay", "40", *keys)

    def ensure_focus(self):
        """Gives the keyboard to the program's topmost window, as a window manager would: when a box
        closes, X hands the keyboard back to the root window, and a dialog that has just been mapped
        may not have taken it yet."""
        ours = self.windows()
        if not ours:
            return
        focus = self.d.get_input_focus().focus
        top = ours[-1][1]  # children come bottom to top, and a new window is mapped on top
        if isinstance(focus, int) or focus.id != top.id:
            self.focus(top)

    def paste_in(self, clipboard, text):
        """Puts text into the focused field with the clipboard and Ctrl+V, as a person pasting it would."""
        clipboard.put(text)
        self.key("ctrl+v")

    def answer(self, box, button_index):
        """Clicks one of a question's two buttons, counted from the left (はい, いいえ)."""
        buttons = find_buttons(grab(box.id))
        check(len(buttons) == 2, f"expected two buttons in the message box, found {buttons}")
        left, top, right, bottom = buttons[button_index]
        self.click((left + right) // 2, (top + bottom) // 2, box)

    # --- steps of a user ------------------------------------------------------------------
    def choose_file(self, tool, path):
        """Clicks 開く or 名前を付けて保存, types the full path into the dialog's file-name field, Enter."""
        self.click_tool(tool)
        dialog = self.wait_dialog()
        # The file-name field has the focus when the dialog opens; it may hold the last name chosen.
        self.key("ctrl+a")
        self.type(path)
        self.key("Return")

        def outcome():
            if not self.running():
                return "the program ended while the file dialog was open"
            others = [(t, w) for t, w in self.windows() if w.id != self.main.id]
            if all(w.id != dialog.id for _, w in others):
                return "closed"
            asking = [t for t, w in others if w.id != dialog.id and t != BOX_TITLE]
            return f"the file dialog asked something (window {asking[0]!r})" if asking else None
        result = poll(outcome, 10)
        check(result == "closed", result or "the file dialog did not close within 10 s")
        # The name field's completion list goes only with the dialog itself, whose destruction first
        # writes and syncs Qt's settings file: on a busy machine that takes a while, and while the
        # list is mapped it holds the pointer, so a click then would go to it and be lost.
        check(poll(lambda: not [w for w in self.popups() if not self.is_tooltip(w)], 10),
              "the file dialog's completion list stayed open after the dialog closed")

    def replace_all(self, clipboard, find, replacement):
        """Types the search string, chooses 変換, types the replacement, and Enter in the search field."""
        self.click(*FIND_FIELD)
        self.paste_in(clipboard, find)
        self.click(*REPLACE_OPTION)
        # Choosing 変換 puts the keyboard focus into the replacement field.
        self.paste_in(clipboard, replacement)
        self.click(*FIND_FIELD)
        self.key("Return")

    def close_expect_exit(self, timeout=10):
        """Closes the window and expects it to end at once, without a question; returns the exit code."""
        self.close()
        outcome = poll(lambda: "ended" if not self.running() else ("asked" if self.boxes() else None), timeout)
        check(outcome != "asked", "closing asked a question, though nothing was left unsaved")
        check(outcome == "ended", f"the program did not end within {timeout} s of the close request")
        return self.proc.returncode

    def edit_text(self, clipboard):
        """The whole edit text, read as a user would: select all, copy, and the clipboard."""
        placeholder = "placeholder put there before the copy"
        clipboard.put(placeholder)
        self.click_tool("selectall")
        self.click_tool("copy")
        # A tuple, so that an empty text also ends the wait.
        got = poll(lambda: (lambda t: (t,) if t != placeholder else None)(clipboard.get()), 5)
        check(got is not None, "コピー did not replace what the clipboard held")
        return got[0]


def xdotool(*args):
    subprocess.run(["xdotool", *args], check=True, timeout=20,
                   stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)


def screenshot(path):
    subprocess.run(["import", "-window", "root", path], check=False, timeout=20)


def wait_file(path, expected, timeout=5):
    """Polls until the file holds exactly the expected bytes; returns what it holds at the end."""
    def read():
        try:
            with open(path, "rb") as f:
                return f.read()
        except OSError:
            return None
    poll(lambda: read() == expected, timeout)
    return read()


class Context:
    def __init__(self, exe, name):
        self.name = name
        self.tmp = tempfile.mkdtemp(prefix=f"e2e_{name}_")
        self.work = os.path.join(self.tmp, "files")
        os.makedirs(self.work)
        self.app = App(exe, self.tmp, os.path.join(self.tmp, "program.log"))
        self.clipboard = Clipboard()
        self.cleanups = []

    def on_cleanup(self, fn):
        self.cleanups.append(fn)

    def end(self):
        for fn in reversed(self.cleanups):
            try:
                fn()
            except Exception:
                traceback.print_exc()
        self.clipboard.end()
        self.app.stop()
        shutil.rmtree(self.tmp, ignore_errors=True)


def scenario(name, body):
    """Runs one scenario: body(ctx) drives the program; any failure leaves a screenshot behind."""
    if len(sys.argv) != 2:
        print(f"usage: {sys.argv[0]} path/to/nukarop", file=sys.stderr)
        return 2
    if not os.environ.get("DISPLAY"):
        print("DISPLAY is not set: these tests need the X display that ./test starts", file=sys.stderr)
        return 1
    # One pointer, one keyboard focus and one clipboard per display: scenarios take turns,
    # also when CTest starts them in parallel.
    # The lock is the display's, so it lies in /tmp as the display's socket does, whatever TMPDIR says.
    lock_path = "/tmp/nukarop-e2e-" + re.sub(r"[^0-9A-Za-z.]", "_", os.environ["DISPLAY"]) + ".lock"
    # Read-only, so that any user can take a lock file that another one created.
    lock = os.open(lock_path, os.O_RDONLY | os.O_CREAT, 0o666)
    waited = time.monotonic()
    fcntl.flock(lock, fcntl.LOCK_EX)
    waited = time.monotonic() - waited
    if waited > 0.5:
        print(f"waited {waited:.1f} s for the display")
    began = time.monotonic()
    shot = os.path.abspath(f"e2e_{name}_failure.png")
    # A screenshot left from an earlier failed run would mislead.
    if os.path.exists(shot):
        os.remove(shot)
    ctx = Context(os.path.abspath(sys.argv[1]), name)
    # An interrupted run still ends what it started.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    try:
        body(ctx)
        print(f"PASS e2e_{name} in {time.monotonic() - began:.1f} s")
        return 0
    except Skip as reason:
        print(f"{SKIP_MARKER} e2e_{name}: {reason}")
        return 0
    except BaseException:
        traceback.print_exc()
        screenshot(shot)
        print(f"FAIL e2e_{name} after {time.monotonic() - began:.1f} s; screenshot: {shot}")
        try:
            with open(ctx.app.log_path, "rb") as f:
                log = f.read().decode("utf-8", "replace").strip()
            if log:
                print("program output:\n" + log[-4000:])
        except OSError:
            pass
        return 1
    finally:
        ctx.end()
