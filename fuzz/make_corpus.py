#!/usr/bin/python3
"""Writes the seed corpus of every fuzz target under fuzz/corpus/.

Each target gets a few small files: the real thing, its borderline cases and
some broken ones, so that fuzzing starts from inputs that reach deep into each
reader instead of having to discover the file format first. The output is
deterministic; run it again after changing it and commit what changes.

    /usr/bin/python3 fuzz/make_corpus.py

Inputs that once crashed or hung a reader are kept beside the seeds (named
crash-* or hang-*); this script leaves them alone.
"""

import io
import struct
import sys
from pathlib import Path

import numpy as np
from PIL import Image

ROOT = Path(__file__).resolve().parent.parent
CORPUS = ROOT / "fuzz" / "corpus"


def write(target, name, data):
    folder = CORPUS / target
    folder.mkdir(parents=True, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    (folder / name).write_bytes(data)


# ---- Stage files: the first byte picks the scene (its value modulo 4) ----------

SCENE = {"title": b"0", "main": b"1", "result": b"2", "staff": b"3"}


def grid(cells, columns=16, rows=12, end="\n"):
    """A full grid, `cells` mapping (row, column) to text, the rest -1."""
    lines = []
    for r in range(rows):
        lines.append(",".join(cells.get((r, c), "-1") for c in range(columns)))
    return end.join(lines) + end


def stages():
    for name in ("title", "main", "result", "staff"):
        write("stage", f"{name}_data", SCENE[name] + (ROOT / "data" / "csv" / f"{name}.csv").read_bytes())
    duel = {(0, 15): "katimake:-1", (4, 8): "sinpan:-1", (7, 3): "kyara1:-1", (7, 12): "kyara2:-1",
            (11, 8): "fre:104", (8, 0): "3", (9, 1): "33"}
    write("stage", "main_crlf", SCENE["main"] + grid(duel, end="\r\n").encode())
    write("stage", "main_no_final_lf", SCENE["main"] + grid(duel).rstrip("\n").encode())
    # Cells of sixteen characters and more run into the next cell.
    long_cells = {(0, 0): "kyara1kyara1kyara1:5", (0, 1): "0000000000000042", (1, 0): " " * 40 + "7",
                  (2, 2): "sinpan:" + "9" * 30}
    write("stage", "main_long_cells", SCENE["main"] + grid(long_cells).encode())
    huge = {(0, 0): "99999999999", (0, 1): "-99999999999", (0, 2): "2147483647", (0, 3): "-2147483648",
            (0, 4): "767", (0, 5): "768", (0, 6): "title:2147483648", (0, 7): "+00012abc"}
    write("stage", "title_huge_numbers", SCENE["title"] + grid(huge).encode())
    every = {(r, c): name for (r, c), name in zip(
        [(1, 1), (1, 3), (1, 5), (2, 7), (3, 9), (4, 11), (5, 13), (6, 1), (7, 3)],
        ["title", "gotan", "kyara1", "kyara2", "sinpan", "fre", "katimake", "rset", "staff"])}
    write("stage", "result_every_object", SCENE["result"] + grid(every).encode())
    write("stage", "staff_short", SCENE["staff"] + b"3,title")
    write("stage", "title_empty", SCENE["title"])
    write("stage", "main_separators_only", SCENE["main"] + b",\n" * 100)
    games()


# ---- Whole games (see stage_fuzz.cpp): flags, seed, reaction, then cells -------

OBJECTS = ["title", "gotan", "kyara1", "kyara2", "sinpan", "fre", "katimake", "rset", "staff", None]
SCENES = ["title", "main", "result", "staff"]


def game(flags, seed, reaction, cells=(), idle=0):
    """`cells`: (scene, object or None, cell index) changed in the shipped
    stage files; `idle`: frames without keys on the result and staff screens."""
    out = bytes([0x80 | flags]) + struct.pack("<I", seed) + bytes([reaction - 1, idle // 4])
    for scene, obj, cell in cells:
        out += bytes([SCENES.index(scene) | (OBJECTS.index(obj) << 2), cell])
    return out


def games():
    long, disciplined, hidden = 3 << 2, 1, 2
    write("stage", "game_plain", game(long | disciplined, 1, 6))
    write("stage", "game_random_player", game(1 << 2, 2, 20))
    # The referee on the result screen after a cleared course, and more.
    write("stage", "game_referee_on_the_result_screen",
          game(long | disciplined, 3, 20, [("result", "sinpan", 0)], idle=1000))
    write("stage", "game_stray_objects_everywhere",
          game(long | disciplined | hidden, 4, 8, [("title", "sinpan", 40), ("title", "kyara1", 41),
                                                   ("main", "sinpan", 10), ("main", "rset", 11),
                                                   ("main", "title", 12), ("result", "kyara2", 0),
                                                   ("result", "fre", 1), ("staff", "sinpan", 2),
                                                   ("staff", "katimake", 3), ("result", "staff", 4)],
               idle=600))
    # Scenes without the objects that end them.
    write("stage", "game_without_the_duels_referee", game(long, 5, 10, [("main", None, 72)]))
    write("stage", "game_without_the_result_screen", game(long | disciplined, 6, 3, [("result", None, 72)]))


# ---- The button file: 8 pad bits then 8 key codes, little-endian 32-bit --------

DEFAULT_PADS = [1, 2, 3, 0, 7, 6, 4, 8]
DEFAULT_KEYS = [203, 205, 200, 208, 44, 45, 46, 30]


def config(pads, keys):
    return struct.pack("<8i", *pads) + struct.pack("<8i", *keys)


def configs():
    default = config(DEFAULT_PADS, DEFAULT_KEYS)
    write("config", "empty", b"")
    write("config", "short_63", default[:63])
    write("config", "default_64", default)
    # Bytes after the first 64 are not part of the configuration; here they
    # are the input the target holds down in its frames.
    write("config", "default_70", default + bytes([0x10, 0x01, 0x2C, 0x10, 0x00, 0x01]))
    write("config", "extreme_64", config([-1, 16, 15, 0, -2147483648, 2147483647, 255, 256],
                                         [256, -1, 255, 0, 2147483647, -2147483648, 1, 1000]))
    write("config", "swapped_64", config(list(reversed(DEFAULT_PADS)), list(reversed(DEFAULT_KEYS))))
    write("config", "same_bit_70", config([4] * 8, DEFAULT_KEYS) + bytes([0xFF, 0x03, 0x2C, 0x2D, 0x2E, 0x10]))


# ---- Sheets: a 16-byte header (see sheet_fuzz.cpp), then the PNG ---------------

def sheet_header(cols, rows, cell_w, cell_h, count, flags=2, draw=(20, 30, 64, 4, 255, 7, 3, 5)):
    return bytes([flags, cols, rows, (cell_w + 4) & 255, (cell_w + 4) >> 8, (cell_h + 4) & 255,
                  (cell_h + 4) >> 8, count + 1]) + bytes(draw)


def png(image, **options):
    out = io.BytesIO()
    image.save(out, format="PNG", optimize=False, **options)
    return out.getvalue()


def rgba_cells(cols, rows, w, h):
    """Cells that differ by colour, each with a transparent corner and a
    half-transparent column, so every run kind appears."""
    a = np.zeros((rows * h, cols * w, 4), np.uint8)
    for n in range(cols * rows):
        y, x = (n // cols) * h, (n % cols) * w
        a[y:y + h, x:x + w] = (40 * n % 256, 255 - 30 * n % 256, 90, 255)
        a[y, x] = (0, 0, 0, 0)
        a[y:y + h, x + w - 1, 3] = 128
    return Image.fromarray(a, "RGBA")


def sheets():
    rgba = png(rgba_cells(2, 2, 4, 3))
    write("sheet", "rgba_2x2_of_4x3", sheet_header(2, 2, 4, 3, 4) + rgba)
    write("sheet", "rgba_mirrored_turned", sheet_header(2, 2, 4, 3, 3, flags=7, draw=(20, 10, 100, 40, 128, 3, 9, 17)) + rgba)
    indexed = Image.new("P", (6, 4))
    indexed.putpalette([0, 0, 0, 200, 40, 40, 40, 200, 40, 40, 40, 200] + [0] * 756)
    indexed.putdata([(x + y) % 4 for y in range(4) for x in range(6)])
    ipng = png(indexed, transparency=0)
    write("sheet", "indexed_3x2_of_2x2", sheet_header(3, 2, 2, 2, 6) + ipng)
    write("sheet", "indexed_mirrored", sheet_header(3, 2, 2, 2, 5, flags=1) + ipng)
    # Fewer bits per index, which the decoder unpacks to one byte each.
    write("sheet", "indexed_2bit", sheet_header(3, 2, 2, 2, 6) + png(indexed, transparency=0, bits=2))
    # Right file, wrong grid: one pixel too narrow, too many frames, no cells.
    write("sheet", "rgba_wrong_width", sheet_header(2, 2, 5, 3, 4) + rgba)
    write("sheet", "rgba_too_many_frames", sheet_header(2, 2, 4, 3, 5) + rgba)
    write("sheet", "rgba_zero_cells", sheet_header(0, 2, 4, 3, 0) + rgba)
    write("sheet", "rgba_truncated", sheet_header(2, 2, 4, 3, 4) + rgba[:len(rgba) // 2])
    # Formats SDL converts to RGBA first: grey, grey with alpha, RGB, 16-bit.
    grey = Image.fromarray((np.arange(12, dtype=np.uint8).reshape(3, 4) * 20), "L")
    write("sheet", "grey_1x1_of_4x3", sheet_header(1, 1, 4, 3, 1) + png(grey))
    write("sheet", "grey_alpha", sheet_header(2, 1, 2, 3, 2) + png(grey.convert("LA")))
    write("sheet", "rgb_4x1_of_1x3", sheet_header(4, 1, 1, 3, 4, flags=0) + png(grey.convert("RGB")))
    grey16 = Image.fromarray((np.arange(12, dtype=np.uint16).reshape(3, 4) * 5000).astype(np.int32), "I")
    write("sheet", "grey16", sheet_header(1, 1, 4, 3, 1) + png(grey16))
    # One blank cell: the stored box is empty.
    write("sheet", "blank_cell", sheet_header(1, 1, 3, 3, 1) + png(Image.new("RGBA", (3, 3))))
    write("sheet", "not_a_png", sheet_header(1, 1, 4, 4, 1) + b"GIF89a" + bytes(20))
    # Headers that claim far more than the file holds: once decoded whole
    # before the size was compared with the grid.
    write("sheet", "header_30000x30000", sheet_header(2, 1, 2, 2, 2) + claims(30000, 30000))
    write("sheet", "header_30000x30000_grid_too", sheet_header(1, 1, 30000, 30000, 1) + claims(30000, 30000))


def claims(width, height):
    """A PNG whose header declares width x height pixels over one row of data."""
    import zlib

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(1 + 4 * 16)))
            + chunk(b"IEND", b""))


# ---- Sounds ------------------------------------------------------------------

PCM, FLOAT, EXTENSIBLE = 1, 3, 0xFFFE


def wav(samples, bits, channels, rate, tag=PCM, data_size=None, cut=None):
    """A RIFF WAVE file of `samples` (frames x channels, floats in -1..1)."""
    s = np.asarray(samples, np.float64).reshape(-1, channels)
    if tag == FLOAT:
        data = s.astype("<f4").tobytes()
    elif bits == 8:
        data = np.round(s * 127 + 128).astype(np.uint8).tobytes()
    elif bits == 24:
        v = np.round(s * 8388607).astype("<i4").tobytes()
        data = b"".join(v[i:i + 3] for i in range(0, len(v), 4))
    else:
        data = np.round(s * (2 ** (bits - 1) - 1)).astype("<i2" if bits == 16 else "<i4").tobytes()
    block = channels * bits // 8
    fmt = struct.pack("<HHIIHH", tag, channels, rate, rate * block, block, bits)
    if tag == EXTENSIBLE:
        guid = struct.pack("<IHH", PCM, 0x0000, 0x0010) + bytes([0x80, 0, 0, 0xAA, 0, 0x38, 0x9B, 0x71])
        fmt += struct.pack("<HHI", 22, bits, (1 << channels) - 1) + guid
    size = len(data) if data_size is None else data_size
    chunks = b"fmt " + struct.pack("<I", len(fmt)) + fmt + b"data" + struct.pack("<I", size) + data
    out = b"RIFF" + struct.pack("<I", 4 + len(chunks)) + b"WAVE" + chunks
    return out if cut is None else out[:cut]


def tone(frames, channels):
    t = np.arange(frames)[:, None] * np.arange(1, channels + 1)[None, :]
    return 0.6 * np.sin(t * 0.3)


def wavs():
    write("wav", "u8_mono_11025", wav(tone(24, 1), 8, 1, 11025))
    write("wav", "s16_stereo_44100", wav(tone(24, 2), 16, 2, 44100))
    write("wav", "s16_mono_22050", wav(tone(24, 1), 16, 1, 22050))
    write("wav", "s24_mono_48000", wav(tone(16, 1), 24, 1, 48000))
    write("wav", "s32_stereo_32000", wav(tone(16, 2), 32, 2, 32000))
    write("wav", "f32_mono_44100", wav(tone(16, 1), 32, 1, 44100, tag=FLOAT))
    write("wav", "f32_stereo_8000", wav(tone(16, 2), 32, 2, 8000, tag=FLOAT))
    write("wav", "extensible_s16_stereo", wav(tone(16, 2), 16, 2, 44100, tag=EXTENSIBLE))
    write("wav", "s16_six_channels", wav(tone(8, 6), 16, 6, 44100))
    write("wav", "s16_one_hertz", wav(tone(8, 1), 16, 1, 1))
    write("wav", "s16_data_longer_than_file", wav(tone(16, 2), 16, 2, 44100, data_size=100000))
    write("wav", "s16_truncated", wav(tone(24, 2), 16, 2, 44100, cut=70))
    write("wav", "s16_odd_data", wav(tone(24, 1), 16, 1, 44100)[:-1])
    write("wav", "no_data", wav([], 16, 1, 44100))
    # The title music's damage: its rate read as 68 Hz, which SDL's converter
    # once made a buffer of 648 times the sound of.
    write("wav", "s16_mono_68_hz", wav(tone(64, 1), 16, 1, 68))
    write("wav", "s16_declares_4_gb", wav(tone(16, 1), 16, 1, 44100, data_size=0xFFFFFFF0))
    write("wav", "u8_mono_4000", wav(tone(64, 1), 8, 1, 4000))


# ---- Replay scripts ----------------------------------------------------------

def scripts():
    write("script", "every_when", "# each kind of WHEN\n"
                                  "30 Z tap\n"
                                  "+10 Z down\n"
                                  "+0 Z up\n"
                                  "scene:main+5 M tap\n"
                                  "sound:SE_雷+0 pad4 tap\n"
                                  "sound:.wav+12 Left down\n"
                                  "scene:title+0 pad15 up\n")
    write("script", "every_key", "".join(f"{n + 1} {k} tap\n" for n, k in enumerate(
        [chr(c) for c in range(ord("A"), ord("Z") + 1)] + [str(d) for d in range(10)] +
        ["Up", "Down", "Left", "Right", "Escape", "Space", "Return", "LShift", "RShift"] +
        [f"F{n}" for n in range(1, 13)] + [f"pad{n}" for n in range(16)])))
    write("script", "crlf_blank_comments", "\r\n   \r\n# comment\r\n\t5\tX\tdown\r\n+3 X up")
    write("script", "bad_key", "1 pad16 tap\n")
    write("script", "bad_when", "scene:+3 Z tap\n")
    write("script", "huge_counts", "999999999999 Z tap\n+999999999999 Z tap\nscene:x+999999999999 Z up\n")
    write("script", "extra_field", "1 Z tap now\n")


def main():
    stages()
    configs()
    sheets()
    wavs()
    scripts()
    return 0


if __name__ == "__main__":
    sys.exit(main())
