"""The four stage files: 16 x 12 comma-separated cells, one line per grid row, each line
ending in a line feed. Object cells carry their tile after a colon, and -1 where no tile
belongs, since a bare name would store tile 0."""

from . import catalogue as cat
from . import map_sheet as M

# where the duellists stand: the game keeps each at its cell's x until a strike
KYARA1_CELL = (7, 3)    # (row, column): x = 112
KYARA2_CELL = (7, 12)   # x = 400


def _grid():
    return [["-1"] * cat.GRID_COLUMNS for _ in range(cat.GRID_ROWS)]


def _ground(g, fence=True):
    for r in range(3):
        for c in range(16):
            g[9 + r][c] = str(M.strip_tile(r, c))
    if fence:
        for c in list(range(0, 5)) + list(range(11, 16)):
            g[8][c] = str(M.POST if c % 2 == 0 else M.RAIL)


def _put(g, cell, name):
    r, c = cell
    tile = g[r][c]
    g[r][c] = name + ":" + tile
    assert len(g[r][c]) <= 16


def title():
    g = _grid()
    _put(g, (0, 15), "title")
    return g


def main():
    g = _grid()
    _ground(g)
    _put(g, KYARA1_CELL, "kyara1")
    _put(g, KYARA2_CELL, "kyara2")
    _put(g, (4, 8), "sinpan")
    _put(g, (11, 8), "fre")
    _put(g, (0, 15), "katimake")
    return g


def result():
    g = _grid()
    _ground(g)
    _put(g, (4, 8), "rset")
    return g


def staff():
    g = _grid()
    _put(g, (6, 8), "staff")
    return g


def text(grid):
    return "".join(",".join(row) + "\n" for row in grid).encode("ascii")


def build():
    return {name: text(fn()) for name, fn in (("title", title), ("main", main),
                                               ("result", result), ("staff", staff))}
