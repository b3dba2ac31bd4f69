"""小物.png: the reaction counter's digits, the win and false-start marks and the crest that
every sprite shows until it picks a picture of its own."""

import math

import numpy as np

from . import catalogue as cat
from . import raster as R
from . import ui
from .shapes import circle, poly


def digit(n):
    """A digit whose ink stays inside the middle 16 columns of its 32-pixel cell: the counter
    draws the tens and ones 16 pixels apart, so anything wider would overlap its neighbour."""
    spr = R.text_sprite(str(n), "mono", 25, fill="white", outline="ink", width=1, fill2="gold")
    cell = R.blank(32, 32)
    h, w = spr.shape[:2]
    assert w <= 16, (n, w)
    R.over(cell, spr, 16 - w // 2, 16 - h // 2)
    return cell


def win_mark():
    L = R.Layers(32, 32)
    L.add("gold", lambda c: circle(c, (16, 16), 11))
    L.add("orange", lambda c: circle(c, (16, 16), 7.5), shade=False)
    pts = []
    for k in range(10):
        r = 6.5 if k % 2 == 0 else 2.8
        a = math.radians(-90 + 36 * k)
        pts.append((16 + r * math.cos(a), 16 + r * math.sin(a)))
    L.add("yellow", lambda c: poly(c, pts), shade=False)
    return L.render(outline="ink")


def foul_mark():
    L = R.Layers(32, 32)
    L.add("red", lambda c: ui.rounded(c, 5, 5, 22, 22, 4))

    def cross(c):
        for (a, b) in (((10, 10), (22, 22)), ((22, 10), (10, 22))):
            c.set_line_width(3.6)
            c.move_to(*a)
            c.line_to(*b)
            c.stroke()
    L.add("white", cross, shade=False)
    return L.render(outline="ink")


def build():
    _, cols, rows, cw, chh = cat.SHEETS["items"]
    sheet = R.blank(cols * cw, rows * chh)

    def put(frame, img):
        r, c = divmod(frame, cols)
        sheet[r * chh:(r + 1) * chh, c * cw:(c + 1) * cw] = img

    for n, frame in enumerate(cat.DIGITS):
        put(frame, digit(n))
    put(cat.WIN_MARK, win_mark())
    put(cat.FOUL_MARK, foul_mark())
    cell = R.blank(32, 32)
    cr = ui.crest(16)
    R.over(cell, cr, 8, 8)
    put(cat.DEFAULT_GRAPHIC, cell)
    return sheet


def default_graphic():
    """The crest cell as drawn on the sheet, for painting it into backgrounds at the places
    where the game shows it over them."""
    cell = R.blank(32, 32)
    R.over(cell, ui.crest(16), 8, 8)
    return cell
