#!/usr/bin/env python3
"""Draws the toolbar and window pictures as 32 x 32 XPM files beside this script,
and the logo as the desktop's icon in PNG at the sizes of ICON_SIZES.

The XPM files are what the build uses and may be touched up by hand; run this
again only to start over from the shapes below:  python3 resources/pictures/draw.py
"""
import math
import os
import struct
import zlib

SIZE = 32

# The standard 16-colour palette, one mnemonic character each; a blank is see-through.
PALETTE = {
    " ": "None",
    "k": "#000000",  # black
    "m": "#800000",  # dark red
    "g": "#008000",  # dark green
    "o": "#808000",  # dark yellow
    "n": "#000080",  # dark blue
    "p": "#800080",  # dark magenta
    "t": "#008080",  # dark cyan
    "s": "#C0C0C0",  # light grey
    "x": "#808080",  # grey
    "R": "#FF0000",  # red
    "G": "#00FF00",  # green
    "Y": "#FFFF00",  # yellow
    "B": "#0000FF",  # blue
    "M": "#FF00FF",  # magenta
    "C": "#00FFFF",  # cyan
    "w": "#FFFFFF",  # white
}


class Canvas:
    def __init__(self, size=SIZE):
        self.size = size
        self.px = [[" "] * size for _ in range(size)]

    def set(self, x, y, c):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.px[y][x] = c

    def get(self, x, y):
        return self.px[y][x]

    def fill(self, x0, y0, x1, y1, c):
        for y in range(y0, y1 + 1):
            for x in range(x0, x1 + 1):
                self.set(x, y, c)

    def frame(self, x0, y0, x1, y1, c, width=1):
        for i in range(width):
            self.fill(x0 + i, y0 + i, x1 - i, y0 + i, c)
            self.fill(x0 + i, y1 - i, x1 - i, y1 - i, c)
            self.fill(x0 + i, y0 + i, x0 + i, y1 - i, c)
            self.fill(x1 - i, y0 + i, x1 - i, y1 - i, c)

    def line(self, x0, y0, x1, y1, c):
        steps = max(abs(x1 - x0), abs(y1 - y0))
        for i in range(steps + 1):
            t = i / steps if steps else 0
            self.set(round(x0 + (x1 - x0) * t), round(y0 + (y1 - y0) * t), c)

    def disc(self, cx, cy, r_out, c, r_in=0.0):
        """An annulus (or a disc when r_in is 0) around the point cx, cy."""
        for y in range(self.size):
            for x in range(self.size):
                d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
                if r_in <= d < r_out:
                    self.set(x, y, c)

    def text(self, x, y, s, c, font, dot=1):
        """Each of the font's pixels as a dot x dot square."""
        for ch in s:
            glyph = font[ch]
            for dy, row in enumerate(glyph):
                for dx, bit in enumerate(row):
                    if bit == "#":
                        self.fill(x + dx * dot, y + dy * dot, x + dx * dot + dot - 1, y + dy * dot + dot - 1, c)
            x += (len(glyph[0]) + 1) * dot

    def xpm(self, name):
        used = sorted({c for row in self.px for c in row}, key=list(PALETTE).index)
        lines = ["/* XPM */", f"static const char *{name}[] = {{",
                 "/* columns rows colours chars-per-pixel */",
                 f'"{SIZE} {SIZE} {len(used)} 1",']
        lines += [f'"{c} c {PALETTE[c]}",' for c in used]
        lines.append("/* pixels */")
        rows = ['"' + "".join(row) + '"' for row in self.px]
        lines += [r + "," for r in rows[:-1]] + [rows[-1]]
        lines.append("};")
        return "\n".join(lines) + "\n"

    def png(self, samples=1):
        """RGBA PNG of the canvas shrunk by samples: each pixel averages samples x samples of the
        canvas, its opacity the share of them that is not see-through."""
        out = self.size // samples
        raw = bytearray()
        for oy in range(out):
            raw.append(0)  # no filter
            for ox in range(out):
                seen = [self.px[oy * samples + j][ox * samples + i] for j in range(samples) for i in range(samples)]
                solid = [int(PALETTE[c][k:k + 2], 16) for c in seen if c != " " for k in (1, 3, 5)]
                n = len(solid) // 3
                if n == 0:
                    raw += bytes(4)
                    continue
                raw += bytes(round(sum(solid[k::3]) / n) for k in range(3))
                raw.append(round(255 * n / len(seen)))

        def chunk(kind, data):
            return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", out, out, 8, 6, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


# --- sheet ------------------------------------------------------------------------

def new():
    cv = Canvas()
    x0, y0, x1, y1, fold = 6, 2, 23, 28, 7
    # shadow down and to the right
    cv.fill(x0 + 2, y1 + 1, x1 + 2, y1 + 2, "x")
    cv.fill(x1 + 1, y0 + 2, x1 + 2, y1 + 2, "x")
    # the sheet without its top-left corner
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            if (x - x0) + (y - y0) >= fold:
                cv.set(x, y, "w")
    cv.line(x0 + fold, y0, x1, y0, "k")
    cv.line(x1, y0, x1, y1, "k")
    cv.line(x0, y1, x1, y1, "k")
    cv.line(x0, y0 + fold, x0, y1, "k")
    cv.line(x0 + fold, y0, x0, y0 + fold, "k")
    # the corner folded over onto the sheet, throwing a grey shadow on it
    cv.line(x0 + 1, y0 + fold + 1, x0 + fold + 1, y0 + fold + 1, "x")
    cv.line(x0 + fold + 1, y0 + 1, x0 + fold + 1, y0 + fold + 1, "x")
    cv.line(x0 + fold, y0, x0 + fold, y0 + fold, "k")
    cv.line(x0, y0 + fold, x0 + fold, y0 + fold, "k")
    return cv


# --- folders ----------------------------------------------------------------------

def folder_back(cv, top):
    """The back of an open folder, its tab at the top left; the inside is dark yellow."""
    cv.fill(2, top, 9, top + 2, "k")
    cv.fill(3, top + 1, 8, top + 2, "Y")
    cv.fill(2, top + 2, 24, 29, "k")
    cv.fill(3, top + 3, 23, 28, "o")
    cv.fill(3, top + 3, 23, top + 3, "Y")
    cv.fill(3, top + 3, 3, 28, "Y")


def folder_front(cv, top):
    """The front flap, tipped forward, so the folder reads as open."""
    bottom, lean = 29, 6
    for y in range(top, bottom + 1):
        shift = round((bottom - y) * lean / (bottom - top))
        left, right = 2 + shift, 24 + shift
        if y in (top, bottom):
            cv.fill(left, y, right, y, "k")
        else:
            cv.fill(left, y, right, y, "Y")
            cv.set(left, y, "k")
            cv.set(right, y, "k")
    # a light edge along the top of the flap, inside its outline
    shift = round((bottom - top - 1) * lean / (bottom - top))
    cv.line(3 + shift, top + 1, 23 + shift, top + 1, "w")


def open_():
    cv = Canvas()
    folder_back(cv, 7)
    # a sheet standing in the folder, a few lines written on it
    cv.fill(7, 2, 21, 22, "k")
    cv.fill(8, 3, 20, 22, "w")
    for y in (6, 9, 12, 15):
        cv.fill(10, y, 18, y, "x")
    folder_front(cv, 15)
    return cv


def arrow(cv, cx, tip, tail, fade):
    """A downward arrow from row tail to row tip; the shaft fades upwards through fade."""
    head = 6
    shaft_bottom = tip - head - 1
    for y in range(tail, shaft_bottom + 1):
        # t runs from 0 at the tail to the last colour just above the head
        t = (y - tail) / max(shaft_bottom - tail, 1) * (len(fade) - 1)
        low = min(int(t), len(fade) - 1)
        high = min(low + 1, len(fade) - 1)
        frac = t - low
        for x in range(cx - 2, cx + 3):
            # halfway between two colours, mix them in a checker pattern
            mixed = frac > 0.75 or (frac > 0.25 and (x + y) % 2 == 0)
            cv.set(x, y, fade[high] if mixed else fade[low])
    for i in range(head + 1):
        y = tip - head + i
        cv.fill(cx - (head - i), y, cx + (head - i), y, fade[-1])


def save_like(fade, letter_a):
    cv = Canvas()
    folder_back(cv, 13)
    # the tip goes in behind the front flap
    arrow(cv, 17, 22, 1, fade)
    folder_front(cv, 21)
    if letter_a:
        cv.text(1, 1, "A", "k", FONT_A)
    return cv


def save():
    return save_like(["k", "m", "R", "R"], False)


def saveas():
    return save_like(["k", "n", "B", "B"], True)


# --- text and clipboard -----------------------------------------------------------

def selectall():
    cv = Canvas()
    for i in range(4):
        y = 3 + i * 7
        right = 28 if i < 3 else 18
        cv.fill(3, y, right, y + 4, "B")
    return cv


def dithered(cv, x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            if (x + y) % 2 == 0:
                cv.set(x, y, c)


def dotted(cv, x0, y0, x1, y1, c):
    for y in range(y0, y1 + 1):
        for x in range(x0, x1 + 1):
            edge = x in (x0, x1) or y in (y0, y1)
            if edge and (x + y) % 2 == 0:
                cv.set(x, y, c)


BACK = (3, 3, 20, 20)
FRONT = (11, 11, 28, 28)


def clear_around(cv, box):
    x0, y0, x1, y1 = box
    cv.fill(x0 - 1, y0 - 1, x1 + 1, y1 + 1, " ")


def cut():
    cv = Canvas()
    dithered(cv, *BACK, "R")
    clear_around(cv, FRONT)
    cv.frame(*FRONT, "R", width=2)
    return cv


def copy():
    cv = Canvas()
    dithered(cv, *BACK, "R")
    clear_around(cv, FRONT)
    cv.fill(*FRONT, "R")
    return cv


def paste():
    cv = Canvas()
    dotted(cv, *BACK, "R")
    clear_around(cv, FRONT)
    cv.fill(*FRONT, "R")
    return cv


# --- logo -------------------------------------------------------------------------

FONT = {
    "N": ["#..#", "##.#", "#.##", "#..#", "#..#"],
    "U": ["#..#", "#..#", "#..#", "#..#", ".##."],
    "K": ["#..#", "#.#.", "##..", "#.#.", "#..#"],
    "A": [".##.", "#..#", "####", "#..#", "#..#"],
}
FONT_A = {"A": ["...#...", "..###..", ".##.##.", ".##.##.", "##...##", "#######", "##...##", "##...##"]}


def logo(lettering, unit=1):
    """The logo on a canvas of 32 units, each unit x unit pixels."""
    cv = Canvas(SIZE * unit)
    cv.text(7 * unit, 3 * unit, "NUKA", lettering, FONT, unit)
    # a ring around a centre, with two copies receding behind it to the right;
    # drawn back to front, each cutting a thin gap into the ones behind it
    # outer radius, inner radius of the ring, radius of the centre; centred on pixels
    for cx, cy, r, r_in, r_c, ring, centre in ((28.5, 18.5, 3.6, 2.5, 1.5, "k", "k"),
                                               (19.5, 19.5, 5.5, 3.3, 1.6, "m", "m"),
                                               (7.5, 20.5, 7.6, 4.6, 2.6, "R", "m")):
        cv.disc(cx * unit, cy * unit, (r + 0.5) * unit, " ")
        cv.disc(cx * unit, cy * unit, r * unit, ring, r_in * unit)
        cv.disc(cx * unit, cy * unit, r_c * unit, centre)
    return cv


PICTURES = {
    "new": new,
    "open": open_,
    "save": save,
    "saveas": saveas,
    "selectall": selectall,
    "cut": cut,
    "copy": copy,
    "paste": paste,
    "logo_white": lambda: logo("w"),
    "logo_black": lambda: logo("k"),
}


# The desktop's icon in the hicolor sizes, as size: (units, samples). 32 pixels is the window's
# logo pixel for pixel and 64 the same shapes at twice the size, both sharp; 16 and 48 pixels
# have no whole number of pixels a unit, so they are drawn finer and averaged.
ICON_SIZES = {16: (2, 4), 32: (1, 1), 48: (6, 4), 64: (2, 1)}
# Black lettering: the logo's last ring is black, so it is drawn for a light ground, where white
# lettering would vanish.
ICON_LETTERING = "k"


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, draw in PICTURES.items():
        with open(os.path.join(here, name + ".xpm"), "w", encoding="ascii") as f:
            f.write(draw().xpm(name + "_xpm"))
    for size, (unit, samples) in ICON_SIZES.items():
        assert SIZE * unit == size * samples
        with open(os.path.join(here, f"icon_{size}.png"), "wb") as f:
            f.write(logo(ICON_LETTERING, unit).png(samples))


if __name__ == "__main__":
    main()
