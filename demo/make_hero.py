"""Draws the demo hero's sheet and palette mask (assets/hero_sheet.png,
assets/hero_mask.png): six 64 x 64 frames, two standing and four walking.

The tunic is region 1 of the mask (red 0), the hair region 2 (red 128), the
rest untouched (red 255); hero.pal recolours them. Run from demo/:
python3 make_hero.py
"""
import struct
import zlib

W = H = 64
FRAMES = ['idle0', 'idle1', 'walk0', 'walk1', 'walk2', 'walk3']
# Leg shifts (left, right) and body lift of each frame.
POSES = {'idle0': (0, 0, 0), 'idle1': (0, 0, 1), 'walk0': (-4, 4, 0), 'walk1': (0, 0, 1),
         'walk2': (4, -4, 0), 'walk3': (0, 0, 1)}
SKIN, HAIR, TUNIC, LEGS = (240, 200, 150), (90, 50, 20), (250, 220, 60), (60, 50, 70)
REGION1, REGION2, UNTOUCHED = 0, 128, 255


def frame(name):
    """Rows of (colour or None, mask red) for one frame, top row first."""
    left, right, lift = POSES[name]
    px = [[(None, UNTOUCHED)] * W for _ in range(H)]

    def put(x, y, colour, mask):
        y -= lift
        if 0 <= x < W and 0 <= y < H:
            px[y][x] = (colour, mask)

    for y in range(46, 60):  # legs
        for x in range(22, 29):
            put(x + left, y + lift, LEGS, UNTOUCHED)
        for x in range(35, 42):
            put(x + right, y + lift, LEGS, UNTOUCHED)
    for y in range(24, 47):  # tunic, with sleeves
        for x in range(20, 45):
            put(x, y, TUNIC, REGION1)
        if y < 38:
            for x in list(range(15, 20)) + list(range(45, 50)):
                put(x, y, TUNIC, REGION1)
    for y in range(5, 24):  # head, its top half hair
        for x in range(23, 42):
            if (x - 32) ** 2 + (y - 14) ** 2 <= 81:
                put(x, y, HAIR if y < 11 else SKIN, REGION2 if y < 11 else UNTOUCHED)
    return px


def png(path, width, height, rgba):
    raw = b''.join(b'\0' + bytes(rgba[y * width * 4:(y + 1) * width * 4]) for y in range(height))

    def chunk(kind, data):
        return (struct.pack('>I', len(data)) + kind + data +
                struct.pack('>I', zlib.crc32(kind + data) & 0xffffffff))

    with open(path, 'wb') as f:
        f.write(b'\x89PNG\r\n\x1a\n')
        f.write(chunk(b'IHDR', struct.pack('>IIBBBBB', width, height, 8, 6, 0, 0, 0)))
        f.write(chunk(b'IDAT', zlib.compress(raw, 9)))
        f.write(chunk(b'IEND', b''))


def main():
    width = W * len(FRAMES)
    picture = [0] * (width * H * 4)
    mask = [0] * (width * H * 4)
    for i, name in enumerate(FRAMES):
        for y, row in enumerate(frame(name)):
            for x, (colour, red) in enumerate(row):
                at = (y * width + i * W + x) * 4
                if colour:
                    picture[at:at + 4] = list(colour) + [255]
                mask[at:at + 4] = [red, 0, 0, 255]
    png('assets/hero_sheet.png', width, H, picture)
    png('assets/hero_mask.png', width, H, mask)


if __name__ == '__main__':
    main()
