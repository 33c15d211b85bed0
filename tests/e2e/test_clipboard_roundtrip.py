"""Text from another program comes in with Paste and goes out again with Copy, LF line breaks kept."""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import EDIT_AREA, check, scenario  # noqa: E402

TEXT = "一行目：ぬかろっぷ\n\n三行目　全角スペース、ﾊﾝｶｸｶﾅ\n①②③ 髙橋 ～\nlast line\n"


def body(ctx):
    app = ctx.app
    app.start()
    app.click(*EDIT_AREA)
    ctx.clipboard.put(TEXT)
    app.click_tool("paste")

    got = app.edit_text(ctx.clipboard)
    check(got == TEXT, f"the clipboard holds {got!r}, expected {TEXT!r}")

    # The pasted text is unsaved: closing asks, and Yes ends the program.
    app.close()
    app.wait_box()
    app.key("Return")
    code = app.wait_exit()
    check(code == 0, f"the program exited with {code}")


sys.exit(scenario("clipboard_roundtrip", body))
