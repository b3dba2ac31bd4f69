"""巨大.png: name banners, title menus, the referee's calls, result pictures, captions, the
signal mark and the large figures of characters 7 and 9 (5 x 17 frames of 384 x 128).

Where each frame is shown decides its layout: a banner appears at screen (160, 80) and
(352, 208) during the introduction and at (256, 144) after a strike, so its plaque keeps to
frame columns 40 to 344 and rows 4 to 62; menus cover the bottom third of the title screen."""

import math

import numpy as np

from . import catalogue as cat
from . import figures as F
from . import palette as pal
from . import raster as R
from . import ui
from .shapes import poly, circle, ellipse, tapered, stroke

W, H = 384, 128
ROSTER = (1, 2, 4, 7, 3, 0, 5, 6, 8, 9)
COURSES = (("EASY", 0), ("NORMAL", 1), ("HARD", 2))
ACCENT = ["sky", "red", "grey", "orange", "orchid", "steel", "clay", "green", "navy", "sky"]
PLATE = ["navy", "crimson", "steel", "rust", "plum", "night", "brown", "forest", "slate", "night"]
WEAPON_NAMES = ["katana", "naginata", "cane sword", "iron club", "ninja blade", "great axe",
                "long sword", "feather fan", "wind blade", "storm blade"]


def frame():
    return R.blank(W, H)


# ---------------------------------------------------------------- banners

def banner(ci):
    img = frame()
    ch = F.CHARS[ci]
    ui.plaque(img, 52, 8, 292, 52, fill=PLATE[ci], rim="gold", r=8)
    icon = ui.head_icon(ci, 44, ring="gold", bg=ACCENT[ci] if ci != 8 else "navy")
    R.over(img, icon, 34, 12)
    ui.text(img, ch["name"].upper(), 206, 28, kind="serif", size=26, fill="white",
            outline="ink", width=2, shadow="ink", tracking=2)
    ui.text(img, ch["title"], 206, 50, kind="sans", size=10, fill="gold", outline="ink")
    return img


# ---------------------------------------------------------------- menus

def menu_panel(title, accent="gold"):
    img = frame()
    ui.plaque(img, 0, 0, W, H, fill="night", rim=accent, r=10, dither_to="ink")
    spr = R.text_sprite(title, "sans", 11, fill="cream", outline="ink", tracking=1)
    pw = spr.shape[1] + 28
    ui.plaque(img, 192 - pw // 2, 4, pw, 20, fill="umber", rim=accent, r=5)
    R.stamp(img, spr, 192, 14)
    return img


def item_box(img, x, y, w, h, selected):
    if selected:
        ui.plaque(img, x, y, w, h, fill="crimson", rim="yellow", r=5)
    else:
        ui.plaque(img, x, y, w, h, fill="slate", rim="steel", r=5)


def footer(img, s="LEFT / RIGHT choose    Z decide    X back"):
    ui.hint(img, 192, 118, s, size=9, fill="grey")


def first_menu(cursor):
    img = menu_panel("CHOOSE A MODE")
    items = (("1 PLAYER", "six duels against the computer"),
             ("2 PLAYERS", "one keyboard: Z against M"))
    for i, (name, desc) in enumerate(items):
        x = 24 + i * 176
        sel = i == cursor
        item_box(img, x, 36, 160, 62, sel)
        ui.text(img, name, x + 80, 58, kind="serif", size=18, fill="white" if sel else "silver",
                outline="ink", width=2 if sel else 1)
        ui.text(img, desc, x + 80, 83, kind="sans", size=8, fill="cream" if sel else "grey")
    footer(img, "LEFT / RIGHT choose    Z decide")
    return img


def course_menu(cursor):
    img = menu_panel("CHOOSE A COURSE")
    for i, (name, ci) in enumerate(COURSES):
        x = 14 + i * 122
        sel = i == cursor
        item_box(img, x, 30, 112, 78, sel)
        icon = ui.head_icon(ci, 30, ring="gold" if sel else "steel", bg=ACCENT[ci])
        R.over(img, icon, x + 6, 36)
        ui.text(img, name, x + 72, 46, kind="sans", size=12 if sel else 11,
                fill="white" if sel else "silver")
        ui.text(img, "as " + F.CHARS[ci]["name"], x + 72, 62, kind="sans", size=9,
                fill="gold" if sel else "grey")
        stars = "*" * (i + 1)
        for k in range(i + 1):
            R.over(img, _small_star("yellow" if sel else "grey"), x + 56 - 8 * i + 16 * k, 78)
    footer(img, "LEFT / RIGHT choose    Z decide    X back")
    return img


def _small_star(col):
    L = R.Layers(12, 12)
    pts = []
    for k in range(10):
        r = 5.2 if k % 2 == 0 else 2.2
        a = math.radians(-90 + 36 * k)
        pts.append((6 + r * math.cos(a), 6.3 + r * math.sin(a)))
    L.add(col, lambda c: poly(c, pts), shade=False)
    return L.render()


def chara_menu(player, cursor, positions):
    who = "PLAYER 1" if player == 1 else "PLAYER 2"
    accent = "red" if player == 1 else "sky"
    img = menu_panel(who + " - CHOOSE YOUR DUELLIST", accent="gold")
    ci = ROSTER[cursor]
    ch = F.CHARS[ci]
    # the chosen duellist, full figure, facing the other player's side
    ui.plaque(img, 10, 28, 88, 92, fill="slate", rim=accent, r=6, dither_to="night")
    fig = F.render_figure(ci, "ready" if ci != 9 else "guard", w=96, h=96, origin=(48, 112),
                          scale=0.92, light=-1, fx=False)
    if ci == 9:
        fig = F.render_figure(9, "guard", w=96, h=96, origin=(46, 112), scale=0.85, fx=False)
    if player == 2:
        fig = R.flip_h(F.render_figure(ci, "ready" if ci != 9 else "guard", w=96, h=96,
                                       origin=(48, 112), scale=0.92 if ci != 9 else 0.85,
                                       light=+1, fx=False))
    crop = fig[0:92, 4:92]
    box = R.blank(W, H)
    R.over(box, crop, 10, 27)
    inner = R.mask(W, H, lambda c: ui.rounded(c, 13, 31, 82, 86, 4))
    box[~inner] = 0
    R.over(img, box)
    ui.text(img, ch["name"].upper(), 240, 40, kind="serif", size=20, fill="white", outline="ink",
            width=2, tracking=1)
    ui.text(img, ch["title"], 240, 58, kind="sans", size=9, fill="gold")
    ui.text(img, WEAPON_NAMES[ci], 240, 70, kind="sans", size=8, fill="grey")
    # the roster as a row of medallions
    n = positions
    step = 27 if n == 9 else 25
    x0 = 240 - (n - 1) * step / 2
    for p in range(n):
        sel = p == cursor
        sz = 24 if sel else 20
        ic = ui.head_icon(ROSTER[p], sz, ring="yellow" if sel else "steel",
                          bg=ACCENT[ROSTER[p]] if sel else "night", light=-1 if player == 1 else +1)
        if player == 2:
            ic = R.flip_h(ic)
        R.stamp(img, ic, x0 + p * step, 91)
    footer(img, "LEFT / RIGHT choose    Z decide    X back")
    return img


def wins_menu(cursor):
    img = menu_panel("HOW MANY WINS TAKE THE MATCH?")
    for i in range(3):
        wins = i + 2
        x = 24 + i * 116
        sel = i == cursor
        item_box(img, x, 32, 104, 70, sel)
        ui.text(img, "FIRST TO", x + 52, 44, kind="sans", size=8, fill="cream" if sel else "grey")
        ui.text(img, str(wins), x + 52, 66, kind="serif", size=24, fill="white" if sel else "silver",
                outline="ink", width=2)
        from .items_sheet import win_mark
        mk = win_mark()[6:26, 6:26]
        small = mk[::2, ::2] if False else mk
        for k in range(wins):
            R.stamp(img, _small_star("yellow" if sel else "grey"), x + 52 - (wins - 1) * 7 + 14 * k, 90)
    footer(img)
    return img


# ---------------------------------------------------------------- referee

def referee_call(background, foul):
    """The referee halting the round. The calm referee is part of the duel background; this
    frame first repaints the background where he stood, then draws him with his flags up."""
    img = frame()
    # frame (0, 0) lies at screen (64, 80), which is background row 112
    bg_patch = background[112:112 + H, 64:64 + W].copy()
    from .backgrounds import referee_mask
    m = referee_mask()[112:112 + H, 64:64 + W]
    m = R.dilate(m, 1)
    img[m] = bg_patch[m]
    fig = F.render_front("referee", "foul" if foul else "halt")
    from .backgrounds import REFEREE_FEET, railing
    fx, fy = REFEREE_FEET
    R.over(img, fig, fx - 64 - 48, fy - 80 - 94)
    from .items_sheet import default_graphic
    R.over(img, default_graphic(), 256 - 64 - 16, 144 - 80 - 16)
    # he still stands behind the railing and its drape
    rail = railing()[112:112 + H, 64:64 + W]
    rm = rail[..., 3] > 0
    img[rm] = background[112:112 + H, 64:64 + W][rm]
    if foul:
        _call_text(img, "FOUL!", "two false starts", "the round is lost", "red")
    else:
        _call_text(img, "HALT!", "false start or clash", "the round is replayed", "gold")
    return img


def _call_text(img, big, l1, l2, col):
    ui.plaque(img, 2, 34, 124, 56, fill="night", rim=col, r=6)
    ui.text(img, big, 64, 62, kind="serif", size=26, fill="white", outline="ink", width=2,
            fill2=col if col != "gold" else "yellow")
    ui.plaque(img, 258, 40, 124, 44, fill="night", rim=col, r=6)
    ui.text(img, l1, 320, 55, kind="sans", size=9, fill="cream")
    ui.text(img, l2, 320, 70, kind="sans", size=9, fill="cream")


# ---------------------------------------------------------------- results

def result_picture(stage):
    img = frame()
    cleared = stage >= 6
    ui.plaque(img, 20, 6, 344, 96, fill="night", rim="gold" if cleared else "steel", r=10,
              dither_to="ink")
    if cleared:
        ui.text(img, "COURSE CLEARED!", 192, 30, kind="serif", size=26, fill="yellow",
                outline="ink", width=2, shadow="ink", fill2="gold")
        ui.text(img, "all six duellists have fallen", 192, 54, kind="sans", size=10, fill="cream")
    else:
        ui.text(img, "DEFEATED", 192, 30, kind="serif", size=26, fill="white", outline="ink",
                width=2, shadow="ink", fill2="rose")
        foe = F.CHARS[3 + stage]["name"]
        ui.text(img, "fell on duel %d of 6, to %s" % (stage + 1, foe), 192, 54, kind="sans",
                size=10, fill="cream")
    # how to go on (a cleared hardest course goes on to the staff roll, any other end to the
    # title), left of the middle, where the result screen shows its crest
    ui.hint(img, 96, 114, "Z: go on" if cleared else "Z: back to the title", size=10, fill="cream")
    # the ladder: cleared duels lit, the lost one marked
    for k in range(6):
        x = 192 - 5 * 24 / 2 + k * 24
        if k < stage:
            ic = ui.head_icon(3 + k, 20, ring="gold", bg="rust")
        elif k == stage and not cleared:
            ic = ui.head_icon(3 + k, 20, ring="red", bg="crimson")
        else:
            ic = ui.head_icon(3 + k, 20, ring="steel", bg="night")
        R.stamp(img, ic, x, 80)
        if k < stage:
            R.stamp(img, _small_star("yellow"), x + 8, 88)
    return img


# ---------------------------------------------------------------- captions and the signal

def caption_winner():
    img = frame()
    stroke_m = R.mask(W, H, lambda c: tapered(c, [(70, 50), (150, 38), (240, 56), (318, 42)], 30, 18))
    R.over(img, R.solid(R.dilate(stroke_m, 1), "ink"))
    R.over(img, R.solid(stroke_m, "crimson"))
    ui.text(img, "WINNER", 192, 46, kind="serif", size=30, fill="white", outline="ink", width=2,
            shadow="ink", tracking=4, fill2="gold")
    return img


def caption_vs():
    img = frame()
    ui.text(img, "VS", 192, 26, kind="serif", size=34, fill="white", outline="ink", width=2,
            shadow="ink", fill2="orange")
    # the round's one rule, with the key that strikes (a pad's face buttons strike too)
    ui.plaque(img, 82, 44, 220, 30, fill="night", rim="steel", r=4)
    ui.text(img, "press Z when the signal shows", 192, 53, kind="sans", size=9, fill="cream")
    ui.text(img, "two players: left Z, right M", 192, 65, kind="sans", size=8, fill="grey")
    return img


def signal_mark():
    img = frame()
    cx, cy = 192, 64
    # a jagged burst that fills the middle of the screen
    def burst(rx, ry, n, phase):
        pts = []
        for k in range(2 * n):
            r = 1.0 if k % 2 == 0 else 0.62 + 0.12 * math.sin(k * 2.3 + phase)
            a = 2 * math.pi * k / (2 * n) + phase
            pts.append((cx + rx * r * math.cos(a), cy + ry * r * math.sin(a)))
        return pts
    outer = burst(186, 63, 18, 0.1)
    mid = burst(160, 52, 18, 0.25)
    inner = burst(120, 38, 14, 0.4)
    R.over(img, R.solid(R.mask(W, H, lambda c: poly(c, outer)), "ink"))
    R.over(img, R.solid(R.mask(W, H, lambda c: poly(c, burst(183, 61, 18, 0.1))), "red"))
    R.over(img, R.solid(R.mask(W, H, lambda c: poly(c, mid)), "orange"))
    R.over(img, R.solid(R.mask(W, H, lambda c: poly(c, inner)), "yellow"))
    ui.text(img, "DRAW!", 192, 62, kind="serif", size=46, fill="white", outline="ink", width=3,
            shadow="crimson", tracking=3)
    return img


# ---------------------------------------------------------------- large figures

def big_figure(kind, right):
    """Characters 7 and 9 on the big sheet. Right-side frames face left and are lit from the
    same side as the left ones."""
    light = +1 if right else -1
    if kind == "gust":
        img = R.blank(W, H)
        # the tengu's fan raises a gale that sweeps the whole field
        for k, (y0, amp, wd) in enumerate(((34, 10, 5), (54, 12, 7), (74, 9, 6), (88, 5, 4))):
            m = R.mask(W, H, lambda c, y0=y0, amp=amp, wd=wd: tapered(
                c, [(200, y0), (260, y0 - amp), (320, y0 + amp), (384, y0 - amp / 2)], wd, 1.5))
            m2 = R.mask(W, H, lambda c, y0=y0, amp=amp, wd=wd: tapered(
                c, [(0, y0 + amp / 2), (60, y0 - amp), (120, y0 + amp), (170, y0)], 1.5, wd))
            col = "cyan" if k % 2 == 0 else "white"
            R.over(img, R.solid(R.dilate(m | m2, 1), "sky"))
            R.over(img, R.solid(m | m2, col))
        fig = F.render_figure(7, "strike", w=W, h=H, origin=(192, 96), light=light,
                              overrides={"fx": ("gust", "speed")})
        R.over(img, fig)
        return R.flip_h(img) if right else img
    pose = {"ready": "guard", "strike": "strike", "false": "false_held"}[kind]
    ov = {"w": ("held", -8)} if kind == "strike" else None
    fig = F.render_figure(9, pose, w=W, h=H, origin=(192, 120), scale=1.36, light=light, overrides=ov)
    return R.flip_h(fig) if right else fig


def front_nine(kneel):
    return F.render_front("oni", "plant", w=W, h=H, origin=(192, 120), scale=1.3, kneel=kneel)


# ---------------------------------------------------------------- the sheet

def build(background):
    frames = {}
    for ci in range(10):
        frames[ci] = banner(ci)
    frames[10], frames[11] = first_menu(0), first_menu(1)
    for i in range(3):
        frames[12 + i] = course_menu(i)
    for p in range(9):
        frames[15 + p] = chara_menu(1, p, 9)
        frames[35 + p] = chara_menu(2, p, 9)
    for p in range(10):
        frames[25 + p] = chara_menu(1, p, 10)
        frames[45 + p] = chara_menu(2, p, 10)
    frames[24] = referee_call(background, foul=True)
    frames[44] = referee_call(background, foul=False)
    for s in range(7):
        frames[55 + s] = result_picture(s)
    frames[62] = caption_winner()
    frames[63] = caption_vs()
    frames[64] = signal_mark()
    frames[66] = big_figure("gust", right=False)
    frames[65] = big_figure("gust", right=True)
    frames[70] = big_figure("ready", right=False)
    frames[71] = big_figure("strike", right=False)
    frames[72] = big_figure("false", right=False)
    frames[67] = big_figure("ready", right=True)
    frames[68] = big_figure("strike", right=True)
    frames[69] = big_figure("false", right=True)
    frames[73] = front_nine(kneel=True)
    frames[74] = front_nine(kneel=False)
    for i in range(3):
        frames[75 + i] = wins_menu(i)
    _, cols, rows, cw, chh = cat.SHEETS["big"]
    sheet = R.blank(cols * cw, rows * chh)
    for n, img in frames.items():
        r, c = divmod(n, cols)
        sheet[r * chh:(r + 1) * chh, c * cw:(c + 1) * cw] = img
    return sheet, frames
