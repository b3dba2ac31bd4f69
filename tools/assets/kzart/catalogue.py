"""What the game loads and which frames it uses: the sheet grid sizes, the sounds, and the
frames each duellist shows in each matchup. The generator draws from these tables and the
checks read them, so a frame the game uses can never be left empty unnoticed."""

# name -> (file under data/, columns, rows, cell width, cell height)
SHEETS = {
    "map": ("gazo/マップ.png", 32, 24, 32, 32),
    "background": ("gazo/背景.png", 3, 2, 512, 448),
    "chara": ("gazo/キャラ表.png", 12, 12, 96, 96),
    "chara_mirrored": ("gazo/キャラ裏.png", 12, 12, 96, 96),
    "items": ("gazo/小物.png", 16, 12, 32, 32),
    "big": ("gazo/巨大.png", 5, 17, 384, 128),
}

# name -> (file under data/, shortest and longest length in seconds)
SOUNDS = {
    "roster_jingle": ("oto/se/nbaku.wav", 0.5, 2.5),
    "false_start": ("oto/se/tosin.wav", 0.2, 1.2),
    "thunder": ("oto/se/SE_雷.wav", 1.0, 4.0),
    "cheer": ("oto/se/SE_Kansei.wav", 1.5, 5.0),
    "hidden_jingle": ("oto/se/nato.wav", 0.5, 2.5),
    "strike": ("oto/se/SE_打.wav", 0.3, 1.5),
    "drum": ("oto/se/SE_ドドン.wav", 0.6, 2.5),
    "music": ("oto/moruna.wav", 30.0, 90.0),
}
LOOPED = {"music"}
SHARP_ONSET = {"thunder"}

STAGES = ("title", "main", "result", "staff")
# cells a stage file must hold for its scene to run
STAGE_OBJECTS = {
    "title": ("title",),
    "main": ("kyara1", "kyara2", "sinpan", "fre", "katimake"),
    "result": ("rset",),
    "staff": ("staff",),
}
GRID_COLUMNS, GRID_ROWS = 16, 12

DEFAULT_GRAPHIC = 36          # small-items frame every sprite shows until it picks another
DIGITS = range(16, 26)        # small-items frames of the digits 0 to 9
WIN_MARK, FOUL_MARK = 58, 59

# ---------------------------------------------------------------- duel frames
# Usual pose frames of characters 0 to 8 on the character sheet, poses 0 ready, 1 false
# start, 2 strike, 3 struck, 4 clash. Character 9 uses big-sheet figures instead.
USUAL = {
    0: (1, 7, 2, 3, 2), 1: (13, 17, 14, 15, 14), 2: (25, 31, 26, 27, 28),
    3: (37, 43, 38, 39, 38), 4: (49, 54, 50, 51, 55), 5: (61, 67, 62, 63, 62),
    6: (73, 78, 74, 75, 74), 7: (85, 89, 86, 87, 90), 8: (97, 104, 98, 99, 100),
}
BIG9 = {"left": (70, 72, 71, 73, 71), "right": (67, 69, 68, 73, 68)}

# (left character, right character, pose) -> frame, where it differs from USUAL.
# A value ("m", n) is frame n of the other character sheet, ("big", n) a big-sheet frame and
# ("item", n) a small-items frame.
EXCEPTIONS = {
    (0, 2, 3): 6, (0, 6, 2): 4, (0, 8, 3): 5,
    (1, 2, 2): 16,
    (2, 1, 2): 28, (2, 1, 3): 29, (2, 2, 3): 30, (2, 3, 4): 32,
    (3, 2, 3): 42, (3, 5, 2): 40, (3, 5, 3): 41,
    (4, 1, 0): 48, (4, 2, 0): 48, (4, 2, 2): ("m", 52), (4, 2, 3): 53, (4, 6, 3): ("item", 36),
    (4, 7, 2): ("m", 52), (4, 7, 3): ("item", 36), (4, 7, 4): 56,
    (5, 2, 3): 66, (5, 3, 2): 65, (5, 3, 3): 64,
    (6, 2, 3): 77, (6, 4, 2): 76,
    (7, 0, 0): 84, (7, 1, 0): 84, (7, 2, 3): 88, (7, 4, 2): ("big", 66), (7, 4, 3): 91,
    (8, 0, 0): 96, (8, 0, 2): 101, (8, 0, 4): 105, (8, 2, 3): 102, (8, 3, 4): 105,
    (8, 4, 3): 103, (8, 4, 4): 106, (8, 6, 4): 106, (8, 7, 4): 106, (8, 8, 4): 105,
    (9, 9, 4): ("big", 74),
}
# result-screen figures of characters 0 to 8 (character sheet) and 9 (big sheet 74)
PORTRAITS = (0, 3, 12, 15, 25, 27, 37, 48, 61, 72, 84, 96)
BIG_FIGURES = tuple(range(65, 75))
RIGHT_SIDE_BIG = {70: 67, 71: 68, 72: 69, 66: 65, 73: 73, 74: 74}


def used_character_frames():
    """Every character-sheet frame the duel or the result screen can show."""
    used = set(PORTRAITS)
    for frames in USUAL.values():
        used.update(frames)
    for v in EXCEPTIONS.values():
        if isinstance(v, int):
            used.add(v)
        elif v[0] == "m":
            used.add(v[1])
    return sorted(used)


def owner(frame):
    """The character whose row holds a character-sheet frame."""
    return frame // 12
