"""Converting a file: a Shift_JIS file with CR LF lines opened as detected, then saved under a new
name as UTF-8 with LF lines, both chosen in Save As's rows with the keyboard alone."""
import os
import sys

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from driver import check, scenario, wait_file  # noqa: E402

# Kanji, kana, half-width katakana, NEC row 13 (①), the full-width tilde CP932 reads 81 60 as, an
# empty line.
LINES = ["変換する文書", "①ｶﾀｶﾅ と ～ と ＡＢＣ", "", "最後の行"]


def body(ctx):
    text = "".join(line + "\r\n" for line in LINES)
    source = text.encode("cp932")
    expected = text.replace("\r\n", "\n").encode("utf-8")
    path = os.path.join(ctx.work, "sjis.txt")
    target = os.path.join(ctx.work, "utf8.txt")
    with open(path, "wb") as f:
        f.write(source)

    app = ctx.app
    app.start()
    app.choose_file("open", path)

    app.click_tool("saveas")
    dialog = app.wait_dialog()
    # 文字コード: from Shift_JIS, where it starts, to the first item, UTF-8; 改行コード: from CR LF to LF;
    # back to the file name.
    app.key("alt+e", "Home", "alt+l", "Down", "alt+n", "ctrl+a")
    app.type(target)
    app.key("Return")
    app.wait_gone(dialog, 10, "the Save As dialog")
    check(not app.boxes(), "Save As showed a message")

    got = wait_file(target, expected)
    check(got == expected, f"the converted file holds {got!r}, expected {expected!r}")
    with open(path, "rb") as f:
        check(f.read() == source, "the Shift_JIS file changed")

    code = app.close_expect_exit()
    check(code == 0, f"the program exited with {code}")


sys.exit(scenario("convert_encoding", body))
