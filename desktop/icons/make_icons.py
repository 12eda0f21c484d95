#!/usr/bin/env python3
"""Makes the native icons from the application's logo (frontend/public/logo.png) at every size
the platforms need: hicolor PNGs, 32x32.rgba (the default window and tray icon, 4,096 bytes),
icon.ico and icon.icns. Run from anywhere; writes next to this file. Needs ImageMagick.
"""
import os
import struct
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
LOGO = os.path.join(HERE, "..", "..", "frontend", "public", "logo.png")


def resized(size, out):
    subprocess.run(["convert", LOGO, "-filter", "Lanczos", "-resize", f"{size}x{size}", "-depth", "8",
                    "-define", "png:exclude-chunks=date,time", out], check=True)


def main():
    sizes = [16, 24, 32, 48, 64, 128, 256, 512]
    pngs = {}
    for s in sizes:
        path = os.path.join(HERE, "hicolor", f"{s}x{s}.png")
        os.makedirs(os.path.dirname(path), exist_ok=True)
        resized(s, path)
        pngs[s] = path
    resized(32, "rgba:" + os.path.join(HERE, "32x32.rgba"))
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
