"""The groove under the toolbar and the version button at the right edge, as they show on screen."""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import check, grab, poll, scenario  # noqa: E402

GREY = (128, 128, 128)
WHITE = (255, 255, 255)
RED = (255, 0, 0)  # the logo's ring
INSET = 4  # 1/24 inch at 96 dpi
PASTE_RIGHT = 331


def groove(pic, width):
    """Checks the grey row at y = 40 and the white row right under it, each inset 1/24 inch at both ends."""
    span = range(INSET, width - INSET)
    grey = [x for x in span if pic.at(x, 40) != GREY]
    check(not grey, f"row 40 is not grey at x = {grey[:10]} (width {width})")
    check(pic.at(INSET - 1, 40) != GREY and pic.at(width - INSET, 40) != GREY,
          "the grey line reaches beyond its 1/24-inch insets")
    white_rows = [y for y in (41, 42) if all(pic.at(x, y) == WHITE for x in span)]
    check(len(white_rows) == 1, f"expected one white row under the grey one, found rows {white_rows}")
    y = white_rows[0]
    check(pic.at(INSET - 1, y) != WHITE and pic.at(width - INSET, y) != WHITE,
          "the white line reaches beyond its 1/24-inch insets")


def version_button_at(pic, width):
    """Where the logo's red stands: True when it lies within the last 41 columns of the toolbar band
    and none shows between the paste button and there. Also returns the gap from the first red column
    to the right edge: the icon sits centred in the 41-pixel button, 37 pixels from the edge."""
    reds = [x for y in range(0, 40) for x in range(PASTE_RIGHT + 1, width) if pic.at(x, y) == RED]
    if len(reds) < 30:
        return False, None
    gap = width - min(reds)
    return gap <= 41, gap


def body(ctx):
    app = ctx.app
    app.start()
    app.move_pointer_away()
    _, _, width, height = app.geometry()
    check((width, height) == (613, 414), f"client area is {width} x {height}, expected 613 x 414")

    pic = poll(lambda: (lambda p: p if version_button_at(p, width)[0] else None)(grab(app.main.id)), 5)
    pic = pic or grab(app.main.id)
    ok, gap = version_button_at(pic, width)
    check(ok and gap in (36, 37, 38),
          f"version button not flush with the right edge at width {width}: logo starts {gap} pixels from it")
    groove(pic, width)

    wider = width + 187
    app.resize(wider, height)
    check(poll(lambda: app.geometry()[2] == wider, 5), f"the window did not become {wider} wide")
    pic = poll(lambda: (lambda p: p if version_button_at(p, wider)[0] else None)(grab(app.main.id)), 5)
    pic = pic or grab(app.main.id)
    ok, wider_gap = version_button_at(pic, wider)
    check(ok and wider_gap == gap,
          f"version button did not follow the edge to width {wider}: logo {wider_gap} pixels from it, was {gap}")
    groove(pic, wider)

    code = app.close_expect_exit()
    check(code == 0, f"the program exited with {code}")


sys.exit(scenario("layout_seen", body))
