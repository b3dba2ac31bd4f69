"""The duellists and the referee, drawn from a small skeleton.

A pose is a set of joints in a 96 x 96 frame with the ground at y 94, the figure facing right.
Each character dresses the same skeleton differently (build, clothes, hair, weapon), so every
pose is available to every character and stays consistent with the others. Drawing at another
scale or with the light from the other side only changes the cairo matrix and the shading
direction, which is how the mirrored sheet and the large menu portraits are made.
"""

import math

import cairo
import numpy as np

from . import raster as R
from .shapes import (poly, circle, ellipse, capsule, quad_limb, along, add, sub, mul, unit,
                     dist, angle_of, perp, stroke, tapered)

GROUND = 94.0
CENTRE = 48.0


# ---------------------------------------------------------------- characters

def _c(**kw):
    base = dict(scale=1.0, bulk=1.0, skin="skin", hair="ink", hair_style="topknot",
                top="sky", collar="white", belt="night", bottom="navy", legs="hakama",
                feet="umber", sleeves="kimono", weapon="katana", sheath="ink",
                band=None, scarf=None, extra=None)
    base.update(kw)
    return base


CHARS = [
    _c(name="Hayate", title="The Gale Apprentice", top="sky", bottom="navy", hair_style="spiky",
       band="red", collar="cream", weapon="katana", sheath="crimson"),
    _c(name="Tsubame", title="Swallow of the Halberd", scale=0.95, top="red", collar="cream",
       bottom="slate", hair_style="ponytail", band="white", weapon="naginata", belt="gold"),
    _c(name="Genkai", title="Old Master of the Cane", scale=0.9, top="grey", collar="silver",
       bottom="brown", belt="umber", hair="white", hair_style="old", weapon="cane",
       sheath="clay", skin="tan"),
    _c(name="Gonroku", title="Bandit of the Pass", scale=1.07, bulk=1.35, top="orange",
       collar="rust", bottom="brown", belt="ink", legs="wrapped", sleeves="bare",
       skin="tan", hair_style="bushy", band="gold", weapon="club"),
    _c(name="Kasumi", title="Ninja of the Mist", scale=0.95, bulk=0.9, top="plum",
       collar="orchid", bottom="plum", belt="ink", legs="pants", sleeves="tight",
       hair_style="hood", weapon="ninjato", scarf="red", sheath="ink"),
    _c(name="Daikaku", title="Monk of the Great Axe", scale=1.05, bulk=1.25, top="night",
       collar="orange", bottom="night", belt="orange", legs="robe", hair_style="cowl",
       weapon="axe", skin="tan"),
    _c(name="Kagero", title="Ronin in the Heat Haze", scale=1.02, top="rust", collar="sand",
       bottom="umber", belt="ink", hair_style="kasa", weapon="nodachi", sheath="umber",
       scarf="sand"),
    _c(name="Kurama", title="Tengu of the High Peak", top="white", collar="green",
       bottom="green", belt="gold", legs="pants", hair="white", hair_style="tengu",
       skin="red", weapon="fan", extra="wings"),
    _c(name="Oboro", title="Moonlit Wind-Cutter", top="silver", collar="cyan", bottom="slate",
       belt="navy", hair="silver", hair_style="long", weapon="katana", sheath="navy",
       scarf="cyan"),
    _c(name="Arashi", title="Lord of the Storm", scale=1.0, bulk=1.4, top="night", collar="cyan",
       bottom="ink", belt="gold", legs="hakama", hair="white", hair_style="oni", skin="deep",
       weapon="zanbato", band=None, extra="storm"),
]


# ---------------------------------------------------------------- poses
# Joints, in frame pixels (figure facing right, ground at y 94):
# head, neck, hip; near arm (drawn in front) sN, eN, hN; far arm sF, eF, hF;
# near leg kN, fN; far leg kF, fF.  'w' is the weapon: (state, angle) where state is
# 'held' (in the near hand), 'both' (both hands), 'sheathed' (at the hip), 'ground'.

def P(head, neck, hip, eN, hN, eF, hF, kN, fN, kF, fF, w=("held", 0), **kw):
    d = dict(head=head, neck=neck, hip=hip, eN=eN, hN=hN, eF=eF, hF=hF,
             kN=kN, fN=fN, kF=kF, fF=fF, w=w)
    d.update(kw)
    return d


POSES = {
    # crouched, hand on the hilt, eyes on the opponent
    "ready": P((53, 26), (50, 34), (44, 58), (57, 46), (61, 55), (46, 48), (53, 58),
               (59, 73), (65, 93), (36, 75), (27, 93), w=("sheathed", 168)),
    # weapon held forward in both hands
    "guard": P((50, 21), (48, 30), (45, 57), (55, 43), (62, 47), (46, 44), (56, 49),
               (55, 73), (62, 93), (38, 74), (31, 93), w=("both", -38)),
    # pole weapons: low stance, weapon forward and down
    "guard_low": P((49, 24), (47, 33), (43, 58), (55, 44), (63, 50), (44, 46), (52, 53),
                   (56, 74), (64, 93), (35, 75), (26, 93), w=("both", -12)),
    # dashed past the opponent, blade out in front
    "strike": P((58, 36), (53, 43), (40, 62), (61, 47), (69, 50), (44, 54), (32, 48),
                (58, 77), (67, 93), (28, 81), (12, 93), w=("held", 12), fx=("slash", "speed")),
    # finished with the weapon swept up and back
    "strike_high": P((58, 33), (54, 41), (42, 61), (58, 35), (55, 24), (46, 50), (34, 52),
                     (58, 76), (66, 93), (30, 80), (15, 93), w=("held", -115),
                     fx=("slash_up", "speed")),
    # blades locked: upright, pushing forward, weapon high in both hands
    "clash": P((52, 24), (49, 32), (41, 58), (57, 40), (64, 37), (47, 42), (58, 40),
               (55, 74), (64, 93), (31, 76), (21, 93), w=("both", -55), fx=("spark",)),
    # jumped the gun: pitched forward, arms flung, back foot off the ground
    "false": P((62, 31), (57, 38), (45, 58), (64, 31), (68, 22), (50, 32), (43, 23),
               (60, 74), (66, 93), (35, 68), (22, 76), w=("sheathed", 150), fx=("sweat",)),
    "false_held": P((62, 31), (57, 38), (45, 58), (63, 43), (70, 38), (50, 32), (43, 23),
                    (60, 74), (66, 93), (35, 68), (22, 76), w=("held", 40), fx=("sweat",)),
    # beaten: down on one knee, head bowed, weapon on the ground
    "struck": P((56, 53), (51, 58), (40, 74), (57, 68), (61, 82), (46, 70), (52, 84),
                (57, 79), (61, 93), (35, 91), (20, 93), w=("ground", 0), fx=("cut",)),
    # knocked flat
    "lie": P((50, 21), (48, 30), (47, 57), (54, 42), (57, 52), (44, 43), (41, 53),
             (50, 75), (52, 93), (42, 75), (40, 93), w=("ground", 0), rot=-90, recentre=True, fx=("stars",), ground_x=66),
    # blown backwards by cuts of wind
    "blown": P((46, 28), (46, 36), (47, 60), (56, 38), (64, 34), (52, 40), (60, 30),
               (55, 76), (62, 93), (40, 77), (36, 93), w=("ground", 0), rot=-16,
               fx=("windcut",)),
    # victory: upright, weapon resting on the shoulder
    "win": P((50, 18), (48, 27), (46, 55), (55, 38), (55, 28), (42, 40), (49, 50),
             (52, 73), (58, 93), (40, 74), (34, 93), w=("held", -150)),
    # victory: upright, blade lowered and held out to the side
    "win_low": P((51, 18), (49, 27), (46, 55), (56, 38), (62, 48), (43, 40), (48, 52),
                 (53, 73), (59, 93), (39, 74), (33, 93), w=("held", 35)),
    # calm standing with arms folded
    "folded": P((50, 18), (48, 27), (46, 55), (54, 37), (48, 41), (42, 38), (50, 40),
                (52, 73), (57, 93), (41, 74), (36, 93), w=("sheathed", 160)),
    # a slight bow of respect
    "bow": P((58, 27), (53, 34), (44, 57), (56, 45), (55, 56), (49, 45), (50, 56),
             (50, 74), (53, 93), (42, 75), (39, 93), w=("sheathed", 165)),
    # landing low after a leap, blade swept behind
    "crouch": P((58, 44), (53, 50), (41, 68), (62, 56), (70, 62), (44, 58), (30, 52),
                (56, 78), (66, 93), (33, 92), (18, 93), w=("held", 200), fx=("speed",)),
    # staggering back, clutching a wound
    "reel": P((42, 26), (43, 34), (47, 59), (51, 45), (48, 49), (49, 44), (55, 48),
              (56, 75), (64, 93), (42, 76), (34, 93), w=("ground", 0), fx=("cut",)),
    # the old master's walking stance: leaning on the cane
    "lean": P((53, 25), (50, 33), (45, 58), (57, 47), (61, 57), (46, 46), (52, 56),
              (51, 74), (55, 93), (40, 75), (37, 93), w=("cane", 95)),
    # cheerful: weapon raised high in triumph
    "cheer": P((50, 20), (48, 29), (46, 56), (56, 24), (60, 13), (42, 39), (40, 49),
               (52, 74), (58, 93), (40, 75), (34, 93), w=("held", -70)),
    # nodding, weapon lowered (losing with good grace)
    "nod": P((54, 24), (51, 32), (46, 57), (55, 44), (59, 55), (46, 45), (52, 55),
             (52, 74), (56, 93), (41, 75), (37, 93), w=("cane", 95), fx=("sweat",)),
    # close-quarters shove
    "shove": P((57, 28), (54, 36), (43, 59), (63, 41), (71, 41), (55, 44), (68, 45),
               (58, 75), (66, 93), (32, 78), (20, 93), w=("both", -20)),
}


# ---------------------------------------------------------------- weapons

# length of the handle behind the grip, of the blade or shaft in front, and widths
WEAPONS = {
    "katana": dict(handle=8, blade=30, width=2.6, curve=2.0, guard=True),
    "nodachi": dict(handle=10, blade=38, width=2.8, curve=2.5, guard=True),
    "ninjato": dict(handle=6, blade=22, width=2.6, curve=0.0, guard=True),
    "cane": dict(handle=6, blade=26, width=2.0, curve=0.0, guard=False),
    "naginata": dict(handle=26, blade=24, width=2.4, curve=3.0, guard=False),
    "club": dict(handle=7, blade=28, width=5.0, curve=0.0, guard=False),
    "axe": dict(handle=24, blade=14, width=3.0, curve=0.0, guard=False),
    "fan": dict(handle=5, blade=16, width=3.0, curve=0.0, guard=False),
    "zanbato": dict(handle=12, blade=40, width=6.0, curve=1.0, guard=True),
}


def _weapon_layers(L, ch, grip, ang, held=True):
    """Weapon with its grip at `grip`, pointing along `ang` degrees."""
    kind = ch["weapon"]
    spec = WEAPONS[kind]
    u = unit(ang)
    n = perp(u)
    back = sub(grip, mul(u, spec["handle"]))
    tip = add(grip, mul(u, spec["blade"]))
    base = add(grip, mul(u, 3))

    if kind in ("katana", "nodachi", "ninjato", "zanbato"):
        w = spec["width"]
        c = spec["curve"]
        mid = add(along(base, tip, 0.55), mul(n, -c))

        def blade(ctx, base=base, tip=tip, mid=mid, w=w):
            poly(ctx, [add(base, mul(n, w / 2)), add(mid, mul(n, w / 2)), tip,
                       add(mid, mul(n, -w / 2)), add(base, mul(n, -w / 2))])
        L.add("silver", blade, shade=False, selout=False)

        def edge(ctx, base=base, tip=tip, mid=mid):
            stroke(ctx, [add(base, mul(n, -w / 2 + 0.6)), add(mid, mul(n, -w / 2 + 0.6)), tip], 1.0)
        L.add("white", edge, flat="white")
        hilt_col = "ink" if kind != "zanbato" else "umber"
        L.add(hilt_col, lambda ctx: quad_limb(ctx, back, grip, 3.2, 3.2), shade=False, flat=hilt_col)
        if spec["guard"]:
            L.add("gold", lambda ctx: ellipse(ctx, add(grip, mul(u, 1.5)), 1.6, 3.4,
                                                 ang), shade=False, flat="gold")
    elif kind == "cane":
        L.add("clay", lambda ctx: quad_limb(ctx, back, add(grip, mul(u, 2)), 3.0, 3.0))
        L.add("silver", lambda ctx: quad_limb(ctx, add(grip, mul(u, 2)), tip, 1.8, 1.2),
              shade=False, selout=False)
    elif kind == "naginata":
        shaft_end = add(grip, mul(u, spec["blade"] * 0.3))
        L.add("umber", lambda ctx: quad_limb(ctx, back, shaft_end, 2.8, 2.8), shade=False)
        L.add("gold", lambda ctx: quad_limb(ctx, back, add(back, mul(u, 2.5)), 3.4, 3.4), flat="gold")
        bt = add(shaft_end, mul(u, 17))
        bm = add(along(shaft_end, bt, 0.6), mul(n, -2.5))

        def blade(ctx):
            poly(ctx, [add(shaft_end, mul(n, 1.6)), add(bm, mul(n, 2.4)), bt,
                       add(bm, mul(n, -1.0)), add(shaft_end, mul(n, -1.6))])
        L.add("silver", blade, shade=False, selout=False)
        L.add("gold", lambda ctx: quad_limb(ctx, shaft_end, add(shaft_end, mul(u, 2)), 3.6, 3.6),
              flat="gold")
    elif kind == "club":
        L.add("umber", lambda ctx: quad_limb(ctx, back, grip, 3.4, 3.4), flat="umber")
        cb = add(grip, mul(u, 2))
        L.add("slate", lambda ctx: capsule(ctx, cb, tip, 4.5, 8.0))
        for t in (0.35, 0.6, 0.85):
            p = along(cb, tip, t)
            for s in (-1, 1):
                q = add(p, mul(n, s * (2.4 + 2.2 * t)))
                L.add("silver", lambda ctx, q=q: circle(ctx, q, 0.9), flat="silver")
    elif kind == "axe":
        head_at = add(grip, mul(u, spec["blade"]))
        L.add("brown", lambda ctx: quad_limb(ctx, back, add(head_at, mul(u, 3)), 2.8, 2.8))
        hb = add(head_at, mul(n, 1))

        def axehead(ctx):
            a = add(hb, mul(u, -4))
            b = add(hb, mul(u, 4))
            poly(ctx, [a, add(a, mul(n, 4)), add(add(a, mul(u, -4)), mul(n, 11)),
                       add(add(b, mul(u, 4)), mul(n, 11)), add(b, mul(n, 4)), b])
        L.add("grey", axehead)
        L.add("white", lambda ctx: quad_limb(ctx, add(add(hb, mul(u, -7.5)), mul(n, 10.5)),
                                             add(add(hb, mul(u, 7.5)), mul(n, 10.5)), 1.2, 1.2),
              flat="white")
    elif kind == "fan":
        L.add("umber", lambda ctx: quad_limb(ctx, back, grip, 2.2, 2.2), flat="umber")
        fc = add(grip, mul(u, 9))

        def fanshape(ctx):
            ellipse(ctx, fc, 9.5, 6.5, ang)
        L.add("cream", fanshape)
        for k in (-3, 0, 3):
            a1 = add(grip, mul(n, 0))
            b1 = add(add(fc, mul(u, 8)), mul(n, k * 1.5))
            L.add("sand", lambda ctx, a1=a1, b1=b1: quad_limb(ctx, a1, b1, 0.9, 0.9), flat="tan")
    return tip


def _sheath_layers(L, ch, hip, ang, front=True):
    kind = ch["weapon"]
    if kind not in ("katana", "nodachi", "ninjato"):
        return
    spec = WEAPONS[kind]
    u = unit(ang)
    mouth = add(hip, (5, -2))
    end = add(mouth, mul(u, spec["blade"] + 1))
    col = ch["sheath"]
    L.add(col, lambda ctx: quad_limb(ctx, mouth, end, 3.4, 3.0), shade=False)
    hilt_end = add(mouth, mul(u, -spec["handle"] - 1))
    L.add("ink", lambda ctx: quad_limb(ctx, mouth, hilt_end, 3.2, 3.2), flat="ink")
    L.add("gold", lambda ctx: ellipse(ctx, add(mouth, mul(u, -0.5)), 1.4, 3.2, ang), flat="gold")


# ---------------------------------------------------------------- body

def _dim(material):
    from .palette import RAMPS
    d = RAMPS.get(material, [material])[0]
    return d if d in RAMPS else material


def _arm_layers(L, ch, s, e, h, far):
    top = _dim(ch["top"]) if far else ch["top"]
    skin = _dim(ch["skin"]) if far else ch["skin"]
    b = ch["bulk"]
    if ch["sleeves"] == "kimono":
        dn = sub(e, s)
        ln = math.hypot(*dn) or 1
        nn = (-dn[1] / ln, dn[0] / ln)
        if nn[1] < 0:
            nn = (-nn[0], -nn[1])
        # the sleeve hangs below the arm whichever way the arm points
        hang = (0, 5 * b)

        def sleeve(ctx):
            poly(ctx, [add(s, mul(nn, -3.5 * b)), add(e, mul(nn, -3.5 * b)),
                       add(add(e, mul(nn, 3.5 * b)), hang), add(s, mul(nn, 4 * b))])
        L.add(skin, lambda ctx: (capsule(ctx, e, h, 4.0 * b, 3.6 * b), circle(ctx, h, 2.9 * b)))
        L.add(top, sleeve)
        return
    elif ch["sleeves"] == "tight":
        L.add(top, lambda ctx: (capsule(ctx, s, e, 6 * b, 5 * b), capsule(ctx, e, h, 5 * b, 4 * b)))
    else:  # bare arms
        L.add(skin, lambda ctx: (capsule(ctx, s, e, 7 * b, 6 * b), capsule(ctx, e, h, 6 * b, 5 * b)))
        L.add("umber", lambda ctx: quad_limb(ctx, along(e, h, 0.5), along(e, h, 0.75), 6.4 * b, 5.8 * b),
              flat="umber")
    L.add(skin, lambda ctx: circle(ctx, h, 2.9 * b))


class _GroundClip:
    """Wraps a layer list so that nothing added through it reaches below the ground line: a
    slanted trouser leg would otherwise poke its corner into the earth."""

    def __init__(self, L, on):
        self.L, self.on = L, on

    def add(self, material, draw, **kw):
        if not self.on:
            return self.L.add(material, draw, **kw)

        def clipped(ctx, draw=draw):
            ctx.save()
            ctx.rectangle(-1000, -1000, 3000, 1000 + GROUND - 0.5)
            ctx.clip()
            draw(ctx)
            ctx.fill()
            ctx.restore()
        return self.L.add(material, clipped, **kw)


def _leg_layers(L, ch, hip, k, f, far, clip=True):
    L = _GroundClip(L, clip)
    bot = _dim(ch["bottom"]) if far else ch["bottom"]
    feet = _dim(ch["feet"]) if far else ch["feet"]
    b = ch["bulk"]
    ank = (f[0], f[1] - 2)
    L.add(feet, lambda ctx: ellipse(ctx, (f[0] + 2.5, f[1] - 1.3), 4.6, 2.2))
    style = ch["legs"]
    if style == "hakama":
        L.add(bot, lambda ctx: (quad_limb(ctx, hip, k, 11 * b, 12 * b), circle(ctx, k, 6 * b),
                                quad_limb(ctx, k, ank, 12 * b, 15 * b)))
    elif style == "robe":
        L.add(bot, lambda ctx: (quad_limb(ctx, hip, k, 12 * b, 13 * b), circle(ctx, k, 6.5 * b),
                                quad_limb(ctx, k, along(k, ank, 0.6), 13 * b, 13 * b)))
        L.add("grey" if far else "silver", lambda ctx: capsule(ctx, along(k, ank, 0.55), ank, 6 * b, 5.5 * b))
    elif style == "wrapped":
        L.add(bot, lambda ctx: (capsule(ctx, hip, k, 11 * b, 9.5 * b),))
        L.add("tan" if far else "sand", lambda ctx: capsule(ctx, along(hip, k, 0.9), ank, 7.5 * b, 6 * b))
    else:  # pants tucked into dark shin wraps
        L.add(bot, lambda ctx: (capsule(ctx, hip, k, 8 * b, 7 * b), capsule(ctx, k, ank, 7 * b, 6 * b)))
        L.add("ink", lambda ctx: quad_limb(ctx, along(k, ank, 0.45), ank, 6.6 * b, 6.0 * b),
              flat="ink" if far else "night")


def _torso_layers(L, ch, neck, hip):
    b = ch["bulk"]
    ax = sub(hip, neck)
    ln = math.hypot(*ax) or 1
    n = (-ax[1] / ln, ax[0] / ln)   # points to the figure's back when upright and facing right
    sh = along(neck, hip, 0.1)
    w1, w2 = 8.0 * b, 6.8 * b

    def torso(ctx):
        poly(ctx, [add(sh, mul(n, w1)), add(hip, mul(n, w2)), add(hip, mul(n, -w2)),
                   add(sh, mul(n, -w1 + 0.5))])
        circle(ctx, sh, w1)
    L.add(ch["top"], torso)
    if ch["sleeves"] == "bare":
        # open vest over a bare chest
        L.add(ch["skin"], lambda ctx: poly(ctx, [add(sh, mul(n, -w1 + 0.5)), add(sh, mul(n, -w1 + 5)),
                                                  add(hip, mul(n, -w2 + 2)), add(hip, mul(n, -w2))]))
    else:
        front_top = add(sh, mul(n, -w1 + 1.0))
        L.add(ch["collar"], lambda ctx: poly(ctx, [add(front_top, (0, -2)), add(front_top, mul(n, 4.5)),
                                                    along(front_top, add(hip, mul(n, -w2 + 1)), 0.55)]),
              shade=False)
    belt_a = along(neck, hip, 0.78)
    belt_b = along(neck, hip, 0.95)
    L.add(ch["belt"], lambda ctx: quad_limb(ctx, belt_a, belt_b, 2 * w2 + 1.5, 2 * w2 + 1.5), shade=False)
    if ch["name"] == "Daikaku":
        # the monk's stole runs across the chest
        L.add("orange", lambda ctx: quad_limb(ctx, add(sh, mul(n, w1 - 1)), add(belt_a, mul(n, -w2)), 4, 4))
    return n


def _head_layers(L, ch, head, neck, back_only=False, front_only=False, face_dir=1.0):
    r = 7.6
    style = ch["hair_style"]
    hair = ch["hair"]
    hx, hy = head
    if not front_only:
        # behind the head: tails, ponytails, long hair
        if style == "ponytail":
            L.add(hair, lambda ctx: tapered(ctx, [(hx - 5, hy - 5), (hx - 14, hy - 7),
                                                  (hx - 20, hy + 2), (hx - 24, hy + 14)], 6, 2))
        if style == "long":
            L.add(hair, lambda ctx: tapered(ctx, [(hx - 3, hy - 6), (hx - 12, hy - 2),
                                                  (hx - 16, hy + 10), (hx - 22, hy + 20)], 11, 3))
        if style == "oni":
            L.add(hair, lambda ctx: tapered(ctx, [(hx - 2, hy - 6), (hx - 14, hy - 6),
                                                  (hx - 20, hy + 6), (hx - 26, hy + 14)], 12, 3))
        if ch["band"] and style in ("spiky", "ponytail"):
            bc = ch["band"]
            L.add(bc, lambda ctx: tapered(ctx, [(hx - 6, hy - 3), (hx - 13, hy - 1),
                                                (hx - 18, hy - 6), (hx - 25, hy - 3)], 3, 2))
            L.add(bc, lambda ctx: tapered(ctx, [(hx - 6, hy - 2), (hx - 12, hy + 2),
                                                (hx - 16, hy + 1), (hx - 22, hy + 5)], 3, 2))
        if ch["scarf"]:
            sc = ch["scarf"]
            nx, ny = neck
            L.add(sc, lambda ctx: tapered(ctx, [(nx - 2, ny), (nx - 12, ny - 1),
                                                (nx - 20, ny - 6), (nx - 30, ny - 2)], 5, 2))
    if back_only:
        return
    skin = ch["skin"]
    if style == "tengu":
        L.add("white", lambda ctx: poly(ctx, [(hx - 9, hy - 3), (hx - 15, hy + 9), (hx - 3, hy + 6)]))
    L.add(skin, lambda ctx: circle(ctx, head, r))
    if style == "spiky":
        def spikes(ctx):
            ctx.save()
            ctx.arc(hx, hy, r + 1.2, math.radians(160), math.radians(330))
            ctx.close_path()
            ctx.restore()
            poly(ctx, [(hx - 8, hy - 2), (hx - 15, hy - 6), (hx - 7, hy - 7), (hx - 12, hy - 12),
                       (hx - 3, hy - 9), (hx - 2, hy - 15), (hx + 3, hy - 9), (hx + 8, hy - 10),
                       (hx + 6, hy - 5)])
        L.add(hair, spikes)
        if ch["band"]:
            L.add(ch["band"], lambda ctx: quad_limb(ctx, (hx - 8, hy - 3), (hx + 7.5, hy - 4), 2.6, 2.6),
                  shade=False)
    elif style in ("topknot", "ponytail", "long"):
        def cap(ctx):
            ctx.save()
            ctx.arc(hx, hy, r + 1.0, math.radians(150), math.radians(335))
            ctx.close_path()
            ctx.restore()
            if style == "topknot":
                ellipse(ctx, (hx - 3, hy - r - 2), 3.5, 2.2, -20)
            if style == "long":
                poly(ctx, [(hx - 8, hy - 4), (hx - 9, hy + 8), (hx - 3, hy + 4)])
            if style == "ponytail":
                poly(ctx, [(hx + 5, hy - 7), (hx + 8, hy - 1), (hx + 3, hy - 4)])
        L.add(hair, cap)
        if ch["band"] and style == "ponytail":
            L.add(ch["band"], lambda ctx: circle(ctx, (hx - 6, hy - 5), 2.2), shade=False)
    elif style == "old":
        L.add(hair, lambda ctx: (ctx.arc(hx, hy, r + 0.8, math.radians(175), math.radians(300)),
                                 ctx.close_path()))
        L.add(hair, lambda ctx: ellipse(ctx, (hx - 3, hy - r), 3.6, 2.4, -10))
        # beard and brows
        L.add("white", lambda ctx: poly(ctx, [(hx + 1, hy + 3), (hx + 8, hy + 3), (hx + 5, hy + 15),
                                              (hx - 1, hy + 10)]))
        L.add("white", lambda ctx: quad_limb(ctx, (hx + 2, hy - 3.5), (hx + 8, hy - 2.5), 1.6, 1.6),
              flat="white")
    elif style == "bushy":
        def mane(ctx):
            ctx.arc(hx, hy, r + 2.5, math.radians(140), math.radians(340))
            ctx.close_path()
            for a in range(150, 340, 30):
                p = add(head, mul(unit(a), r + 4))
                circle(ctx, p, 2.6)
        L.add("ink", mane)
        L.add("ink", lambda ctx: poly(ctx, [(hx - 1, hy + 2), (hx + 8, hy + 2), (hx + 6, hy + 9),
                                            (hx, hy + 9)]))
        if ch["band"]:
            L.add(ch["band"], lambda ctx: quad_limb(ctx, (hx - 9, hy - 3), (hx + 7, hy - 5), 3.0, 3.0))
    elif style == "hood":
        L.add(ch["top"], lambda ctx: circle(ctx, head, r + 0.8))
        L.add(skin, lambda ctx: quad_limb(ctx, (hx + 1, hy - 1.5), (hx + r + 0.5, hy - 1.5), 3.4, 3.4),
              shade=False)
        L.add(ch["top"], lambda ctx: poly(ctx, [(hx - 6, hy - 6), (hx - 14, hy - 10), (hx - 9, hy - 2)]))
    elif style == "cowl":
        L.add("white", lambda ctx: circle(ctx, (hx - 1, hy - 0.5), r + 1.6))
        L.add(skin, lambda ctx: ellipse(ctx, (hx + 3.5, hy + 0.5), 4.4, 5.2), shade=False)
        L.add("white", lambda ctx: poly(ctx, [(hx - 8, hy + 2), (hx - 6, hy + 12), (hx + 2, hy + 9)]))
    elif style == "kasa":
        L.add(hair, lambda ctx: (ctx.arc(hx, hy, r + 0.8, math.radians(160), math.radians(330)),
                                 ctx.close_path()))
    elif style == "tengu":
        L.add("white", lambda ctx: (ctx.arc(hx, hy, r + 1.5, math.radians(120), math.radians(300)),
                                    ctx.close_path()))
        L.add("red", lambda ctx: poly(ctx, [(hx + 5, hy - 1), (hx + 16, hy + 1), (hx + 5, hy + 3)]))
        L.add("ink", lambda ctx: poly(ctx, [(hx - 2, hy - r - 4), (hx + 5, hy - r - 1), (hx - 1, hy - r + 2)]),
              flat="ink")
    elif style == "oni":
        L.add(hair, lambda ctx: (ctx.arc(hx, hy, r + 1.2, math.radians(170), math.radians(300)),
                                 ctx.close_path()))
        L.add("gold", lambda ctx: poly(ctx, [(hx + 1, hy - r + 1), (hx + 4, hy - r - 9), (hx + 5, hy - r + 1)]))
        L.add("gold", lambda ctx: poly(ctx, [(hx - 5, hy - r + 1), (hx - 5, hy - r - 8), (hx - 1, hy - r + 1)]))
    # the eye, and a brow line for a determined look
    if style != "hood":
        eye = "cyan" if style == "oni" else "ink"
        L.add(eye, lambda ctx: poly(ctx, [(hx + 3.2, hy - 1.6), (hx + 5.2, hy - 1.6),
                                          (hx + 5.2, hy + 1.2), (hx + 3.2, hy + 1.2)]), flat=eye)
    else:
        L.add("ink", lambda ctx: poly(ctx, [(hx + 4, hy - 2.2), (hx + 6, hy - 2.2),
                                            (hx + 6, hy - 0.2), (hx + 4, hy - 0.2)]), flat="ink")
    if style == "kasa":
        def hat(ctx):
            poly(ctx, [(hx - 17, hy - 2), (hx + 1, hy - 14), (hx + 18, hy - 3), (hx + 1, hy - 6)])
        L.add("gold", hat)
        L.add("sand", lambda ctx: quad_limb(ctx, (hx - 12, hy - 4), (hx + 13, hy - 5), 1.4, 1.4), flat="tan")


# ---------------------------------------------------------------- effects

def _fx_back(L, pose, ch):
    fx = pose.get("fx", ())
    if "speed" in fx:
        hip = pose["hip"]
        for i, (dy, ln) in enumerate(((-22, 26), (-10, 34), (2, 22), (12, 30))):
            y = hip[1] + dy
            x0 = hip[0] - 14 - i * 3
            L.add("silver", lambda ctx, y=y, x0=x0, ln=ln: quad_limb(ctx, (x0 - ln, y), (x0, y), 1.0, 1.4),
                  flat="silver")
    if ch.get("extra") == "wings":
        nk = pose["neck"]
        hp = pose["hip"]

        def wing(ctx):
            a = along(nk, hp, 0.2)
            poly(ctx, [a, (a[0] - 10, a[1] - 16), (a[0] - 24, a[1] - 18), (a[0] - 20, a[1] - 8),
                       (a[0] - 26, a[1] - 2), (a[0] - 17, a[1] + 2), (a[0] - 21, a[1] + 10),
                       (a[0] - 8, a[1] + 12)])
        L.add("ink", wing)


def _fx_front(L, pose, ch, tip):
    fx = pose.get("fx", ())
    head = pose["head"]
    if "slash" in fx:
        def arc(ctx):
            tapered(ctx, [(44, 20), (70, 10), (94, 22), (93, 50)], 1.0, 3.5)
        L.add("white", arc, flat="white")
    if "slash_up" in fx:
        L.add("white", lambda ctx: tapered(ctx, [(90, 70), (96, 40), (78, 12), (52, 8)], 4.5, 1.0),
              flat="white")
    if "sweat" in fx:
        hx, hy = head
        for (dx, dy, s) in ((-9, -12, 1.0), (-13, -5, 0.8)):
            def drop(ctx, dx=dx, dy=dy, s=s):
                poly(ctx, [(hx + dx, hy + dy - 4 * s), (hx + dx + 2.4 * s, hy + dy + 1 * s),
                           (hx + dx - 2.4 * s, hy + dy + 1 * s)])
                circle(ctx, (hx + dx, hy + dy + 1 * s), 2.4 * s)
            L.add("cyan", drop, shade=False)
        L.add("white", lambda ctx: (poly(ctx, [(hx + 8, hy - 21), (hx + 13, hy - 21), (hx + 11.5, hy - 11),
                                                (hx + 9.5, hy - 11)]),
                                    circle(ctx, (hx + 10.5, hy - 7.5), 1.8)), flat="yellow")
    if "cut" in fx:
        nk, hp = pose["neck"], pose["hip"]
        a = add(along(nk, hp, 0.15), (-10, -4))
        b = add(along(nk, hp, 0.85), (12, 4))
        L.add("white", lambda ctx: tapered(ctx, [a, along(a, b, 0.3), along(a, b, 0.7), b], 1.0, 1.0),
              flat="white")
        L.add("red", lambda ctx: tapered(ctx, [add(a, (0, 2)), add(along(a, b, 0.3), (0, 2)),
                                               add(along(a, b, 0.7), (0, 2.5)), add(b, (0, 2))], 0.8, 2.0),
              flat="scarlet")
    if "stars" in fx:
        for (x, y) in ((20, 62), (30, 56), (12, 56)):
            def star(ctx, x=x, y=y):
                pts = []
                for k in range(10):
                    rr = 3.6 if k % 2 == 0 else 1.4
                    a = math.radians(-90 + k * 36)
                    pts.append((x + rr * math.cos(a), y + rr * math.sin(a)))
                poly(ctx, pts)
            L.add("yellow", star, flat="yellow")
    if "windcut" in fx:
        for (y0, x0) in ((40, 70), (54, 76), (66, 66)):
            L.add("cyan", lambda ctx, y0=y0, x0=x0: tapered(
                ctx, [(x0 + 16, y0 - 6), (x0 + 6, y0 - 4), (x0 - 6, y0 + 2), (x0 - 16, y0 + 10)], 1.0, 3.0),
                flat="cyan")
    if "spark" in fx and tip is not None:
        tx, ty = tip
        tx = min(tx, 90)

        def burst(ctx):
            pts = []
            for k in range(16):
                rr = 7.5 if k % 2 == 0 else 2.5
                a = math.radians(k * 22.5 + 11)
                pts.append((tx + rr * math.cos(a), ty + rr * math.sin(a)))
            poly(ctx, pts)
        L.add("yellow", burst, flat="yellow")
        L.add("white", lambda ctx: circle(ctx, (tx, ty), 2.2), flat="white")
    if "windout" in fx:
        for (x0, y0, sc) in ((74, 40, 1.0), (84, 58, 0.8), (70, 70, 0.6)):
            L.add("cyan", lambda ctx, x0=x0, y0=y0, sc=sc: tapered(
                ctx, [(x0, y0 - 14 * sc), (x0 + 9 * sc, y0 - 7 * sc), (x0 + 9 * sc, y0 + 7 * sc),
                      (x0, y0 + 14 * sc)], 1.0, 4.0 * sc), flat="cyan")
    if "gust" in fx:
        for (y0, ln, w) in ((30, 40, 2.5), (48, 50, 3.0), (64, 36, 2.0)):
            L.add("cyan", lambda ctx, y0=y0, ln=ln, w=w: tapered(
                ctx, [(60, y0), (60 + ln * 0.3, y0 - 6), (60 + ln * 0.7, y0 + 4), (60 + ln, y0 - 2)], w, 0.8),
                flat="cyan")


# ---------------------------------------------------------------- assembly

def _resolve(pose, ch):
    """Fill in derived joints: shoulders, grip positions for two-handed weapons."""
    p = dict(pose)
    neck, hip = p["neck"], p["hip"]
    p["sN"] = add(along(neck, hip, 0.12), (1.5, 0))
    p["sF"] = add(along(neck, hip, 0.12), (-2.0, 0))
    state, ang = p["w"]
    if state == "both":
        u = unit(ang)
        p["hF"] = sub(p["hN"], mul(u, 5.5))
        # keep the far elbow between shoulder and hand
        p["eF"] = add(along(p["sF"], p["hF"], 0.5), (0, 3))
    return p


def render_figure(ci, pose_name, w=96, h=96, origin=(48, 94), scale=1.0, light=-1,
                  overrides=None, shadow=True, fx=True):
    """RGBA picture of character ci in a pose, facing right, feet at `origin`."""
    ch = CHARS[ci]
    pose = dict(POSES[pose_name])
    if overrides:
        pose.update(overrides)
    if not fx:
        pose["fx"] = ()
    pose = _resolve(pose, ch)
    s = scale * ch["scale"]
    m = cairo.Matrix()
    m = m.multiply(cairo.Matrix(x0=-CENTRE, y0=-GROUND))
    rot = pose.get("rot", 0)
    if rot:
        # lying or tilted figures turn about their hip, then settle on the ground
        pv = pose.get("pivot", pose["hip"])
        m = cairo.Matrix(x0=-pv[0], y0=-pv[1])
        m = m.multiply(cairo.Matrix.init_rotate(math.radians(rot)))
        drop = pose.get("settle", (0, 0))
        m = m.multiply(cairo.Matrix(x0=pv[0] - CENTRE + drop[0], y0=pv[1] - GROUND + drop[1]))
    m = m.multiply(cairo.Matrix(xx=s, yy=s))
    m = m.multiply(cairo.Matrix(x0=origin[0], y0=origin[1]))

    L = R.Layers(w, h, m)
    if fx:
        _fx_back(L, pose, ch)
    _head_layers(L, ch, pose["head"], pose["neck"], back_only=True)
    state, ang = pose["w"]
    # far limbs
    _leg_layers(L, ch, pose["hip"], pose["kF"], pose["fF"], far=True, clip=not rot)
    _arm_layers(L, ch, pose["sF"], pose["eF"], pose["hF"], far=True)
    tip = None
    if state == "sheathed" and ch["weapon"] not in ("katana", "nodachi", "ninjato"):
        # weapons without a scabbard are carried in the far hand instead
        tip = _weapon_layers(L, ch, pose["hF"], 100 if ch["weapon"] != "fan" else -60)
    _leg_layers(L, ch, pose["hip"], pose["kN"], pose["fN"], far=False, clip=not rot)
    _torso_layers(L, ch, pose["neck"], pose["hip"])
    _head_layers(L, ch, pose["head"], pose["neck"], front_only=True)
    if state == "sheathed":
        _sheath_layers(L, ch, pose["hip"], ang)
    elif state in ("held", "both"):
        if ch["weapon"] in ("katana", "nodachi", "ninjato"):
            _sheath_layers(L, ch, pose["hip"], 165)
        tip = _weapon_layers(L, ch, pose["hN"], ang)
    elif state == "cane":
        tip = _weapon_layers(L, ch, pose["hN"], ang)
    _arm_layers(L, ch, pose["sN"], pose["eN"], pose["hN"], far=False)
    img = L.render(light=light)
    if rot:
        # a turned figure is let down until it rests on the ground
        ys = np.nonzero(img[..., 3].any(axis=1))[0]
        xs = np.nonzero(img[..., 3].any(axis=0))[0]
        if len(ys):
            dy = int(round(origin[1] - 1 - ys.max()))
            dx = int(round(origin[0] - (xs.min() + xs.max()) / 2)) if pose.get("recentre") else 0
            moved = np.zeros_like(img)
            R.over(moved, img, dx, dy)
            img = moved

    if state == "ground":
        G = R.Layers(w, h, cairo.Matrix(xx=s, yy=s, x0=origin[0] - CENTRE * s, y0=origin[1] - GROUND * s))
        gx = pose.get("ground_x", 58)
        _weapon_layers(G, ch, (gx, GROUND - 1.5), -4 if ch["weapon"] != "fan" else -10)
        gimg = G.render(light=light)
        base = gimg
        R.over(base, img)
        img = base
    if fx:
        F = R.Layers(w, h, m)
        _fx_front(F, pose, ch, tip)
        fimg = F.render(light=light, outline="ink")
        R.over(img, fimg)
    if shadow:
        img = _with_shadow(img, origin, s, pose)
    return img


def _with_shadow(img, origin, s, pose):
    h, w = img.shape[:2]
    rx = 18 * s if not pose.get("rot") else 30 * s
    cx = origin[0] + (pose["fN"][0] + pose["fF"][0]) / 2 * s - CENTRE * s if not pose.get("rot") else origin[0]
    sh = R.mask(w, h, lambda ctx: ellipse(ctx, (cx, origin[1] - 0.5), rx, 2.6 * s))
    base = R.solid(sh, "umber")
    R.over(base, img)
    return base


# ---------------------------------------------------------------- figures seen from the front

FRONT_ARMS = {
    # (elbow, hand) for the figure's right arm (screen left) and left arm (screen right)
    "calm": (((35, 47), (34, 59)), ((61, 47), (62, 59))),
    "halt": (((31, 27), (42, 15)), ((65, 27), (54, 15))),
    "foul": (((30, 25), (24, 12)), ((66, 25), (72, 12))),
    "plant": (((36, 48), (45, 56)), ((60, 48), (51, 56))),
}


def render_front(kind, arms="calm", w=96, h=96, origin=(48, 94), scale=1.0, light=-1,
                 kneel=False):
    """The referee ('referee') or the storm lord ('oni') facing the viewer."""
    oni = kind == "oni"
    top = "night" if oni else "navy"
    under = "slate" if oni else "white"
    bottom = "ink" if oni else "grey"
    skin = "deep" if oni else "skin"
    m = cairo.Matrix(x0=-CENTRE, y0=-GROUND)
    m = m.multiply(cairo.Matrix(xx=scale, yy=scale))
    m = m.multiply(cairo.Matrix(x0=origin[0], y0=origin[1]))
    L = R.Layers(w, h, m)
    dy = 22 if kneel else 0
    head = (48, 22 + dy + (3 if kneel else 0))
    neck = (48, 31 + dy)
    waist_y = 56 + dy
    b = 1.25 if oni else 1.0

    if oni:
        # storm streamers behind the lord
        for side in (-1, 1):
            L.add("cyan", lambda c, side=side: tapered(
                c, [(48 + side * 10, 40 + dy), (48 + side * 26, 30 + dy), (48 + side * 30, 56 + dy),
                    (48 + side * 44, 50 + dy)], 6, 1.5), flat="sky")
        L.add("white", lambda c: tapered(c, [(44, 16 + dy), (34, 20 + dy), (30, 34 + dy), (26, 44 + dy)], 8, 2))
        L.add("white", lambda c: tapered(c, [(52, 16 + dy), (62, 20 + dy), (66, 34 + dy), (70, 44 + dy)], 8, 2))
    # legs: a wide hakama, or folded knees when kneeling
    if kneel:
        L.add(bottom, lambda c: poly(c, [(36 * 1 - 4 * b, waist_y - 2), (60 + 4 * b, waist_y - 2),
                                         (72 + 2 * b, 92), (24 - 2 * b, 92)]))
    else:
        L.add(bottom, lambda c: poly(c, [(48 - 10 * b, waist_y - 2), (48 + 10 * b, waist_y - 2),
                                         (48 + 19 * b, 92), (48 - 19 * b, 92)]))
        L.add("ink", lambda c: poly(c, [(47.2, 70), (48.8, 70), (48.8, 92), (47.2, 92)]), flat="ink")
        L.add("umber", lambda c: ellipse(c, (48 - 10 * b, 93), 5 * b, 2), flat="umber")
        L.add("umber", lambda c: ellipse(c, (48 + 10 * b, 93), 5 * b, 2), flat="umber")
    # torso
    L.add(under, lambda c: poly(c, [(48 - 9 * b, neck[1] + 2), (48 + 9 * b, neck[1] + 2),
                                    (48 + 8 * b, waist_y), (48 - 8 * b, waist_y)]))
    # an open vest (kataginu) with broad shoulders
    L.add(top, lambda c: poly(c, [(48 - 16 * b, neck[1] + 1), (48 - 3, neck[1] + 2), (48 - 2, waist_y),
                                  (48 - 9 * b, waist_y)]))
    L.add(top, lambda c: poly(c, [(48 + 16 * b, neck[1] + 1), (48 + 3, neck[1] + 2), (48 + 2, waist_y),
                                  (48 + 9 * b, waist_y)]))
    L.add("gold" if oni else "crimson", lambda c: poly(c, [(48 - 8 * b, waist_y - 4), (48 + 8 * b, waist_y - 4),
                                                           (48 + 8 * b, waist_y), (48 - 8 * b, waist_y)]),
          shade=False)
    # weapon planted in front
    if arms == "plant":
        hilt = (48, 53 + dy)
        L.add("silver", lambda c: poly(c, [(45, 60 + dy), (51, 60 + dy), (50.5, 93), (45.5, 93)]))
        L.add("white", lambda c: poly(c, [(47.5, 61 + dy), (48.5, 61 + dy), (48.5, 92), (47.5, 92)]), flat="white")
        L.add("gold", lambda c: ellipse(c, (48, 59 + dy), 7, 2.2), flat="gold")
        L.add("umber", lambda c: poly(c, [(46.5, 44 + dy), (49.5, 44 + dy), (49.5, 58 + dy), (46.5, 58 + dy)]))
    # arms
    sh = ((48 - 13 * b, neck[1] + 3), (48 + 13 * b, neck[1] + 3))
    for side, (elbow, hand) in enumerate(FRONT_ARMS[arms]):
        elbow = (elbow[0], elbow[1] + dy)
        hand = (hand[0], hand[1] + dy)
        s = sh[side]
        if kind == "referee":
            # flags: red in the right hand, white in the left
            flag_col = "red" if side == 0 else "white"
            up = hand[1] < s[1]
            out = -1 if side == 0 else 1
            if up:
                tip = (hand[0] + out * 4 if arms == "foul" else hand[0] - out * 8, hand[1] - 14)
            else:
                tip = (hand[0] + out * 3, hand[1] + 14)
            L.add("umber", lambda c, hand=hand, tip=tip: stroke(c, [hand, tip], 1.6), flat="umber")
            fx_, fy_ = tip
            fdir = -out if up and arms == "halt" else out
            if up:
                pts = [(fx_, fy_), (fx_ + fdir * 11, fy_ + 1), (fx_ + fdir * 11, fy_ + 8), (fx_, fy_ + 8)]
            else:
                pts = [(fx_, fy_ - 8), (fx_ + out * 9, fy_ - 7), (fx_ + out * 9, fy_), (fx_, fy_)]
            L.add(flag_col, lambda c, pts=pts: poly(c, pts))
        L.add(under, lambda c, s=s, elbow=elbow, hand=hand: (capsule(c, s, elbow, 7 * b, 7 * b),
                                                           capsule(c, elbow, hand, 6 * b, 5 * b)))
        L.add(skin, lambda c, hand=hand: circle(c, hand, 2.8 * b))
    # head
    hx, hy = head
    L.add(skin, lambda c: (poly(c, [(45, hy + 5), (51, hy + 5), (51, neck[1] + 2), (45, neck[1] + 2)]),
                           circle(c, head, 8 * b)))
    if oni:
        L.add("white", lambda c: (c.arc(hx, hy, 8 * b + 1.5, math.radians(180), math.radians(360)), c.close_path()))
        L.add("gold", lambda c: poly(c, [(hx - 7, hy - 7), (hx - 13, hy - 20), (hx - 3, hy - 9)]))
        L.add("gold", lambda c: poly(c, [(hx + 7, hy - 7), (hx + 13, hy - 20), (hx + 3, hy - 9)]))
        eye = "cyan"
    else:
        L.add("ink", lambda c: (c.arc(hx, hy, 8 + 0.8, math.radians(185), math.radians(355)), c.close_path()))
        L.add("white", lambda c: poly(c, [(hx - 8.5, hy - 4), (hx + 8.5, hy - 4), (hx + 8.5, hy - 1.6),
                                          (hx - 8.5, hy - 1.6)]), shade=False)
        L.add("ink", lambda c: ellipse(c, (hx, hy - 10), 3.2, 2.4), flat="ink")
        eye = "ink"
    ey = hy + (1.5 if kneel else 0)
    L.add(eye, lambda c: (poly(c, [(hx - 4.5, ey - 0.5), (hx - 2, ey - 0.5), (hx - 2, ey + 1.5), (hx - 4.5, ey + 1.5)]),
                          poly(c, [(hx + 2, ey - 0.5), (hx + 4.5, ey - 0.5), (hx + 4.5, ey + 1.5), (hx + 2, ey + 1.5)])),
          flat=eye)
    if not oni:
        L.add("ink", lambda c: poly(c, [(hx - 2, hy + 4.2), (hx + 2, hy + 4.2), (hx + 2, hy + 5.2), (hx - 2, hy + 5.2)]),
              flat="umber")
    img = L.render(light=light)
    sh_m = R.mask(w, h, lambda c: ellipse(c, (origin[0], origin[1] - 0.5), 24 * scale * b, 3 * scale))
    base = R.solid(sh_m, "umber")
    R.over(base, img)
    return base
