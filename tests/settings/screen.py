#!/usr/bin/python3
"""Reads a window of the configuration window off the X server and finds
what the whole-program tests click on or check, by its colours.

  screen.py buttons WID [--disabled]   enabled (or disabled) buttons: "x y w h" a line
  screen.py fields WID                 enabled text fields: "x y w h" a line
  screen.py ring WID                   the focus ring's box, "x y w h", or nothing
  screen.py count WID X Y W H RRGGBB   pixels within a small distance of the colour

Coordinates are the window's own; lines come top to bottom, then left to
right. Buttons and fields are found as areas of one fill colour (the kit
draws fills flat) of a button's or field's height.
"""
import subprocess
import sys

CONTROL = (0x1C, 0x1F, 0x26)
CONTROL_HOVER = (0x26, 0x28, 0x30)
CARD = (0x16, 0x18, 0x20)
RING = (0xFF, 0xFF, 0xFF)


def grab(wid):
    geometry = subprocess.run(["xdotool", "getwindowgeometry", "--shell", wid],
                              capture_output=True, text=True, check=True).stdout
    size = dict(line.split("=", 1) for line in geometry.split())
    w, h = int(size["WIDTH"]), int(size["HEIGHT"])
    data = subprocess.run(["import", "-window", wid, "-depth", "8", "rgb:-"],
                          capture_output=True, check=True).stdout
    if len(data) < w * h * 3:
        raise SystemExit("screen.py: short read of window %s" % wid)
    return w, h, data


def runs(w, h, data, rgb):
    """Per row, the [x0, x1) runs of exactly this colour."""
    pixel = bytes(rgb)
    out = []
    for y in range(h):
        row = data[y * w * 3:(y + 1) * w * 3]
        found = []
        at = 0
        while True:
            i = row.find(pixel, at)
            if i < 0:
                break
            if i % 3:
                at = i + 1
                continue
            x0 = x1 = i // 3
            while x1 < w and row[x1 * 3:x1 * 3 + 3] == pixel:
                x1 += 1
            found.append((x0, x1))
            at = x1 * 3
        out.append(found)
    return out


def areas(w, h, data, rgb):
    """Bounding boxes (x, y, w, h) of the connected areas of one colour."""
    rows = runs(w, h, data, rgb)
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


def controls(wid, colours, heights):
    """Areas of the colours whose height is in `heights`, grown by the
    1-pixel border, not spanning the window (title bar, tab strip)."""
    w, h, data = grab(wid)
    found = []
    for rgb in colours:
        for x, y, bw, bh in areas(w, h, data, rgb):
            if bh in heights and 20 <= bw < w - 20:
                found.append((x - 1, y - 1, bw + 2, bh + 2))
    return sorted(found, key=lambda b: (b[1], b[0]))


def main():
    what, wid = sys.argv[1], sys.argv[2]
    if what == "buttons":
        # Buttons are lh(13) + 18 high: 35 with DejaVu Sans; the fill is 2 less.
        colours = [CARD] if "--disabled" in sys.argv[3:] else [CONTROL, CONTROL_HOVER]
        boxes = controls(wid, colours, range(29, 36))
    elif what == "fields":
        # Fields are lh(14) + 10 high: 27; the fill is 2 less.
        boxes = controls(wid, [CONTROL], range(22, 28))
    elif what == "ring":
        w, h, data = grab(wid)
        ring = areas(w, h, data, RING)
        if not ring:
            return
        x0 = min(b[0] for b in ring)
        y0 = min(b[1] for b in ring)
        x1 = max(b[0] + b[2] for b in ring)
        y1 = max(b[1] + b[3] for b in ring)
        boxes = [(x0, y0, x1 - x0, y1 - y0)]
    elif what == "count":
        x, y, bw, bh = (int(v) for v in sys.argv[3:7])
        want = bytes.fromhex(sys.argv[7])
        w, h, data = grab(wid)
        n = 0
        for yy in range(max(y, 0), min(y + bh, h)):
            for xx in range(max(x, 0), min(x + bw, w)):
                p = data[(yy * w + xx) * 3:(yy * w + xx) * 3 + 3]
                if sum((a - b) ** 2 for a, b in zip(p, want)) < 40 * 40:
                    n += 1
        print(n)
        return
    else:
        raise SystemExit("screen.py: unknown request " + what)
    for b in boxes:
        print(*b)


if __name__ == "__main__":
    main()
