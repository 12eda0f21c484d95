#!/usr/bin/env python3
"""Draws the Quillora mark at every size the platforms need.

The mark: an ink-blue rounded square with a bold white ring and a nib-like tail (a "Q" that is
also a pen), drawn from signed distances so each size is rendered directly, not scaled down,
and stays legible at 16 px. Run from anywhere; writes next to this file. Needs ImageMagick.
"""
import math
import os
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))

TOP = (72, 92, 220)
BOTTOM = (30, 40, 128)
INK = (255, 255, 255)
ACCENT = (255, 196, 72)


def clamp(v, lo=0.0, hi=1.0):
    return lo if v < lo else hi if v > hi else v


def rounded_box(px, py, half, radius):
    qx = abs(px - 0.5) - (half - radius)
    qy = abs(py - 0.5) - (half - radius)
    outside = math.hypot(max(qx, 0.0), max(qy, 0.0))
    return outside + min(max(qx, qy), 0.0) - radius


def segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = clamp(((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy))
    return math.hypot(px - (ax + t * dx), py - (ay + t * dy))


def render(size):
    # Small sizes get thicker strokes so the ring does not close up or vanish.
    stroke = 0.135 if size <= 24 else 0.11
    ring_r = 0.225
    cx, cy = 0.47, 0.46
    pixels = bytearray()
    for y in range(size):
        for x in range(size):
            px, py = (x + 0.5) / size, (y + 0.5) / size
            aa = 1.0 / size
            # background
            d_bg = rounded_box(px, py, 0.47, 0.2)
            a_bg = clamp(0.5 - d_bg / aa)
            t = py
            bg = [TOP[i] * (1 - t) + BOTTOM[i] * t for i in range(3)]
            # ring
            d_ring = abs(math.hypot(px - cx, py - cy) - ring_r) - stroke / 2
            # tail, a nib leaving the ring to the lower right
            d_tail = segment(px, py, cx + 0.10, cy + 0.10, 0.79, 0.80) - stroke / 2
            d_mark = min(d_ring, d_tail)
            a_mark = clamp(0.5 - d_mark / aa)
            # an ink drop at the nib's tip, only where it stays visible
            a_dot = 0.0
            if size >= 32:
                d_dot = math.hypot(px - 0.80, py - 0.81) - 0.045
                a_dot = clamp(0.5 - d_dot / aa)
            col = [bg[i] * (1 - a_mark) + INK[i] * a_mark for i in range(3)]
            col = [col[i] * (1 - a_dot) + ACCENT[i] * a_dot for i in range(3)]
            alpha = a_bg
            pixels += bytes(int(round(c)) for c in col) + bytes([int(round(alpha * 255))])
    return bytes(pixels)


def write_png(size, rgba, path):
    subprocess.run(["convert", "-size", f"{size}x{size}", "-depth", "8", "rgba:-",
                    "-define", "png:exclude-chunks=date,time", path], input=rgba, check=True)


def main():
    sizes = [16, 24, 32, 48, 64, 128, 256, 512]
    pngs = {}
    for s in sizes:
        rgba = render(s)
        path = os.path.join(HERE, "hicolor", f"{s}x{s}.png")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        write_png(s, rgba, path)
        pngs[s] = path
        if s == 32:
            with open(os.path.join(HERE, "32x32.rgba"), "wb") as f:
                f.write(rgba)  # the default window and tray icon, 4,096 bytes
    for name, s in [("32x32.png", 32), ("128x128.png", 128), ("128x128@2x.png", 256), ("icon.png", 512)]:
        with open(pngs[s], "rb") as src, open(os.path.join(HERE, name), "wb") as dst:
            dst.write(src.read())
    subprocess.run(["convert"] + [pngs[s] for s in (16, 24, 32, 48, 64, 256)] +
                   [os.path.join(HERE, "icon.ico")], check=True)
    chunks = b""
    for kind, s in [(b"icp4", 16), (b"icp5", 32), (b"icp6", 64), (b"ic07", 128), (b"ic08", 256), (b"ic09", 512)]:
        data = open(pngs[s], "rb").read()
        chunks += kind + struct.pack(">I", len(data) + 8) + data
    with open(os.path.join(HERE, "icon.icns"), "wb") as f:
        f.write(b"icns" + struct.pack(">I", len(chunks) + 8) + chunks)


if __name__ == "__main__":
    main()
