"""Pixel plumbing shared by every sheet: masks from cairo paths, palette layers with automatic
shading and outlines, text stamps, dithered gradients and byte-stable PNG encoding."""

import io
import math

import cairo
import numpy as np
from PIL import Image, ImageFont, ImageDraw

from . import palette as pal

FONT_DIR = "/usr/share/fonts/truetype/dejavu/"
FONTS = {
    "sans": FONT_DIR + "DejaVuSans-Bold.ttf",
    "serif": FONT_DIR + "DejaVuSerif-Bold.ttf",
    "serif_italic": FONT_DIR + "DejaVuSerifCondensed-BoldItalic.ttf",
    "mono": FONT_DIR + "DejaVuSansMono-Bold.ttf",
}

BAYER4 = (np.array([[0, 8, 2, 10], [12, 4, 14, 6], [3, 11, 1, 9], [15, 7, 13, 5]]) + 0.5) / 16.0


# ---------------------------------------------------------------- masks

def mask(w, h, draw, matrix=None):
    """Rasterise whatever `draw(ctx)` fills into a boolean mask, without antialiasing so that
    every edge pixel is either in or out (pixel art has no half pixels)."""
    surf = cairo.ImageSurface(cairo.FORMAT_A8, w, h)
    ctx = cairo.Context(surf)
    ctx.set_antialias(cairo.ANTIALIAS_NONE)
    if matrix is not None:
        ctx.set_matrix(matrix)
    ctx.set_source_rgba(0, 0, 0, 1)
    draw(ctx)
    ctx.fill()
    surf.flush()
    stride = surf.get_stride()
    buf = np.frombuffer(surf.get_data(), dtype=np.uint8).reshape(h, stride)[:, :w]
    return buf > 127


def shift(m, dx, dy):
    """m moved by (dx, dy) pixels, filled with False."""
    out = np.zeros_like(m)
    h, w = m.shape
    xs0, xs1 = max(0, -dx), min(w, w - dx)
    ys0, ys1 = max(0, -dy), min(h, h - dy)
    if xs1 > xs0 and ys1 > ys0:
        out[ys0 + dy:ys1 + dy, xs0 + dx:xs1 + dx] = m[ys0:ys1, xs0:xs1]
    return out


def dilate(m, r=1, diagonal=True):
    out = m.copy()
    for _ in range(r):
        cur = out.copy()
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            out |= shift(cur, dx, dy)
        if diagonal:
            for dx, dy in ((1, 1), (-1, 1), (1, -1), (-1, -1)):
                out |= shift(cur, dx, dy)
    return out


def erode(m, r=1):
    return ~dilate(~m, r, diagonal=False)


# ---------------------------------------------------------------- layered sprites

class Layers:
    """A picture built from flat-coloured shapes, back to front.

    Each shape is shaded on its own: pixels whose neighbour towards the light lies outside the
    shape take the lighter colour of the material's ramp, pixels whose neighbour away from the
    light lies outside take the darker one. Where a shape overlaps shapes drawn before it, its rim
    is darkened so that limbs stay readable in front of the body."""

    def __init__(self, w, h, matrix=None):
        self.w, self.h = w, h
        self.matrix = matrix
        self.items = []

    def add(self, material, draw, shade=True, selout=True, hi=1, lo=2, flat=None):
        self.items.append((material, draw, shade, selout, hi, lo, flat))

    def add_mask(self, material, m, shade=True, selout=True, hi=1, lo=2, flat=None):
        self.items.append((material, m, shade, selout, hi, lo, flat))

    def render(self, light=-1, outline="ink", outline_width=1):
        """light = -1: light from the upper left; +1: from the upper right."""
        idx = np.full((self.h, self.w), -1, dtype=np.int16)
        for material, draw, shade, selout, hi, lo, flat in self.items:
            m = draw if isinstance(draw, np.ndarray) else mask(self.w, self.h, draw, self.matrix)
            if not m.any():
                continue
            if flat is not None or material not in pal.RAMPS:
                name = flat if flat is not None else material
                idx[m] = pal.INDEX[name]
                continue
            dark, mid, light_c = pal.RAMPS[material]
            layer = np.full(m.shape, pal.INDEX[mid], dtype=np.int16)
            if shade:
                lit = m & ~shift(m, light * hi, hi)
                shadow = np.zeros_like(m)
                for k in range(1, lo + 1):
                    shadow |= m & ~shift(m, -light * k, -k)
                layer[shadow] = pal.INDEX[dark]
                layer[lit & ~shadow] = pal.INDEX[light_c]
            if selout:
                under = idx >= 0
                rim = m & ~erode(m)
                # rim pixels that border something already drawn (not empty space)
                border = np.zeros_like(m)
                for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
                    border |= shift(under & ~m, dx, dy)
                layer[rim & border] = pal.INDEX[dark]
            idx[m] = layer[m]
        opaque = idx >= 0
        if outline:
            ring = dilate(opaque, outline_width, diagonal=False) & ~opaque
            idx[ring] = pal.INDEX[outline]
        return index_to_rgba(idx)


def index_to_rgba(idx):
    h, w = idx.shape
    out = np.zeros((h, w, 4), dtype=np.uint8)
    m = idx >= 0
    out[m, :3] = pal.ARRAY[idx[m]]
    out[m, 3] = 255
    return out


def solid(m, name):
    """An RGBA picture of mask m in one colour."""
    out = np.zeros(m.shape + (4,), dtype=np.uint8)
    out[m, :3] = pal.RGB[name]
    out[m, 3] = 255
    return out


def over(dst, src, x=0, y=0):
    """Paste the opaque pixels of src onto dst at (x, y), clipped to dst."""
    h, w = src.shape[:2]
    H, W = dst.shape[:2]
    x0, y0 = max(0, x), max(0, y)
    x1, y1 = min(W, x + w), min(H, y + h)
    if x1 <= x0 or y1 <= y0:
        return dst
    s = src[y0 - y:y1 - y, x0 - x:x1 - x]
    d = dst[y0:y1, x0:x1]
    m = s[..., 3] > 0
    d[m] = s[m]
    return dst


def outline_rgba(img, name="ink", width=1, diagonal=False):
    m = img[..., 3] > 0
    ring = dilate(m, width, diagonal=diagonal) & ~m
    img[ring, :3] = pal.RGB[name]
    img[ring, 3] = 255
    return img


def flip_h(img):
    return img[:, ::-1].copy()


# ---------------------------------------------------------------- text

_font_cache = {}


def font(kind, size):
    key = (kind, size)
    if key not in _font_cache:
        path = FONTS[kind]
        if path.endswith(".ttc"):
            _font_cache[key] = ImageFont.truetype(path, size, index=0)
        else:
            _font_cache[key] = ImageFont.truetype(path, size)
    return _font_cache[key]


def text_mask(text, kind, size, tracking=0):
    """Boolean mask of text, tight around its ink; antialiased glyphs are cut at half cover so
    the letters keep their full weight without any half-transparent pixels."""
    f = font(kind, size)
    pad = size
    widths = [f.getlength(ch) for ch in text]
    total = int(math.ceil(sum(widths) + tracking * max(0, len(text) - 1))) + 2 * pad
    im = Image.new("L", (total, size * 2 + 2 * pad), 0)
    d = ImageDraw.Draw(im)
    if tracking == 0:
        d.text((pad, pad), text, font=f, fill=255)
    else:
        x = pad
        for ch, wd in zip(text, widths):
            d.text((x, pad), ch, font=f, fill=255)
            x += wd + tracking
    a = np.array(im) >= 128
    ys, xs = np.nonzero(a)
    if len(xs) == 0:
        return np.zeros((1, 1), bool)
    return a[ys.min():ys.max() + 1, xs.min():xs.max() + 1]


def text_sprite(text, kind, size, fill="white", outline="ink", width=1, shadow=None,
                tracking=0, fill2=None):
    """Text as an RGBA sprite with an outline (and an optional drop shadow below-right).
    fill2 paints the lower half of the letters in a second colour."""
    m = text_mask(text, kind, size, tracking)
    pad = width + (2 if shadow else 0)
    h, w = m.shape
    M = np.zeros((h + 2 * pad, w + 2 * pad), bool)
    M[pad:pad + h, pad:pad + w] = m
    out = np.zeros(M.shape + (4,), np.uint8)
    ring = dilate(M, width, diagonal=True) & ~M
    if shadow:
        sh = shift(M | ring, 1, 2) & ~(M | ring)
        out[sh, :3] = pal.RGB[shadow]
        out[sh, 3] = 255
    out[ring, :3] = pal.RGB[outline]
    out[ring, 3] = 255
    out[M, :3] = pal.RGB[fill]
    out[M, 3] = 255
    if fill2:
        low = M.copy()
        low[: pad + int(h * 0.55)] = False
        out[low, :3] = pal.RGB[fill2]
    return out


def stamp(dst, sprite, cx, cy, anchor="center"):
    """Paste a sprite centred at (cx, cy) (or with its left edge at cx for anchor 'left')."""
    h, w = sprite.shape[:2]
    x = int(round(cx - (w / 2 if anchor == "center" else 0 if anchor == "left" else w)))
    y = int(round(cy - h / 2))
    return over(dst, sprite, x, y)


# ---------------------------------------------------------------- gradients

def dither(t, ramp, bayer=BAYER4):
    """Ordered dither of t (0..1 per pixel) across a list of palette colour names."""
    h, w = t.shape
    n = len(ramp)
    th = np.tile(bayer, (h // 4 + 1, w // 4 + 1))[:h, :w]
    v = np.clip(t, 0, 1) * (n - 1)
    i = np.floor(v + th).astype(int)
    i = np.clip(i, 0, n - 1)
    lut = np.array([pal.RGB[c] for c in ramp], np.uint8)
    out = np.zeros((h, w, 4), np.uint8)
    out[..., :3] = lut[i]
    out[..., 3] = 255
    return out


# ---------------------------------------------------------------- files

def png_bytes(img):
    """PNG bytes that depend on the pixels only: no time stamp, no text chunks, fixed settings.

    Pictures of at most 256 colours (all of ours) are written as 8-bit indexed PNGs: the game
    decodes those several times faster than RGBA, which is most of its start-up time. Index 0
    is fully transparent black when there is transparency, so transparent pixels read back as
    exactly (0, 0, 0, 0).
    """
    assert img.dtype == np.uint8 and img.ndim == 3 and img.shape[2] == 4
    h, w, _ = img.shape
    px = img.reshape(-1, 4).copy()
    px[px[:, 3] == 0] = 0
    codes = (px[:, 0].astype(np.uint32) << 24) | (px[:, 1].astype(np.uint32) << 16) | \
        (px[:, 2].astype(np.uint32) << 8) | px[:, 3]
    colours, index = np.unique(codes, return_inverse=True)
    buf = io.BytesIO()
    if len(colours) > 256:
        Image.fromarray(img, "RGBA").save(buf, "PNG", optimize=False, compress_level=9)
        return buf.getvalue()
    # np.unique sorts, so transparent black (code 0) comes first when present.
    out = Image.fromarray(index.astype(np.uint8).reshape(h, w), "P")
    rgba = [((int(c) >> 24) & 255, (int(c) >> 16) & 255, (int(c) >> 8) & 255, int(c) & 255)
            for c in colours]
    out.putpalette([v for r, g, b, _ in rgba for v in (r, g, b)])
    alphas = bytes(a for _, _, _, a in rgba)
    if all(a == 255 for a in alphas):
        out.save(buf, "PNG", optimize=False, compress_level=9)
    else:
        # Only the entries up to the last non-opaque one need an alpha.
        last = max(i for i, a in enumerate(alphas) if a != 255)
        out.save(buf, "PNG", optimize=False, compress_level=9, transparency=alphas[:last + 1])
    return buf.getvalue()


def blank(w, h):
    return np.zeros((h, w, 4), np.uint8)
