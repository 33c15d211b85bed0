"""Under an address-space limit (prlimit --as, as containers and shared machines impose): a file too
large for what is left fails to open and changes nothing, so that Save then writes the edited text
to its own file; copying a document too large for the clipboard is refused with a message; and the
program keeps answering throughout."""
import os
import subprocess
import sys
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import Skip, check, scenario, wait_file  # noqa: E402

MB = 1 << 20
LARGE = 300 * MB   # does not open within the limit
MEDIUM = 200 * MB  # opens within it, but its copy for the clipboard does not fit
# Room above what the idle program maps, its kept threads included. Opening the large file takes
# its bytes and a document of its size, with the reserve for edits: here it opens from about
# 780 MB of room on, so at this room memory runs out while the new document is being filled,
# where the user's text was once lost. The medium file opens with 650 MB; its copy for the
# clipboard takes four times its size more and does not fit.
ROOM = 740 * MB
# One malloc arena: threads started later (the file dialog's) then take no address space of
# their own beyond their stacks, and the room means the same on every machine.
ENV = {"MALLOC_ARENA_MAX": "1"}


def write_lines(path, size, line=b"the same line of plain text, over and over\r\n"):
    block = line * (4 * MB // len(line))
    with open(path, "wb") as f:
        written = 0
        while written < size:
            f.write(block)
            written += len(block)


def settled_threads(pid, quiet=0.3, timeout=10):
    """Waits until the program has made the threads it keeps (its count unchanged for `quiet` s)."""
    def count():
        with open(f"/proc/{pid}/status") as f:
            for row in f:
                if row.startswith("Threads:"):
                    return int(row.split()[1])
        raise AssertionError("no Threads")
    last, since, start = count(), time.monotonic(), time.monotonic()
    while time.monotonic() - since < quiet:
        check(time.monotonic() - start < timeout, f"the program's threads did not settle within {timeout} s")
        time.sleep(0.02)
        n = count()
        if n != last:
            last, since = n, time.monotonic()
    return last


def address_space(pid):
    with open(f"/proc/{pid}/status") as f:
        for row in f:
            if row.startswith("VmSize:"):
                return int(row.split()[1]) * 1024
    raise AssertionError("no VmSize")


def message_then_ok(app, what):
    box = app.wait_box(timeout=60)
    app.key("Return")
    app.wait_gone(box, what=f"the message after {what}")


def body(ctx):
    if "ASAN_OPTIONS" in os.environ:
        # AddressSanitizer maps terabytes of shadow memory and allocates in its own way: an
        # address-space limit says nothing about the program there.
        raise Skip("not under AddressSanitizer")
    app = ctx.app
    small = os.path.join(ctx.work, "small.txt")
    with open(small, "wb") as f:
        f.write(b"small file\r\n")
    medium = os.path.join(ctx.work, "medium.txt")
    large = os.path.join(ctx.work, "large.txt")
    write_lines(medium, MEDIUM)
    write_lines(large, LARGE)

    app.start(env=ENV)
    settled_threads(app.proc.pid)
    limit = address_space(app.proc.pid) + ROOM
    subprocess.run(["prlimit", f"--pid={app.proc.pid}", f"--as={limit}"], check=True, timeout=10)

    # Open over edited text, with a file that memory cannot hold: nothing changes.
    app.choose_file("open", small)
    app.click(300, 100)
    app.key("ctrl+Home")
    app.type("edited ")
    app.choose_file("open", large)
    message_then_ok(app, "the failed Open")
    app.wait_idle()
    check(app.running(), "the program ended")
    # Save writes the edited text, not a part of the large file, over the small one.
    app.click_tool("save")
    got = wait_file(small, b"edited small file\r\n", timeout=10)
    check(got == b"edited small file\r\n", f"Save wrote {got[:60]!r}... ({len(got)} bytes) over the small file")

    # A document that fits, copied whole: the clipboard's copy does not fit, and is refused.
    app.choose_file("open", medium)
    app.wait_idle(60)
    check(not app.boxes(), "the medium file did not open within the limit")
    ctx.clipboard.put("held before the copy")
    app.click_tool("selectall")
    app.click_tool("copy")
    message_then_ok(app, "the refused Copy")
    check(app.running(), "the program ended")
    check(ctx.clipboard.get() == "held before the copy", "the refused copy changed the clipboard")

    # Still answering: New asks its question, and No keeps the document.
    app.click_tool("new")
    box = app.wait_box(timeout=20)
    app.answer(box, 1)
    app.wait_gone(box, what="the New question")
    code = app.close_expect_exit(timeout=20)
    check(code == 0, f"the program exited with {code}")


sys.exit(scenario("memory_limit", body))
