#!/usr/bin/python3
"""What tools/focus_keys.sh asks of the X server beyond xdotool.

    focus_keys_x.py decoy TITLE            map a plain window named TITLE and
                                           keep it until killed: somewhere
                                           for the focus to go
    focus_keys_x.py which WINDOW NAME=FILE.png...
                                           print the NAME whose picture the
                                           window shows exactly, or "none"
    focus_keys_x.py wait WINDOW SECONDS FILE.png
                                           wait until the window shows the
                                           picture; exit 1 when it does not
                                           in time

Needs Debian's python3-xlib and python3-pil. WINDOW is a decimal window id as
`xdotool search` prints it.
"""
import sys
import time

from Xlib import X, display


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


def window_pixels(wid):
    """The window's content as 8-bit RGB bytes, with its size."""
    d = display.Display()
    w = d.create_resource_object("window", int(wid))
    geometry = w.get_geometry()
    image = w.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
    data = image.data
    stride = len(data) // geometry.height
    rgb = bytearray()
    for y in range(geometry.height):
        row = data[y * stride:y * stride + geometry.width * 4]
        for x in range(geometry.width):
            rgb += bytes((row[4 * x + 2], row[4 * x + 1], row[4 * x]))
    return bytes(rgb), geometry.width, geometry.height


def shows(wid, path):
    from PIL import Image
    shown, width, height = window_pixels(wid)
    image = Image.open(path).convert("RGB")
    return image.size == (width, height) and image.tobytes() == shown


def which(wid, references):
    for reference in references:
        name, path = reference.split("=", 1)
        if shows(wid, path):
            print(name)
            return 0
    print("none")
    return 1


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
    elif len(argv) >= 4 and argv[1] == "which":
        return which(argv[2], argv[3:])
    elif len(argv) == 5 and argv[1] == "wait":
        return wait(argv[2], float(argv[3]), argv[4])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
