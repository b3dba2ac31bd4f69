"""Small path builders for cairo contexts, in pixel coordinates."""

import math


def poly(ctx, pts):
    ctx.move_to(*pts[0])
    for p in pts[1:]:
        ctx.line_to(*p)
    ctx.close_path()
    # fill each piece at once: overlapping pieces of one shape must add up, never cancel
    ctx.fill()


def circle(ctx, c, r):
    ctx.new_sub_path()
    ctx.arc(c[0], c[1], r, 0, 2 * math.pi)
    ctx.fill()


def ellipse(ctx, c, rx, ry, angle=0.0):
    ctx.save()
    ctx.translate(*c)
    ctx.rotate(math.radians(angle))
    ctx.scale(max(rx, 0.01), max(ry, 0.01))
    ctx.new_sub_path()
    ctx.arc(0, 0, 1, 0, 2 * math.pi)
    ctx.restore()
    ctx.fill()


def capsule(ctx, a, b, wa, wb=None):
    """A limb from a to b, wa wide at a and wb wide at b, with round ends."""
    if wb is None:
        wb = wa
    quad_limb(ctx, a, b, wa, wb)
    circle(ctx, a, wa / 2)
    circle(ctx, b, wb / 2)


def quad_limb(ctx, a, b, wa, wb):
    """Like capsule but with square ends (cloth: sleeves, trouser legs)."""
    ax, ay = a
    bx, by = b
    dx, dy = bx - ax, by - ay
    ln = math.hypot(dx, dy) or 1e-6
    nx, ny = -dy / ln, dx / ln
    poly(ctx, [(ax + nx * wa / 2, ay + ny * wa / 2), (bx + nx * wb / 2, by + ny * wb / 2),
               (bx - nx * wb / 2, by - ny * wb / 2), (ax - nx * wa / 2, ay - ny * wa / 2)])


def along(a, b, t):
    return (a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t)


def add(a, b):
    return (a[0] + b[0], a[1] + b[1])


def sub(a, b):
    return (a[0] - b[0], a[1] - b[1])


def mul(a, s):
    return (a[0] * s, a[1] * s)


def unit(angle_deg):
    r = math.radians(angle_deg)
    return (math.cos(r), math.sin(r))


def dist(a, b):
    return math.hypot(a[0] - b[0], a[1] - b[1])


def angle_of(a, b):
    return math.degrees(math.atan2(b[1] - a[1], b[0] - a[0]))


def perp(v):
    return (-v[1], v[0])


def curve(ctx, pts, width):
    """A stroked polyline as a fillable outline (for ribbons, hair tails, wind)."""
    ctx.save()
    ctx.set_line_width(width)
    ctx.set_line_cap(1)  # round
    ctx.set_line_join(1)
    ctx.move_to(*pts[0])
    if len(pts) == 3:
        ctx.curve_to(pts[1][0], pts[1][1], pts[1][0], pts[1][1], pts[2][0], pts[2][1])
    elif len(pts) == 4:
        ctx.curve_to(*pts[1], *pts[2], *pts[3])
    else:
        for p in pts[1:]:
            ctx.line_to(*p)
    ctx.stroke_preserve()
    path = ctx.copy_path()
    ctx.new_path()
    ctx.restore()
    # stroke_preserve has filled nothing; the caller fills strokes via ctx.stroke
    return path


def stroke(ctx, pts, width, cap=1):
    ctx.set_line_width(width)
    ctx.set_line_cap(cap)
    ctx.set_line_join(1)
    ctx.move_to(*pts[0])
    if len(pts) == 4:
        ctx.curve_to(*pts[1], *pts[2], *pts[3])
    elif len(pts) == 3:
        ctx.curve_to(*pts[1], *pts[1], *pts[2])
    else:
        for p in pts[1:]:
            ctx.line_to(*p)
    ctx.stroke()


def tapered(ctx, pts, w0, w1, steps=14):
    """A cubic Bezier ribbon whose width runs from w0 to w1 (tails, wind streaks, slash arcs)."""
    p0, p1, p2, p3 = pts

    def bez(t):
        u = 1 - t
        return (u ** 3 * p0[0] + 3 * u * u * t * p1[0] + 3 * u * t * t * p2[0] + t ** 3 * p3[0],
                u ** 3 * p0[1] + 3 * u * u * t * p1[1] + 3 * u * t * t * p2[1] + t ** 3 * p3[1])
    left, right = [], []
    for i in range(steps + 1):
        t = i / steps
        a = bez(max(0, t - 0.01))
        b = bez(min(1, t + 0.01))
        d = (b[0] - a[0], b[1] - a[1])
        ln = math.hypot(*d) or 1e-6
        n = (-d[1] / ln, d[0] / ln)
        w = (w0 + (w1 - w0) * t) / 2
        c = bez(t)
        left.append((c[0] + n[0] * w, c[1] + n[1] * w))
        right.append((c[0] - n[0] * w, c[1] - n[1] * w))
    poly(ctx, left + right[::-1])
