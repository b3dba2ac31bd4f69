"""背景.png: six 512 x 448 backdrops. The game centres them on the 512 x 384 screen, so
background row v is screen row v - 32. 0 title, 1 duel ground (also the result screen),
2 staff roll; 3 to 5 are quieter variants of the same three."""

import math

import numpy as np

from . import figures as F
from . import items_sheet
from . import palette as pal
from . import raster as R
from . import ui
from .shapes import poly, circle, ellipse, tapered, stroke

W, H = 512, 448
OFF = 32                      # background row = screen row + OFF
HORIZON = 248 + OFF           # the duellists' middle line on screen
REFEREE_FEET = (256, 194)     # screen position: his chest (and crest) at (256, 144)
DRAPE_CREST = (256, 192)      # screen position of the crest on the tower's drape


def _rows(t_top, t_bottom, y0, y1):
    t = np.zeros((H, W))
    ys = np.arange(H)[:, None]
    t[:] = np.clip((ys - y0) / max(1, y1 - y0), 0, 1)
    return t


def sky(ramp, y0, y1):
    t = _rows(0, 1, y0, y1)
    return R.dither(t, ramp)


def ridge(seed, base, amp, freqs, x_off=0.0):
    xs = np.arange(W)
    y = np.full(W, float(base))
    for i, f in enumerate(freqs):
        y -= amp / (i + 1) * (0.5 + 0.5 * np.sin(xs * f * 2 * math.pi / W + seed * (i + 1.7) + x_off))
    return y


def fill_below(img, ys, colour, dither_ramp=None, depth=60):
    yy = np.arange(H)[:, None]
    m = yy >= ys[None, :]
    if dither_ramp:
        t = np.clip((yy - ys[None, :]) / depth, 0, 1) * np.ones((1, W))
        g = R.dither(t, dither_ramp)
        img[m] = g[m]
    else:
        img[m, :3] = pal.RGB[colour]
        img[m, 3] = 255
    return m


def cloud(img, cx, cy, length, thick, colours):
    """A wind-stretched cloud: a long flat streak, lit from below by the low sun."""
    top, under = colours
    m = R.mask(W, H, lambda c: (ellipse(c, (cx, cy), length / 2, thick / 2),
                                ellipse(c, (cx - length * 0.18, cy - thick * 0.35), length * 0.28, thick * 0.45),
                                ellipse(c, (cx + length * 0.15, cy - thick * 0.2), length * 0.22, thick * 0.4)))
    img[m, :3] = pal.RGB[top]
    low = m & ~R.shift(m, 0, -2)
    img[low, :3] = pal.RGB[under]


def pampas(img, x, base, height, lean, colour="sand", stem="brown", n=5, seed=0):
    """Silver grass bent by the wind."""
    rng = np.random.RandomState(seed)
    for k in range(n):
        h = height * (0.7 + 0.3 * rng.rand())
        dx = (k - n / 2) * 3
        x0 = x + dx
        tip = (x0 + lean * h * 0.5, base - h)
        mid = (x0 + lean * h * 0.1, base - h * 0.6)
        sm = R.mask(W, H, lambda c, x0=x0, tip=tip, mid=mid: tapered(c, [(x0, base), mid, mid, tip], 2.0, 1.0))
        img[sm, :3] = pal.RGB[stem]
        img[sm, 3] = 255
        pm = R.mask(W, H, lambda c, tip=tip: tapered(
            c, [tip, (tip[0] + lean * 6, tip[1] + 2), (tip[0] + lean * 12, tip[1] + 5),
                (tip[0] + lean * 18, tip[1] + 9)], 4.0, 1.0))
        img[pm, :3] = pal.RGB[colour]
        img[pm, 3] = 255


def dusk_sky():
    img = sky(["night", "plum", "orchid", "rose", "orange", "gold"], 10, HORIZON - 30)
    rng = np.random.RandomState(7)
    # a few early stars in the dark upper sky
    for _ in range(40):
        x, y = rng.randint(0, W), rng.randint(0, 90)
        img[y, x, :3] = pal.RGB["silver" if rng.rand() < 0.5 else "grey"]
    return img


def sun(img, cx, cy, r):
    for rr, col in ((r + 9, "orange"), (r + 4, "gold"), (r, "yellow")):
        m = R.mask(W, H, lambda c, rr=rr: circle(c, (cx, cy), rr))
        if rr > r:
            # haloes are dithered so the sky shows through them
            th = np.tile(R.BAYER4, (H // 4 + 1, W // 4 + 1))[:H, :W]
            m &= th < (0.5 if rr == r + 4 else 0.25)
        img[m, :3] = pal.RGB[col]
    m = R.mask(W, H, lambda c: circle(c, (cx, cy), r - 5))
    img[m, :3] = pal.RGB["white"]


def landscape(img, sun_at=(372, HORIZON - 46), variant="dusk"):
    if variant == "dusk":
        sun(img, sun_at[0], sun_at[1], 26)
        for (cx, cy, ln, th) in ((120, 70, 190, 10), (400, 96, 150, 8), (250, 150, 220, 9),
                                 (60, 196, 130, 7), (460, 190, 120, 6), (330, 40, 120, 6)):
            cloud(img, cx, cy, ln, th, ("rose", "gold") if cy > 120 else ("orchid", "rose"))
    far = ridge(1.3, HORIZON - 34, 40, (2, 5, 11))
    fill_below(img, far, "plum")
    near = ridge(4.1, HORIZON - 8, 26, (3, 7, 17), 1.0)
    fill_below(img, near, "night")
    # the field, hazier towards the horizon
    flat = np.full(W, float(HORIZON))
    field = ["green", "forest", "deep"] if variant == "dusk" else ["forest", "deep", "ink"]
    fill_below(img, flat, None, field, depth=130)
    edge = (np.arange(H)[:, None] == HORIZON) * np.ones((1, W), bool)
    img[edge, :3] = pal.RGB["gold" if variant == "dusk" else "steel"]
    return img


def tower(img):
    """The judges' stand: the referee watches the duel from it."""
    wood, dark = "brown", "umber"
    L = R.Layers(W, H)
    top = REFEREE_FEET[1] + OFF          # platform floor in background rows
    ground = 286 + OFF
    for x in (222, 290):
        L.add(wood, lambda c, x=x: poly(c, [(x - 3, top - 24), (x + 3, top - 24), (x + 4, ground), (x - 4, ground)]))
    for (a, b) in (((222, top + 6), (290, ground - 8)), ((290, top + 6), (222, ground - 8))):
        L.add(dark, lambda c, a=a, b=b: (c.set_line_width(3), c.move_to(*a), c.line_to(*b), c.stroke()))
    L.add(wood, lambda c: poly(c, [(212, top), (300, top), (300, top + 6), (212, top + 6)]))
    # nobori banners on poles at both sides, streaming in the wind
    for x, col in ((196, "crimson"), (316, "navy")):
        L.add("umber", lambda c, x=x: poly(c, [(x - 1.5, 108 + OFF), (x + 1.5, 108 + OFF),
                                               (x + 1.5, ground), (x - 1.5, ground)]))
        L.add(col, lambda c, x=x: poly(c, [(x + 2, 112 + OFF), (x + 34, 118 + OFF), (x + 30, 128 + OFF),
                                           (x + 36, 140 + OFF), (x + 2, 136 + OFF)]))
    return L.render(light=-1)


def railing(img_w=W, img_h=H):
    L = R.Layers(W, H)
    top = REFEREE_FEET[1] + OFF
    L.add("brown", lambda c: poly(c, [(212, top - 22), (300, top - 22), (300, top - 18), (212, top - 18)]))
    L.add("crimson", lambda c: poly(c, [(226, top - 19), (286, top - 19), (286, top + 10), (271, top + 15),
                                        (256, top + 11), (241, top + 15), (226, top + 10)]))
    L.add("gold", lambda c: poly(c, [(226, top - 19), (286, top - 19), (286, top - 16), (226, top - 16)]),
          shade=False)
    img = L.render(light=-1)
    cr = items_sheet.default_graphic()
    R.over(img, cr, DRAPE_CREST[0] - 16, DRAPE_CREST[1] + OFF - 16)
    return img


def referee_layer():
    fig = F.render_front("referee", "calm")
    img = R.blank(W, H)
    R.over(img, fig, REFEREE_FEET[0] - 48, REFEREE_FEET[1] + OFF - 94)
    # the crest on his chest, where the game draws the same crest over him
    R.over(img, items_sheet.default_graphic(), 256 - 16, 144 + OFF - 16)
    return img


def referee_mask():
    return referee_layer()[..., 3] > 0


def duel_ground(variant="dusk"):
    img = dusk_sky() if variant == "dusk" else night_sky()
    landscape(img, variant=variant)
    for (x, h, lean, seed) in ((20, 58, 1, 1), (70, 40, 1, 2), (150, 30, 1, 3), (440, 52, 1, 4),
                               (492, 44, 1, 5), (350, 26, 1, 6)):
        pampas(img, x, HORIZON + 40 + (seed % 3) * 6, h, lean, seed=seed)
    R.over(img, tower(img))
    R.over(img, referee_layer())
    R.over(img, railing())
    return img


def duel_ground_without_referee():
    img = dusk_sky()
    landscape(img)
    for (x, h, lean, seed) in ((20, 58, 1, 1), (70, 40, 1, 2), (150, 30, 1, 3), (440, 52, 1, 4),
                               (492, 44, 1, 5), (350, 26, 1, 6)):
        pampas(img, x, HORIZON + 40 + (seed % 3) * 6, h, lean, seed=seed)
    R.over(img, tower(img))
    return img


def night_sky():
    img = sky(["ink", "night", "slate", "plum"], 0, HORIZON)
    rng = np.random.RandomState(11)
    for _ in range(120):
        x, y = rng.randint(0, W), rng.randint(0, HORIZON - 40)
        img[y, x, :3] = pal.RGB["white" if rng.rand() < 0.3 else "silver" if rng.rand() < 0.5 else "grey"]
    m = R.mask(W, H, lambda c: circle(c, (420, 80), 22))
    img[m, :3] = pal.RGB["cream"]
    m2 = R.mask(W, H, lambda c: circle(c, (428, 74), 20))
    img[m & m2, :3] = pal.RGB["white"]
    return img


def title(with_text=True):
    img = dusk_sky()
    landscape(img, sun_at=(256, HORIZON - 40))
    # two duellists face each other on the ridge, small against the sun
    for ci, x, light, flip in ((0, 212, -1, False), (8, 300, 1, True)):
        fig = F.render_figure(ci, "ready", w=96, h=96, scale=0.62, light=light, fx=False, shadow=False)
        sil = fig.copy()
        m = sil[..., 3] > 0
        sil[m, :3] = pal.RGB["ink"]
        if flip:
            sil = R.flip_h(sil)
        R.over(img, sil, x - 48, HORIZON + 4 - 94)
    for (x, h, seed) in ((16, 90, 1), (58, 70, 2), (470, 86, 3), (500, 64, 4), (120, 40, 5), (400, 44, 6)):
        pampas(img, x, H - 70, h, 1, colour="cream", stem="umber", n=6, seed=seed)
    # the lower third darkens so that the menus and the prompt stand out
    yy = np.arange(H)[:, None] * np.ones((1, W))
    t = np.clip((yy - (256 + OFF)) / 60.0, 0, 1)
    g = R.dither(t, ["deep", "ink"])
    low = yy >= 256 + OFF
    img[low] = g[low]
    if with_text:
        logo = R.text_sprite("KAZANAMI", "serif", 64, fill="white", outline="ink", width=3,
                             shadow="crimson", tracking=4, fill2="gold")
        R.stamp(img, logo, 256, 92 + OFF)
        sub = R.text_sprite("a quick-draw duel in the wind", "serif_italic", 16, fill="cream",
                            outline="ink", width=1)
        R.stamp(img, sub, 256, 136 + OFF)
        # the prompt sits where the title shows its crest before the menus open
        ui.text(img, "PRESS  Z  /  A BUTTON  TO  BEGIN", 256, 296 + OFF, kind="sans", size=16,
                fill="white", outline="ink", width=2, fill2="gold", tracking=1)
        R.over(img, items_sheet.default_graphic(), 256 - 16, 320 + OFF - 16)
        ui.text(img, "left / right choose    Z decide    X back", 256, 346 + OFF, kind="sans",
                size=10, fill="grey")
        ui.text(img, "made by the Kazanami team", 256, 370 + OFF, kind="sans", size=9, fill="steel")
    return img


def staff(with_text=True):
    img = night_sky()
    landscape(img, variant="night")
    for (x, h, seed) in ((24, 80, 1), (70, 60, 2), (450, 76, 3), (496, 58, 4)):
        pampas(img, x, H - 40, h, 1, colour="silver", stem="night", n=6, seed=seed)
    if not with_text:
        return img
    y = OFF

    def line(s, sy, size=12, fill="cream", kind="sans"):
        ui.text(img, s, 256, sy + y, kind=kind, size=size, fill=fill, outline="ink", width=1)
    ui.text(img, "KAZANAMI", 256, 40 + y, kind="serif", size=34, fill="white", outline="ink",
            width=2, shadow="crimson", fill2="gold", tracking=3)
    line("a quick-draw duel in the wind", 68, size=11, fill="silver", kind="serif_italic")
    line("DESIGN   ART   SOUND   CODE", 98, size=11, fill="gold")
    line("the Kazanami team", 118, size=15, fill="white")
    line("DUELLISTS", 146, size=10, fill="gold")
    line("Hayate  Tsubame  Genkai  Gonroku  Kasumi", 162, size=10, fill="cream")
    R.over(img, items_sheet.default_graphic(), 256 - 16, 192 + y - 16)
    line("Daikaku  Kagero  Kurama  Oboro  Arashi", 222, size=10, fill="cream")
    line("FONTS", 248, size=10, fill="gold")
    line("DejaVu Sans and DejaVu Serif", 264, size=10, fill="silver")
    line("(DejaVu fonts licence, after the Bitstream Vera licence)", 278, size=9, fill="grey")
    line("COLOURS", 300, size=10, fill="gold")
    line("the ENDESGA 32 palette by ENDESGA", 314, size=10, fill="silver")
    line("THANK YOU FOR PLAYING", 344, size=14, fill="white")
    return img


def build():
    frames = [title(), duel_ground(), staff(), duel_ground("night"), title(with_text=False),
              staff(with_text=False)]
    sheet = R.blank(3 * W, 2 * H)
    for n, f in enumerate(frames):
        r, c = divmod(n, 3)
        sheet[r * H:(r + 1) * H, c * W:(c + 1) * W] = f
    return sheet, frames
