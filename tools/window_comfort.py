#!/usr/bin/python3
"""The game's comfort on a real (virtual) desktop, checked as a player would see it.

    [KZ_XVFB_DISPLAY=N] tools/window_comfort.py [--only REGEX] [--shots DIR] [BUILD]

Each case starts Xvfb (1280 x 800, -noreset so a keyboard layout set on it stays) with the
openbox window manager, runs the programs of BUILD (default: build/) in a folder linked to
data/, presses keys with xdotool (XTEST, as a keyboard does) and reads the window back from
the X server:

  window     opens at 1024 x 768; resized to 1200 x 720 the picture is the frame at 1x, centred
             on black, pixel for pixel what the window showed at 2x (no uneven columns); resized
             to 1100 x 770 every game pixel is a uniform 2 x 2 block; unfocused, the picture is
             dimmed with "Paused" over it and the game runs on when the focus comes back
  fullscreen F11 and Alt+Return each toggle full screen (1280 x 800, the frame at 2x, centred)
             and back, and the game runs on: Z still opens the title's menu
  german     setxkbmap de: the key labelled Y does nothing on the title, the key labelled Z opens
             the menu and, twice more, starts a course
  french     setxkbmap fr: likewise with the key labelled W, then Z
  setup      kazanami-setup driven by keys rebinds Decide to Return and saves a 64-byte file in
             the game's format to the user's config folder
  setup-game the same, then the game, in a folder without a button file of its own, starts a
             course with Return alone and no longer decides with Z

The cases run one after another, each on its own display (113 to 117), or all on display N in
turn when KZ_XVFB_DISPLAY names one. Prints a line per case and exits 1 when any failed, 2 when
something it needs is missing.
Needs Xvfb, openbox, xdotool, setxkbmap (x11-xkb-utils) and Debian's python3-xlib and
python3-pil; takes about a minute.
"""
import argparse
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(ROOT, "tools"))

try:
    from Xlib import X, display as xdisplay
    from PIL import Image
    import window_faults_x as wfx
except ImportError as e:  # reported with the other missing pieces below
    wfx = None
    IMPORT_ERROR = str(e)

# The displays this script may use, one per case.
DISPLAYS = {"window": 113, "fullscreen": 114, "german": 115, "french": 116, "setup": 117,
            "setup-game": 117}
SCREEN = (1280, 800)


class Failed(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failed(message)


class Desktop:
    """An Xvfb server with openbox, and programs started on it in a folder linked to data/."""

    def __init__(self, number, build, shots):
        self.number = number
        self.env = dict(os.environ, DISPLAY=":%d" % number, SDL_AUDIODRIVER="dummy")
        self.env.pop("WAYLAND_DISPLAY", None)
        if subprocess.run(["xdpyinfo"], env=self.env, capture_output=True).returncode == 0:
            raise Failed("display :%d is already in use" % number)
        self.build = build
        self.shots = shots
        self.work = tempfile.mkdtemp(prefix="kazanami-comfort.")
        self.env["XDG_CONFIG_HOME"] = os.path.join(self.work, "config")
        self.play = os.path.join(self.work, "play")
        os.makedirs(self.play)
        for part in ("gazo", "oto", "csv"):
            os.symlink(os.path.join(ROOT, "data", part), os.path.join(self.play, part))
        self.procs = []
        self.xvfb = self.spawn(["Xvfb", ":%d" % number, "-screen", "0", "%dx%dx24" % SCREEN,
                                "-noreset", "-nolisten", "tcp"], quiet=True)
        for _ in range(100):
            if subprocess.run(["xdpyinfo"], env=self.env, capture_output=True).returncode == 0:
                break
            time.sleep(0.05)
        else:
            raise Failed("Xvfb :%d did not start" % number)
        self.spawn(["openbox"], quiet=True)
        time.sleep(0.5)
        self.d = xdisplay.Display(":%d" % number)

    def spawn(self, argv, quiet=False):
        p = subprocess.Popen(argv, env=self.env, cwd=self.play, stdin=subprocess.DEVNULL,
                             stdout=subprocess.DEVNULL if quiet else subprocess.PIPE,
                             stderr=subprocess.DEVNULL if quiet else subprocess.PIPE)
        self.procs.append(p)
        return p

    def run(self, argv):
        return subprocess.run(argv, env=self.env, cwd=self.play, capture_output=True, text=True)

    def start(self, program, title):
        proc = self.spawn([os.path.join(self.build, program)])
        found = self.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^%s$" % title])
        check(found.returncode == 0, "no window titled %s" % title)
        wid = int(found.stdout.split()[0])
        self.run(["xdotool", "windowfocus", "--sync", str(wid)])
        time.sleep(1.0)  # the first frames
        return proc, wid

    def key(self, wid, *keys, pause=0.25):
        for k in keys:
            self.run(["xdotool", "windowfocus", "--sync", str(wid)])
            self.run(["xdotool", "key", k])
            time.sleep(pause)

    def size(self, wid):
        g = self.d.create_resource_object("window", wid).get_geometry()
        return g.width, g.height

    def picture(self, wid, name=None):
        w = self.d.create_resource_object("window", wid)
        g = w.get_geometry()
        raw = w.get_image(0, 0, g.width, g.height, X.ZPixmap, 0xFFFFFFFF)
        image = Image.frombytes("RGB", (g.width, g.height), raw.data, "raw", "BGRX")
        if self.shots and name:
            image.save(os.path.join(self.shots, name + ".png"))
        return image

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        shutil.rmtree(self.work, ignore_errors=True)


def frame_of(image):
    """The game's 512 x 384 frame out of a window picture, and its scale. Checks that the frame
    sits at the largest whole scale, centred on black, and that every game pixel is one uniform
    block."""
    width, height = image.size
    scale, left, top = wfx.placement(width, height)
    check(scale >= 1, "window %dx%d smaller than the frame" % (width, height))
    px = image.load()
    right, bottom = left + 512 * scale, top + 384 * scale
    for y in range(height):
        for x in (range(width) if y < top or y >= bottom else list(range(left)) + list(range(right, width))):
            if px[x, y] != (0, 0, 0):
                raise Failed("not black outside the picture at (%d, %d): %s" % (x, y, px[x, y]))
    frame = image.crop((left, top, left + 512 * scale, top + 384 * scale))
    small = frame.resize((512, 384), Image.NEAREST)
    again = small.resize((512 * scale, 384 * scale), Image.NEAREST)
    check(list(again.getdata()) == list(frame.getdata()),
          "at %dx not every game pixel is a uniform %d x %d block" % (scale, scale, scale))
    return small, scale


def difference(a, b, box=None):
    """How many pixels differ between two frames (within box)."""
    if box:
        a, b = a.crop(box), b.crop(box)
    return sum(1 for p, q in zip(a.getdata(), b.getdata()) if p != q)


# The title's prompt and the menus that replace it.
PROMPT = (64, 260, 448, 300)


def case_window(desk):
    proc, wid = desk.start("kazanami", "Kazanami")
    check(desk.size(wid) == (1024, 768), "opened at %dx%d, not 1024x768" % desk.size(wid))
    at2, scale = frame_of(desk.picture(wid, "window-1024x768"))
    check(scale == 2, "1024x768 shows the frame at %dx" % scale)
    desk.run(["xdotool", "windowsize", "--sync", str(wid), "1200", "720"])
    time.sleep(0.5)
    check(desk.size(wid) == (1200, 720), "resized to %dx%d" % desk.size(wid))
    at1, scale = frame_of(desk.picture(wid, "window-1200x720"))
    check(scale == 1, "1200x720 shows the frame at %dx" % scale)
    check(difference(at1, at2) == 0, "the 1x picture differs from the 2x one in %d pixels" % difference(at1, at2))
    desk.run(["xdotool", "windowsize", "--sync", str(wid), "1100", "770"])
    time.sleep(0.5)
    _, scale = frame_of(desk.picture(wid, "window-1100x770"))
    check(scale == 2, "1100x770 shows the frame at %dx" % scale)
    # Unfocused: the last frame dimmed with "Paused" in the middle.
    # Another window takes the focus (the window manager would hand an
    # unfocused desktop's focus straight back).
    before = desk.picture(wid)
    other = desk.d.screen().root.create_window(1190, 700, 80, 80, 0, X.CopyFromParent)
    other.map()
    desk.d.sync()
    time.sleep(0.3)
    desk.run(["xdotool", "windowfocus", "--sync", str(other.id)])
    time.sleep(0.5)
    paused = desk.picture(wid, "window-paused")
    pw, ph = paused.size
    corner_before = sum(before.getpixel((pw // 2, 120)))
    corner_after = sum(paused.getpixel((pw // 2, 120)))
    check(corner_after * 2 <= corner_before + 6, "not dimmed: %d then %d" % (corner_before, corner_after))
    middle = paused.crop((pw // 2 - 60, ph // 2 - 20, pw // 2 + 60, ph // 2 + 20))
    check(sum(1 for p in middle.getdata() if p == (255, 255, 255)) > 50, "no Paused line in the middle")
    other.destroy()
    desk.d.sync()
    desk.run(["xdotool", "windowfocus", "--sync", str(wid)])
    time.sleep(0.5)
    desk.key(wid, "z")
    menu, _ = frame_of(desk.picture(wid, "window-resumed-menu"))
    check(difference(menu, at2, PROMPT) > 2000, "Z after the pause did not open the menu")
    check(proc.poll() is None, "the game ended")


def case_fullscreen(desk):
    proc, wid = desk.start("kazanami", "Kazanami")
    title, _ = frame_of(desk.picture(wid))
    for keys in (["F11"], ["alt+Return"]):
        desk.key(wid, *keys, pause=0.8)
        check(desk.size(wid) == SCREEN, "%s: %dx%d, not full screen" % ((keys[0],) + desk.size(wid)))
        full, scale = frame_of(desk.picture(wid, "fullscreen-" + keys[0]))
        check(scale == 2, "%s: full screen shows the frame at %dx" % (keys[0], scale))
        check(difference(full, title) == 0, "%s: the picture changed" % keys[0])
        desk.key(wid, *keys, pause=0.8)
        check(desk.size(wid) == (1024, 768), "%s again: %dx%d, not the 1024x768 window" % ((keys[0],) + desk.size(wid)))
    desk.key(wid, "z")
    menu, _ = frame_of(desk.picture(wid, "fullscreen-then-z"))
    check(difference(menu, title, PROMPT) > 2000, "Z after the toggles did not open the menu")
    check(proc.poll() is None, "the game ended")


def layout_case(desk, layout, wrong_key):
    check(desk.run(["setxkbmap", layout]).returncode == 0, "setxkbmap %s failed" % layout)
    proc, wid = desk.start("kazanami", "Kazanami")
    title, _ = frame_of(desk.picture(wid))
    desk.key(wid, wrong_key)
    same, _ = frame_of(desk.picture(wid))
    check(difference(same, title, PROMPT) == 0, "the key labelled %s acted on the title" % wrong_key.upper())
    desk.key(wid, "z")
    menu, _ = frame_of(desk.picture(wid, layout + "-menu"))
    check(difference(menu, title, PROMPT) > 2000, "the key labelled Z did not open the menu")
    desk.key(wid, "z", "z", pause=1.5)
    duel, _ = frame_of(desk.picture(wid, layout + "-course"))
    check(difference(duel, title) > 100000, "the key labelled Z did not start a course")
    check(proc.poll() is None, "the game ended")


def case_german(desk):
    layout_case(desk, "de", "y")


def case_french(desk):
    layout_case(desk, "fr", "w")


def case_setup(desk):
    proc, wid = desk.start("kazanami-setup", "Kazanami buttons")
    desk.picture(wid, "setup-start")
    desk.key(wid, "Down", "Down", "Down", "Down", "Return", "Return")
    desk.picture(wid, "setup-decide-is-return")
    desk.key(wid, "Down", "Down", "Down", "Down", "Return")
    desk.picture(wid, "setup-saved")
    desk.key(wid, "Escape")
    try:
        proc.wait(10)
    except subprocess.TimeoutExpired:
        raise Failed("kazanami-setup did not end on Escape")
    check(proc.returncode == 0, "kazanami-setup ended with %d" % proc.returncode)
    path = os.path.join(desk.env["XDG_CONFIG_HOME"], "kazanami", "configsave.dat")
    check(os.path.exists(path), "no %s" % path)
    data = open(path, "rb").read()
    check(len(data) == 64, "the file has %d bytes" % len(data))
    values = struct.unpack("<16i", data)
    want = (1, 2, 3, 0, 7, 6, 4, 8, 203, 205, 200, 208, 28, 45, 46, 30)
    check(values == want, "the file holds %s, not %s" % (values, want))
    printed = desk.run([os.path.join(desk.build, "kazanami-setup"), "--print"])
    check("Decide  key Return" in printed.stdout, "--print says: %s" % printed.stdout)


def case_setup_game(desk):
    case_setup(desk)
    # The game, in a folder without a button file of its own, takes the user's.
    proc, wid = desk.start("kazanami", "Kazanami")
    title, _ = frame_of(desk.picture(wid))
    desk.key(wid, "z")
    same, _ = frame_of(desk.picture(wid))
    check(difference(same, title, PROMPT) == 0, "Z still decides after the rebinding")
    desk.key(wid, "Return", "Return", "Return", pause=1.5)
    duel, _ = frame_of(desk.picture(wid, "setup-game-course"))
    check(difference(duel, title) > 100000, "Return did not start a course")


CASES = {"window": case_window, "fullscreen": case_fullscreen, "german": case_german,
         "french": case_french, "setup": case_setup, "setup-game": case_setup_game}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--only", default="", help="only the cases whose name matches")
    ap.add_argument("--shots", default="", help="save the pictures the checks read")
    ap.add_argument("build", nargs="?", default=os.path.join(ROOT, "build"))
    args = ap.parse_args()
    missing = [p for p in ("Xvfb", "openbox", "xdotool", "setxkbmap", "xdpyinfo") if not shutil.which(p)]
    if wfx is None:
        missing.append("python3-xlib/python3-pil (%s)" % IMPORT_ERROR)
    for program in ("kazanami", "kazanami-setup"):
        if not os.access(os.path.join(args.build, program), os.X_OK):
            missing.append(os.path.join(args.build, program))
    if missing:
        print("window_comfort: missing: " + ", ".join(missing), file=sys.stderr)
        return 2
    if args.shots:
        os.makedirs(args.shots, exist_ok=True)
    failed = 0
    for name, case in CASES.items():
        if args.only and not re.search(args.only, name):
            continue
        desk = None
        start = time.monotonic()
        try:
            number = int(os.environ.get("KZ_XVFB_DISPLAY", "").lstrip(":") or DISPLAYS[name])
            desk = Desktop(number, os.path.abspath(args.build), os.path.abspath(args.shots) if args.shots else "")
            case(desk)
            print("ok    %-10s %5.1f s" % (name, time.monotonic() - start), flush=True)
        except Exception as e:  # a failed check, or the X server refusing a request
            failed += 1
            print("FAIL  %-10s %5.1f s  %s" % (name, time.monotonic() - start, e), flush=True)
        finally:
            if desk is not None:
                desk.close()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
