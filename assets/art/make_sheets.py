#!/usr/bin/env python3
"""Writes the two sprite sheets that are built into the program.

    python3 assets/art/make_sheets.py            # rewrites assets/floor.png and assets/character.png
    python3 assets/art/make_sheets.py --preview /tmp/preview.png
    python3 assets/art/make_sheets.py --look /tmp/look   # fields and walk cycle

The art lives here as text: every cell is a 16 x 16 map, one character per
pixel, and each sheet has a palette that turns characters into colours. Edit a
map, run the script, commit the PNGs it writes. The PNG encoder is our own
(zlib + struct) so the script needs nothing beyond the standard library and the
output is byte-for-byte reproducible: no metadata chunks, one IDAT, filter 0.

Floor sheet (80 x 16, RGB): grass, sand, paved stone, wooden planks, water.
Sand and water share one speckle map, so they differ only in colour.

Character sheet (48 x 64, RGBA): rows face down, left, right, up; columns are
walk frame A, standing, walk frame B. In every cell the figure spans x 3..12
and the full height, standing on a grey shadow in the bottom three rows. The
sheet uses seven opaque colours; the background is fully transparent
(0, 0, 0, 0) and is not counted as a colour. Every pixel is opaque or fully
transparent. Facing right is facing left mirrored; the second walk frame of
the front and back views is the first one mirrored. The script refuses a
map with a wrong size, an unknown character or a figure outside those bounds.
"""

import argparse
import os
import struct
import sys
import zlib

CELL = 16

# --------------------------------------------------------------------------
# Floor sheet

GRASS_PALETTE = {
    "g": (52, 110, 48),  # ground
    "G": (118, 186, 72),  # blades
}

# Single blades and small tufts at irregular places: nothing lines up across
# the tile's edges, so a large field shows no diagonal stripes.
GRASS = """
ggGgggggggggggGg
gggggggggggggggg
gggggggGgGgggggg
ggggggggGgggGggg
gGggggggggggGggg
gGgggggggggggggg
gggggGgggGgggggg
gggggGgggGggggGg
ggggggggggggggGg
gggggggggggggggG
gggggGggggGgGggg
GgGggGgggggGgggg
gGggggGggggggggg
gggggggggggggggg
gggggggGgggggGgg
gGgGgggGgggggGgg
"""

# One speckle map for sand and water: a base tone, short light dashes and
# dark grains, some of them under a dash. On sand they read as grains, on
# water as small wavelets catching the light.
SAND_PALETTE = {
    ".": (236, 204, 120),  # base
    "a": (246, 226, 150),  # light grain
    "b": (222, 150, 72),  # orange grain
}
WATER_PALETTE = {
    ".": (86, 122, 158),
    "a": (150, 182, 210),
    "b": (64, 94, 130),
}

SPECKLE = """
..b...........b.
................
.......aa..b....
..aa....b.......
...b............
................
a.........a....a
.....aa.........
......b.........
..........aa....
................
..b...aa.....aa.
.......b......b.
...aa...........
................
.........a...aa.
"""

STONE_PALETTE = {
    ".": (214, 196, 160),  # slab face
    "d": (164, 144, 112),  # top and right edges
    "l": (238, 226, 198),  # bottom edge
    "t": (196, 178, 142),  # wear on the face
}

# Four slabs of 8 x 8.
STONE = """
dddddddddddddddd
.......d.......d
..t....d.......d
.......d....t..d
.......d.......d
....t..d.t.....d
.......d.......d
llllllllllllllld
dddddddddddddddd
.......d.......d
.t.....d.......d
.......d...t...d
.....t.d.......d
.......d..t....d
.......d.......d
llllllllllllllld
"""

PLANK_PALETTE = {
    "l": (196, 140, 84),  # lit edge and grain
    "m": (160, 106, 58),  # plank face
    "d": (104, 66, 36),  # shadowed edge, gaps and board ends
}

# Four vertical planks, 4 px each: lit left edge, plain face, dark right
# edge. Board ends sit at different heights so the planks read as separate.
PLANKS = """
lmmdlmmdlmmdlmmd
lmmdlmmdlmmdlmmd
lmmdlmmdlmmdlmmd
ddddlmmdlmmdlmmd
lmmdlmmdlmmdlmmd
lmmdlmmdlmmdlmmd
lmmdlmmdddddlmmd
lmmdlmmdlmmdlmmd
lmmdlmmdlmmdlmmd
lmmdlmmdlmmdlmmd
lmmdlmmdlmmddddd
lmmdlmmdlmmdlmmd
lmmdddddlmmdlmmd
lmmdlmmdlmmdlmmd
lmmdlmmdlmmdlmmd
lmmdlmmdlmmdlmmd
"""

FLOOR_CELLS = [
    (GRASS, GRASS_PALETTE),
    (SPECKLE, SAND_PALETTE),
    (STONE, STONE_PALETTE),
    (PLANKS, PLANK_PALETTE),
    (SPECKLE, WATER_PALETTE),
]

# --------------------------------------------------------------------------
# Character sheet

TRANSPARENT = (0, 0, 0, 0)
CHARACTER_PALETTE = {
    ".": TRANSPARENT,
    "k": (34, 24, 30, 255),  # outline, eyes, boots
    "s": (248, 198, 152, 255),  # skin
    "o": (236, 118, 44, 255),  # tunic
    "r": (176, 70, 30, 255),  # tunic shade, sleeves
    "b": (120, 70, 36, 255),  # hair, trousers
    "y": (250, 210, 76, 255),  # belt, trim
    "g": (92, 96, 104, 255),  # shadow
}

# Facing down, standing.
FRONT_STAND = """
.....kkkkkk.....
....kbbbbbbk....
...kbbbbbbbbk...
...kbbbbbbbbk...
...kbbsbbsbbk...
...kbssssssbk...
...kbskssksbk...
...kbskssksbk...
....kssssssk....
...kkooyyookk...
...ksroooorsk...
....kyyyyyyk....
....kooooook....
...gkbbkkbbkg...
...gkkkggkkkg...
....gggggggg....
"""

# Facing down, mid-step: the left leg reaches down to a boot on the shadow's
# lower edge, the right knee is up with its boot tucked under the tunic; the
# right hand swings forward. Mirrored for the other step.
FRONT_WALK = """
.....kkkkkk.....
....kbbbbbbk....
...kbbbbbbbbk...
...kbbbbbbbbk...
...kbbsbbsbbk...
...kbssssssbk...
...kbskssksbk...
...kbskssksbk...
....kssssssk....
...kkooyyookk...
...ksroooorrk...
....kyyyyyysk...
....kooooookk...
...gkbbkkkkkg...
...gkbbkggggg...
....kkkkgggg....
"""

# Facing left, standing; the arm hangs at the side.
LEFT_STAND = """
.....kkkkkk.....
....kbbbbbbk....
...kbbbbbbbbk...
...kbbbbbbbbk...
...kbsbbbbbbk...
...ksssssbbbk...
...kskssssbbk...
...kskssssbbk...
....ksssssbk....
.....kkoook.....
.....koorok.....
.....kyysyk.....
.....koooook....
....gkbbkbbkg...
...ggkkkkkkgg...
....gggggggg....
"""

# Facing left, legs apart: the near leg forward, the far one (in shade)
# behind, the near arm back.
LEFT_WALK_A = """
.....kkkkkk.....
....kbbbbbbk....
...kbbbbbbbbk...
...kbbbbbbbbk...
...kbsbbbbbbk...
...ksssssbbbk...
...kskssssbbk...
...kskssssbbk...
....ksssssbk....
.....kkoook.....
.....kooorrk....
.....kyyyysk....
.....koooook....
...gkbbkkkkkg...
...kbkggggkkk...
...kkkggggkkk...
"""

# Facing left, legs apart the other way: the far leg (in shade) forward,
# the near leg behind, the near arm forward.
LEFT_WALK_B = """
.....kkkkkk.....
....kbbbbbbk....
...kbbbbbbbbk...
...kbbbbbbbbk...
...kbsbbbbbbk...
...ksssssbbbk...
...kskssssbbk...
...kskssssbbk...
....ksssssbk....
.....kkoook.....
....ksrooook....
.....kyyyyyk....
.....koooook....
...gkkkkkbbkg...
...kkkggggkbk...
...kkkggggkkk...
"""

# Facing up, standing: hair, the nape and the back of the tunic.
BACK_STAND = """
.....kkkkkk.....
....kbbbbbbk....
...kbbbbbbbbk...
...kbbbbbbbbk...
...kbbbbbbbbk...
...kbbbbbbbbk...
...kbbbbbbbbk...
...kbkbbbbkbk...
....kbbssbbk....
...kkooooookk...
...ksroooorsk...
....kyyyyyyk....
....kooooook....
...gkbbkkbbkg...
...gkkkggkkkg...
....gggggggg....
"""

# Facing up, mid-step like the front view; mirrored for the other step.
BACK_WALK = """
.....kkkkkk.....
....kbbbbbbk....
...kbbbbbbbbk...
...kbbbbbbbbk...
...kbbbbbbbbk...
...kbbbbbbbbk...
...kbbbbbbbbk...
...kbkbbbbkbk...
....kbbssbbk....
...kkooooookk...
...ksroooorrk...
....kyyyyyysk...
....kooooookk...
...gkbbkkkkkg...
...gkbbkggggg...
....kkkkgggg....
"""


def mirrored(art):
    return "\n".join(line[::-1] for line in art.strip("\n").split("\n"))


# CHARACTER_CELLS[row][column]: rows down, left, right, up; columns walk A,
# standing, walk B.
CHARACTER_CELLS = [
    [FRONT_WALK, FRONT_STAND, mirrored(FRONT_WALK)],
    [LEFT_WALK_A, LEFT_STAND, LEFT_WALK_B],
    [mirrored(LEFT_WALK_A), mirrored(LEFT_STAND), mirrored(LEFT_WALK_B)],
    [BACK_WALK, BACK_STAND, mirrored(BACK_WALK)],
]

# --------------------------------------------------------------------------
# Sheet assembly and PNG encoding


def parse_cell(art, palette, where):
    rows = art.strip("\n").split("\n")
    if len(rows) != CELL or any(len(r) != CELL for r in rows):
        sys.exit(f"{where}: a cell must be {CELL} lines of {CELL} characters")
    for y, row in enumerate(rows):
        for x, ch in enumerate(row):
            if ch not in palette:
                sys.exit(f"{where}: '{ch}' at ({x}, {y}) is not in the palette")
    return [[palette[ch] for ch in row] for row in rows]


def build_sheet(cells):
    """cells[row][column] -> rows of pixels of the whole sheet."""
    height = len(cells) * CELL
    width = len(cells[0]) * CELL
    pixels = [[None] * width for _ in range(height)]
    for r, cell_row in enumerate(cells):
        for c, cell in enumerate(cell_row):
            for y in range(CELL):
                for x in range(CELL):
                    pixels[r * CELL + y][c * CELL + x] = cell[y][x]
    return pixels


def encode_png(pixels, alpha):
    """8-bit RGB (alpha False) or RGBA (alpha True), not interlaced."""
    height, width = len(pixels), len(pixels[0])
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter: none
        for px in row:
            raw.extend(px if alpha else px[:3])

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    colour_type = 6 if alpha else 2
    header = struct.pack(">IIBBBBB", width, height, 8, colour_type, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def floor_pixels():
    cells = [parse_cell(art, pal, f"floor cell {i}") for i, (art, pal) in enumerate(FLOOR_CELLS)]
    return build_sheet([cells])


def check_character_cell(cell, where):
    """The figure spans x 3..12 and the full height; the shadow fills the bottom rows."""
    xs = [x for row in cell for x, px in enumerate(row) if px[3] == 255]
    ys = [y for y, row in enumerate(cell) if any(px[3] == 255 for px in row)]
    if (min(xs), max(xs), min(ys), max(ys)) != (3, 12, 0, CELL - 1):
        sys.exit(f"{where}: the figure must span x 3..12 and y 0..{CELL - 1}")
    shadow = CHARACTER_PALETTE["g"]
    for y in range(CELL - 3, CELL):
        if shadow not in cell[y]:
            sys.exit(f"{where}: row {y} holds no shadow")


def character_pixels():
    cells = []
    for r, row in enumerate(CHARACTER_CELLS):
        cells.append([])
        for c, art in enumerate(row):
            where = f"character cell (column {c}, row {r})"
            cell = parse_cell(art, CHARACTER_PALETTE, where)
            check_character_cell(cell, where)
            cells[-1].append(cell)
    return build_sheet(cells)


def preview(floor, character, scale):
    """A little scene: each character cell standing on each floor tile, scaled up."""
    cols, rows = 3 * 5, 4
    width, height = cols * CELL, rows * CELL
    scene = [[(0, 0, 0)] * width for _ in range(height)]
    for r in range(rows):
        for c in range(cols):
            tile = c // 3
            for y in range(CELL):
                for x in range(CELL):
                    scene[r * CELL + y][c * CELL + x] = floor[y][tile * CELL + x][:3]
                    px = character[r * CELL + y][(c % 3) * CELL + x]
                    if px[3] == 255:
                        scene[r * CELL + y][c * CELL + x] = px[:3]
    return encode_png(scaled(scene, scale), alpha=False)


def scaled(pixels, scale):
    big = []
    for row in pixels:
        wide = [px for px in row for _ in range(scale)]
        big.extend([wide] * scale)
    return big


def look(floor, character, folder):
    """Views for judging the art: a 20 x 15 field of each tile at 2x (a repeat
    that the eye picks up shows here, not in one cell), and each facing's walk
    cycle (standing, one step, standing, the other step) at 4x."""
    os.makedirs(folder, exist_ok=True)
    for tile, name in enumerate(["grass", "sand", "stone", "planks", "water"]):
        field = [[floor[y % CELL][tile * CELL + x % CELL][:3] for x in range(20 * CELL)]
                 for y in range(15 * CELL)]
        with open(os.path.join(folder, f"field-{name}.png"), "wb") as f:
            f.write(encode_png(scaled(field, 2), alpha=False))
    gap, backdrop = 2, (60, 60, 70)
    step = CELL + gap
    cycle = [[backdrop] * (4 * step) for _ in range(4 * step)]
    for r in range(4):
        for i, c in enumerate([1, 0, 1, 2]):
            for y in range(CELL):
                for x in range(CELL):
                    px = character[r * CELL + y][c * CELL + x]
                    if px[3] == 255:
                        cycle[r * step + y][i * step + x] = px[:3]
    with open(os.path.join(folder, "walk-cycle.png"), "wb") as f:
        f.write(encode_png(scaled(cycle, 4), alpha=False))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--out", default=os.path.dirname(here), help="folder for the PNGs")
    parser.add_argument("--preview", help="also write a scaled-up scene to this path")
    parser.add_argument("--look", help="also write tile fields and walk cycles to this folder")
    args = parser.parse_args()

    floor = floor_pixels()
    character = character_pixels()
    with open(os.path.join(args.out, "floor.png"), "wb") as f:
        f.write(encode_png(floor, alpha=False))
    with open(os.path.join(args.out, "character.png"), "wb") as f:
        f.write(encode_png(character, alpha=True))
    if args.preview:
        with open(args.preview, "wb") as f:
            f.write(preview(floor, character, 8))
    if args.look:
        look(floor, character, args.look)


if __name__ == "__main__":
    main()
