"""Everything the generator writes, as {path relative to the repository: bytes}."""

from . import backgrounds, big_sheet, catalogue as cat, chara_sheet, icon, items_sheet
from . import map_sheet, raster as R, sounds, stages

ICON_PATH = "src/kit/icon_rgba.inc"


def sheet_path(name):
    return "data/" + cat.SHEETS[name][0]


def build_all():
    out = {}
    bg_sheet, bg_frames = backgrounds.build()
    out[sheet_path("background")] = R.png_bytes(bg_sheet)
    out[sheet_path("map")] = R.png_bytes(map_sheet.build())
    out[sheet_path("chara")] = R.png_bytes(chara_sheet.build_front())
    out[sheet_path("chara_mirrored")] = R.png_bytes(chara_sheet.build_back())
    out[sheet_path("items")] = R.png_bytes(items_sheet.build())
    big, _ = big_sheet.build(bg_frames[1])
    out[sheet_path("big")] = R.png_bytes(big)
    for name, data in sounds.build().items():
        out["data/" + cat.SOUNDS[name][0]] = data
    for name, data in stages.build().items():
        out["data/csv/%s.csv" % name] = data
    out[ICON_PATH] = icon.include_text()
    out.update(icon.pngs())
    return out


def out_path(rel, out_dir):
    """Where a file goes when the generator writes into another folder: the data tree's
    files keep their place below data/, the launcher icons theirs below packaging/, the icon
    include goes to the folder itself."""
    for tree in ("data/", "packaging/"):
        if rel.startswith(tree):
            return rel[len(tree):]
    return rel.rsplit("/", 1)[-1]
