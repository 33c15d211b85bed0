"""The main job on a CP932 file with CR LF lines: open, replace, save; the file keeps its form."""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import check, scenario, wait_file  # noqa: E402

# NEC row 13 (①), an NEC-selected IBM extension (髙, EE E0), half-width katakana and the
# full-width tilde, which CP932 writes differently from Shift_JIS; an empty line; two hits in one
# line. Bytes stand as they are: ∵ in its NEC row 13 form 87 9A, where an encoder would write
# the JIS form 81 E6.
LINES = [["東京都の天気：晴れ"], ["①東京タワー ﾄｳｷｮｳ 髙島屋～ ", b"\x87\x9a", "東京"], [""],
         ["abc東京def東京"], ["終わり"]]
FIND, REPLACEMENT = "東京", "大阪府"


def file_bytes(change=lambda text: text):
    return b"".join(b"".join(part if isinstance(part, bytes) else change(part).encode("cp932") for part in line)
                    + b"\r\n" for line in LINES)


def body(ctx):
    before = file_bytes()
    expected = file_bytes(lambda text: text.replace(FIND, REPLACEMENT))
    path = os.path.join(ctx.work, "tenki.txt")
    with open(path, "wb") as f:
        f.write(before)

    app = ctx.app
    app.start()
    app.choose_file("open", path)
    app.replace_all(ctx.clipboard, FIND, REPLACEMENT)
    with open(path, "rb") as f:
        check(f.read() == before, "the file changed before Save was pressed")
    app.click_tool("save")

    got = wait_file(path, expected)
    check(got == expected, f"the saved file holds {got!r}, expected {expected!r}")
    check(got.count(b"\r\n") == len(LINES) and got.count(b"\n") == len(LINES), "line ends are not all CR LF")

    code = app.close_expect_exit()
    check(code == 0, f"the program exited with {code}")


sys.exit(scenario("cp932_replace", body))
