"""Pieces shared by the menus, banners and captions: plaques, text, head medallions, the crest."""

import math

import cairo
import numpy as np

from . import figures as F
from . import palette as pal
from . import raster as R
from .shapes import poly, circle, ellipse, stroke, tapered


def rounded(ctx, x, y, w, h, r):
    ctx.new_sub_path()
    ctx.arc(x + w - r, y + r, r, -math.pi / 2, 0)
    ctx.arc(x + w - r, y + h - r, r, 0, math.pi / 2)
    ctx.arc(x + r, y + h - r, r, math.pi / 2, math.pi)
    ctx.arc(x + r, y + r, r, math.pi, 3 * math.pi / 2)
    ctx.close_path()
    ctx.fill()


def plaque(img, x, y, w, h, fill="night", rim="gold", r=6, dither_to=None):
    """A lacquered plaque: ink edge, a thin metal rim and a flat (or softly dithered) face."""
    H, W = img.shape[:2]
    outer = R.mask(W, H, lambda c: rounded(c, x, y, w, h, r))
    rim_m = R.mask(W, H, lambda c: rounded(c, x + 1, y + 1, w - 2, h - 2, max(1, r - 1)))
    face = R.mask(W, H, lambda c: rounded(c, x + 3, y + 3, w - 6, h - 6, max(1, r - 3)))
    R.over(img, R.solid(outer, "ink"))
    R.over(img, R.solid(rim_m, rim))
    if dither_to:
        yy = np.linspace(0, 1, H)[:, None] * np.ones((1, W))
        t = np.clip((yy - (y / H)) / max(1e-6, h / H), 0, 1)
        g = R.dither(t, [fill, dither_to])
        g[~face] = 0
        R.over(img, g)
    else:
        R.over(img, R.solid(face, fill))
    # a highlight along the top of the face
    hl = face & ~R.shift(face, 0, 1)
    img[hl, :3] = pal.RGB[pal.RAMPS.get(fill, [fill, fill, fill])[2]]
    return face


def text(img, s, cx, cy, kind="sans", size=16, fill="white", outline="ink", width=1,
         shadow=None, anchor="center", tracking=0, fill2=None):
    spr = R.text_sprite(s, kind, size, fill=fill, outline=outline, width=width, shadow=shadow,
                        tracking=tracking, fill2=fill2)
    R.stamp(img, spr, cx, cy, anchor=anchor)
    return spr.shape[1]


def head_icon(ci, size, pose="ready", ring="gold", bg="slate", light=-1):
    """A round medallion with the character's head, size x size pixels."""
    s = size / 31.0 * (1.0 / F.CHARS[ci]["scale"])
    big = int(96 * s) + 40
    org = (big / 2, big / 2 + 48 * s)
    img = F.render_figure(ci, pose, w=big, h=big, origin=org, scale=s / 1.0 * 1.0, light=light,
                          shadow=False, fx=False)
    head = F.POSES[pose]["head"]
    sc = s * F.CHARS[ci]["scale"]
    hx = org[0] + (head[0] - F.CENTRE) * sc
    hy = org[1] + (head[1] - F.GROUND) * sc
    out = R.blank(size, size)
    disc = R.mask(size, size, lambda c: circle(c, (size / 2, size / 2), size / 2 - 0.5))
    inner = R.mask(size, size, lambda c: circle(c, (size / 2, size / 2), size / 2 - 2.5))
    R.over(out, R.solid(disc, ring))
    R.over(out, R.solid(inner, bg))
    crop = R.blank(size, size)
    R.over(crop, img, int(round(size / 2 - hx + 2 * (1 if light < 0 else -1))), int(round(size / 2 - hy + size * 0.08)))
    crop[~inner] = 0
    R.over(out, crop)
    ring_m = R.dilate(disc, 1, diagonal=False) & ~disc
    out2 = R.blank(size + 2, size + 2)
    R.over(out2, out, 1, 1)
    m = out2[..., 3] > 0
    ring2 = R.dilate(m, 1, diagonal=False) & ~m
    out2[ring2, :3] = pal.RGB["ink"]
    out2[ring2, 3] = 255
    return out2


def crest(size=16):
    """The game's crest: a wind swirl inside a ring. Small enough to sit quietly anywhere."""
    c = size / 2

    def ring(ctx):
        ctx.new_sub_path()
        ctx.arc(c, c, c - 1.5, 0, 2 * math.pi)
        ctx.new_sub_path()
        ctx.arc_negative(c, c, c - 3.3, 2 * math.pi, 0)
        ctx.fill()

    def swirl(ctx):
        pts = []
        for k in range(40):
            t = k / 39
            a = math.radians(-40 + t * 470)
            r = 0.6 + t * (c - 4.6)
            pts.append((c + r * math.cos(a), c + r * math.sin(a)))
        ctx.set_line_width(1.6)
        ctx.move_to(*pts[0])
        for p in pts[1:]:
            ctx.line_to(*p)
        ctx.stroke()
    L = R.Layers(size, size)
    L.add("gold", ring, shade=False)
    L.add("gold", swirl, shade=False)
    return L.render(outline="ink")


def hint(img, cx, cy, s, size=10, fill="silver"):
    return text(img, s, cx, cy, kind="sans", size=size, fill=fill, outline="ink")
