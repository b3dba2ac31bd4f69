"""The two character sheets and the large figures of characters 7 and 9.

Both character sheets hold the same duellists facing right; the game loads the second one
mirrored for the right-hand side, so it is drawn with the light coming from the other side and
both duellists end up lit from the same side of the field."""

import numpy as np

from . import catalogue as cat
from . import figures as F
from . import raster as R

# frame -> (pose, overrides); the character is frame // 12
FRAMES = {
    # Hayate: katana drawn from the scabbard
    0: ("win_low", {}), 1: ("ready", {}), 2: ("strike", {}), 3: ("struck", {}),
    4: ("strike_high", {}), 5: ("blown", {}), 6: ("lie", {}), 7: ("false", {}),
    # Tsubame: naginata
    12: ("cheer", {}), 13: ("guard_low", {}), 14: ("strike", {"w": ("held", 4)}), 15: ("struck", {}),
    16: ("strike_high", {}), 17: ("false_held", {}),
    # Genkai: sword hidden in a walking cane
    25: ("lean", {}), 26: ("strike", {}), 27: ("struck", {}), 28: ("clash", {"fx": ()}),
    29: ("nod", {}), 30: ("lie", {}), 31: ("false_held", {"w": ("cane", 60)}), 32: ("shove", {}),
    # Gonroku: iron club
    37: ("win", {}), 38: ("strike", {}), 39: ("struck", {}), 40: ("shove", {}),
    41: ("reel", {}), 42: ("lie", {}), 43: ("false_held", {}),
    # Kasumi: ninja blade
    48: ("folded", {}), 49: ("ready", {}), 50: ("strike", {}), 51: ("struck", {}),
    52: ("crouch", {}), 53: ("lie", {}), 54: ("false", {}), 55: ("clash", {}),
    56: ("guard", {"fx": ("windcut",)}),
    # Daikaku: great axe
    61: ("guard_low", {}), 62: ("strike", {}), 63: ("struck", {}), 64: ("reel", {}),
    65: ("shove", {}), 66: ("lie", {}), 67: ("false_held", {}),
    # Kagero: long sword
    72: ("win_low", {}), 73: ("ready", {}), 74: ("strike", {}), 75: ("struck", {}),
    76: ("strike_high", {}), 77: ("lie", {}), 78: ("false", {}),
    # Kurama: feather fan
    84: ("folded", {}), 85: ("guard", {"w": ("held", -60)}), 86: ("strike", {"fx": ("gust", "speed")}),
    87: ("struck", {}), 88: ("lie", {}), 89: ("false_held", {}), 90: ("clash", {}),
    91: ("reel", {}),
    # Oboro: cuts with the wind from where he stands
    96: ("guard", {}), 97: ("ready", {}), 98: ("strike_high", {"fx": ("slash_up", "windout")}),
    99: ("struck", {}), 100: ("clash", {}), 101: ("strike", {}), 102: ("lie", {}),
    103: ("reel", {}), 104: ("false", {}), 105: ("shove", {}), 106: ("crouch", {}),
}


def missing_frames():
    return [f for f in cat.used_character_frames() if f not in FRAMES]


def frame_image(frame, light=-1):
    pose, ov = FRAMES[frame]
    return F.render_figure(frame // 12, pose, overrides=ov, light=light)


def build_sheet(light):
    _, cols, rows, cw, chh = cat.SHEETS["chara"][0:5]
    assert not missing_frames(), missing_frames()
    sheet = R.blank(cols * cw, rows * chh)
    for frame in sorted(FRAMES):
        img = frame_image(frame, light)
        r, c = divmod(frame, cols)
        sheet[r * chh:(r + 1) * chh, c * cw:(c + 1) * cw] = img
    return sheet


def build_front():
    """キャラ表: lit from the upper left."""
    return build_sheet(light=-1)


def build_back():
    """キャラ裏: the same duellists, lit from the upper right; the game flips every cell."""
    return build_sheet(light=+1)
