"""Save As into a folder that takes no new file: one message, the text kept, nothing written.
Once the folder can be written again, the same Save As succeeds, and a further one replaces
the file without a question."""
import os
import subprocess
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import EDIT_AREA, Skip, check, find_buttons, grab, poll, scenario, wait_file  # noqa: E402

TYPED = ["keep this text", "second line"]


def lock(folder):
    """Makes the folder refuse new files; returns the function that undoes it."""
    if os.geteuid() == 0:
        # Permission bits do not stop root; the immutable attribute does.
        r = subprocess.run(["chattr", "+i", folder], capture_output=True, text=True)
        if r.returncode != 0:
            raise Skip(f"chattr +i does not work here ({r.stderr.strip()}); cannot make a folder unwritable")
        return lambda: subprocess.run(["chattr", "-i", folder], check=True)
    os.chmod(folder, 0o555)
    return lambda: os.chmod(folder, 0o755)


def writable(folder):
    probe = os.path.join(folder, ".probe")
    try:
        with open(probe, "wb"):
            pass
    except OSError:
        return False
    os.remove(probe)
    return True


def body(ctx):
    folder = os.path.join(ctx.work, "locked")
    os.makedirs(folder)
    unlock = lock(folder)
    ctx.on_cleanup(unlock)
    if writable(folder):
        raise Skip("the locked folder still takes new files on this system")
    target = os.path.join(folder, "saved.txt")

    app = ctx.app
    app.start()
    app.click(*EDIT_AREA)
    app.type(TYPED[0])
    app.key("Return")
    app.type(TYPED[1])

    app.choose_file("saveas", target)
    box = app.wait_box()
    buttons = find_buttons(grab(box.id))
    check(len(buttons) == 1, f"the failure message should have one button (OK), found {len(buttons)}")
    app.key("Return")
    app.wait_gone(box, what="the failure message")
    check(not poll(app.boxes, 1.5), "a second message box appeared after the failed write")
    check(app.running(), "the program ended after the failed write")
    check(os.listdir(folder) == [], f"files appeared in the locked folder: {os.listdir(folder)}")
    check(app.edit_text(ctx.clipboard) == "\n".join(TYPED), "the text changed after the failed write")

    # The cause gone, the same Save As writes the file; the text then counts as saved.
    unlock()
    app.choose_file("saveas", target)
    expected = "\r\n".join(TYPED).encode("ascii")
    got = wait_file(target, expected)
    check(got == expected, f"the file written after unlocking holds {got!r}, expected {expected!r}")
    check(os.listdir(folder) == ["saved.txt"], f"stray files next to the saved one: {os.listdir(folder)}")

    # Save As over the file that now exists replaces it without a question.
    app.click(*EDIT_AREA)
    app.key("ctrl+End")
    app.type(" more")
    app.choose_file("saveas", target)
    expected += b" more"
    got = wait_file(target, expected)
    check(got == expected, f"Save As over the existing file left {got!r}, expected {expected!r}")
    code = app.close_expect_exit()
    check(code == 0, f"the program exited with {code}")


sys.exit(scenario("failed_save", body))
