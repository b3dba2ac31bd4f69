#!/usr/bin/python3
"""Contact sheets and mock screens of the generated data, for looking at the art in place.

    /usr/bin/python3 tools/assets/preview.py [--data DIR] [--out DIR]

Screens are put together the way the game draws them: the background centred on the screen,
the stage file's tiles, then sprites centred on their positions."""

import argparse
import os
import sys

import numpy as np
from PIL import Image, ImageDraw, ImageFont

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

from kzart import catalogue as cat  # noqa: E402

LABEL_FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono-Bold.ttf"


class Data:
    def __init__(self, root):
        self.root = root
        self.sheets = {}
        for name, (rel, cols, rows, cw, chh) in cat.SHEETS.items():
            img = np.array(Image.open(os.path.join(root, rel)).convert("RGBA"))
            frames = []
            for n in range(cols * rows):
                r, c = divmod(n, cols)
                f = img[r * chh:(r + 1) * chh, c * cw:(c + 1) * cw]
                if name == "chara_mirrored":
                    f = f[:, ::-1]
                frames.append(f)
            self.sheets[name] = frames

    def frame(self, sheet, n):
        return self.sheets[sheet][n]

    def grid(self, stage):
        text = open(os.path.join(self.root, "csv", stage + ".csv"), "rb").read().decode()
        cells = text.replace("\n", ",").split(",")
        out = []
        for i in range(cat.GRID_ROWS):
            row = []
            for j in range(cat.GRID_COLUMNS):
                cell = cells[i * 16 + j]
                if ":" in cell:
                    v = cell.split(":", 1)[1]
                    row.append(int(v) if v.lstrip("-").isdigit() else 0)
                elif cell.lstrip("-").isdigit():
                    row.append(int(cell))
                else:
                    row.append(0)
            out.append(row)
        return out


class Screen:
    def __init__(self, data, scene_bg, stage):
        self.d = data
        self.px = np.zeros((384, 512, 3), np.uint8)
        bg = data.frame("background", scene_bg)
        self.blit(bg, 256, 192)
        if stage:
            g = data.grid(stage)
            for r in range(12):
                for c in range(16):
                    t = g[r][c]
                    if 0 <= t < 768:
                        self.blit_tl(data.frame("map", t), 32 * c, 32 * r)

    def blit_tl(self, img, x, y):
        h, w = img.shape[:2]
        x0, y0 = max(0, x), max(0, y)
        x1, y1 = min(512, x + w), min(384, y + h)
        if x1 <= x0 or y1 <= y0:
            return
        s = img[y0 - y:y1 - y, x0 - x:x1 - x]
        a = s[..., 3:4].astype(np.float32) / 255
        d = self.px[y0:y1, x0:x1].astype(np.float32)
        self.px[y0:y1, x0:x1] = (d * (1 - a) + s[..., :3] * a).astype(np.uint8)

    def blit(self, img, cx, cy):
        h, w = img.shape[:2]
        self.blit_tl(img, int(cx - w / 2), int(cy - h / 2))

    def sprite(self, sheet, n, cx, cy):
        self.blit(self.d.frame(sheet, n), cx, cy)

    def image(self):
        return Image.fromarray(self.px)


def pose_frame(left, right, pose, side):
    """(sheet, frame) shown by one side of a matchup, following the game's pose table."""
    if side == "left":
        c, o = left, right
    else:
        c, o = right, left
    key = (c, o, pose)
    if c == 9 and key not in cat.EXCEPTIONS:
        f = cat.BIG9["left"][pose]
        return ("big", f if side == "left" else cat.RIGHT_SIDE_BIG[f])
    v = cat.EXCEPTIONS.get(key, cat.USUAL.get(c, (None,) * 5)[pose])
    own = "chara" if side == "left" else "chara_mirrored"
    other = "chara_mirrored" if side == "left" else "chara"
    if isinstance(v, int):
        return (own, v)
    kind, n = v
    if kind == "m":
        return (other, n)
    if kind == "big":
        return ("big", n if side == "left" else cat.RIGHT_SIDE_BIG.get(n, n))
    return ("items", n)


# x offsets of the pose table for the matchups the previews show (left value; right = -value of
# the swapped record): the usual values, enough to place the figures as the game does
def offsets(left, right, pose):
    strike = {(8, r): -144 for r in range(1, 10)}
    strike[(8, 0)] = 64
    if pose == 2:
        return 64, -64
    if pose == 3:
        return 64, -64
    return -28, 28


def duel(data, left, right, pl, pr, extra=()):
    s = Screen(data, 1, "main")
    y = {}
    for side, c, p in (("left", left, pl), ("right", right, pr)):
        sheet, n = pose_frame(left, right, p, side)
        if p in (0, 1):
            x = 112 if side == "left" else 400
        else:
            ox = offsets(left, right, p)
            x = 256 + (ox[0] if side == "left" else ox[1])
        yy = 248 - (8 if c == 9 else 0) + (16 if (left, right, p, side) == (7, 4, 2, "left") else 0)
        s.sprite(sheet, n, x, yy)
    for sheet, n, x, yy in extra:
        s.sprite(sheet, n, x, yy)
    return s


def label_sheet(frames, cols, scale=1, bg=(96, 88, 80)):
    h, w = frames[0].shape[:2]
    rows = (len(frames) + cols - 1) // cols
    pad = 14
    out = Image.new("RGB", (cols * (w + 4), rows * (h + pad + 4)), (40, 36, 44))
    dr = ImageDraw.Draw(out)
    f = ImageFont.truetype(LABEL_FONT, 11)
    for i, fr in enumerate(frames):
        r, c = divmod(i, cols)
        x, y = c * (w + 4) + 2, r * (h + pad + 4) + pad
        tile = Image.new("RGBA", (w, h), bg + (255,))
        tile.alpha_composite(Image.fromarray(fr))
        out.paste(tile.convert("RGB"), (x, y))
        dr.text((x, y - pad + 1), str(i), font=f, fill=(255, 230, 120))
    if scale != 1:
        out = out.resize((out.width * scale, out.height * scale), Image.NEAREST)
    return out


def grid_of(images, cols, gap=6):
    w, h = images[0].size
    rows = (len(images) + cols - 1) // cols
    out = Image.new("RGB", (cols * (w + gap) - gap, rows * (h + gap) - gap), (20, 20, 24))
    for i, im in enumerate(images):
        r, c = divmod(i, cols)
        out.paste(im, (c * (w + gap), r * (h + gap)))
    return out


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--data", default=os.path.join(REPO, "data"))
    ap.add_argument("--out", default="/tmp/kazanami-preview")
    args = ap.parse_args()
    os.makedirs(args.out, exist_ok=True)
    d = Data(args.data)
    o = lambda name: os.path.join(args.out, name)

    label_sheet(d.sheets["chara"][:108], 12, 1).save(o("sheet_chara.png"))
    label_sheet(d.sheets["chara_mirrored"][:108], 12, 1).save(o("sheet_chara_mirrored.png"))
    label_sheet(d.sheets["items"][:64], 16, 2).save(o("sheet_items.png"))
    label_sheet(d.sheets["big"][:85], 5, 1).save(o("sheet_big.png"))
    label_sheet(d.sheets["map"][:128], 32, 1).save(o("sheet_map.png"))
    label_sheet(d.sheets["background"], 3, 1).save(o("sheet_background.png"))

    # title: press start, then every menu frame in place
    s = Screen(d, 0, "title")
    s.sprite("items", 36, 256, 320)
    s.image().save(o("screen_title.png"))
    menus = [n for n in list(range(10, 24)) + list(range(25, 44)) + list(range(45, 55)) + [75, 76, 77]]
    shots = []
    for n in menus:
        s = Screen(d, 0, "title")
        s.sprite("big", n, 256, 320)
        shots.append(s.image())
    shots[0].save(o("screen_menu_mode.png"))
    shots[menus.index(25)].save(o("screen_menu_chara.png"))
    grid_of([im.resize((256, 192), Image.NEAREST) for im in shots], 6).save(o("screens_menus.png"))

    # a duel: introduction, signal, decisive strike, clash, halts
    s = duel(d, 0, 3, 0, 0, [("items", 36, 256, 144), ("big", 0, 160, 80), ("big", 3, 352, 208),
                             ("big", 63, 256, 144)])
    s.image().save(o("screen_duel_intro.png"))
    s = Screen(d, 1, "main")
    s.sprite("big", 64, 256, 192)
    for side, x in (("left", 112), ("right", 400)):
        sh, n = pose_frame(0, 3, 0, side)
        s.sprite(sh, n, x, 248)
    s.sprite("items", 36, 256, 144)
    s.sprite("items", 16, 248, 351)
    s.sprite("items", 16 + 7, 264, 351)
    s.image().save(o("screen_duel_signal.png"))
    s = duel(d, 0, 3, 2, 3, [("items", 36, 256, 144), ("big", 62, 256, 64), ("big", 0, 256, 144),
                             ("items", 16 + 4, 248, 351), ("items", 16 + 2, 264, 351)])
    s.image().save(o("screen_duel_strike.png"))
    s = duel(d, 0, 3, 4, 4, [("items", 36, 256, 144)])
    s.image().save(o("screen_duel_clash.png"))
    s = duel(d, 0, 3, 1, 0, [("big", 44, 256, 144), ("items", 59, 16, 336)])
    s.image().save(o("screen_duel_halt.png"))
    s = duel(d, 0, 3, 1, 0, [("big", 24, 256, 144), ("items", 59, 16, 336), ("items", 59, 48, 336)])
    s.image().save(o("screen_duel_foul.png"))

    # every character's poses against one opponent
    rows = []
    for c in range(10):
        opp = 3 if c != 3 else 0
        ims = []
        for pl, pr in ((0, 0), (1, 0), (2, 3), (3, 2), (4, 4)):
            ims.append(duel(d, c, opp, pl, pr, [("items", 36, 256, 144)]).image().resize((256, 192), Image.NEAREST))
        rows.append(grid_of(ims, 5))
    grid_of(rows, 1).save(o("screens_poses.png"))

    # result screens
    figs = {0: 0, 1: 12, 2: 25, 3: 37, 4: 48, 5: 61, 6: 72, 7: 84, 8: 96}
    res = []
    for stage, ci, mode in ((2, 0, 0), (6, 1, 1), (6, 2, 2), (None, 4, 3), (None, 9, 3)):
        s = Screen(d, 1, "result")
        if mode == 3:
            s.sprite("big", 62, 256, 64)
        else:
            s.sprite("items", 36, 256, 64)
        if ci == 9:
            s.sprite("big", 74, 256, 240)
        else:
            fr = figs[ci] if (mode == 3 or stage >= 3) else {0: 3, 1: 15, 2: 27}.get(ci, figs[ci])
            s.sprite("chara", fr, 256, 248)
        s.sprite("big", 55 + stage if mode != 3 else ci, 256, 144)
        s.sprite("items", 36, 256, 192)
        res.append(s.image())
    res[0].save(o("screen_result_lost.png"))
    res[1].save(o("screen_result_cleared.png"))
    grid_of(res, 3).save(o("screens_results.png"))
    s = Screen(d, 2, "staff")
    s.sprite("items", 36, 256, 192)
    s.image().save(o("screen_staff.png"))
    print("previews in", args.out)


if __name__ == "__main__":
    main()
