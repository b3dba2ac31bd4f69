#!/usr/bin/python3
"""The page's figures online, in headless Chromium against kazanami-relay on
this machine: the time from a key to the canvas for the player who pressed
it, offline and during a match; the time from a press on one page to the
canvas of the other page that shows it, with the relay holding messages back
for a round trip of 0, 40 and 120 ms between the players; and the time from
navigation to the first frame, served by the relay and by Python's
http.server, in fresh browsers and warm. Prints figures, asserts nothing.

    ./web.sh && bench/online_latency.py [SITE [RELAY]] [--presses 30] [--loads 5] [--loads-only]

The game runs unchanged and is observed from outside, as bench/web_perf.py
does: the canvas calls are wrapped in the page to note when a frame reaches
the screen and a checksum of the menu's part of it. The presses move the
cursor of the first menu, which either side of a match steers, so a press on
one page shows on both. Both pages run on this machine and stamp their
events with the wall clock (the page's time origin plus its own time), so a
key on one page and a frame on the other compare directly.
"""

import argparse
import os
import random
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
sys.path.insert(0, os.path.join(ROOT, "tests", "web"))
import browser  # noqa: E402
import test_online  # noqa: E402

WATCH = r"""
window.bench = {frames: [], keys: []};
const wall = t => performance.timeOrigin + t;
let menuSum = null;
const put = CanvasRenderingContext2D.prototype.putImageData;
CanvasRenderingContext2D.prototype.putImageData = function (image) {
  const result = put.apply(this, arguments);
  if (image.width === 512 && image.height === 384) {
    // The menu: rows 256 to 383, every 5th byte.
    const d = image.data;
    let sum = 0;
    for (let i = 256 * 512 * 4; i < d.length; i += 5) sum = (sum * 31 + d[i]) | 0;
    menuSum = sum;
  }
  return result;
};
// The page draws each frame onto the screen right after the kit put it.
const draw = CanvasRenderingContext2D.prototype.drawImage;
CanvasRenderingContext2D.prototype.drawImage = function () {
  const result = draw.apply(this, arguments);
  if (menuSum !== null) bench.frames.push([wall(performance.now()), menuSum]);
  return result;
};
window.addEventListener('keydown', e => bench.keys.push([wall(e.timeStamp), wall(performance.now())]), true);
"""


def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def shown_after(keys, frames):
    """For each key time, the time until the first frame whose menu differs
    from the last one shown before the key; and how many never showed."""
    found, missed = [], 0
    for t in keys:
        before = [f for f in frames if f[0] < t]
        shown = next((f for f in frames if f[0] >= t and before and f[1] != before[-1][1]), None)
        if shown is None:
            missed += 1
        else:
            found.append(shown[0] - t)
    return found, missed


def row(name, values, missed=None):
    cells = [str(len(values))]
    if values:
        cells += [f"{v:.1f}" for v in (min(values), statistics.median(values), pct(values, 90), max(values))]
    else:
        cells += [""] * 4
    if missed is not None:
        cells.append(str(missed))
    print(f"| {name} | " + " | ".join(cells) + " |")


class Relay(test_online.Relay):
    """kazanami-relay on `port`, serving the site, with the network impaired
    as `impair` says."""

    def __init__(self, binary, site, port, impair=None):
        self.log = tempfile.TemporaryFile(mode="w+", encoding="utf-8")
        self.port = port
        self.origin = f"http://127.0.0.1:{port}"
        cmd = [binary, "--port", str(port), "--site", site, "--data", os.path.join(ROOT, "data")]
        self.proc = subprocess.Popen(cmd + (["--impair", impair] if impair else []), stdout=self.log,
                                     stderr=subprocess.STDOUT)
        if not self._listening():
            text = self.text()
            self.close()
            raise RuntimeError("the relay never listened: " + text)


def watched(page):
    page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH})
    return page


ARROWS = {"right": ("ArrowRight", "ArrowRight", 39), "left": ("ArrowLeft", "ArrowLeft", 37)}


def press_menu(pages, presser, presses):
    """Presses Right and Left in turn on `presser`, a while apart; returns
    the keys' times and every page's frames."""
    for p in pages:
        p.js("bench.frames = []; bench.keys = [];")
    for n in range(presses):
        time.sleep(random.uniform(0.3, 0.5))
        code, key, vk = ARROWS["right" if n % 2 == 0 else "left"]
        presser.key("keyDown", code, key, vk)
        time.sleep(0.05)
        presser.key("keyUp", code, key, vk)
    time.sleep(0.6)
    keys = presser.js("return bench.keys")
    return keys, [p.js("return bench.frames") for p in pages]


def offline(page, relay, presses):
    """The page without a room from the relay plays as offline: the first
    key starts sound, Z opens the first menu."""
    page.open(relay.origin + "/index.html")
    page.first_frame()
    page.press("x")
    time.sleep(0.3)
    page.press("z")
    time.sleep(0.6)
    keys, (frames,) = press_menu([page], page, presses)
    return shown_after([k[0] for k in keys], frames)


def online(left, right, start_relay, presses, attempts=3):
    """A match as the browser tests set it up: the left page creates a
    room, the right one opens the link; both reach the title, the left side
    opens the first menu and presses there. Returns the left page's own
    figure and the right page's, both from the left page's key events, and
    the round trip the right page showed. A match that ends before the
    presses are done (on a busy machine a page can fall behind the match's
    clock) is played again with a new relay."""
    for attempt in range(attempts):
        relay = start_relay()
        try:
            _, link = left.create_room(relay.origin)
            right.open(link)
            right.first_frame()
            right.press("x")  # the first key lets the page start sound: never the game's
            for page in (left, right):
                page.wait_for(lambda: any(e["event"] == "scene" and e["name"] == "title"
                                          for e in page.online_trace()), 30, "the title")
                page.wait_for(lambda: page.shown("roundtrip"), 20, "the round trip")
            time.sleep(0.5)
            left.press("z")
            time.sleep(0.8)
            keys, (own, other) = press_menu([left, right], left, presses)
            roundtrip = right.text_of("roundtrip")
            ending = left.js("return window.kazanamiEnding || ''") or right.js("return window.kazanamiEnding || ''")
        except AssertionError as e:
            ending = str(e).splitlines()[0][:300]
        finally:
            relay.close()
        if not ending:
            keys = [k[0] for k in keys]
            return shown_after(keys, own), shown_after(keys, other), roundtrip
        print(f"  attempt {attempt + 1}: the match ended early ({ending})")
    raise RuntimeError(f"no match lasted {attempts} attempts")


def first_frame(page, url):
    page.open(url)
    return page.first_frame(60)


def loads(servers, fresh, warm):
    """Navigation to the first frame, fresh browsers taken in turn from each
    server, then warm (a second visit in one browser, which the service
    worker serves) from each."""
    times = {(name, kind): [] for name, _ in servers for kind in ("fresh", "warm")}
    for _ in range(fresh):
        for name, origin in servers:
            b = browser.Browser()
            try:
                times[(name, "fresh")].append(first_frame(b, origin + "/index.html"))
            finally:
                b.close()
    for name, origin in servers:
        b = browser.Browser()
        try:
            first_frame(b, origin + "/index.html")
            b.wait_for(lambda: b.js("return !!navigator.serviceWorker.controller"), 30, "the service worker")
            times[(name, "warm")] = [first_frame(b, origin + "/index.html") for _ in range(warm)]
        finally:
            b.close()
    return times


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def presses_and_matches(args, site, relay_binary, port, results):
    """Key to canvas offline, then in matches at each round trip: rows in
    `results`, printed as a table."""
    pages = []
    try:
        pages = [watched(test_online.Page()) for _ in range(2)]
        left, right = pages
        relay = Relay(relay_binary, site, port)
        try:
            # The right page visits once too, as the left one does here.
            first_frame(right, relay.origin + "/index.html")
            results.append(("key to canvas, offline (the relay's page, no room)",) + offline(left, relay, args.presses))
        finally:
            relay.close()
        for roundtrip, impair in ((0, None), (40, "all=10"), (120, "all=30")):
            condition = f"round trip {roundtrip} ms" + (f" (--impair {impair})" if impair else "")
            print(condition)
            own, other, shown = online(left, right, lambda: Relay(relay_binary, site, port, impair), args.presses)
            results.append((f"key to canvas, own press online, {condition}",) + own)
            results.append((f"opponent's press to this canvas, {condition}",) + other)
            print(f"  the page said \"{shown}\"")
            # The two pages' clocks: the time origin plus the page's time
            # against Date.now(), which both read from the system's clock.
            skew = [p.js("const a = Date.now(), b = performance.timeOrigin + performance.now(),"
                         " c = Date.now(); return b - (a + c) / 2") for p in pages]
            print(f"  each page's time origin plus its time, less Date.now(): {skew[0]:+.1f} and {skew[1]:+.1f} ms")
        # Offline again, so that a change in the machine's load during the
        # matches shows.
        relay = Relay(relay_binary, site, port)
        try:
            results.append(("key to canvas, offline again after the matches",) + offline(left, relay, args.presses))
        finally:
            relay.close()
    finally:
        for p in pages:
            p.close()

    print("\n| ms | presses | min | median | p90 | max | never shown |")
    print("|---|---:|---:|---:|---:|---:|---:|")
    for name, values, missed in results:
        row(name, values, missed)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("site", nargs="?", default=os.path.join(ROOT, "build-web", "site"))
    parser.add_argument("relay", nargs="?", default=os.path.join(ROOT, "build", "kazanami-relay"))
    parser.add_argument("--presses", type=int, default=30)
    parser.add_argument("--loads", type=int, default=5, help="loads of each kind from each server")
    parser.add_argument("--skip-loads", action="store_true")
    parser.add_argument("--loads-only", action="store_true", help="only the loads, no presses or matches")
    args = parser.parse_args()
    site, relay_binary = os.path.abspath(args.site), os.path.abspath(args.relay)

    # The static server serves this site.
    browser.SITE = site

    print("load average at the start:", load_average())
    version = subprocess.run(["/usr/bin/chromium", "--version"], capture_output=True, text=True).stdout.strip()
    print(f"{version}, headless; {args.presses} presses a figure\n")

    # One port for every relay, so that the pages' origin, and what the
    # browsers keep of it, stays the same.
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        port = probe.getsockname()[1]
    results = []
    if not args.loads_only:
        presses_and_matches(args, site, relay_binary, port, results)
    if not args.skip_loads:
        relay = Relay(relay_binary, site, port)
        static = browser.Server()
        try:
            times = loads([("kazanami-relay", relay.origin), ("http.server", static.origin)], args.loads, args.loads)
        finally:
            static.close()
            relay.close()
        print("\n| navigation to the first frame, ms | loads | min | median | p90 | max |")
        print("|---|---:|---:|---:|---:|---:|")
        for (name, kind), values in times.items():
            row(f"{name}, {kind}", values)

    print("\nload average at the end:", load_average())


if __name__ == "__main__":
    main()
