#!/usr/bin/python3
"""What tools/focus_keys.sh asks of the X server beyond xdotool.

    focus_keys_x.py decoy TITLE            map a plain window named TITLE and
                                           keep it until killed: somewhere
                                           for the focus to go
    focus_keys_x.py grab                   grab the keyboard as a desktop menu
                                           or a window switcher does, print
                                           "grabbed", and hold it until a line
                                           comes on stdin; then let it go and
                                           print "released"
    focus_keys_x.py which WINDOW SECONDS REGION NAME=FILE.png...
                                           print the NAME whose picture the
                                           window shows exactly in REGION
                                           (x,y,w,h of the game's frame, or
                                           "all"), waiting up to SECONDS for
                                           one; "none" when none comes
    focus_keys_x.py wait WINDOW SECONDS FILE.png
                                           wait until the window shows the
                                           picture; exit 1 when it does not
                                           in time
    focus_keys_x.py wait-signal WINDOW SECONDS
                                           wait until the duel's signal is on
                                           screen; exit 1 when it is not in time

Needs Debian's python3-xlib and python3-pil. WINDOW is a decimal window id as
`xdotool search` prints it.
"""
import sys
import time

from Xlib import X, display, error

from window_faults_x import pixels, placement, wait_signal


def decoy(title):
    d = display.Display()
    screen = d.screen()
    w = screen.root.create_window(600, 100, 300, 200, 0, screen.root_depth, X.InputOutput,
                                  X.CopyFromParent, background_pixel=screen.white_pixel,
                                  event_mask=X.ExposureMask | X.KeyPressMask)
    w.set_wm_name(title)
    w.map()
    d.sync()
    while True:
        d.next_event()


def grab():
    d = display.Display()
    status = d.screen().root.grab_keyboard(True, X.GrabModeAsync, X.GrabModeAsync, X.CurrentTime)
    d.sync()
    if status != X.GrabSuccess:
        print("grab refused: %d" % status, file=sys.stderr)
        return 1
    print("grabbed", flush=True)
    sys.stdin.readline()
    d.ungrab_keyboard(X.CurrentTime)
    d.sync()
    print("released", flush=True)
    return 0


FRAME = (0, 0, 512, 384)


def shows(wid, path, region=FRAME):
    """Whether the window shows the picture in the region of the game's frame, at whatever whole
    scale the window presents it. A window the server cannot read yet (being mapped or moved)
    shows nothing."""
    from PIL import Image
    try:
        at, width, height = pixels(display.Display(), wid)
    except error.XError:
        return False
    scale, left, top = placement(width, height)
    image = Image.open(path).convert("RGB")
    if scale < 1 or image.size != (512, 384):
        return False
    wanted = image.load()
    rx, ry, rw, rh = region
    return all(at(left + x * scale, top + y * scale) == wanted[x, y]
               for y in range(ry, ry + rh) for x in range(rx, rx + rw))


def which(wid, seconds, region, references):
    box = FRAME if region == "all" else tuple(int(v) for v in region.split(","))
    named = [reference.split("=", 1) for reference in references]
    end = time.monotonic() + seconds
    while True:
        for name, path in named:
            if shows(wid, path, box):
                print(name)
                return 0
        if time.monotonic() >= end:
            print("none")
            return 1
        time.sleep(0.1)


def wait(wid, seconds, path):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if shows(wid, path):
            return 0
        time.sleep(0.1)
    return 1


def main(argv):
    if len(argv) == 3 and argv[1] == "decoy":
        decoy(argv[2])
    elif len(argv) == 2 and argv[1] == "grab":
        return grab()
    elif len(argv) >= 6 and argv[1] == "which":
        return which(argv[2], float(argv[3]), argv[4], argv[5:])
    elif len(argv) == 5 and argv[1] == "wait":
        return wait(argv[2], float(argv[3]), argv[4])
    elif len(argv) == 4 and argv[1] == "wait-signal":
        return wait_signal(display.Display(), argv[2], float(argv[3]))
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
