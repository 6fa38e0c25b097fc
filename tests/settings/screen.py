#!/usr/bin/python3
"""Reads a window of the configuration window off the X server and finds
what the whole-program tests click on or check, by its colours.

  screen.py buttons WID [--disabled]   enabled (or disabled) buttons: "x y w h" a line
  screen.py fields WID                 enabled text fields: "x y w h" a line
  screen.py ring WID                   the focus ring's box, "x y w h", or nothing
  screen.py count WID X Y W H RRGGBB   pixels within a small distance of the colour
  screen.py notes WID                  the enrolment dialog's lines between its code
                                       field and its buttons: "SECONDARY AMBER" pixel
                                       counts (the preview, the status line)

Coordinates are the window's own; lines come top to bottom, then left to
right. Buttons and fields are found as areas of one fill colour (the kit
draws fills flat) of a button's or field's height.
"""
import struct
import subprocess
import sys

CONTROL = (0x1C, 0x1F, 0x26)
CONTROL_HOVER = (0x26, 0x28, 0x30)
CARD = (0x16, 0x18, 0x20)
RING = (0xFF, 0xFF, 0xFF)
SECONDARY = (0xAA, 0xB6, 0xC8)
AMBER = (0xE3, 0xA5, 0x44)


class Image:
    """A window's pixels as xwd reads them: ZPixmap, 32 bits a pixel (what
    Xvfb's 24-bit screens give), rows `stride` bytes apart."""

    def __init__(self, wid):
        xwd = subprocess.run(["xwd", "-silent", "-id", wid], capture_output=True, check=True).stdout
        header = struct.unpack(">25I", xwd[:100])
        size, fmt, self.w, self.h, order, bpp, self.stride, ncolors = (
            header[0], header[2], header[4], header[5], header[7], header[11], header[12], header[19])
        if fmt != 2 or bpp != 32:
            raise SystemExit("screen.py: window %s is not a 32-bit ZPixmap" % wid)
        start = size + 12 * ncolors
        self.data = xwd[start:start + self.stride * self.h]
        if len(self.data) < self.stride * self.h:
            raise SystemExit("screen.py: short read of window %s" % wid)
        # Least significant byte first: blue, green, red, unused; else the reverse.
        self.lsb = order == 0

    def pattern(self, rgb):
        """The bytes of a pixel of this colour, without the unused byte, and
        their offset in the pixel."""
        return (bytes(reversed(rgb)), 0) if self.lsb else (bytes(rgb), 1)

    def rgb(self, x, y):
        i = y * self.stride + x * 4
        p = self.data[i:i + 4]
        return (p[2], p[1], p[0]) if self.lsb else (p[1], p[2], p[3])


def runs(img, rgb):
    """Per row, the [x0, x1) runs of exactly this colour."""
    pixel, shift = img.pattern(rgb)
    out = []
    for y in range(img.h):
        row = img.data[y * img.stride:y * img.stride + img.w * 4]
        found = []
        at = 0
        while True:
            i = row.find(pixel, at)
            if i < 0:
                break
            if (i - shift) % 4:
                at = i + 1
                continue
            x0 = x1 = (i - shift) // 4
            while x1 < img.w and row[x1 * 4 + shift:x1 * 4 + shift + 3] == pixel:
                x1 += 1
            found.append((x0, x1))
            at = x1 * 4
        out.append(found)
    return out


def areas(img, rgb):
    """Bounding boxes (x, y, w, h) of the connected areas of one colour."""
    rows = runs(img, rgb)
    parent = {}

    def find(a):
        while parent[a] != a:
            parent[a] = parent[parent[a]]
            a = parent[a]
        return a

    for y, found in enumerate(rows):
        for j, r in enumerate(found):
            parent[(y, j)] = (y, j)
            if y == 0:
                continue
            for k, above in enumerate(rows[y - 1]):
                if above[0] < r[1] and r[0] < above[1]:
                    a, b = find((y, j)), find((y - 1, k))
                    if a != b:
                        parent[a] = b
    boxes = {}
    for y, found in enumerate(rows):
        for j, (x0, x1) in enumerate(found):
            root = find((y, j))
            b = boxes.get(root)
            boxes[root] = (min(b[0], x0), min(b[1], y), max(b[2], x1), max(b[3], y + 1)) if b else (x0, y, x1, y + 1)
    return [(x0, y0, x1 - x0, y1 - y0) for x0, y0, x1, y1 in boxes.values()]


# Buttons are lh(13) + 18 high and fields lh(14) + 10: 35 and 27 with
# DejaVu Sans. Their flat fill is 2 less.
BUTTON_FILL = range(29, 36)
FIELD_FILL = range(22, 28)


def near(img, x, y, w, h, want):
    n = 0
    for yy in range(max(y, 0), min(y + h, img.h)):
        for xx in range(max(x, 0), min(x + w, img.w)):
            if sum((a - b) ** 2 for a, b in zip(img.rgb(xx, yy), want)) < 40 * 40:
                n += 1
    return n


def boxes_of(img, colours, heights):
    found = []
    for rgb in colours:
        for x, y, bw, bh in areas(img, rgb):
            if bh in heights and 20 <= bw < img.w - 20:
                found.append((x - 1, y - 1, bw + 2, bh + 2))
    return sorted(found, key=lambda b: (b[1], b[0]))


def main():
    what, wid = sys.argv[1], sys.argv[2]
    if what == "buttons":
        # Areas of one fill, grown by the 1-pixel border, not spanning the
        # window (title bar, tab strip). Disabled ones are filled like cards.
        colours = [CARD] if "--disabled" in sys.argv[3:] else [CONTROL, CONTROL_HOVER]
        boxes = boxes_of(Image(wid), colours, BUTTON_FILL)
    elif what == "fields":
        boxes = boxes_of(Image(wid), [CONTROL], FIELD_FILL)
    elif what == "notes":
        img = Image(wid)
        fields = boxes_of(img, [CONTROL], FIELD_FILL)
        buttons = boxes_of(img, [CONTROL, CONTROL_HOVER, CARD], BUTTON_FILL)
        if len(fields) < 2 or not buttons:
            print(0, 0)
            return
        top = fields[1][1] + fields[1][3] + 1
        bottom = buttons[0][1] - 1
        print(near(img, 18, top, 420, bottom - top, SECONDARY), near(img, 18, top, 420, bottom - top, AMBER))
        return
    elif what == "ring":
        ring = areas(Image(wid), RING)
        if not ring:
            return
        x0 = min(b[0] for b in ring)
        y0 = min(b[1] for b in ring)
        x1 = max(b[0] + b[2] for b in ring)
        y1 = max(b[1] + b[3] for b in ring)
        boxes = [(x0, y0, x1 - x0, y1 - y0)]
    elif what == "count":
        x, y, bw, bh = (int(v) for v in sys.argv[3:7])
        print(near(Image(wid), x, y, bw, bh, tuple(bytes.fromhex(sys.argv[7]))))
        return
    else:
        raise SystemExit("screen.py: unknown request " + what)
    for b in boxes:
        print(*b)


if __name__ == "__main__":
    main()
