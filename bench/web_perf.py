#!/usr/bin/python3
"""The page's figures in headless Chromium, served from localhost: start-up
(navigation to the first frame and to the first frame that shows the title,
with where the time goes: the page, fetching, compiling, the pictures, the
first frame, and the sounds decoded after it) in fresh browsers, warm (a
second visit, served by the site's service worker) and warm with the
processor throttled 4x; then the game's frame pacing over a minute on the
title screen and for a while in a duel, and the time from a key event to the
frame that shows it, at 1x and 4x. Prints figures, asserts nothing.

    ./web.sh && bench/web_perf.py [--loads 5] [--fresh 5] [--seconds 60] [--presses 80]

The game runs unchanged and is observed from outside: the page's and the
kit's performance marks (the program compiled, the data in, each sheet
read and checked, each sound decoded, the first frame), Resource Timing, the frame
callbacks (wrapped to note the display frame each game frame starts from)
and the canvas calls (wrapped to note when a frame reaches the screen, a
checksum of the menu's part of it, and whether it is still black).
"""

import argparse
import os
import random
import statistics
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "web"))
os.environ.setdefault("KZ_WEB_SITE", os.path.join(os.path.dirname(os.path.abspath(__file__)), "..",
                                                  "build-web", "site"))
import browser  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

WATCH = r"""
window.bench = {frames: [], callbacks: [], keys: [], titleShown: 0};
let callbackTime = 0, menuSum = 0;
const raf = window.requestAnimationFrame.bind(window);
window.requestAnimationFrame = cb => raf(t => { callbackTime = t; bench.callbacks.push(t); cb(t); });
const put = CanvasRenderingContext2D.prototype.putImageData;
CanvasRenderingContext2D.prototype.putImageData = function (image) {
  const result = put.apply(this, arguments);
  // The menu: rows 256 to 383, every 5th byte.
  const d = image.data;
  let sum = 0;
  for (let i = 256 * 512 * 4; i < d.length; i += 5) sum = (sum * 31 + d[i]) | 0;
  menuSum = sum;
  if (!bench.titleShown) {
    for (let i = 0; i < d.length; i += 4 * 97) {
      if (d[i] | d[i + 1] | d[i + 2]) { bench.titleShown = -1; break; }
    }
  }
  return result;
};
// The page draws each frame onto the screen right after the kit put it.
const draw = CanvasRenderingContext2D.prototype.drawImage;
CanvasRenderingContext2D.prototype.drawImage = function () {
  const result = draw.apply(this, arguments);
  const now = performance.now();
  bench.frames.push([callbackTime, now, menuSum]);
  if (bench.titleShown === -1) bench.titleShown = now;
  return result;
};
window.addEventListener('keydown', e => bench.keys.push(e.timeStamp), true);
"""

# Where one load's time went, from the page's own records.
BREAKDOWN = r"""
const at = {};
const nav = performance.getEntriesByType('navigation')[0];
at.page = nav.responseEnd;
let fetched = 0;
for (const r of performance.getEntriesByType('resource')) {
  if (/\.(wasm|data)$/.test(r.name)) fetched = Math.max(fetched, r.responseEnd);
}
at.fetched = fetched;
const mark = name => (performance.getEntriesByName('Kazanami: ' + name)[0] || {}).startTime;
at.compiled = mark('compiled');
at.data = mark('data');
at.kit = mark('kit started');
const sheets = performance.getEntriesByType('measure').filter(m => m.name.includes(': sheet '));
at.pictures_from = Math.min(...sheets.map(m => m.startTime));
at.pictures_to = Math.max(...sheets.map(m => m.startTime + m.duration));
at.unpacking = sheets.reduce((s, m) => s + m.duration, 0);
at.first = window.kazanamiFirstFrame;
at.title = bench.titleShown > 0 ? bench.titleShown : null;
const sounds = performance.getEntriesByType('measure').filter(m => m.name.includes(': sound '));
at.sounds_to = sounds.length ? Math.max(...sounds.map(m => m.startTime + m.duration)) : null;
at.sounds = sounds.length;
at.from_sw = performance.getEntriesByType('resource').some(r => r.workerStart > 0);
return at;
"""

STAGES = [
    ("HTML in", "page"),
    ("program and data fetched", "fetched"),
    ("program compiled", "compiled"),
    ("data in the page", "data"),
    ("the kit starts (the runtime and the program are up)", "kit"),
    ("first sheet asked for", "pictures_from"),
    ("last sheet read and checked (its frames are unpacked and cut when drawn)", "pictures_to"),
    ("first frame", "first"),
    ("first frame showing the title", "title"),
    ("eight sounds decoded", "sounds_to"),
]


def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def row(name, values, unit="ms"):
    if not values:
        print(f"| {name} | no data |")
        return
    print(f"| {name} | {min(values):.2f} | {statistics.median(values):.2f} | {pct(values, 99):.2f} | "
          f"{max(values):.2f} | {unit} |")


def one_load(b, server):
    b.open(server.origin + "/index.html")
    b.wait_for(lambda: b.js("return window.kazanamiFirstFrame"), 60, "the first frame")
    # The sounds decode after the first frame; the title shows a few frames on.
    b.wait_for(lambda: b.js("return performance.getEntriesByType('measure')"
                            ".filter(m => m.name.includes(': sound ')).length >= 8 && bench.titleShown > 0"),
               30, "the sounds and the title")
    return b.js(BREAKDOWN)


def table(title, loads):
    """The median of each stage over the loads, and the first and last of
    them."""
    print(f"\n{title} ({len(loads)} loads, ms after navigation; median, min to max):\n")
    print("| stage | median | range |")
    print("|---|---:|---:|")
    for name, key in STAGES:
        values = [load[key] for load in loads if load.get(key) is not None]
        if values:
            print(f"| {name} | {statistics.median(values):.0f} | {min(values):.0f} to {max(values):.0f} |")
    unpack = [load["unpacking"] for load in loads]
    print(f"| (reading and checking the six sheets) | {statistics.median(unpack):.0f} | "
          f"{min(unpack):.0f} to {max(unpack):.0f} |")
    print(f"\nserved by the service worker: {sum(1 for load in loads if load['from_sw'])} of {len(loads)}")


def wait_for_offline_copy(b):
    b.wait_for(lambda: b.js("return !!navigator.serviceWorker.controller"), 30, "the service worker")


def fresh_starts(server, fresh):
    results = []
    for _ in range(fresh):
        b = browser.Browser()
        try:
            b.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH})
            results.append(one_load(b, server))
        finally:
            b.close()
    table("Start-up, fresh browser (empty cache, no service worker)", results)


def pacing(b, seconds, scene):
    print(f"\n{scene}:")
    b.js("bench.frames = []; bench.callbacks = [];")
    time.sleep(seconds)
    frames = b.js("return bench.frames")
    callbacks = b.js("return bench.callbacks")
    starts = [f[0] for f in frames]
    intervals = [y - x for x, y in zip(starts, starts[1:])]
    work = [f[1] - f[0] for f in frames]
    display = [y - x for x, y in zip(callbacks, callbacks[1:])]
    span = (starts[-1] - starts[0]) / 1000
    print(f"{len(frames)} game frames in {span:.1f} s: {(len(frames) - 1) / span:.2f} frames/s; "
          f"intervals under 16 ms: {sum(1 for i in intervals if i < 16)}; "
          f"display frames without a game frame: {len(callbacks) - len(frames)} of {len(callbacks)}")
    print("| ms | min | median | p99 | max | |")
    print("|---|---|---|---|---|---|")
    row("display frame interval", display)
    row("game frame interval", intervals)
    row("a frame's start to its canvas update", work)


def latency(b, presses):
    b.js("bench.frames = []; bench.keys = [];")
    for n in range(presses):
        time.sleep(random.uniform(0.12, 0.3))
        ActionChains(b.driver).send_keys(Keys.RIGHT if n % 2 == 0 else Keys.LEFT).perform()
    time.sleep(0.3)
    frames = b.js("return bench.frames")
    events = b.js("return bench.keys")
    found, missed = [], 0
    for t in events:
        before = [f for f in frames if f[1] < t]
        after = [f for f in frames if f[1] >= t]
        shown = next((f for f in after if before and f[2] != before[-1][2]), None)
        if shown is None:
            missed += 1
        else:
            found.append(shown[1] - t)
    print(f"\n{len(events)} key presses on the title's menu, {missed} never shown")
    print("| ms | min | median | p99 | max | |")
    print("|---|---|---|---|---|---|")
    row("key event to the canvas update", found)


def first_frames(b, server):
    """Display frames without a game frame in the first two seconds after
    the first frame, while the sounds decode."""
    b.open(server.origin + "/index.html")
    b.wait_for(lambda: b.js("return window.kazanamiFirstFrame"), 60, "the first frame")
    b.js("bench.frames = []; bench.callbacks = [];")
    time.sleep(2)
    frames = len(b.js("return bench.frames"))
    callbacks = len(b.js("return bench.callbacks"))
    print(f"\nthe two seconds after the first frame, sounds decoding: {frames} game frames, "
          f"{callbacks} display frames")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--loads", type=int, default=5)
    parser.add_argument("--fresh", type=int, default=5)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--presses", type=int, default=80)
    parser.add_argument("--startup-only", action="store_true")
    args = parser.parse_args()
    server = browser.Server()
    try:
        fresh_starts(server, args.fresh)
        b = browser.Browser()
        try:
            b.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH})
            # The first visit stores the site; the loads after it are warm.
            one_load(b, server)
            wait_for_offline_copy(b)
            for rate in (1, 4):
                b.driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": rate})
                table(f"Start-up, warm, CPU throttled {rate}x", [one_load(b, server) for _ in range(args.loads)])
                first_frames(b, server)
            for rate in ([] if args.startup_only else (1, 4)):
                print(f"\n## CPU throttling {rate}x\n")
                b.driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": rate})
                one_load(b, server)
                # Sound on, then the first menu, whose cursor the presses move.
                ActionChains(b.driver).send_keys("x").perform()
                time.sleep(0.3)
                ActionChains(b.driver).send_keys("z").perform()
                time.sleep(0.5)
                pacing(b, args.seconds, "title screen")
                latency(b, args.presses)
                # A duel of the first course: its introduction, the wait, the
                # computer's strike and the flash, the heaviest drawing.
                for key in "zz":
                    ActionChains(b.driver).send_keys(key).perform()
                    time.sleep(0.2)
                time.sleep(1.5)
                scenes = [e["name"] for e in b.trace() if e["event"] == "scene"]
                pacing(b, min(args.seconds, 9), f"duel (scene {scenes[-1]!r})")
        finally:
            b.close()
    finally:
        server.close()


if __name__ == "__main__":
    main()
