#!/usr/bin/env python3
"""Writes the engine's debug text font: a PNG atlas of 6 x 16 glyph cells.

    python3 engine/font/make_font.py                  # rewrites engine/font/font.png
    python3 engine/font/make_font.py --preview /tmp/font.png --scale 4

The glyphs live here as text. Each one is a header line "-- <char> <row>"
followed by its map, one line per pixel row, '#' for ink and '.' for none,
at most 5 pixels wide; <row> is the cell row of the map's first line. A
header names the space as "space" and the glyph drawn for every character
the font lacks as "replacement".

Vertical layout of a 16-row cell: capitals and digits fill rows 3 to 11
(the baseline is row 11), lower-case bodies rows 5 to 11, descenders reach
row 14, brackets run from row 2 to row 13. Glyphs are at most 5 columns wide,
so the shadow (black at alpha 128, one pixel right and one down, wherever
the glyph itself has no ink) stays inside the cell.

Atlas (96 x 96, RGBA): 16 cells a row; cell i holds character 32 + i for i
from 0 to 94 and the replacement glyph at 95. White ink, the shadow, and
transparent black elsewhere. The PNG encoder is our own (zlib + struct), so
the output is byte-for-byte reproducible.
"""

import argparse
import os
import struct
import sys
import zlib

CELL_W, CELL_H = 6, 16
GLYPH_W = 5
COLUMNS = 16
FIRST, LAST = 32, 126
INK = (255, 255, 255, 255)
SHADOW = (0, 0, 0, 128)
CLEAR = (0, 0, 0, 0)

GLYPHS = r"""
-- space 3
-- ! 3
..#..
..#..
..#..
..#..
..#..
..#..
.....
..#..
..#..
-- " 3
.#.#.
.#.#.
.#.#.
-- # 4
.#.#.
.#.#.
#####
.#.#.
#####
.#.#.
.#.#.
-- $ 2
..#..
.####
#.#..
#.#..
.###.
..#.#
..#.#
####.
..#..
-- % 3
##...
##..#
...#.
...#.
..#..
.#...
.#...
#..##
...##
-- & 3
.##..
#..#.
#..#.
.##..
.#...
#.#.#
#..#.
#..#.
.##.#
-- ' 3
..#..
..#..
..#..
-- ( 2
...#.
..#..
..#..
.#...
.#...
.#...
.#...
.#...
.#...
..#..
..#..
...#.
-- ) 2
.#...
..#..
..#..
...#.
...#.
...#.
...#.
...#.
...#.
..#..
..#..
.#...
-- * 5
..#..
#.#.#
.###.
#.#.#
..#..
-- + 5
..#..
..#..
#####
..#..
..#..
-- , 10
.##..
.##..
.#...
-- - 7
#####
-- . 10
.##..
.##..
-- / 3
....#
....#
...#.
...#.
..#..
.#...
.#...
#....
#....
-- 0 3
.###.
#...#
#...#
#..##
#.#.#
##..#
#...#
#...#
.###.
-- 1 3
..#..
.##..
#.#..
..#..
..#..
..#..
..#..
..#..
#####
-- 2 3
.###.
#...#
....#
....#
...#.
..#..
.#...
#....
#####
-- 3 3
.###.
#...#
....#
....#
..##.
....#
....#
#...#
.###.
-- 4 3
...#.
..##.
.#.#.
#..#.
#..#.
#####
...#.
...#.
...#.
-- 5 3
#####
#....
#....
####.
....#
....#
....#
#...#
.###.
-- 6 3
..##.
.#...
#....
#....
####.
#...#
#...#
#...#
.###.
-- 7 3
#####
....#
....#
...#.
...#.
..#..
..#..
..#..
..#..
-- 8 3
.###.
#...#
#...#
#...#
.###.
#...#
#...#
#...#
.###.
-- 9 3
.###.
#...#
#...#
#...#
.####
....#
....#
...#.
.##..
-- : 5
.##..
.##..
.....
.....
.##..
.##..
-- ; 5
.##..
.##..
.....
.....
.##..
.##..
.#...
-- < 4
....#
...#.
..#..
.#...
..#..
...#.
....#
-- = 6
#####
.....
#####
-- > 4
#....
.#...
..#..
...#.
..#..
.#...
#....
-- ? 3
.###.
#...#
....#
...#.
..#..
..#..
.....
..#..
..#..
-- @ 3
.###.
#...#
#.###
#.#.#
#.#.#
#.##.
#....
#...#
.###.
-- A 3
.###.
#...#
#...#
#...#
#####
#...#
#...#
#...#
#...#
-- B 3
####.
#...#
#...#
#...#
####.
#...#
#...#
#...#
####.
-- C 3
.###.
#...#
#....
#....
#....
#....
#....
#...#
.###.
-- D 3
####.
#...#
#...#
#...#
#...#
#...#
#...#
#...#
####.
-- E 3
#####
#....
#....
#....
####.
#....
#....
#....
#####
-- F 3
#####
#....
#....
#....
####.
#....
#....
#....
#....
-- G 3
.###.
#...#
#....
#....
#.###
#...#
#...#
#...#
.###.
-- H 3
#...#
#...#
#...#
#...#
#####
#...#
#...#
#...#
#...#
-- I 3
.###.
..#..
..#..
..#..
..#..
..#..
..#..
..#..
.###.
-- J 3
..###
...#.
...#.
...#.
...#.
...#.
#..#.
#..#.
.##..
-- K 3
#...#
#...#
#..#.
#.#..
##...
#.#..
#..#.
#...#
#...#
-- L 3
#....
#....
#....
#....
#....
#....
#....
#....
#####
-- M 3
#...#
##.##
#.#.#
#.#.#
#...#
#...#
#...#
#...#
#...#
-- N 3
#...#
##..#
##..#
#.#.#
#.#.#
#..##
#..##
#...#
#...#
-- O 3
.###.
#...#
#...#
#...#
#...#
#...#
#...#
#...#
.###.
-- P 3
####.
#...#
#...#
#...#
####.
#....
#....
#....
#....
-- Q 3
.###.
#...#
#...#
#...#
#...#
#...#
#.#.#
#..#.
.##.#
-- R 3
####.
#...#
#...#
#...#
####.
#.#..
#..#.
#...#
#...#
-- S 3
.###.
#...#
#....
#....
.###.
....#
....#
#...#
.###.
-- T 3
#####
..#..
..#..
..#..
..#..
..#..
..#..
..#..
..#..
-- U 3
#...#
#...#
#...#
#...#
#...#
#...#
#...#
#...#
.###.
-- V 3
#...#
#...#
#...#
#...#
#...#
.#.#.
.#.#.
.#.#.
..#..
-- W 3
#...#
#...#
#...#
#...#
#.#.#
#.#.#
#.#.#
##.##
#...#
-- X 3
#...#
#...#
.#.#.
.#.#.
..#..
.#.#.
.#.#.
#...#
#...#
-- Y 3
#...#
#...#
.#.#.
.#.#.
..#..
..#..
..#..
..#..
..#..
-- Z 3
#####
....#
...#.
...#.
..#..
.#...
.#...
#....
#####
-- [ 2
.###.
.#...
.#...
.#...
.#...
.#...
.#...
.#...
.#...
.#...
.#...
.###.
-- \ 3
#....
#....
.#...
.#...
..#..
...#.
...#.
....#
....#
-- ] 2
.###.
...#.
...#.
...#.
...#.
...#.
...#.
...#.
...#.
...#.
...#.
.###.
-- ^ 3
..#..
.#.#.
#...#
-- _ 13
#####
-- ` 3
.#...
..#..
-- a 5
.###.
....#
.####
#...#
#...#
#..##
.##.#
-- b 3
#....
#....
####.
#...#
#...#
#...#
#...#
#...#
####.
-- c 5
.###.
#...#
#....
#....
#....
#...#
.###.
-- d 3
....#
....#
.####
#...#
#...#
#...#
#...#
#...#
.####
-- e 5
.###.
#...#
#...#
#####
#....
#...#
.###.
-- f 3
..##.
.#..#
.#...
####.
.#...
.#...
.#...
.#...
.#...
-- g 5
.####
#...#
#...#
#...#
#...#
#..##
.##.#
....#
#...#
.###.
-- h 3
#....
#....
####.
#...#
#...#
#...#
#...#
#...#
#...#
-- i 3
..#..
.....
.##..
..#..
..#..
..#..
..#..
..#..
.###.
-- j 3
...#.
.....
..##.
...#.
...#.
...#.
...#.
...#.
...#.
#..#.
#..#.
.##..
-- k 3
#....
#....
#...#
#..#.
#.#..
##...
#.#..
#..#.
#...#
-- l 3
.##..
..#..
..#..
..#..
..#..
..#..
..#..
..#..
.###.
-- m 5
##.#.
#.#.#
#.#.#
#.#.#
#.#.#
#.#.#
#.#.#
-- n 5
#.##.
##..#
#...#
#...#
#...#
#...#
#...#
-- o 5
.###.
#...#
#...#
#...#
#...#
#...#
.###.
-- p 5
####.
#...#
#...#
#...#
#...#
#...#
####.
#....
#....
#....
-- q 5
.####
#...#
#...#
#...#
#...#
#...#
.####
....#
....#
....#
-- r 5
#.##.
##..#
#....
#....
#....
#....
#....
-- s 5
.####
#....
#....
.###.
....#
....#
####.
-- t 3
.#...
.#...
####.
.#...
.#...
.#...
.#...
.#..#
..##.
-- u 5
#...#
#...#
#...#
#...#
#...#
#..##
.##.#
-- v 5
#...#
#...#
#...#
.#.#.
.#.#.
.#.#.
..#..
-- w 5
#...#
#...#
#.#.#
#.#.#
#.#.#
#.#.#
.#.#.
-- x 5
#...#
#...#
.#.#.
..#..
.#.#.
#...#
#...#
-- y 5
#...#
#...#
#...#
#...#
#...#
#..##
.##.#
....#
#...#
.###.
-- z 5
#####
....#
...#.
..#..
.#...
#....
#####
-- { 2
...##
..#..
..#..
..#..
..#..
##...
##...
..#..
..#..
..#..
..#..
...##
-- | 2
..#..
..#..
..#..
..#..
..#..
..#..
..#..
..#..
..#..
..#..
..#..
..#..
-- } 2
##...
..#..
..#..
..#..
..#..
...##
...##
..#..
..#..
..#..
..#..
##...
-- ~ 6
.#...
#.#.#
...#.
-- replacement 3
#####
#...#
###.#
###.#
##.##
##.##
#####
##.##
#####
"""


def parse_glyphs(text):
    """Maps each character (and "replacement") to a 16 x 5 grid of booleans."""
    glyphs = {}
    name, grid, row = None, None, 0
    for number, line in enumerate(text.splitlines(), 1):
        if not line:
            continue
        if line.startswith("-- "):
            parts = line.split(" ")
            if len(parts) != 3 or not parts[2].isdigit():
                sys.exit(f"line {number}: a header reads '-- <char> <row>'")
            name = {"space": " "}.get(parts[1], parts[1])
            if name in glyphs:
                sys.exit(f"line {number}: {name!r} defined twice")
            grid = [[False] * GLYPH_W for _ in range(CELL_H)]
            glyphs[name] = grid
            row = int(parts[2])
            continue
        if grid is None:
            sys.exit(f"line {number}: map before the first header")
        if len(line) != GLYPH_W or set(line) - {"#", "."}:
            sys.exit(f"line {number}: {name!r}: a map line is {GLYPH_W} of '#' and '.'")
        # The shadow needs the row below, inside the cell.
        if row > CELL_H - 2:
            sys.exit(f"line {number}: {name!r} runs below row {CELL_H - 2}")
        grid[row] = [c == "#" for c in line]
        row += 1
    wanted = [chr(c) for c in range(FIRST, LAST + 1)] + ["replacement"]
    missing = [g for g in wanted if g not in glyphs]
    extra = [g for g in glyphs if g not in wanted]
    if missing or extra:
        sys.exit(f"missing glyphs {missing}, unknown glyphs {extra}")
    return [glyphs[g] for g in wanted]


def cell_pixels(grid):
    """Ink in white, the shadow one pixel right and down where there is no ink."""
    pixels = [[CLEAR] * CELL_W for _ in range(CELL_H)]
    for y in range(CELL_H):
        for x in range(CELL_W):
            ink = x < GLYPH_W and grid[y][x]
            shadow = x > 0 and y > 0 and grid[y - 1][x - 1]
            pixels[y][x] = INK if ink else SHADOW if shadow else CLEAR
    return pixels


def atlas_pixels():
    cells = [cell_pixels(g) for g in parse_glyphs(GLYPHS)]
    rows = (len(cells) + COLUMNS - 1) // COLUMNS
    pixels = [[CLEAR] * (COLUMNS * CELL_W) for _ in range(rows * CELL_H)]
    for i, cell in enumerate(cells):
        ox, oy = (i % COLUMNS) * CELL_W, (i // COLUMNS) * CELL_H
        for y in range(CELL_H):
            pixels[oy + y][ox:ox + CELL_W] = cell[y]
    return pixels


def encode_png(pixels):
    """8-bit RGBA, not interlaced."""
    height, width = len(pixels), len(pixels[0])
    raw = bytearray()
    for row in pixels:
        raw.append(0)  # filter: none
        for px in row:
            raw.extend(px)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b""))


def preview(pixels, scale):
    """The atlas over a mid-grey checker, so ink and shadow both show, scaled up."""
    out = []
    for y, row in enumerate(pixels):
        line = []
        for x, (r, g, b, a) in enumerate(row):
            back = 96 if ((x // CELL_W) + (y // CELL_H)) % 2 else 120
            mix = [(c * a + back * (255 - a)) // 255 for c in (r, g, b)]
            line.extend([(*mix, 255)] * scale)
        out.extend([line] * scale)
    return out


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    here = os.path.dirname(os.path.abspath(__file__))
    parser.add_argument("--out", default=os.path.join(here, "font.png"))
    parser.add_argument("--preview", help="also write a scaled-up preview PNG here")
    parser.add_argument("--scale", type=int, default=4)
    args = parser.parse_args()
    pixels = atlas_pixels()
    with open(args.out, "wb") as f:
        f.write(encode_png(pixels))
    if args.preview:
        with open(args.preview, "wb") as f:
            f.write(encode_png(preview(pixels, args.scale)))


if __name__ == "__main__":
    main()
