"""New on a document asks; Enter answers No and keeps the text, Yes empties the edit area."""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import EDIT_AREA, check, poll, scenario  # noqa: E402

SENTINEL = "clipboard before copy"


def body(ctx):
    app = ctx.app
    app.start()
    app.click(*EDIT_AREA)
    app.type("first line")
    app.key("Return")
    app.type("second line")

    app.click_tool("new")
    box = app.wait_box()
    app.key("Return")
    app.wait_gone(box, what="the New question")
    text = app.edit_text(ctx.clipboard)
    check(text == "first line\nsecond line", f"the edit text is {text!r} after New was answered No")

    app.click_tool("new")
    box = app.wait_box()
    app.answer(box, 0)  # はい, the left-hand button
    app.wait_gone(box, what="the New question")
    # An empty selection copies the empty text (or no text at all): either reads as ''.
    ctx.clipboard.put(SENTINEL)
    app.click_tool("selectall")
    app.click_tool("copy")
    check(poll(lambda: ctx.clipboard.get() == "", 5),
          f"the edit area is not empty after New and Yes: clipboard {ctx.clipboard.get()!r}")

    # Empty now, so closing asks nothing.
    code = app.close_expect_exit()
    check(code == 0, f"the program exited with {code}")


sys.exit(scenario("new_question", body))
