"""The one palette of the game.

Every opaque pixel of every sheet is one of these 32 colours (ENDESGA 32, published on Lospec).
Flat colours and ordered dithering between them stand in for gradients, so the pictures keep their
look when the screen runs in 16-bit colour: all 32 colours stay distinct in RGB565.
"""

import numpy as np

_HEX = [
    ("rust", "be4a2f"), ("copper", "d77643"), ("cream", "ead4aa"), ("sand", "e4a672"),
    ("clay", "b86f50"), ("brown", "733e39"), ("umber", "3e2731"), ("crimson", "a22633"),
    ("red", "e43b44"), ("orange", "f77622"), ("gold", "feae34"), ("yellow", "fee761"),
    ("lime", "63c74d"), ("green", "3e8948"), ("forest", "265c42"), ("deep", "193c3e"),
    ("navy", "124e89"), ("sky", "0099db"), ("cyan", "2ce8f5"), ("white", "ffffff"),
    ("silver", "c0cbdc"), ("grey", "8b9bb4"), ("steel", "5a6988"), ("slate", "3a4466"),
    ("night", "262b44"), ("ink", "181425"), ("scarlet", "ff0044"), ("plum", "68386c"),
    ("orchid", "b55088"), ("rose", "f6757a"), ("skin", "e8b796"), ("tan", "c28569"),
]

NAMES = [n for n, _ in _HEX]
RGB = {n: (int(h[0:2], 16), int(h[2:4], 16), int(h[4:6], 16)) for n, h in _HEX}
INDEX = {n: i for i, n in enumerate(NAMES)}
ARRAY = np.array([RGB[n] for n in NAMES], dtype=np.uint8)

# Shading ramps, darkest first: a material is drawn in its middle colour and the shading
# pass moves pixels one step down (away from the light) or up (towards it).
RAMPS = {
    "ink": ["ink", "ink", "night"],
    "night": ["ink", "night", "slate"],
    "slate": ["night", "slate", "steel"],
    "steel": ["slate", "steel", "grey"],
    "grey": ["steel", "grey", "silver"],
    "silver": ["grey", "silver", "white"],
    "white": ["silver", "white", "white"],
    "navy": ["night", "navy", "sky"],
    "sky": ["navy", "sky", "cyan"],
    "deep": ["ink", "deep", "forest"],
    "forest": ["deep", "forest", "green"],
    "green": ["forest", "green", "lime"],
    "lime": ["green", "lime", "yellow"],
    "umber": ["ink", "umber", "brown"],
    "brown": ["umber", "brown", "clay"],
    "clay": ["brown", "clay", "tan"],
    "tan": ["clay", "tan", "sand"],
    "sand": ["tan", "sand", "cream"],
    "cream": ["sand", "cream", "white"],
    "skin": ["tan", "skin", "cream"],
    "rust": ["brown", "rust", "copper"],
    "copper": ["rust", "copper", "sand"],
    "crimson": ["umber", "crimson", "red"],
    "red": ["crimson", "red", "rose"],
    "scarlet": ["crimson", "scarlet", "rose"],
    "rose": ["red", "rose", "skin"],
    "orange": ["rust", "orange", "gold"],
    "gold": ["orange", "gold", "yellow"],
    "yellow": ["gold", "yellow", "white"],
    "plum": ["umber", "plum", "orchid"],
    "orchid": ["plum", "orchid", "rose"],
    "cyan": ["sky", "cyan", "white"],
}


def rgb(name):
    return RGB[name]


def rgba(name, a=255):
    r, g, b = RGB[name]
    return (r, g, b, a)


def cairo_rgb(name):
    r, g, b = RGB[name]
    return (r / 255.0, g / 255.0, b / 255.0)


def nearest(img_rgb):
    """Map an (..., 3) uint8 array to the nearest palette colours (plain RGB distance)."""
    flat = img_rgb.reshape(-1, 3).astype(np.int32)
    pal = ARRAY.astype(np.int32)
    d = ((flat[:, None, :] - pal[None, :, :]) ** 2).sum(axis=2)
    return ARRAY[d.argmin(axis=1)].reshape(img_rgb.shape)


def rgb565(c):
    r, g, b = c
    return (r >> 3, g >> 2, b >> 3)
