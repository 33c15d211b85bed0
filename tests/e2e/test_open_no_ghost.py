"""After Return in the Open dialog the window shows itself without the dialog, with the edit area
hidden and the busy pointer, while the file is still being read.

The read is made slow from outside: the fault shim (NUKA_FAULT_SHIM, set by CTest) is preloaded
and makes every opening of the chosen file wait, so the picture is taken while Open is at it.
Without a compositor, a window that is not repainted keeps whatever the dialog left on the screen.
"""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from Xlib.ext import xfixes  # noqa: E402,F401  (registers the extension's requests)

from driver import BOX_TITLE, Skip, check, grab, poll, scenario, xdotool  # noqa: E402

EDIT_TOP = 75
# A spot of bare window background in the find row, between the run button and the options.
BARE = (325, 58)
READ_WAIT_MS = 2000  # each opening of the file


def cursor(app):
    """The pointer's current picture, as the X server shows it."""
    return tuple(app.d.xfixes_get_cursor_image(app.main).cursor_image)


def differing(pic, ref, rows):
    return sum(1 for y in rows for x in range(pic.width) if pic.at(x, y) != ref.at(x, y))


def edit_area_pixels(pic, background):
    """How many pixels of where the edit area stands are not the bare window background."""
    return sum(1 for y in range(EDIT_TOP, pic.height) for x in range(pic.width) if pic.at(x, y) != background)


def body(ctx):
    during_path = os.path.abspath("e2e_open_no_ghost_during.ppm")
    if os.path.exists(during_path):
        os.remove(during_path)  # from an earlier failed run
    shim = os.environ.get("NUKA_FAULT_SHIM")
    if not shim:
        raise Skip("NUKA_FAULT_SHIM is not set; CTest sets it to the built fault shim")
    path = os.path.join(ctx.work, "slow.txt")
    with open(path, "wb") as f:
        f.write(b"read slowly\r\n")
    asan = os.environ.get("ASAN_OPTIONS", "")
    app = ctx.app
    app.start(env={"LD_PRELOAD": shim, "NUKA_SLOW": f"open:/slow.txt:{READ_WAIT_MS}",
                   # The shim is not sanitized and comes before the sanitizer's runtime.
                   "ASAN_OPTIONS": (asan + ":" if asan else "") + "verify_asan_link_order=0"})
    app.d.xfixes_query_version()
    left, top, _, _ = app.geometry()
    rest = (str(left + BARE[0]), str(top + BARE[1]))

    def open_dialog():
        app.click_tool("open")
        dialog = app.wait_dialog()
        # Where the pointer rests when the dialog closes: on the bare background.
        xdotool("mousemove", "--sync", *rest)
        return dialog

    # The window as it looks after a cancelled dialog: the reference for the toolbar and find row.
    dialog = open_dialog()
    app.key("Escape")
    app.wait_gone(dialog, what="the cancelled Open dialog")
    idle_cursor = cursor(app)

    def settled():
        first, second = grab(app.main.id), grab(app.main.id)
        return second if differing(first, second, range(0, EDIT_TOP)) == 0 else None
    reference = poll(settled, 5)
    check(reference is not None, "the window did not settle after the cancelled dialog")
    background = reference.at(*BARE)
    check(edit_area_pixels(reference, background) > 1000, "the edit area does not show before Open")

    dialog = open_dialog()
    app.key("ctrl+a")
    app.type(path)
    app.key("Return")
    app.wait_gone(dialog, timeout=READ_WAIT_MS / 1000, what="the Open dialog")
    check(app.running() and not app.boxes(), "the program ended or showed a message at Open")
    # The window repaints itself between the dialog's unmapping and the read; on a loaded machine
    # a picture taken at once may come before that. Without the repaint the ghost stays for the
    # whole read, so half of it is long enough to tell the two apart.
    def clean():
        pic = grab(app.main.id)
        return pic if not differing(pic, reference, range(0, EDIT_TOP)) and not edit_area_pixels(pic, background) \
            else None
    during = poll(clean, READ_WAIT_MS / 2000) or grab(app.main.id)
    during_cursor = cursor(app)
    ghost_band = differing(during, reference, range(0, EDIT_TOP))
    ghost_edit = edit_area_pixels(during, background)
    if ghost_band or ghost_edit:
        with open(during_path, "wb") as f:
            f.write(b"P6 %d %d 255\n" % (during.width, during.height) + during.pixels)
        check(False, f"while the file is read the window shows {ghost_band} pixels in the toolbar and find row "
                     f"that differ from the window without the dialog, and {ghost_edit} pixels other than the bare "
                     f"background where the hidden edit area stands (picture: {during_path})")
    check(during_cursor != idle_cursor, "the busy pointer does not show while the file is read")

    # The read ends: the edit area and the ordinary pointer come back.
    check(poll(lambda: edit_area_pixels(grab(app.main.id), background) > 1000, 3 * READ_WAIT_MS / 1000),
          "the edit area did not come back after the read")
    check(poll(lambda: cursor(app) == idle_cursor, 5), "the busy pointer stayed after the read")
    check(not app.boxes(), f"a message box titled {BOX_TITLE} came up after Open")
    code = app.close_expect_exit()
    check(code == 0, f"the program exited with {code}")


sys.exit(scenario("open_no_ghost", body))
