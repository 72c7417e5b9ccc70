#!/usr/bin/env python3
"""Writes the frame benchmark's game: a location of N rotating, tinted, alpha-blended 64 x 64 sprites over 4
textures, the sprite scene of the peer engine's benchmark (bench/README.md).

The sprite table is read from the CSV that the peer's scene writes with --dump (tex,x0,y0,vx,vy,a0,spin,r,g,b,a,
one line per sprite in creation order), or made here from a seed when there is none. Each sprite replays its
row: a looping MOVE animation on position follows x = (x0 + vx t) mod 1088 - 32, y = (y0 + vy t) mod 832 - 32
(screen pixels, y down) through every wrap within the span, and a looping FLOAT_PROPERTY animation turns it
by spin radians a second.

Usage: make_bench_game.py OUT_DIR [--csv FILE | --n N --seed S] [--order creation|sorted] [--scale K]
                          [--span SECONDS]
"""

import argparse
import math
import os
import random
import struct
import sys
import zlib

W, H, TS, NTEX = 1024, 768, 64, 4
SPAN_X, SPAN_Y = W + TS, H + TS
BASE_COLOURS = [(1.0, 0.3, 0.3), (0.3, 1.0, 0.4), (0.35, 0.5, 1.0), (1.0, 0.9, 0.3)]
COLUMNS = ["tex", "x0", "y0", "vx", "vy", "a0", "spin", "r", "g", "b", "a"]


def read_table(path):
    """The peer's sprite table; exits with a message naming the file on bad data."""
    rows = []
    with open(path, encoding="utf-8") as f:
        header = f.readline().strip().split(",")
        if header != COLUMNS:
            sys.exit(f"{path}: the first line is not {','.join(COLUMNS)}")
        for number, line in enumerate(f, start=2):
            line = line.strip()
            if not line:
                continue
            fields = line.split(",")
            try:
                values = [float(v) for v in fields]
            except ValueError:
                values = []
            if len(values) != len(COLUMNS) or not all(math.isfinite(v) for v in values):
                sys.exit(f"{path}:{number}: expected {len(COLUMNS)} numbers")
            row = dict(zip(COLUMNS, values))
            row["tex"] = int(row["tex"])
            if not 0 <= row["tex"] < NTEX:
                sys.exit(f"{path}:{number}: texture {row['tex']} is not 0..{NTEX - 1}")
            rows.append(row)
            if len(rows) > 100000:
                sys.exit(f"{path}: more than 100000 sprites")
    return rows


def make_table(n, seed):
    """A table with the peer scene's distributions, for machines without the peer."""
    rng = random.Random(seed)
    rows = []
    for i in range(n):
        ang, spd = rng.random() * 2 * math.pi, 40 + rng.random() * 160
        rows.append({
            "tex": i % NTEX, "x0": rng.random() * W, "y0": rng.random() * H,
            "vx": math.cos(ang) * spd, "vy": math.sin(ang) * spd,
            "a0": rng.random() * 2 * math.pi, "spin": (rng.random() - 0.5) * 4,
            "r": 0.7 + 0.3 * rng.random(), "g": 0.7 + 0.3 * rng.random(),
            "b": 0.7 + 0.3 * rng.random(), "a": 0.5 + 0.5 * rng.random(),
        })
    return rows


def wrap_times(start, speed, period, span):
    """Times in (0, span) at which start + speed t crosses a multiple of period."""
    if speed == 0:
        return []
    times = []
    k = math.floor(start / period) + (1 if speed > 0 else 0)
    while True:
        t = (k * period - start) / speed
        if t >= span:
            break
        if t > 0:
            times.append(t)
        k += 1 if speed > 0 else -1
    return times


def screen_position(row, t):
    x = (row["x0"] + row["vx"] * t) % SPAN_X - TS / 2
    y = (row["y0"] + row["vy"] * t) % SPAN_Y - TS / 2
    return x, y


def to_world(x, y):
    """Screen pixels (y down) to the location's units (origin at the centre, y up)."""
    return x - W / 2, H / 2 - y


def num(value):
    text = f"{value:.4f}".rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def move_keys(row, span):
    """(time, offset from the start position) pairs: straight runs between wraps, two keys at each wrap."""
    cuts = sorted(set(wrap_times(row["x0"], row["vx"], SPAN_X, span) +
                      wrap_times(row["y0"], row["vy"], SPAN_Y, span)))
    bounds = [0.0] + cuts + [span]
    ox, oy = to_world(*screen_position(row, 0.0))
    keys = []
    for a, b in zip(bounds, bounds[1:]):
        mid = (a + b) / 2
        mx, my = screen_position(row, mid)
        sx, sy = mx - row["vx"] * (mid - a), my - row["vy"] * (mid - a)
        ex, ey = sx + row["vx"] * (b - a), sy + row["vy"] * (b - a)
        for t, x, y in ((a, sx, sy), (b, ex, ey)):
            wx, wy = to_world(x, y)
            keys.append((t, wx - ox, wy - oy))
    return keys


def sprite_xml(index, row, span, scale):
    x, y = to_world(*screen_position(row, 0.0))
    size = num(TS * scale)
    # The peer turns clockwise on a y-down screen; the engine's angle turns counter-clockwise with y up.
    angle0 = -row["a0"]
    angle1 = -(row["a0"] + row["spin"] * span)
    colour = ";".join(str(max(0, min(255, int(round(row[c] * 255))))) for c in ("a", "r", "g", "b"))
    moves = "".join(f'<KEY time="{num(t)}" value="{num(dx)};{num(dy)}"/>' for t, dx, dy in move_keys(row, span))
    return (f'      <SPRITE name="s{index}" position="{num(x)};{num(y)}" angle="{num(angle0)}" '
            f'size="{size};{size}" default_texture="bench{row["tex"]}" default_color="{colour}">\n'
            f'        <ANIMATIONS>\n'
            f'          <MOVE name="drift" property="position" duration="{num(span)}" loop="1" start_playing="1">'
            f'<KEYS>{moves}</KEYS></MOVE>\n'
            f'          <FLOAT_PROPERTY name="spin" property="angle" duration="{num(span)}" loop="1" '
            f'start_playing="1"><KEYS><KEY time="0" value="{num(angle0)}"/>'
            f'<KEY time="{num(span)}" value="{num(angle1)}"/></KEYS></FLOAT_PROPERTY>\n'
            f'        </ANIMATIONS>\n'
            f'      </SPRITE>\n')


def png(width, height, rgba_rows):
    """A PNG file of 8-bit RGBA rows."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(row) for row in rgba_rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + \
        chunk(b"IEND", b"")


def texture_rows(base):
    """The peer's texture: a radial alpha gradient, a horizontal shade and a white bar that shows rotation."""
    rows = []
    for y in range(TS):
        row = []
        for x in range(TS):
            dx, dy = x + 0.5 - TS / 2, y + 0.5 - TS / 2
            d = math.sqrt(dx * dx + dy * dy) / (TS / 2)
            a = max(0.0, min(1.0, 1.0 - d))
            k = 0.6 + 0.4 * (x / (TS - 1))
            r, g, b = base[0] * k, base[1] * k, base[2] * k
            if abs(dy) < 4 and dx > 0:
                r, g, b, a = 1.0, 1.0, 1.0, max(a, 0.9 * (1 - d * 0.5))
            row += [int(round(max(0.0, min(1.0, v)) * 255)) for v in (r, g, b, a)]
        rows.append(row)
    return rows


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb" if isinstance(data, bytes) else "w", **({} if isinstance(data, bytes) else {"encoding": "utf-8"})) as f:
        f.write(data)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("out")
    parser.add_argument("--csv", help="the peer's sprite table (love love-sprites --dump=FILE)")
    parser.add_argument("--n", type=int, default=1000, help="sprites when no table is given")
    parser.add_argument("--seed", type=int, default=12345)
    parser.add_argument("--order", choices=["creation", "sorted"], default="creation",
                        help="drawing order: as created (textures interleaved) or grouped by texture")
    parser.add_argument("--scale", type=float, default=1.0, help="on-screen size factor (0.25: 16 x 16)")
    parser.add_argument("--span", type=float, default=60.0,
                        help="seconds of motion before the animations loop")
    args = parser.parse_args()
    if not 0 <= args.n <= 100000 or not 0 < args.scale <= 16 or not 0 < args.span <= 3600:
        sys.exit("--n must be 0..100000, --scale 0..16 and --span 0..3600")

    rows = read_table(args.csv) if args.csv else make_table(args.n, args.seed)
    order = list(range(len(rows)))
    if args.order == "sorted":
        order.sort(key=lambda i: rows[i]["tex"])  # stable: creation order within a texture

    out = args.out
    write(os.path.join(out, "config.xml"),
          '<?xml version="1.0" encoding="UTF-8"?>\n<!-- The frame benchmark\'s game (bench/make_bench_game.py). -->\n'
          '<ROOT>\n  <CONFIG title="Vellomire benchmark" personal_folder_name="VellomireBench"/>\n'
          '  <SETTINGS fullscreen="0" xres="1024" yres="768"/>\n</ROOT>\n')
    write(os.path.join(out, "Assets", "Application", "Application.xml"),
          '<?xml version="1.0" encoding="UTF-8"?>\n<APPLICATION/>\n')
    write(os.path.join(out, "Assets", "Animations", "Animations.xml"),
          '<?xml version="1.0" encoding="UTF-8"?>\n<ROOT>\n  <ANIMATIONS/>\n</ROOT>\n')
    # No cursors of its own: the pointer is the system's arrow.
    write(os.path.join(out, "Assets", "Cursors", "Cursors.xml"),
          '<?xml version="1.0" encoding="UTF-8"?>\n<CURSORS><LAYER/></CURSORS>\n')
    textures = "".join(f'  <TEXTURE ID="bench{t}" path="Textures/bench{t}.png"/>\n' for t in range(NTEX))
    write(os.path.join(out, "Assets", "textures.xml"),
          f'<?xml version="1.0" encoding="UTF-8"?>\n<TEXTURES>\n{textures}</TEXTURES>\n')
    for t, base in enumerate(BASE_COLOURS):
        write(os.path.join(out, "Assets", "Textures", f"bench{t}.png"), png(TS, TS, texture_rows(base)))
    sprites = "".join(sprite_xml(i + 1, rows[i], args.span, args.scale) for i in order)
    write(os.path.join(out, "Assets", "Locations", "Bench", "location.xml"),
          '<?xml version="1.0" encoding="UTF-8"?>\n'
          f'<!-- {len(rows)} sprites in {args.order} order, scale {num(args.scale)}. -->\n'
          '<ROOT>\n  <LOCATION name="Bench" position="512;384" size="1024;768">\n    <LAYER name="Sprites">\n'
          f'{sprites}    </LAYER>\n  </LOCATION>\n</ROOT>\n')
    print(f"{out}: {len(rows)} sprites, {args.order} order")


if __name__ == "__main__":
    main()
