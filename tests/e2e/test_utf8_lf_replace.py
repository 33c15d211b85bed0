"""The main job on a UTF-8 file with LF lines: after open, replace and save it is still UTF-8 with LF."""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import check, scenario, wait_file  # noqa: E402

# Characters CP932 lacks (🍣 outside the BMP, é, 〜 U+301C), so only UTF-8 can hold the file; the
# replacement contains the search string, and a hit follows the character outside the BMP.
LINES = ["ぬか床の手入れ", "毎日ぬかを混ぜる 🍣 café 〜 ぬかぬか", "", "最後はぬか"]
FIND, REPLACEMENT = "ぬか", "米ぬか"


def body(ctx):
    before = "".join(line + "\n" for line in LINES).encode("utf-8")
    expected = before.decode("utf-8").replace(FIND, REPLACEMENT).encode("utf-8")
    path = os.path.join(ctx.work, "nukadoko.txt")
    with open(path, "wb") as f:
        f.write(before)

    app = ctx.app
    app.start()
    app.choose_file("open", path)
    app.replace_all(ctx.clipboard, FIND, REPLACEMENT)
    app.click_tool("save")

    got = wait_file(path, expected)
    check(got == expected, f"the saved file holds {got!r}, expected {expected!r}")
    check(b"\r" not in got and not got.startswith(b"\xef\xbb\xbf"), "the file gained CR or a byte order mark")

    code = app.close_expect_exit()
    check(code == 0, f"the program exited with {code}")


sys.exit(scenario("utf8_lf_replace", body))
