"""マップ.png: 32 x 32 tiles. Tile 0 stays empty because every object cell of a stage file
without a tile of its own stores 0. The duel ground is painted as one 512 x 96 strip and cut
into 48 tiles, so the three bottom rows of the screen never show a repeat."""

import numpy as np

from . import palette as pal
from . import raster as R
from .shapes import poly, circle, ellipse, tapered

COLS = 32
STRIP_ROWS = (1, 2, 3)        # sheet rows holding the ground strip's three tile rows
GRASS, STONE, POST, RAIL, PLANK, EARTH, SOIL = 1, 2, 3, 4, 5, 6, 7


def strip_tile(row, col):
    """Tile number of the ground strip's cell (row 0..2, col 0..15)."""
    return STRIP_ROWS[row] * COLS + col


def ground_strip():
    w, h = 512, 96
    rng = np.random.RandomState(3)
    img = R.blank(w, h)
    yy = np.arange(h)[:, None] * np.ones((1, w))
    xs = np.arange(w)
    # the trodden path where the duellists stand (their feet at strip row 6 to 8)
    top = 3 + 2.0 * np.sin(xs / 23.0) + 1.5 * np.sin(xs / 7.3 + 1)
    bottom = 40 + 3.0 * np.sin(xs / 31.0 + 2) + 2 * np.sin(xs / 9.1)
    path = (yy >= top[None, :]) & (yy <= bottom[None, :])
    t = np.clip((yy - top[None, :]) / 40.0, 0, 1)
    g = R.dither(t, ["tan", "clay", "brown"])
    img[path] = g[path]
    # near grass, darkening towards the bottom of the screen
    near = yy > bottom[None, :]
    t2 = np.clip((yy - bottom[None, :]) / 50.0, 0, 1)
    g2 = R.dither(t2, ["forest", "deep", "ink"])
    img[near] = g2[near]
    # pebbles on the path
    for _ in range(70):
        x, y = rng.randint(0, w), rng.randint(8, 38)
        if path[y, x]:
            r = rng.choice([1, 1, 2])
            m = R.mask(w, h, lambda c, x=x, y=y, r=r: ellipse(c, (x, y), r + 0.6, r * 0.6 + 0.4))
            img[m & path, :3] = pal.RGB["sand" if rng.rand() < 0.5 else "umber"]
    # a few larger stones at the edge of the path
    for x in (40, 150, 290, 430, 500):
        y = int(bottom[x]) + 2
        L = R.Layers(w, h)
        L.add("grey", lambda c, x=x, y=y: ellipse(c, (x, y), 7, 4))
        R.over(img, L.render(light=-1))
    # grass blades bent by the wind along both edges of the path and in the front
    for k in range(220):
        x = rng.randint(0, w)
        if k < 60:
            y0 = top[x] + 2
            col = "green"
            ln = rng.randint(4, 8)
        elif k < 140:
            y0 = bottom[x] + 2
            col = "green" if rng.rand() < 0.5 else "lime"
            ln = rng.randint(5, 10)
        else:
            y0 = rng.randint(56, 96)
            col = "forest" if y0 > 75 else "green"
            ln = rng.randint(6, 14)
        m = R.mask(w, h, lambda c, x=x, y0=y0, ln=ln: tapered(
            c, [(x, y0), (x + 1, y0 - ln * 0.5), (x + 3, y0 - ln * 0.8), (x + 5, y0 - ln)], 2.0, 0.8))
        img[m, :3] = pal.RGB[col]
        img[m, 3] = 255
    # above the path only the blades are opaque: the background's field shows between them
    return img


def small_tiles():
    tiles = {}
    L = R.Layers(32, 32)
    for x in (6, 12, 18, 24):
        L.add("green", lambda c, x=x: tapered(c, [(x, 32), (x + 1, 24), (x + 3, 18), (x + 6, 14)], 3, 1))
    tiles[GRASS] = L.render()
    L = R.Layers(32, 32)
    L.add("grey", lambda c: ellipse(c, (16, 24), 12, 7))
    L.add("steel", lambda c: ellipse(c, (24, 27), 5, 3))
    tiles[STONE] = L.render()
    L = R.Layers(32, 32)
    L.add("brown", lambda c: poly(c, [(0, 10), (32, 10), (32, 14), (0, 14)]))
    L.add("brown", lambda c: poly(c, [(0, 20), (32, 20), (32, 24), (0, 24)]))
    L.add("clay", lambda c: poly(c, [(13, 4), (19, 4), (19, 32), (13, 32)]))
    tiles[POST] = L.render()
    L = R.Layers(32, 32)
    L.add("brown", lambda c: poly(c, [(0, 10), (32, 10), (32, 14), (0, 14)]), selout=False)
    L.add("brown", lambda c: poly(c, [(0, 20), (32, 20), (32, 24), (0, 24)]), selout=False)
    img = L.render(outline=None)
    tiles[RAIL] = img
    L = R.Layers(32, 32)
    L.add("clay", lambda c: poly(c, [(0, 2), (32, 2), (32, 14), (0, 14)]))
    L.add("brown", lambda c: poly(c, [(0, 14), (32, 14), (32, 30), (0, 30)]))
    tiles[PLANK] = L.render(outline=None)
    tiles[EARTH] = R.dither(np.full((32, 32), 0.5), ["deep", "forest"])
    tiles[SOIL] = R.dither(np.full((32, 32), 0.5), ["clay", "brown"])
    return tiles


def build():
    sheet = R.blank(1024, 768)
    strip = ground_strip()
    for r in range(3):
        for c in range(16):
            n = strip_tile(r, c)
            tr, tc = divmod(n, COLS)
            sheet[tr * 32:(tr + 1) * 32, tc * 32:(tc + 1) * 32] = strip[r * 32:(r + 1) * 32, c * 32:(c + 1) * 32]
    for n, img in small_tiles().items():
        tr, tc = divmod(n, COLS)
        sheet[tr * 32:(tr + 1) * 32, tc * 32:(tc + 1) * 32] = img
    return sheet
