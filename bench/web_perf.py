#!/usr/bin/python3
"""The page's figures in headless Chromium, served from localhost: page load
to the first frame on the canvas, the game's frame pacing over a minute on
the title screen and for a while in a duel, and the time from a key event to
the frame that shows it; then the same with Chromium's CPU throttling at 4x.
Prints figures, asserts nothing.

    ./web.sh && bench/web_perf.py [--seconds 60] [--presses 80] [--loads 5]

The page is observed from outside, so the game and its kit run unchanged:
the frame callbacks are wrapped to note the display frame's time each game
frame starts from, and putImageData to note when a frame reaches the canvas
and a checksum of the menu's part of it. A key event's own timestamp
(KeyboardEvent.timeStamp) starts its latency; the first frame put on the
canvas whose menu differs from the frame before the event ends it.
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
window.bench = {frames: [], callbacks: [], keys: []};
let callbackTime = 0;
const raf = window.requestAnimationFrame.bind(window);
window.requestAnimationFrame = cb => raf(t => { callbackTime = t; bench.callbacks.push(t); cb(t); });
const put = CanvasRenderingContext2D.prototype.putImageData;
CanvasRenderingContext2D.prototype.putImageData = function (image) {
  const result = put.apply(this, arguments);
  // The menu: rows 256 to 383, every 5th byte.
  const d = image.data;
  let sum = 0;
  for (let i = 256 * 512 * 4; i < d.length; i += 5) sum = (sum * 31 + d[i]) | 0;
  bench.frames.push([callbackTime, performance.now(), sum]);
  return result;
};
window.addEventListener('keydown', e => bench.keys.push(e.timeStamp), true);
"""


def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def row(name, values, unit="ms"):
    if not values:
        print(f"| {name} | no data |")
        return
    print(f"| {name} | {min(values):.2f} | {statistics.median(values):.2f} | {pct(values, 99):.2f} | "
          f"{max(values):.2f} | {unit} |")


def page_loads(b, server, loads):
    times = []
    for _ in range(loads):
        b.open(server.origin + "/index.html")
        times.append(b.wait_for(lambda: b.js("return window.kazanamiFirstFrame"), 60, "the first frame"))
        resources = b.js("return performance.getEntriesByType('resource')"
                         ".map(r => [r.name.split('/').pop(), r.responseEnd])")
    ready = {name: end for name, end in resources}
    print(f"page load to the first frame, {loads} loads: first {times[0]:.0f} ms, "
          f"median {statistics.median(times):.0f} ms, min {min(times):.0f} ms "
          f"(last load: kazanami.data in at {ready.get('kazanami.data', 0):.0f} ms, "
          f"kazanami.wasm at {ready.get('kazanami.wasm', 0):.0f} ms)")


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


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--presses", type=int, default=80)
    parser.add_argument("--loads", type=int, default=5)
    args = parser.parse_args()
    server = browser.Server()
    b = browser.Browser()
    try:
        b.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": WATCH})
        for rate in (1, 4):
            print(f"\n## CPU throttling {rate}x\n")
            b.driver.execute_cdp_cmd("Emulation.setCPUThrottlingRate", {"rate": rate})
            page_loads(b, server, args.loads)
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
        server.close()


if __name__ == "__main__":
    main()
