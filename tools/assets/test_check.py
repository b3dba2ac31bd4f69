#!/usr/bin/python3
"""Proof that check.py catches the faults it is there for: each case damages one file of a
copy of the committed data and expects the check to name it.

    /usr/bin/python3 tools/assets/test_check.py
"""

import io
import os
import shutil
import struct
import sys
import tempfile
import unittest
import wave

import numpy as np
from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, HERE)

import check  # noqa: E402
from kzart.raster import png_bytes  # noqa: E402


def _png(path, fn):
    img = np.array(Image.open(path).convert("RGBA"))
    img = fn(img)
    with open(path, "wb") as f:
        f.write(png_bytes(img))


def _wav(path, fn):
    with wave.open(path, "rb") as w:
        params = w.getparams()
        x = np.frombuffer(w.readframes(params.nframes), "<i2").astype(np.int32)
    x, rate = fn(x), params.framerate
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(rate if not isinstance(x, tuple) else x[1])
        w.writeframes(np.clip(x if not isinstance(x, tuple) else x[0], -32768, 32767).astype("<i2").tobytes())


def _text(path, fn):
    with open(path, "rb") as f:
        data = f.read()
    with open(path, "wb") as f:
        f.write(fn(data))


def _lift_frame_1(a):
    cell = a[0:96, 96:192].copy()
    a[0:96, 96:192] = 0
    a[0:84, 96:192] = cell[12:96]
    return a


def _eight_bit_rgb(path):
    Image.open(path).convert("RGB").save(path)


CASES = [
    # (what is damaged, file, how, words the report must contain)
    ("sheet one column short", "data/gazo/小物.png", lambda p: _png(p, lambda a: a[:, :-1].copy()), "pixels"),
    ("sheet saved as RGB", "data/gazo/マップ.png", _eight_bit_rgb, "indexed"),
    ("colour outside the palette", "data/gazo/背景.png",
     lambda p: _png(p, lambda a: (a.__setitem__((5, 5), (1, 2, 3, 255)), a)[1]), "palette"),
    ("used duel frame emptied", "data/gazo/キャラ裏.png",
     lambda p: _png(p, lambda a: (a.__setitem__((slice(0, 96), slice(96, 192)), 0), a)[1]), "frame 1 "),
    ("figure lifted off the ground", "data/gazo/キャラ表.png", lambda p: _png(p, _lift_frame_1), "ground line"),
    ("wrong sample rate", "data/oto/se/nato.wav", lambda p: _wav(p, lambda x: (x, 22050)), "44100"),
    ("sound starting with a click", "data/oto/se/tosin.wav",
     lambda p: _wav(p, lambda x: np.concatenate([[12000], x[1:]])), "click"),
    ("clipped sound", "data/oto/se/SE_打.wav", lambda p: _wav(p, lambda x: x * 3), "full scale"),
    ("music cut short", "data/oto/moruna.wav", lambda p: _wav(p, lambda x: x[:44100 * 20]), "long"),
    ("music loop broken", "data/oto/moruna.wav", lambda p: _wav(p, lambda x: x[:-30000]), "loop"),
    ("thunder with a slow attack", "data/oto/se/SE_雷.wav",
     lambda p: _wav(p, lambda x: (x * np.clip(np.arange(len(x)) / 8000.0, 0, 1)).astype(np.int32)), "10 ms"),
    ("stage file with CRLF", "data/csv/main.csv", lambda p: _text(p, lambda d: d.replace(b"\n", b"\r\n")), "carriage"),
    ("stage file without final line feed", "data/csv/title.csv", lambda p: _text(p, lambda d: d[:-1]), "line feed"),
    ("stage file missing the referee", "data/csv/main.csv",
     lambda p: _text(p, lambda d: d.replace(b"sinpan:", b"")), "sinpan"),
    ("stage file with a short line", "data/csv/staff.csv",
     lambda p: _text(p, lambda d: d.replace(b"-1,", b"", 1)), "cells"),
    ("hand-edited stage file", "data/csv/result.csv",
     lambda p: _text(p, lambda d: d.replace(b"-1", b"-2", 1)), "differs"),
    ("launcher icon of the wrong size", "packaging/icons/48x48/kazanami.png",
     lambda p: _png(p, lambda a: a[:-1, :-1].copy()), "47 x 47"),
    ("launcher icon on an opaque square", "packaging/icons/256x256/kazanami.png",
     lambda p: _png(p, lambda a: (a.__setitem__((0, 0), (0, 0, 0, 255)), a)[1]), "transparent"),
    ("launcher icon unlike the window's", "packaging/icons/32x32/kazanami.png",
     lambda p: _png(p, lambda a: a[:, ::-1].copy()), "window icon"),
]


class CheckCatchesFaults(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="kazanami-check-")
        shutil.copytree(os.path.join(REPO, "data"), os.path.join(cls.tmp, "data"))
        os.makedirs(os.path.join(cls.tmp, "src/kit"))
        shutil.copy(os.path.join(REPO, "src/kit/icon_rgba.inc"), os.path.join(cls.tmp, "src/kit"))
        shutil.copytree(os.path.join(REPO, "packaging/icons"), os.path.join(cls.tmp, "packaging/icons"))
        cls.pristine = os.path.join(cls.tmp, "pristine")
        shutil.copytree(os.path.join(cls.tmp, "data"), cls.pristine)

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.tmp)

    def test_committed_data_passes(self):
        self.assertEqual(check.run(self.tmp, regen=False), [])

    def test_each_fault_is_named(self):
        for what, rel, damage, words in CASES:
            with self.subTest(what):
                path = os.path.join(self.tmp, rel)
                backup = path + ".orig"
                shutil.copy(path, backup)
                try:
                    damage(path)
                    regen = words == "differs"
                    problems = check.run(self.tmp, regen=regen)
                    hits = [p for p in problems if rel.split("/", 1)[1] in p and words in p]
                    self.assertTrue(hits, "%s: not reported; report was %s" % (what, problems))
                finally:
                    shutil.move(backup, path)


if __name__ == "__main__":
    unittest.main()
