#!/usr/bin/env python3
"""Draws the sample game's textures and writes them as PNG files into samples/Assets/Textures/, and its
two start-up logos into samples/Logos/ (the build copies that folder beside the executable).

Everything is computed here (no image library, no outside pictures): a small RGBA rasteriser and a PNG
writer over zlib. Run it again after changing a drawing; the PNG files are committed."""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "Assets", "Textures")
LOGOS = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "samples", "Logos")


def write_png(path, width, height, pixel):
    """pixel(x, y) -> (r, g, b, a); rows from the top."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            rows.extend(bytes(pixel(x, y)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        out.write(chunk(b"IEND", b""))


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(len(a)))


def background(x, y):
    """A wall with panels above a wooden floor, 256 x 192."""
    if y < 128:
        wall = (70, 90, 130, 255)
        if x % 32 in (0, 1):
            return (62, 80, 118, 255)
        return mix(wall, (84, 104, 146, 255), y / 128.0)
    if y < 132:
        return (60, 45, 35, 255)
    board = (110, 80, 60, 255) if (y // 12) % 2 == 0 else (118, 86, 64, 255)
    return (92, 66, 50, 255) if (x + 40 * ((y - 132) // 12)) % 64 == 0 else board


def lamp(x, y):
    """A yellow disc with a soft edge, 64 x 64."""
    d = math.hypot(x - 31.5, y - 31.5)
    if d > 30.5:
        return (0, 0, 0, 0)
    alpha = 255 if d < 29.5 else int(255 * (30.5 - d))
    glow = mix((255, 235, 120), (250, 210, 60), min(1.0, d / 24.0))
    return glow + (alpha,)


def key(x, y):
    """A brass key lying to the right, 64 x 32: a ring with a hole on the left, the shaft, two teeth below
    its end; a darker rim."""
    cx, cy = 12.5, 15.5
    d = math.hypot(x + 0.5 - cx, y + 0.5 - cy)
    ring = 5.0 <= d <= 11.5
    shaft = 20 <= x < 62 and 13 <= y < 19
    teeth = (44 <= x < 50 or 54 <= x < 60) and 19 <= y < 27
    if not (ring or shaft or teeth):
        return (0, 0, 0, 0)
    rim = (ring and (d > 10.5 or d < 6.0)) or (shaft and y in (13, 18)) or (teeth and y == 26)
    return (170, 120, 30, 255) if rim else (235, 190, 60, 255)


def light(x, y):
    """The light mask's shape, 128 x 128: white, opaque in the middle and fading out towards the rim."""
    d = math.hypot(x - 63.5, y - 63.5) / 63.5
    if d >= 1.0:
        return (255, 255, 255, 0)
    alpha = 255 if d < 0.55 else int(255 * (1.0 - (d - 0.55) / 0.45))
    return (255, 255, 255, alpha)


def painting(x, y, sky, hill, disc):
    """A framed landscape, 64 x 48: a sky with a disc in its upper right, a hill below."""
    if x < 3 or y < 3 or x > 60 or y > 44:
        return (90, 60, 30, 255)
    if math.hypot(x - 46, y - 14) < 6:
        return disc + (255,)
    if y > 30 + 6 * math.cos((x - 20) / 12.0):
        return hill + (255,)
    return sky + (255,)


def painting_day(x, y):
    return painting(x, y, (120, 180, 240), (70, 150, 60), (255, 220, 80))


def painting_night(x, y):
    return painting(x, y, (20, 30, 70), (20, 50, 30), (235, 235, 210))


def crate(x, y):
    """A red crate with a dark frame and a diagonal plank, 64 x 64."""
    if x < 5 or y < 5 or x > 58 or y > 58:
        return (120, 40, 25, 255)
    if abs(x - y) < 4:
        return (150, 50, 32, 255)
    return (190, 60, 40, 255)


def bar(x, y):
    """A green bar with rounded ends and a light stripe, 128 x 32."""
    cx = min(max(x, 16), 111)
    if math.hypot(x + 0.5 - (cx + 0.5), y - 15.5) > 15.5:
        return (0, 0, 0, 0)
    if 13 <= y <= 18:
        return (110, 210, 140, 255)
    return (60, 170, 90, 255)


def segment_distance(px, py, ax, ay, bx, by):
    """Distance from the point to the segment a-b."""
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def logo(x, y):
    """The start-up logo, 256 x 192: a golden ring holding a V on a deep blue ground."""
    ground = mix((20, 28, 60, 255), (8, 12, 30, 255), y / 191.0)
    cx, cy = 127.5, 95.5
    ring = abs(math.hypot(x - cx, y - cy) - 70.0)
    stroke = min(segment_distance(x, y, 92, 50, 127.5, 140), segment_distance(x, y, 163, 50, 127.5, 140))
    gold = (235, 190, 70, 255)
    if ring < 6.0 or stroke < 9.0:
        return mix(gold, (255, 230, 150, 255), max(0.0, 1.0 - y / 191.0))
    if ring < 7.0 or stroke < 10.0:
        return mix(gold, ground, 0.5)
    return ground


def makers(x, y):
    """The second start-up logo, 256 x 192: the makers' mark, a flame over a lamp's base on a dark red
    ground."""
    ground = mix((70, 16, 20, 255), (30, 6, 10, 255), y / 191.0)
    # The flame: a drop, round at the bottom (centre (128, 100), radius 34) and pointed at (128, 30).
    round_part = math.hypot(x - 128, y - 100) < 34
    tip = 30 <= y <= 100 and abs(x - 128) < 34 * (y - 30) / 70.0
    base = 140 <= y <= 156 and abs(x - 128) < 60
    if round_part or tip:
        return mix((255, 240, 170, 255), (240, 120, 30, 255), min(1.0, math.hypot(x - 128, y - 110) / 40.0))
    if base:
        return (200, 160, 70, 255)
    return ground


def glove(inside, fill):
    """A glove of 32 x 32 pixels from a test of the pixels inside it: a dark outline one pixel wide, the
    fill of the colour given."""

    def pixel(x, y):
        if not inside(x, y):
            return (0, 0, 0, 0)
        edge = any(not inside(x + dx, y + dy) for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)))
        return (30, 30, 40, 255) if edge else fill + (255,)

    return pixel


def in_box(x, y, left, top, right, bottom, radius):
    """Whether (x, y) is inside the box with rounded corners."""
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return math.hypot(x - cx, y - cy) <= radius


def pointing(x, y):
    """The default cursor: a hand pointing up, its finger tip at (6, 1) (the sprite's pivot puts that pixel
    at the mouse)."""
    finger = in_box(x, y, 3, 1, 9, 18, 3)
    knuckles = in_box(x, y, 9, 10, 21, 18, 3)
    thumb = in_box(x, y, 0, 15, 6, 22, 3)
    palm = in_box(x, y, 3, 14, 21, 29, 4)
    return finger or knuckles or thumb or palm


def fist(x, y):
    """The "grab" cursor: a closed hand in a blue glove, its knuckles at the top, the mouse at (6, 1) above
    its left."""
    return in_box(x, y, 3, 4, 23, 27, 6) or in_box(x, y, 0, 12, 6, 20, 3)


def main():
    os.makedirs(OUT, exist_ok=True)
    write_png(os.path.join(OUT, "background.png"), 256, 192, background)
    write_png(os.path.join(OUT, "lamp.png"), 64, 64, lamp)
    write_png(os.path.join(OUT, "light.png"), 128, 128, light)
    write_png(os.path.join(OUT, "painting_day.png"), 64, 48, painting_day)
    write_png(os.path.join(OUT, "painting_night.png"), 64, 48, painting_night)
    write_png(os.path.join(OUT, "crate.png"), 64, 64, crate)
    write_png(os.path.join(OUT, "bar.png"), 128, 32, bar)
    write_png(os.path.join(OUT, "key.png"), 64, 32, key)
    os.makedirs(LOGOS, exist_ok=True)
    write_png(os.path.join(LOGOS, "logo.png"), 256, 192, logo)
    write_png(os.path.join(LOGOS, "makers.png"), 256, 192, makers)


    write_png(os.path.join(OUT, "cursor_hand.png"), 32, 32, glove(pointing, (250, 250, 245)))
    write_png(os.path.join(OUT, "cursor_grab.png"), 32, 32, glove(fist, (60, 200, 225)))


if __name__ == "__main__":
    main()
