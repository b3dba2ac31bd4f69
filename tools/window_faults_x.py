#!/usr/bin/python3
"""What tools/window_faults.sh asks of the X server beyond xdotool's keys.

    window_faults_x.py close WINDOW        ask the window to close, as a window
                                           manager does (WM_DELETE_WINDOW)
    window_faults_x.py unfocus             take the keyboard focus from every
                                           window
    window_faults_x.py minimise WINDOW     iconify the window as a window
                                           manager does: hidden state, unmapped
    window_faults_x.py wait-signal WINDOW SECONDS
                                           wait until the duel's signal is on
                                           screen; exit 1 when it is not in time
    window_faults_x.py shot WINDOW FILE    save what the window shows as PNG

Needs Debian's python3-xlib (and python3-pil for `shot`). WINDOW is a
decimal window id as `xdotool search` prints it.
"""
import sys
import time

from Xlib import X, Xatom, display, protocol

# Three pixels of the signal's burst in the 512 x 384 frame, drawn over the
# whole field (the letters' outline, a letter and the burst's orange), which
# no other picture of the duel shows at once.
SIGNAL_PROBES = (((256, 192), (25, 20, 33)), ((300, 200), (255, 255, 255)),
                 ((256, 160), (247, 117, 33)))


def window(d, wid):
    return d.create_resource_object("window", int(wid))


def close(d, wid):
    w = window(d, wid)
    protocols = d.intern_atom("WM_PROTOCOLS")
    delete = d.intern_atom("WM_DELETE_WINDOW")
    event = protocol.event.ClientMessage(window=w, client_type=protocols,
                                         data=(32, [delete, X.CurrentTime, 0, 0, 0]))
    w.send_event(event, event_mask=X.NoEventMask)
    d.sync()


def unfocus(d):
    d.set_input_focus(X.NONE, X.RevertToNone, X.CurrentTime)
    d.sync()


def minimise(d, wid):
    w = window(d, wid)
    state = d.intern_atom("_NET_WM_STATE")
    hidden = d.intern_atom("_NET_WM_STATE_HIDDEN")
    wm_state = d.intern_atom("WM_STATE")
    w.change_property(state, Xatom.ATOM, 32, [hidden])
    w.change_property(wm_state, wm_state, 32, [3, X.NONE])  # IconicState
    w.unmap()
    d.sync()


def pixels(d, wid):
    """The window's frame as a function (x, y) -> (r, g, b)."""
    w = window(d, wid)
    geometry = w.get_geometry()
    image = w.get_image(0, 0, geometry.width, geometry.height, X.ZPixmap, 0xFFFFFFFF)
    data = image.data
    stride = len(data) // geometry.height

    def at(x, y):
        i = y * stride + x * 4
        return (data[i + 2], data[i + 1], data[i])
    return at, geometry.width, geometry.height


def placement(width, height):
    """Where the game's frame is in a window of this size: (scale, left, top), the largest whole
    scale that fits, centred; scale 0 when the window is smaller than the frame."""
    scale = min(width // 512, height // 384)
    return scale, (width - 512 * scale) // 2, (height - 384 * scale) // 2


def signal_shown(d, wid):
    at, width, height = pixels(d, wid)
    scale, left, top = placement(width, height)
    if scale < 1:
        return False
    return all(at(left + x * scale, top + y * scale) == rgb for (x, y), rgb in SIGNAL_PROBES)


def wait_signal(d, wid, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if signal_shown(d, wid):
            return 0
        time.sleep(0.005)
    return 1


def shot(d, wid, path):
    from PIL import Image
    at, width, height = pixels(d, wid)
    image = Image.new("RGB", (width, height))
    image.putdata([at(x, y) for y in range(height) for x in range(width)])
    image.save(path)


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    d = display.Display()
    command = argv[1]
    if command == "close" and len(argv) == 3:
        close(d, argv[2])
    elif command == "unfocus" and len(argv) == 2:
        unfocus(d)
    elif command == "minimise" and len(argv) == 3:
        minimise(d, argv[2])
    elif command == "wait-signal" and len(argv) == 4:
        return wait_signal(d, argv[2], float(argv[3]))
    elif command == "shot" and len(argv) == 4:
        shot(d, argv[2], argv[3])
    else:
        print(__doc__, file=sys.stderr)
        return 2
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
