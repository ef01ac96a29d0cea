#!/usr/bin/env python3
"""Draws the demo game's small pictures and writes them as PNG (plus the
sprite sheet's property list), so no asset is downloaded.

    tools/make_demo_assets.py [OUT_DIR]    (default: demo/assets)

hero.png   32x32: a round figure with a soft edge (tests alpha blending)
sheet.png  64x32 with sheet.plist: two 32x32 frames, "star.png" and "gem.png"
"""
import math
import os
import struct
import sys
import zlib


def png(width, height, pixels):
    """pixels: rows (top first) of (r, g, b, a) tuples -> PNG bytes."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter: none
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def clamp(v):
    return max(0, min(255, int(round(v))))


def hero():
    rows = []
    for y in range(32):
        row = []
        for x in range(32):
            dx, dy = x + 0.5 - 16, y + 0.5 - 16
            d = math.hypot(dx, dy)
            alpha = clamp((15.5 - d) * 255)  # one pixel of soft edge
            if d < 12:
                colour = (240, 200, 60)   # face
            else:
                colour = (200, 60, 40)    # rim
            if abs(dy + 3) < 2 and abs(abs(dx) - 5) < 2:
                colour = (30, 30, 60)     # eyes
            if 4 <= dy <= 6 and abs(dx) < 6:
                colour = (120, 30, 30)    # mouth
            row.append(colour + (alpha,))
        rows.append(row)
    return png(32, 32, rows)


def sheet():
    rows = []
    for y in range(32):
        row = []
        for x in range(64):
            if x < 32:  # star: five points, white-blue
                dx, dy = x + 0.5 - 16, y + 0.5 - 16
                ang = math.atan2(dy, dx)
                radius = 9 + 6 * math.cos(5 * ang)
                inside = math.hypot(dx, dy) < radius
                row.append((200, 220, 255, 255) if inside else (0, 0, 0, 0))
            else:       # gem: a green diamond
                dx, dy = x - 32 + 0.5 - 16, y + 0.5 - 16
                inside = abs(dx) + abs(dy) < 13
                row.append((40, 210, 90, 255) if inside else (0, 0, 0, 0))
        rows.append(row)
    return png(64, 32, rows)


PLIST = """<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0">
<dict>
    <key>frames</key>
    <dict>
        <key>star.png</key>
        <dict>
            <key>frame</key><string>{{0,0},{32,32}}</string>
            <key>offset</key><string>{0,0}</string>
            <key>rotated</key><false/>
            <key>sourceSize</key><string>{32,32}</string>
        </dict>
        <key>gem.png</key>
        <dict>
            <key>frame</key><string>{{32,0},{32,32}}</string>
            <key>offset</key><string>{0,0}</string>
            <key>rotated</key><false/>
            <key>sourceSize</key><string>{32,32}</string>
        </dict>
    </dict>
    <key>metadata</key>
    <dict>
        <key>format</key><integer>2</integer>
        <key>textureFileName</key><string>sheet.png</string>
        <key>size</key><string>{64,32}</string>
    </dict>
</dict>
</plist>
"""


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "demo", "assets")
    os.makedirs(out, exist_ok=True)
    for name, data in (("hero.png", hero()), ("sheet.png", sheet()), ("sheet.plist", PLIST.encode())):
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)
    print("wrote hero.png, sheet.png, sheet.plist to", os.path.normpath(out))


if __name__ == "__main__":
    main()
