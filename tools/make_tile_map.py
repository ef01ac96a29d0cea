#!/usr/bin/env python3
"""Writes a tile map scene: its ".map" description, block and mask grids and
the ground tiles as PNG pictures, so no map asset is downloaded or drawn by
hand. The demo's map and the map tests' scenes come from here.

    tools/make_tile_map.py [options] OUT_DIR

writes OUT_DIR/NAME.map, NAME.mbk, NAME.mmk and OUT_DIR/tiles/PPPPrrcc.png
(PPPP the layer prefix, rr the row from the top, cc the column).

options:
  --name NAME       scene name (default meadow)
  --prefix PPPP     four-character layer prefix (default: the name's first four)
  --columns N       tiles across (1..40, default 6)
  --rows N          tiles down (1..40, default 4)
  --unit N          pixels per grid cell (default 20)
  --layout KIND     open (nothing blocked) or walls (a wall with a gap, a
                    fence, a pond, a patch of bushes; default walls)

The pictures show the grids: stone where cells are blocked, water for the
pond, dark bushes where the mask hides roles, grass elsewhere in a light and
dark checker of tiles, so a screenshot tells which tile is which.
"""
import argparse
import os
import struct
import sys
import zlib

TILE = 256  # the map's initial tile choice assumes 256 x 256 pixel tiles

PALETTE = [
    (104, 168, 72),   # 0 grass, light tiles
    (88, 148, 60),    # 1 grass, dark tiles
    (136, 196, 96),   # 2 grass speckles
    (132, 128, 120),  # 3 stone
    (92, 88, 84),     # 4 stone joints
    (60, 110, 200),   # 5 water
    (36, 92, 44),     # 6 bushes
]
GRASS_LIGHT, GRASS_DARK, SPECKLE, STONE, JOINT, WATER, BUSH = range(7)

FREE, BLOCK, POND = 0, 1, 2


def png(width, height, rows):
    """rows: bytes of palette indices, top row first -> PNG bytes."""
    raw = b"".join(b"\0" + r for r in rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 3, 0, 0, 0)
    plte = b"".join(bytes(c) for c in PALETTE)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"PLTE", plte) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def layout_grids(kind, cw, ch):
    """Block kinds and mask flags per cell (row-major, row 0 at the bottom)."""
    blocks = [FREE] * (cw * ch)
    masks = [0] * (cw * ch)
    if kind == "open":
        return blocks, masks

    def fill(x0, y0, x1, y1, value, grid):
        for y in range(max(0, y0), min(ch, y1)):
            for x in range(max(0, x0), min(cw, x1)):
                grid[x + y * cw] = value

    # A wall down the middle, two cells thick, with a gap a little above half way.
    wx = cw // 2
    gap0, gap1 = ch * 5 // 10, ch * 5 // 10 + 4
    fill(wx, ch // 8, wx + 2, gap0, BLOCK, blocks)
    fill(wx, gap1, wx + 2, ch - ch // 8, BLOCK, blocks)
    # A fence across the lower left.
    fill(cw // 10, ch // 4, cw * 4 // 10, ch // 4 + 1, BLOCK, blocks)
    # A pond in the upper right.
    px, py, rx, ry = cw * 3 // 4, ch * 7 // 10, max(2, cw // 12), max(2, ch // 10)
    for y in range(py - ry, py + ry + 1):
        for x in range(px - rx, px + rx + 1):
            if 0 <= x < cw and 0 <= y < ch and ((x - px) / rx) ** 2 + ((y - py) / ry) ** 2 <= 1:
                blocks[x + y * cw] = POND
    # Bushes in the upper left: roles walk through them, half hidden.
    fill(cw // 6, ch * 6 // 10, cw // 6 + max(3, cw // 10), ch * 6 // 10 + max(3, ch // 8), 1,
         masks)
    return blocks, masks


def tile_rows(r, c, width, height, unit, cw, blocks, masks):
    grass = GRASS_LIGHT if (r + c) % 2 == 0 else GRASS_DARK
    rows = []
    x0 = c * TILE
    for ty in range(TILE):
        my = height - 1 - (r * TILE + ty)  # map pixels count up from the bottom
        row = bytearray([grass]) * TILE
        if my >= 0:
            cy = my // unit
            # Cell by cell across the tile.
            x = 0
            while x < TILE:
                mx = x0 + x
                cx = mx // unit
                end = min(TILE, (cx + 1) * unit - x0)
                kind = blocks[cx + cy * cw] if cx < cw else FREE
                masked = masks[cx + cy * cw] if cx < cw else 0
                if kind == BLOCK:
                    row[x:end] = bytes([JOINT if my % unit == 0 else STONE]) * (end - x)
                    if mx % unit == 0:
                        row[x] = JOINT
                elif kind == POND:
                    row[x:end] = bytes([WATER]) * (end - x)
                elif masked:
                    row[x:end] = bytes([BUSH]) * (end - x)
                x = end
            # A few speckles on the grass, the same wherever a map of this size is made.
            seed = (my * 73856093 ^ (x0 + 1) * 19349663) & 0x7FFFFFFF
            for _ in range(6):
                seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
                x = (seed >> 8) % TILE
                if row[x] == grass:
                    row[x] = SPECKLE
        rows.append(bytes(row))
    return rows


def grid_file(cw, ch, cells):
    return struct.pack("<HH", cw, ch) + bytes(1 if v else 0 for v in cells)


def main(argv):
    p = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    p.add_argument("out")
    p.add_argument("--name", default="meadow")
    p.add_argument("--prefix")
    p.add_argument("--columns", type=int, default=6)
    p.add_argument("--rows", type=int, default=4)
    p.add_argument("--unit", type=int, default=20)
    p.add_argument("--layout", choices=("open", "walls"), default="walls")
    a = p.parse_args(argv)
    prefix = a.prefix if a.prefix is not None else a.name[:4]
    if len(prefix) != 4:
        p.error("the layer prefix must be four characters")
    if not (1 <= a.columns <= 40 and 1 <= a.rows <= 40):
        p.error("a map has 1 to 40 tiles a side")
    if not 1 <= a.unit <= 256:
        p.error("--unit takes 1..256")
    width, height = a.columns * TILE, a.rows * TILE
    cw, ch = -(-width // a.unit), -(-height // a.unit)
    if cw > 65535 or ch > 65535:
        p.error("the grid would be larger than 65535 cells a side")
    blocks, masks = layout_grids(a.layout, cw, ch)

    tiles = os.path.join(a.out, "tiles")
    os.makedirs(tiles, exist_ok=True)
    lines = ["%d %d" % (width, height)]
    for r in range(a.rows):
        for c in range(a.columns):
            name = "%s%02d%02d.png" % (prefix, r, c)
            lines.append("%d %d 0 %s" % (c * TILE + TILE // 2, height - r * TILE - TILE // 2, name))
            with open(os.path.join(tiles, name), "wb") as f:
                f.write(png(TILE, TILE, tile_rows(r, c, width, height, a.unit, cw, blocks, masks)))
    with open(os.path.join(a.out, a.name + ".map"), "w") as f:
        f.write("\n".join(lines) + "\n")
    with open(os.path.join(a.out, a.name + ".mbk"), "wb") as f:
        f.write(grid_file(cw, ch, blocks))
    with open(os.path.join(a.out, a.name + ".mmk"), "wb") as f:
        f.write(grid_file(cw, ch, masks))
    print("wrote %s: %d x %d tiles (%d x %d pixels), grids of %d x %d cells, in %s" %
          (a.name, a.columns, a.rows, width, height, cw, ch, os.path.normpath(a.out)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
