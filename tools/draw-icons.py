#!/usr/bin/env python3
"""Draws Quillbox's pixel-art resources as XPM files in src/windows/resources/.

The art is ours: an open book seen from the front (the main window and the executable), a book
with a blue cover lying open on a lined page (the group window), and the link pointer. Run it
again after changing a drawing; the build uses the XPM files it writes.
"""
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(__file__), "..", "src", "windows", "resources")
# The program's icon for the desktop (hicolor PNGs) and for Windows (an .ico).
DESKTOP = os.path.join(os.path.dirname(__file__), "..", "data", "icons")

# One 16-colour palette for all the icons.
PALETTE = {
    " ": "None",
    "k": "#000000",  # outline
    "w": "#FFFFFF",  # pages
    "g": "#808080",  # page lines
    "l": "#C0C0C0",  # page shade
    "b": "#0000FF",  # blue cover
    "n": "#000080",  # dark blue cover edge
    "c": "#00FFFF",  # cover highlight
    "r": "#800000",  # spine
    "R": "#FF0000",  # page margin
}


class Canvas:
    def __init__(self, size):
        self.size = size
        self.px = [[" "] * size for _ in range(size)]

    def set(self, x, y, c):
        if 0 <= x < self.size and 0 <= y < self.size:
            self.px[y][x] = c

    def get(self, x, y):
        return self.px[y][x]

    def fill_polygon(self, points, c):
        n = len(points)
        for y in range(self.size):
            for x in range(self.size):
                cx, cy = x + 0.5, y + 0.5
                inside = False
                for i in range(n):
                    x1, y1 = points[i]
                    x2, y2 = points[(i + 1) % n]
                    if (y1 > cy) != (y2 > cy):
                        xi = x1 + (cy - y1) * (x2 - x1) / (y2 - y1)
                        if cx < xi:
                            inside = not inside
                if inside:
                    self.set(x, y, c)

    def line(self, x0, y0, x1, y1, c):
        x0, y0, x1, y1 = (round(v) for v in (x0, y0, x1, y1))
        steps = max(abs(x1 - x0), abs(y1 - y0), 1)
        for i in range(steps + 1):
            self.set(round(x0 + (x1 - x0) * i / steps), round(y0 + (y1 - y0) * i / steps), c)

    def outline(self, c, inside_of):
        """Draws `c` on every transparent pixel that touches one of the colours `inside_of`."""
        marks = []
        for y in range(self.size):
            for x in range(self.size):
                if self.get(x, y) != " ":
                    continue
                for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                    nx, ny = x + dx, y + dy
                    if 0 <= nx < self.size and 0 <= ny < self.size and self.get(nx, ny) in inside_of:
                        marks.append((x, y))
                        break
        for x, y in marks:
            self.set(x, y, c)

    def png(self):
        rows = b""
        for row in self.px:
            rows += b"\0"
            for c in row:
                if c == " ":
                    rows += b"\0\0\0\0"
                else:
                    rows += bytes.fromhex(PALETTE[c][1:]) + b"\xff"

        def chunk(kind, data):
            body = kind + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

        header = struct.pack(">IIBBBBB", self.size, self.size, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))

    def xpm(self, name):
        used = sorted({c for row in self.px for c in row})
        lines = [f'/* XPM */\nstatic const char *{name}[] = {{',
                 f'"{self.size} {self.size} {len(used)} 1",']
        lines += [f'"{c} c {PALETTE[c]}",' for c in used]
        lines += [f'"{"".join(row)}",' for row in self.px]
        lines[-1] = lines[-1].rstrip(",")
        lines.append("};")
        return "\n".join(lines) + "\n"


def open_book(size):
    """An open book seen from the front: two white pages with grey lines over a dark cover."""
    s = size / 32
    c = Canvas(size)
    mid = size // 2
    # The cover shows below and beside the pages.
    c.fill_polygon([(1 * s, 9 * s), (mid, 11 * s), (size - 1 * s, 9 * s), (size - 1 * s, 28 * s),
                    (mid, 30 * s), (1 * s, 28 * s)], "n")
    # Pages rise from the spine towards their outer edges.
    c.fill_polygon([(2 * s, 6 * s), (mid - 1, 9 * s), (mid - 1, 28 * s), (2 * s, 25 * s)], "w")
    c.fill_polygon([(mid + 1, 9 * s), (size - 2 * s, 6 * s), (size - 2 * s, 25 * s),
                    (mid + 1, 28 * s)], "w")
    step = 3 if size >= 32 else 2
    first = 11 if size >= 32 else 6
    for row in range(first, int(24 * s), step):
        left_drop = (mid - 1 - 3 * s) / (mid - 1 - 2 * s) * 3 * s
        c.line(round(4 * s), row, mid - 3, round(row + left_drop * 0.9), "g")
        c.line(mid + 2, round(row + left_drop * 0.9), size - 1 - round(4 * s), row, "g")
    # Keep lines on the pages only.
    for y in range(size):
        for x in range(size):
            if c.get(x, y) == "g":
                on_page = any(c.get(x, yy) == "w" for yy in range(max(0, y - 1), min(size, y + 2)))
                if not on_page:
                    c.set(x, y, "w")
    c.line(mid, 9 * s, mid, 29 * s, "k")
    c.outline("k", {"w", "n", "g"})
    return c


def blue_book(size):
    """A book with a blue cover lying open at an angle on a lined white page."""
    s = size / 32
    c = Canvas(size)
    # The lined page underneath.
    c.fill_polygon([(2 * s, 1 * s), (25 * s, 1 * s), (25 * s, 31 * s), (2 * s, 31 * s)], "w")
    for y in range(round(4 * s), round(30 * s), 3 if size >= 32 else 2):
        c.line(3 * s, y, 24 * s, y, "l")
    c.line(6 * s, 2 * s, 6 * s, 30 * s, "R")
    c.outline("k", {"w", "l", "R"})

    def quad(cx, cy, half_w, half_h):
        # A rectangle turned by about 30 degrees around (cx, cy).
        ux, uy = 0.87, -0.5
        vx, vy = 0.5, 0.87
        return [(cx - ux * half_w - vx * half_h, cy - uy * half_w - vy * half_h),
                (cx + ux * half_w - vx * half_h, cy + uy * half_w - vy * half_h),
                (cx + ux * half_w + vx * half_h, cy + uy * half_w + vy * half_h),
                (cx - ux * half_w + vx * half_h, cy - uy * half_w + vy * half_h)]

    cx, cy = 18 * s, 19 * s
    c.fill_polygon(quad(cx, cy + 1.5 * s, 13 * s, 9 * s), "n")  # the cover's thickness
    c.fill_polygon(quad(cx, cy, 13 * s, 9 * s), "b")
    pages = quad(cx, cy - 1 * s, 11 * s, 7 * s)
    c.fill_polygon(pages, "w")
    # Lines of text along each page, and the spine across the middle.
    for k in (range(-2, 3) if size >= 32 else (0,)):
        for side in (-1, 1):
            ox, oy = 0.87 * side * 5.5 * s, -0.5 * side * 5.5 * s
            px, py = cx + ox + 0.5 * k * 2.4 * s, cy - 1 * s + oy + 0.87 * k * 2.4 * s
            c.line(px - 0.87 * 3.5 * s, py + 0.5 * 3.5 * s, px + 0.87 * 3.5 * s,
                   py - 0.5 * 3.5 * s, "g")
    top = ((pages[0][0] + pages[1][0]) / 2, (pages[0][1] + pages[1][1]) / 2)
    bottom = ((pages[2][0] + pages[3][0]) / 2, (pages[2][1] + pages[3][1]) / 2)
    c.line(top[0], top[1], bottom[0], bottom[1], "n")
    c.outline("k", {"n", "b"})
    return c


HAND = [
    "   kk       ",
    "  kwwk      ",
    "  kwwk      ",
    "  kwwk      ",
    "  kwwk      ",
    "  kwwkkk    ",
    "  kwwkwwkkk ",
    "  kwwkwwkwwkk",
    "kkkwwkwwkwwkwk",
    "kwkwwwwwwwwkwk",
    "kwwkwwwwwwwwwk",
    " kwwwwwwwwwwwk",
    " kwwwwwwwwwwwk",
    "  kwwwwwwwwwwk",
    "  kwwwwwwwwwk ",
    "   kwwwwwwwwk ",
    "   kwwwwwwwwk ",
    "    kkkkkkkk  ",
]


def pointer():
    """The link pointer: a pointing hand whose fingertip is at column 4, row 0."""
    c = Canvas(32)
    for y, row in enumerate(HAND):
        for x, ch in enumerate(row):
            if ch != " ":
                c.set(x + 1, y, ch)
    return c


def ico(canvases):
    """An .ico holding each canvas as a PNG image."""
    images = [c.png() for c in canvases]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for c, data in zip(canvases, images):
        size = c.size if c.size < 256 else 0
        out += struct.pack("<BBBBHHII", size, size, 16, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    os.makedirs(DESKTOP, exist_ok=True)
    for size in (16, 32, 48):
        with open(os.path.join(DESKTOP, f"quillbox-{size}.png"), "wb") as f:
            f.write(open_book(size).png())
    with open(os.path.join(DESKTOP, "quillbox10.ico"), "wb") as f:
        f.write(ico([open_book(32), open_book(16)]))
    os.makedirs(OUT, exist_ok=True)
    for name, canvas in (("book32", open_book(32)), ("book16", open_book(16)),
                         ("bluebook32", blue_book(32)), ("bluebook16", blue_book(16)),
                         ("pointer", pointer())):
        with open(os.path.join(OUT, name + ".xpm"), "w") as f:
            f.write(canvas.xpm(name))


if __name__ == "__main__":
    main()
