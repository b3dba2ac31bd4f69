#!/usr/bin/python3
"""Check the committed pictures, sounds and stage files.

    /usr/bin/python3 tools/assets/check.py [--root REPO] [--no-regen]

Exits 1 and names every problem when a file differs from what the generator makes now, or
breaks a rule the game depends on: sheet sizes, indexed PNGs, the palette, the frames the game
shows, WAV format and length, clicks, clipping, the music's loop point, the thunder's onset,
the stage files' grid and objects, and the launcher icons' sizes."""

import argparse
import io
import os
import struct
import sys
import wave

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

from kzart import catalogue as cat  # noqa: E402
from kzart import palette as pal  # noqa: E402

FULL = 32767
NEAR_ZERO = 0.01 * FULL          # first and last samples of every sound
MAX_PEAK = 0.97 * FULL           # a peak above this is taken for clipping
MIN_PEAK = 0.1 * FULL            # and one below this for a sound nobody will hear

# (sheet, frame, lowest opaque row allowed, highest): where the figures' feet must be so that
# every duellist stands on the same ground line
FEET_CHARA = (88, 95)
FEET_BIG = {65: (90, 99), 66: (90, 99), 67: (114, 123), 68: (114, 123), 69: (114, 123),
            70: (114, 123), 71: (114, 123), 72: (114, 123), 73: (114, 123), 74: (114, 123)}
MENU_FRAMES = list(range(10, 24)) + list(range(25, 44)) + list(range(45, 55)) + [75, 76, 77]
BANNER_COLUMNS = (32, 352)       # visible at both introduction positions, (160, 80) and (352, 208)
UNUSED_BIG = range(78, 85)
ITEM_FRAMES = set(cat.DIGITS) | {cat.DEFAULT_GRAPHIC, cat.WIN_MARK, cat.FOUL_MARK}


# ---------------------------------------------------------------- pictures

def png_header(data):
    """(width, height, bit depth, colour type) from a PNG's IHDR chunk."""
    if data[:8] != b"\x89PNG\r\n\x1a\n" or data[12:16] != b"IHDR":
        return None
    w, h, depth, ctype = struct.unpack(">IIBB", data[16:26])
    return w, h, depth, ctype


def load_sheet(root, name, problems):
    rel, cols, rows, cw, chh = cat.SHEETS[name]
    path = os.path.join(root, "data", rel)
    if not os.path.exists(path):
        problems.append("%s: missing" % rel)
        return None
    with open(path, "rb") as f:
        data = f.read()
    hdr = png_header(data)
    if hdr is None:
        problems.append("%s: not a PNG file" % rel)
        return None
    w, h, depth, ctype = hdr
    if (w, h) != (cols * cw, rows * chh):
        problems.append("%s: %d x %d pixels, the game cuts it as %d x %d" % (rel, w, h, cols * cw, rows * chh))
        return None
    if depth not in (1, 2, 4, 8) or ctype != 3:
        problems.append("%s: bit depth %d colour type %d, must be an indexed PNG (type 3), "
                        "which the game decodes several times faster than RGBA" % (rel, depth, ctype))
        return None
    return np.array(Image.open(io.BytesIO(data)).convert("RGBA"))


def frames_of(img, name):
    _, cols, rows, cw, chh = cat.SHEETS[name]
    return [img[(n // cols) * chh:(n // cols + 1) * chh, (n % cols) * cw:(n % cols + 1) * cw]
            for n in range(cols * rows)]


def check_palette(rel, img, problems):
    a = img[..., 3]
    if np.any((a != 0) & (a != 255)):
        problems.append("%s: has half-transparent pixels; the art uses alpha 0 or 255 only" % rel)
    rgb = img[a > 0][:, :3]
    if len(rgb):
        codes = (rgb[:, 0].astype(np.int64) << 16) | (rgb[:, 1].astype(np.int64) << 8) | rgb[:, 2]
        allowed = set((r << 16) | (g << 8) | b for r, g, b in pal.ARRAY.tolist())
        bad = sorted(set(np.unique(codes).tolist()) - allowed)
        if bad:
            problems.append("%s: %d colours outside the palette, e.g. #%06x" % (rel, len(bad), bad[0]))


def lowest_row(frame):
    rows = np.nonzero(frame[..., 3].any(axis=1))[0]
    return int(rows.max()) if len(rows) else None


def check_pictures(root, problems):
    sheets = {name: load_sheet(root, name, problems) for name in cat.SHEETS}
    for name, img in sheets.items():
        if img is not None:
            check_palette(cat.SHEETS[name][0], img, problems)
    rel = lambda name: cat.SHEETS[name][0]

    bg = sheets["background"]
    if bg is not None and np.any(bg[..., 3] != 255):
        problems.append("%s: backgrounds must be opaque everywhere" % rel("background"))

    for name in ("chara", "chara_mirrored"):
        img = sheets[name]
        if img is None:
            continue
        fr = frames_of(img, name)
        for n in cat.used_character_frames():
            low = lowest_row(fr[n])
            if low is None:
                problems.append("%s: frame %d is used by the game but empty" % (rel(name), n))
            elif not FEET_CHARA[0] <= low <= FEET_CHARA[1]:
                problems.append("%s: frame %d ends at row %d, off the ground line (rows %d to %d)"
                                % (rel(name), n, low, FEET_CHARA[0], FEET_CHARA[1]))

    big = sheets["big"]
    if big is not None:
        fr = frames_of(big, "big")
        for n in range(78):
            if not fr[n][..., 3].any():
                problems.append("%s: frame %d is used by the game but empty" % (rel("big"), n))
        for n in UNUSED_BIG:
            if fr[n][..., 3].any():
                problems.append("%s: frame %d should stay transparent" % (rel("big"), n))
        for n, (lo, hi) in FEET_BIG.items():
            low = lowest_row(fr[n])
            if low is not None and not lo <= low <= hi:
                problems.append("%s: figure %d ends at row %d, expected %d to %d" % (rel("big"), n, low, lo, hi))
        for n in range(10):
            cols = np.nonzero(fr[n][..., 3].any(axis=0))[0]
            if len(cols) and (cols.min() < BANNER_COLUMNS[0] or cols.max() >= BANNER_COLUMNS[1]):
                problems.append("%s: banner %d reaches columns %d to %d, partly off screen during the "
                                "introduction" % (rel("big"), n, cols.min(), cols.max()))
        for n in MENU_FRAMES:
            if not fr[n][8:120, 8:376, 3].all():
                problems.append("%s: menu frame %d does not cover the title's prompt" % (rel("big"), n))

    items = sheets["items"]
    if items is not None:
        fr = frames_of(items, "items")
        for n in range(len(fr)):
            has = fr[n][..., 3].any()
            if n in ITEM_FRAMES and not has:
                problems.append("%s: frame %d is used by the game but empty" % (rel("items"), n))
            if n not in ITEM_FRAMES and has:
                problems.append("%s: frame %d should stay transparent" % (rel("items"), n))
        for n in cat.DIGITS:
            cols = np.nonzero(fr[n][..., 3].any(axis=0))[0]
            if len(cols) and (cols.min() < 8 or cols.max() > 23):
                problems.append("%s: digit frame %d spills out of its middle 16 columns" % (rel("items"), n))

    tiles = sheets["map"]
    if tiles is not None:
        fr = frames_of(tiles, "map")
        if fr[0][..., 3].any():
            problems.append("%s: tile 0 must stay empty (object cells without a tile store 0)" % rel("map"))
        return fr
    return None


# ---------------------------------------------------------------- stage files

def parse_number(cell):
    """The game's decimal conversion: optional space, sign, digits up to the first other char."""
    s = cell.lstrip(" \t")
    i = 0
    if s[:1] in "+-":
        i = 1
    j = i
    while j < len(s) and s[j].isdigit():
        j += 1
    return int(s[:j]) if j > i else 0


def read_or_report(root, rel, problems):
    """The bytes of the file at rel (below root), or None after reporting it missing."""
    path = os.path.join(root, rel)
    if not os.path.exists(path):
        problems.append("%s: missing" % rel)
        return None
    with open(path, "rb") as f:
        return f.read()


def check_stage(root, name, tiles, problems):
    rel = "data/csv/%s.csv" % name
    data = read_or_report(root, rel, problems)
    if data is None:
        return
    if b"\r" in data:
        problems.append("%s: has a carriage return; the game would read it as part of a cell" % rel)
    if not data.endswith(b"\n"):
        problems.append("%s: does not end with a line feed" % rel)
    lines = data.decode("ascii", "replace").split("\n")
    if lines and lines[-1] == "":
        lines = lines[:-1]
    if len(lines) != cat.GRID_ROWS:
        problems.append("%s: %d lines, the grid has %d rows" % (rel, len(lines), cat.GRID_ROWS))
    names = []
    for r, line in enumerate(lines):
        cells = line.split(",")
        if len(cells) != cat.GRID_COLUMNS:
            problems.append("%s: line %d has %d cells, not %d" % (rel, r + 1, len(cells), cat.GRID_COLUMNS))
        for c, cell in enumerate(cells):
            if len(cell) > 16:
                problems.append("%s: cell (%d, %d) is longer than 16 characters" % (rel, r, c))
            num = parse_number(cell)
            if num != 0 or cell == "0":
                tile = num
            else:
                head, _, tail = cell.partition(":")
                names.append(head)
                tile = parse_number(tail)
            if tiles is not None and 0 <= tile < len(tiles) and tile != 0 and not tiles[tile][..., 3].any():
                problems.append("%s: cell (%d, %d) shows tile %d, which is empty" % (rel, r, c, tile))
    for need in cat.STAGE_OBJECTS[name]:
        if names.count(need) != 1:
            problems.append("%s: needs exactly one '%s' cell, has %d" % (rel, need, names.count(need)))


# ---------------------------------------------------------------- sounds

def read_wav(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        return None, "not a RIFF/WAVE file"
    fmt = struct.unpack("<HHIIHH", data[20:36])
    if fmt[0] != 1:
        return None, "format tag %d, must be 1 (PCM)" % fmt[0]
    with wave.open(io.BytesIO(data)) as w:
        ch, width, rate, n = w.getnchannels(), w.getsampwidth(), w.getframerate(), w.getnframes()
        if width != 2:
            return None, "%d-bit samples, must be 16-bit" % (8 * width)
        if rate != 44100:
            return None, "%d Hz, must be 44100 Hz" % rate
        x = np.frombuffer(w.readframes(n), "<i2").astype(np.int64).reshape(-1, ch)
    return x, None


def check_sound(root, name, problems):
    rel_name, lo, hi = cat.SOUNDS[name]
    rel = "data/" + rel_name
    path = os.path.join(root, rel)
    if not os.path.exists(path):
        problems.append("%s: missing" % rel)
        return
    x, err = read_wav(path)
    if err:
        problems.append("%s: %s" % (rel, err))
        return
    secs = len(x) / 44100.0
    if not lo <= secs <= hi:
        problems.append("%s: %.2f s long, expected %.1f to %.1f s" % (rel, secs, lo, hi))
    if len(x) < 2:
        return
    peak = np.abs(x).max()
    if peak > MAX_PEAK:
        problems.append("%s: peaks at %d of 32767 (full scale)" % (rel, peak))
    if peak < MIN_PEAK:
        problems.append("%s: peaks at only %d of 32767" % (rel, peak))
    if np.abs(x[0]).max() > NEAR_ZERO:
        problems.append("%s: starts with a click (first sample %d)" % (rel, np.abs(x[0]).max()))
    if np.abs(x[-1]).max() > NEAR_ZERO:
        problems.append("%s: ends with a click (last sample %d)" % (rel, np.abs(x[-1]).max()))
    if name in cat.LOOPED:
        # the loop joins its end to its start: that step must look like any other step nearby
        steps = np.abs(np.diff(x[-4410:], axis=0))
        typical = np.percentile(steps, 99) + 8
        jump = np.abs(x[0] - x[-1]).max()
        if jump > typical:
            problems.append("%s: the loop jumps by %d where the music steps by at most about %d"
                            % (rel, jump, typical))
        rms = lambda y: np.sqrt(np.mean(y.astype(float) ** 2)) + 1
        a, b = rms(x[-2205:]), rms(x[:2205])
        if max(a, b) / min(a, b) > 3:
            problems.append("%s: loudness changes by %.1f times across the loop point" % (rel, max(a, b) / min(a, b)))
    if name in cat.SHARP_ONSET:
        early = np.abs(x[:441]).max()
        if early < 0.9 * peak:
            problems.append("%s: the first 10 ms reach only %d of its peak %d; the signal must hit at once"
                            % (rel, early, peak))


# ---------------------------------------------------------------- icon and regeneration

def check_icon(root, problems):
    from kzart.icon import DECL
    path = os.path.join(root, "src/kit/icon_rgba.inc")
    if not os.path.exists(path):
        problems.append("src/kit/icon_rgba.inc: missing")
        return
    with open(path) as f:
        text = f.read()
    if DECL + " = {" not in text:
        problems.append("src/kit/icon_rgba.inc: lacks the declaration '%s = {'" % DECL)
        return
    body = text.split(DECL + " = {", 1)[1].split("};", 1)[0]
    values = [v for v in body.replace("\n", " ").split(",") if v.strip()]
    if len(values) != 32 * 32 * 4:
        problems.append("src/kit/icon_rgba.inc: %d bytes, must be %d" % (len(values), 32 * 32 * 4))


def check_launcher_icons(root, problems):
    """Each launcher icon: a PNG of its size, transparent outside the disc, and the 32 x 32 one
    the very picture the window shows."""
    from kzart import icon
    for size in icon.SIZES:
        rel = icon.png_path(size)
        data = read_or_report(root, rel, problems)
        if data is None:
            continue
        hdr = png_header(data)
        if hdr is None:
            problems.append("%s: not a PNG file" % rel)
            continue
        if hdr[:2] != (size, size):
            problems.append("%s: %d x %d pixels, must be %d x %d" % (rel, hdr[0], hdr[1], size, size))
            continue
        img = np.array(Image.open(io.BytesIO(data)).convert("RGBA"))
        if img[0, 0, 3] != 0 or img[-1, -1, 3] != 0 or img[size // 2, size // 2, 3] != 255:
            problems.append("%s: must be a round picture on a transparent square" % rel)
        if size == 32 and not np.array_equal(img, icon.image(32)):
            problems.append("%s: differs from the window icon" % rel)


def check_regenerated(root, problems):
    from kzart.build import build_all
    fresh = build_all()
    for rel in sorted(fresh):
        path = os.path.join(root, rel)
        if not os.path.exists(path):
            problems.append("%s: missing (the generator makes it)" % rel)
        else:
            with open(path, "rb") as f:
                if f.read() != fresh[rel]:
                    problems.append("%s: differs from what tools/assets/generate.py makes now" % rel)


def run(root, regen=True):
    problems = []
    tiles = check_pictures(root, problems)
    for name in cat.STAGES:
        check_stage(root, name, tiles, problems)
    for name in cat.SOUNDS:
        check_sound(root, name, problems)
    check_icon(root, problems)
    check_launcher_icons(root, problems)
    if regen:
        check_regenerated(root, problems)
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--root", default=REPO, help="repository to check (holds data/, src/kit/ and packaging/icons/)")
    ap.add_argument("--no-regen", action="store_true", help="skip comparing with a fresh generation")
    args = ap.parse_args()
    problems = run(args.root, regen=not args.no_regen)
    for p in problems:
        print("FAIL", p)
    if problems:
        print("%d problem(s) in the game's data" % len(problems))
        return 1
    print("game data OK")
    return 0


if __name__ == "__main__":
    sys.exit(main())
