"""Closing with unsaved text asks first; No keeps the program, Yes ends it."""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import EDIT_AREA, check, poll, scenario  # noqa: E402


def body(ctx):
    app = ctx.app
    app.start()
    app.click(*EDIT_AREA)
    app.type("unsaved words")

    # No, by clicking いいえ, the right-hand button.
    app.close()
    box = app.wait_box()
    app.answer(box, 1)
    app.wait_gone(box, what="the close question")
    check(not poll(lambda: not app.running(), 1.0), "the program ended although the answer was No")

    # No again, with Escape.
    app.close()
    box = app.wait_box()
    app.key("Escape")
    app.wait_gone(box, what="the close question")
    check(not poll(lambda: not app.running(), 1.0), "the program ended after Escape")

    # Yes, the default button: Enter.
    app.close()
    app.wait_box()
    app.key("Return")
    code = app.wait_exit()
    check(code == 0, f"the program exited with {code}")


sys.exit(scenario("close_question", body))
