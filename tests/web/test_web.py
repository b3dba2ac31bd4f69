"""The game as a web page, in headless Chromium with real key events:

- TitleFrame: the title frames the page draws equal the headless runner's
  frames of the same numbers, pixel for pixel.
- Screen: what the display shows: every game pixel exactly n x n pixels of
  the display at any device pixel ratio (a smooth reduction below 1x), and
  the page's notices and controls beside the picture or in its own space,
  never over the game's help line or across the picture's edge.
- DamagedPicture: sheets of the wrong size or cut short are refused before
  they are unpacked, and the page then draws what the runner draws.
- PlayedWithKeys: a course played in real time to its first won round with
  real key presses (the key that starts sound, the menus, the strike after
  the signal), the trace the page writes to the console checked against what
  the game must do; Escape, Play again; no request leaves the site. The same
  with a gamepad. The first gesture: which keys, clicks and touches start the
  sound, and a first key held until it repeats is never the game's. Keys
  during loading are not the game's.
- FocusChanges: the focus goes to another tab and comes back around key
  presses, on the menus and on a duel's strike: only a key the page sees go
  down while it has the focus is a press.
- Replays: an input script run in the page on its virtual clock gives the
  runner's trace line for line and its frames at chosen frame numbers, for a
  whole game of each course; bad replay addresses are refused on the page.
- Offline: the site can be installed, opens with no network once visited,
  and takes a new version whole or not at all; its files are named after
  their content.
- Data: the package holds the game's data: the stage files byte for byte,
  every sheet exactly as the build's tool makes it from its PNG, and sounds
  that the browser decodes to exactly the WAV's samples.
"""

import hashlib
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import browser  # noqa: E402
from PIL import Image, ImageChops  # noqa: E402
from selenium.webdriver.common.action_chains import ActionChains  # noqa: E402
from selenium.webdriver.common.keys import Keys  # noqa: E402

SIGNAL = "./oto/se/SE_雷.wav"
STRIKE = "./oto/se/SE_打.wav"
DRUM = "./oto/se/SE_ドドン.wav"
MUSIC = "./oto/moruna.wav"
# A decisive strike in frame T starts the next round's scene in T + 233.
TO_NEXT_ROUND = 233
# The quickest opponent of each course strikes this many frames after the signal.
QUICKEST = {0: 20, 1: 14, 2: 12}
FIRST_OPPONENT = {0: 70, 1: 30, 2: 20}
SHEET_TOOL = os.environ.get("KZ_SHEET_TOOL", "")


def choose_course(course):
    return "scene:title+1 Z tap\n+2 Z tap\n" + "+2 Right tap\n" * course + "+2 Z tap\n"


def whole_game(course, reaction):
    script = choose_course(course)
    script += f"sound:SE_雷+{reaction} Z tap\n" * 6
    script += "scene:result+10 Z tap\n"
    if course == 2:
        script += "scene:staff+10 Z tap\n"
    return script + "scene:title+5 Escape down\n"


def site_files(site):
    """The files the site's page names, by the names the sources use
    (kazanami.js, kazanami.wasm, ...)."""
    with open(os.path.join(site, "index.html"), encoding="utf-8") as f:
        page = f.read()
    named = re.findall(r'(?:href|src|content)="([^"]+\.[0-9a-f]{16}\.[a-z0-9]+)"', page)
    return {re.sub(r"\.[0-9a-f]{16}\.", ".", n): n for n in named}


def visible(b, element_id):
    return b.js(f"return !document.getElementById('{element_id}').hidden")


def overlap(a, b):
    return a["left"] < b["right"] and b["left"] < a["right"] and a["top"] < b["bottom"] and b["top"] < a["bottom"]


def rect(b, element_id):
    return b.js(f"const r = document.getElementById('{element_id}').getBoundingClientRect();"
                "return {left: r.left, top: r.top, right: r.right, bottom: r.bottom};")


class WebCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(os.path.join(browser.SITE, "index.html")):
            raise unittest.SkipTest("no site built (KZ_WEB_SITE)")
        cls.server = browser.Server()
        cls.browser = browser.Browser()

    @classmethod
    def tearDownClass(cls):
        cls.browser.close()
        cls.server.close()

    def page(self, query="", browser_=None):
        self.server.requests.clear()
        (browser_ or self.browser).open(self.server.origin + "/index.html" + query)

    def assert_no_errors(self):
        self.assertEqual(self.browser.errors(), [])


class TitleFrame(WebCase):
    def test_title_frames_equal_the_runners(self):
        # Frame 40 is in the title's fade-in (blended), 200 the full title.
        for frame in (40, 200):
            with self.subTest(frame=frame):
                lines, shots = browser.run_replay(["--frames", frame, ("shot", frame)])
                self.page(f"?frames={frame}")
                self.assertEqual(self.browser.wait_done(), 0)
                self.assertEqual(self.browser.errors(), [])
                image = self.browser.frame()
                self.assertEqual(image.getextrema()[3], (255, 255), "the frame is opaque")
                self.assertIsNone(browser.first_difference(image.convert("RGB"), shots[frame]))
                self.assertEqual(self.browser.trace_lines(), lines)
                self.assertFalse(visible(self.browser, "loading"))


class Screen(WebCase):
    def size(self, width, height, page=None):
        """The window's inside in CSS pixels, at the browser's own device
        pixel ratio."""
        (page or self.browser).driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", {
            "width": width, "height": height, "deviceScaleFactor": 0, "mobile": False})

    def shown(self, page):
        """The picture as the display shows it, and the page's account of
        where it is."""
        place = page.js("return window.kazanamiPlace")
        shot = page.screenshot()
        return shot, place, shot.crop((place["x"], place["y"], place["x"] + place["width"],
                                       place["y"] + place["height"]))

    def test_every_game_pixel_is_n_by_n_display_pixels(self):
        # The display's pixels per CSS pixel (a real one, as a screen set to
        # 125 % gives), the window in CSS pixels, and the scale the picture
        # gets: 1.25 and 1.5 once made rows and columns of blended or
        # doubled pixels.
        cases = {1: [(1280, 800, 2), (700, 500, 1)], 1.25: [(1280, 800, 2), (1366, 768, 2)],
                 1.5: [(800, 600, 2)], 3: [(1000, 700, 5)]}
        for ratio, sizes in cases.items():
            page = browser.Browser(["--force-device-scale-factor=%s" % ratio])
            try:
                for width, height, scale in sizes:
                    with self.subTest(width=width, height=height, ratio=ratio):
                        self.size(width, height, page)
                        self.page("?frames=200", page)
                        self.assertEqual(page.wait_done(), 0)
                        time.sleep(0.3)
                        # Controls with no margin to sit in go after a while.
                        page.wait_for(lambda: not overlap(rect(page, "controls"), rect(page, "screen")) or
                                      page.js("return getComputedStyle(document.getElementById('controls'))"
                                              ".opacity") == "0", 5, "the controls to leave the picture")
                        shot, place, shown = self.shown(page)
                        self.assertEqual(shot.size, (round(width * ratio), round(height * ratio)))
                        self.assertEqual((place["width"], place["height"]), (512 * scale, 384 * scale))
                        self.assertEqual((place["canvasWidth"], place["canvasHeight"]), (512 * scale, 384 * scale))
                        expected = page.frame().convert("RGB").resize(shown.size, Image.NEAREST)
                        self.assertIsNone(browser.first_difference(shown, expected))
                        # Black all round up to the picture's edge, but for
                        # the page's controls.
                        outside = shot.copy()
                        outside.paste((0, 0, 0), (place["x"], place["y"], place["x"] + place["width"],
                                                  place["y"] + place["height"]))
                        controls = rect(page, "controls")
                        outside.paste((0, 0, 0), tuple(round(controls[k] * ratio) + d for k, d in
                                                       (("left", -1), ("top", -1), ("right", 1), ("bottom", 1))))
                        self.assertIsNone(outside.convert("L").point(lambda v: 255 if v > 0 else 0).getbbox(),
                                          "only black outside the picture")
            finally:
                page.close()

    def test_below_one_the_picture_is_reduced_smoothly(self):
        self.size(400, 300)
        self.page("?frames=200")
        self.assertEqual(self.browser.wait_done(), 0)
        time.sleep(0.3)
        _, place, shown = self.shown(self.browser)
        self.assertEqual((place["width"], place["height"]), (400, 300))
        frame = self.browser.frame().convert("RGB")

        def distance(a, b):
            diff = ImageChops.difference(a, b).convert("L")
            return sum(v * n for v, n in enumerate(diff.histogram())) / (a.size[0] * a.size[1])

        # Near a filtered reduction of the frame, and far from taking every
        # n-th pixel, which makes moiré of the picture's fine patterns.
        smooth = distance(shown, frame.resize((400, 300), Image.BILINEAR))
        nearest = distance(shown, frame.resize((400, 300), Image.NEAREST))
        self.assertLess(smooth, 4)
        self.assertLess(smooth * 2, nearest)

    def test_notices_and_controls_keep_off_the_picture(self):
        for width, height in ((1280, 800), (1920, 1080), (800, 600), (1024, 768)):
            with self.subTest(width=width, height=height):
                self.size(width, height)
                self.page()
                self.browser.first_frame()
                time.sleep(0.2)
                picture = rect(self.browser, "screen")
                press = rect(self.browser, "press")
                self.assertTrue(visible(self.browser, "press"))
                # Within the window, and either wholly below the picture or
                # wholly inside its top, where the title has sky; never over
                # the help line near the picture's bottom.
                self.assertTrue(0 <= press["left"] and press["right"] <= width and press["bottom"] <= height)
                below = press["top"] >= picture["bottom"]
                on_top = (press["top"] >= picture["top"] and press["bottom"] <= picture["top"] +
                          0.15 * (picture["bottom"] - picture["top"]))
                self.assertTrue(below or on_top, (press, picture))

                # The controls sit in a margin; with none they wait for the
                # pointer to move.
                overlaps = overlap(rect(self.browser, "controls"), picture)
                away = lambda: self.browser.js(  # noqa: E731
                    "return getComputedStyle(document.getElementById('controls')).opacity") == "0"
                if overlaps:
                    self.browser.wait_for(away, 5, "the controls to go")
                    ActionChains(self.browser.driver).move_by_offset(5, 5).perform()
                    self.browser.wait_for(lambda: not away(), 5, "the controls to come back")
                else:
                    time.sleep(2.5)
                    self.assertFalse(away())

        # Play again: the last frame dimmed, the button in the picture, and
        # then showing that the new game loads.
        self.size(800, 600)
        self.page()
        self.browser.first_frame()
        ActionChains(self.browser.driver).send_keys("z").perform()
        ActionChains(self.browser.driver).send_keys(Keys.ESCAPE).perform()
        self.assertEqual(self.browser.wait_done(10), 0)
        self.assertTrue(visible(self.browser, "dim") and visible(self.browser, "again"))
        self.assertFalse(visible(self.browser, "loading") or visible(self.browser, "press"))
        dim, picture = rect(self.browser, "dim"), rect(self.browser, "screen")
        for side in dim:
            self.assertAlmostEqual(dim[side], picture[side], delta=0.5)
        button = rect(self.browser, "again")
        self.assertTrue(picture["left"] <= button["left"] and button["right"] <= picture["right"] and
                        picture["top"] <= button["top"] and button["bottom"] <= picture["bottom"])
        self.browser.js("window.kazanamiFirstFrame = 0; document.getElementById('again').click();"
                        "window.againLabel = document.getElementById('again').textContent;")
        self.assertEqual(self.browser.js("return window.againLabel"), "Loading…")
        self.browser.first_frame()
        self.assertFalse(visible(self.browser, "again") or visible(self.browser, "dim"))

    def test_the_full_screen_button_says_how_to_leave(self):
        self.size(1280, 800)
        self.page()
        self.browser.first_frame()
        button = self.browser.driver.find_element("id", "fullscreen")
        self.assertEqual(button.text, "Full screen")
        button.click()
        self.browser.wait_for(lambda: self.browser.js("return !!document.fullscreenElement"), 5, "full screen")
        self.assertEqual(button.text, "Exit full screen")
        button.click()
        self.browser.wait_for(lambda: self.browser.js("return !document.fullscreenElement"), 5, "the window")
        self.assertEqual(button.text, "Full screen")


class DamagedPicture(WebCase):
    def test_damaged_sheets_are_refused_before_unpacking(self):
        # The small-items sheet replaced by a 32 x 32 picture, or cut short:
        # both kits refuse it, log it, and draw the title without its frames.
        small = io.BytesIO()
        Image.new("RGBA", (32, 32), (200, 30, 30, 255)).save(small, "PNG")
        with open(os.path.join(browser.DATA, "gazo", "小物.png"), "rb") as f:
            intact = f.read()
        for what, png, cut in (("another size", small.getvalue(), None), ("cut short", intact, 600)):
            with self.subTest(what):
                work = tempfile.mkdtemp(prefix="kz-sheet-")
                try:
                    with open(os.path.join(work, "s.png"), "wb") as f:
                        f.write(png)
                    subprocess.run([SHEET_TOOL, os.path.join(work, "s.png"), os.path.join(work, "s.sheet")],
                                   check=True)
                    with open(os.path.join(work, "s.sheet"), "rb") as f:
                        sheet = f.read()
                finally:
                    shutil.rmtree(work)
                if cut:
                    png, sheet = png[:cut], sheet[:cut]
                lines, shots = browser.run_replay(["--frames", 200, ("shot", 200)], replace={"gazo/小物.png": png})
                added = self.browser.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
                    let create;
                    Object.defineProperty(window, 'createKazanami', {
                      configurable: true,
                      get: () => create && (options => {
                        options.preRun.push(m => m.FS.writeFile('/gazo/小物.sheet', new Uint8Array(%s)));
                        return create(options);
                      }),
                      set: f => { create = f; },
                    });""" % list(sheet)})
                self.page("?frames=200")
                self.browser.driver.execute_cdp_cmd("Page.removeScriptToEvaluateOnNewDocument", added)
                self.assertEqual(self.browser.wait_done(), 0)
                self.assertIsNone(browser.first_difference(self.browser.frame().convert("RGB"), shots[200]))
                self.assertEqual(self.browser.trace_lines(), lines)
                console = [text for _, text in self.browser.read_console()]
                self.assertIn("Log.txt: 画像ファイル ./gazo/小物.png のロードに失敗しました", console)
                # Refused on its header, or on its pixels, and never unpacked
                # past them.
                # Refused on its header, before its pixels were unpacked.
                reason = "32 x 32 pixels, not 512 x 384" if cut is None else "do not fill the file"
                self.assertTrue(any(t.startswith("Log.txt: ./gazo/小物.sheet: ") and reason in t for t in console),
                                console)


class PlayedWithKeys(WebCase):
    def wait_event(self, predicate, timeout, what):
        return self.browser.wait_for(lambda: next((e for e in self.browser.trace() if predicate(e)), None),
                                     timeout, what)

    def sounds(self, name):
        return [e for e in self.browser.trace() if e["event"] == "sound" and e["file"] == name]

    def scenes(self, name):
        return [e for e in self.browser.trace() if e["event"] == "scene" and e["name"] == name]

    def audio_state(self):
        return self.browser.js("return window.kazanamiAudio ? window.kazanamiAudio.state : null")

    def check_first_round(self, course, strike_with):
        """Waits for the signal, strikes with `strike_with()`, and checks the
        round's events against the rules of the duel."""
        main = self.wait_event(lambda e: e["event"] == "scene" and e["name"] == "main", 10, "the duel")
        self.assertEqual(main["duel"]["game_mode"], course)
        self.assertEqual(main["duel"]["stage"], 0)
        signal = self.wait_event(lambda e: e.get("file") == SIGNAL, 15, "the signal")
        strike_with()
        strike = self.wait_event(lambda e: e.get("file") == STRIKE, 5, "the strike")
        after = self.browser.wait_for(lambda: self.scenes("main")[1:], 10, "the next round")[0]

        # The introduction's drum, the wait of 180 to 420 frames, the signal.
        self.assertEqual(self.sounds(DRUM)[0]["frame"], main["frame"] + 60)
        self.assertTrue(150 + 180 <= signal["frame"] - main["frame"] <= 150 + 420)
        # Our strike came before the computer's: the round is ours, and the
        # next round meets the next opponent.
        self.assertLess(strike["frame"] - signal["frame"], FIRST_OPPONENT[course])
        self.assertEqual(after["frame"], strike["frame"] + TO_NEXT_ROUND)
        self.assertEqual(after["duel"]["stage"], 1)
        self.assertEqual(after["duel"]["chara_right"], 4)
        self.assertEqual(len(self.sounds(STRIKE)), 1)

    def decides_to_the_course(self):
        """Z taps until the title's music stops (the course chosen): 3 when
        no earlier key is still taken for the game."""
        keys = ActionChains(self.browser.driver)
        for n in range(1, 5):
            keys.send_keys("z").perform()
            time.sleep(0.25)
            if any(e["event"] == "stop" for e in self.browser.trace()):
                return n
        return None

    def test_a_course_to_its_first_won_round(self):
        keys = ActionChains(self.browser.driver)
        self.page()
        self.browser.first_frame()
        self.assertTrue(visible(self.browser, "press"), "press any key")
        self.assertIsNone(self.audio_state(), "no sound before the first gesture")
        title = self.wait_event(lambda e: e["event"] == "scene", 5, "the title")
        self.assertEqual((title["frame"], title["name"]), (1, "title"))
        self.assertEqual(self.sounds(MUSIC), [{"frame": 1, "event": "sound", "file": MUSIC, "loop": True}])

        # The first key lets sound start and is not the game's: after it, two
        # decides only open the menus, and the third starts the course.
        keys.send_keys("z").perform()
        self.browser.wait_for(lambda: self.audio_state() == "running", 5, "sound to start")
        self.assertFalse(visible(self.browser, "press"))
        self.assertEqual(self.browser.js("return window.kazanamiAudio.sampleRate"), 44100)
        self.assertEqual(self.decides_to_the_course(), 3)
        stop = self.wait_event(lambda e: e["event"] == "stop", 5, "the music to stop")
        self.assertEqual(stop["file"], MUSIC)

        self.check_first_round(0, lambda: keys.send_keys("z").perform())

        keys.send_keys(Keys.ESCAPE).perform()
        self.assertEqual(self.browser.wait_done(10), 0)
        self.assertEqual(self.browser.trace()[-1]["event"], "exit")
        self.assertTrue(visible(self.browser, "again"), "Play again")
        self.assert_no_errors()

        # Play again starts a fresh game on the title, its music heard at once.
        self.browser.js("document.getElementById('again').click()")
        self.browser.wait_for(lambda: self.browser.trace()[-1] == {"frame": 1, "event": "scene", "name": "title",
                                                                  "duel": title["duel"]},
                              20, "a new game's title")
        self.assertEqual(self.audio_state(), "running")
        self.assertFalse(visible(self.browser, "press"))

        # Everything came from the site itself.
        origin = self.server.origin
        resources = self.browser.js("return performance.getEntriesByType('resource').map(r => r.name)")
        self.assertTrue(resources)
        self.assertEqual([r for r in resources if not r.startswith(origin) and not r.startswith("data:")], [])
        site = set(os.listdir(browser.SITE))
        self.assertTrue({r.lstrip("/") for r in self.server.requests} <= site, self.server.requests)

    def test_the_first_gesture_starts_the_sound(self):
        driver = self.browser.driver

        def touch():
            for kind in ("touchStart", "touchEnd"):
                points = [{"x": 100, "y": 100}] if kind == "touchStart" else []
                driver.execute_cdp_cmd("Input.dispatchTouchEvent", {"type": kind, "touchPoints": points})

        gestures = [("a key", lambda: ActionChains(driver).send_keys("x").perform()),
                    ("a click", lambda: ActionChains(driver).move_by_offset(3, 3).click().perform()),
                    ("a touch", touch)]
        for what, gesture in gestures:
            with self.subTest(what):
                self.page()
                self.browser.first_frame()
                gesture()
                self.browser.wait_for(lambda: self.audio_state() == "running", 5, "sound to start")
                self.assertFalse(visible(self.browser, "press"))
                ActionChains(driver).reset_actions()

        # Shift cannot start sound: it is not the first key, and the key
        # after it is.
        self.page()
        self.browser.first_frame()
        ActionChains(driver).key_down(Keys.SHIFT).key_up(Keys.SHIFT).perform()
        time.sleep(0.3)
        self.assertTrue(visible(self.browser, "press"))
        self.assertIsNone(self.audio_state())
        self.assertEqual(self.decides_to_the_course(), 4, "the first Z only started the sound")
        self.assertEqual(self.audio_state(), "running")

        # Escape cannot either: it is the game's, which it ends; Play again,
        # a click, starts the sound.
        self.page()
        self.browser.first_frame()
        ActionChains(driver).send_keys(Keys.ESCAPE).perform()
        self.assertEqual(self.browser.wait_done(10), 0)
        self.assertTrue(visible(self.browser, "again"))
        self.assertFalse(visible(self.browser, "press") or visible(self.browser, "loading"))
        self.assertIsNone(self.audio_state())
        self.browser.driver.find_element("id", "again").click()
        self.browser.first_frame()
        self.browser.wait_for(lambda: self.audio_state() == "running", 5, "sound to start")
        self.assert_no_errors()

    def test_a_first_key_held_until_it_repeats_is_not_the_games(self):
        self.page()
        self.browser.first_frame()
        self.browser.key("keyDown", "KeyZ", "z", 90)
        for _ in range(5):
            time.sleep(0.05)
            self.browser.key("keyDown", "KeyZ", "z", 90, repeat=True)
        self.browser.key("keyUp", "KeyZ", "z", 90)
        self.browser.wait_for(lambda: self.audio_state() == "running", 5, "sound to start")
        self.assertEqual(self.decides_to_the_course(), 3)

    def test_keys_while_loading_are_not_the_games(self):
        # The game's start made to take two seconds once the kit listens for
        # keys, as it may on a slow machine: an Escape then, or before,
        # neither ends the game nor leaves "Loading…" beside "Play again".
        self.browser.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            let create;
            window.busy = [0, 0];
            addEventListener('keydown', e => { window.escapeAt = e.timeStamp; }, true);
            Object.defineProperty(window, 'createKazanami', {
              configurable: true,
              get: () => create && (options => {
                options.preRun.push(() => {
                  const end = performance.now() + 2000;
                  window.busy[0] = performance.now();
                  while (performance.now() < end);
                  window.busy[1] = performance.now();
                });
                return create(options);
              }),
              set: f => { create = f; },
            });"""})
        during = 0
        for delay in (0.3, 0.6, 1.0, 0.1, 1.5):
            # Not waiting for the page to load, so that the key may come
            # while it does.
            self.browser.driver.get_log("browser")
            self.browser.lines = []
            self.browser.js("location.href = arguments[0]", self.server.origin + "/index.html")
            time.sleep(delay)
            self.browser.key("keyDown", "Escape", "Escape", 27)
            self.browser.key("keyUp", "Escape", "Escape", 27)
            self.browser.first_frame()
            time.sleep(0.5)
            busy, at, first = self.browser.js("return [window.busy, window.escapeAt, window.kazanamiFirstFrame]")
            if at > first:
                continue  # after the loading: the game's own Escape
            self.assertFalse(self.browser.js("return window.kazanamiDone"))
            self.assertFalse(visible(self.browser, "loading") or visible(self.browser, "again"))
            self.assertTrue(self.scenes("title"))
            self.assertEqual([e for e in self.browser.trace() if e["event"] == "exit"], [])
            if busy[0] <= at <= busy[1]:
                during += 1
                break
        self.assertEqual(during, 1, "an Escape came while the kit was loading")

    def test_a_hidden_page_pauses(self):
        # Counts the frames put on the canvas.
        self.browser.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            window.presented = 0;
            const put = CanvasRenderingContext2D.prototype.putImageData;
            CanvasRenderingContext2D.prototype.putImageData = function () {
              ++window.presented;
              return put.apply(this, arguments);
            };"""})
        self.page()
        self.browser.wait_for(lambda: self.browser.js("return window.presented > 30"), 30, "frames")

        def presented_in(seconds):
            before = self.browser.js("return window.presented")
            time.sleep(seconds)
            return self.browser.js("return window.presented") - before

        self.assertGreater(presented_in(0.5), 10)
        self.browser.driver.minimize_window()
        self.browser.wait_for(lambda: self.browser.js("return document.hidden"), 5, "the page to be hidden")
        self.assertEqual(presented_in(1.0), 0)
        self.browser.driver.maximize_window()
        self.browser.wait_for(lambda: not self.browser.js("return document.hidden"), 5, "the page to be shown")
        self.assertGreater(presented_in(0.5), 10)
        self.assert_no_errors()

    def test_a_course_with_a_gamepad(self):
        # A standard-mapping pad the test presses through the Gamepad API. It
        # strikes with B as soon as the page logs the signal, as a player
        # would, quicker than the test could ask the page.
        self.browser.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            window.testPad = {id: 'test pad', index: 0, connected: true, mapping: 'standard',
                              axes: [0, 0, 0, 0], timestamp: 0,
                              buttons: Array.from({length: 17}, () => ({pressed: false, touched: false, value: 0}))};
            navigator.getGamepads = () => [window.testPad, null, null, null];
            window.setButton = (b, down) => {
              testPad.buttons[b] = {pressed: down, touched: down, value: down ? 1 : 0};
            };
            const log = console.log;
            console.log = function (text) {
              if (String(text).includes('SE_雷')) {
                setButton(1, true);
                setTimeout(() => setButton(1, false), 100);
              }
              return log.apply(this, arguments);
            };"""})
        self.page()
        self.browser.first_frame()

        def press(button):
            self.browser.js(f"setButton({button}, true)")
            time.sleep(0.1)
            self.browser.js(f"setButton({button}, false)")
            time.sleep(0.1)

        # A opens the menus, the d-pad's right and left move along the
        # courses, A starts the second; B, a face button, is the duel key.
        for button in (0, 0, 15, 15, 14, 0):
            press(button)
        self.check_first_round(1, lambda: None)
        self.assert_no_errors()


class FocusChanges(WebCase):
    """A key is pressed only when the page sees it go down while it has the
    focus: one down when the focus comes back (held through the change, or
    pressed in another tab) is held, and counts once let go and pressed
    again; one up then and pressed after is a press at once. The focus goes
    to another tab and comes back, as a player switches tabs; the keys are
    the browser's own key events, sent to the tab that has the focus, and a
    key held down reaches a tab that takes the focus by its repeats."""

    def key(self, kind, name, repeat=False):
        """A key event as the browser gets it: a letter ("z") or ArrowRight."""
        arrow = name == "ArrowRight"
        self.browser.driver.execute_cdp_cmd("Input.dispatchKeyEvent", {
            "type": kind, "code": name if arrow else "Key" + name.upper(), "key": name,
            "windowsVirtualKeyCode": 39 if arrow else ord(name.upper()), "autoRepeat": repeat})

    def tap(self, letter):
        self.key("keyDown", letter)
        time.sleep(0.05)
        self.key("keyUp", letter)
        time.sleep(0.15)

    def away(self):
        """The focus to another tab, which then gets the keys."""
        self.game = self.browser.driver.current_window_handle
        self.browser.driver.switch_to.new_window("tab")

    def back(self):
        other = self.browser.driver.current_window_handle
        self.browser.driver.switch_to.window(self.game)
        self.browser.driver.switch_to.window(other)
        self.browser.driver.close()
        self.browser.driver.switch_to.window(self.game)

    def let_go_in_another_tab(self, letter):
        """The focus away while the key is down, the key let go there, the
        focus back."""
        self.away()
        self.key("keyUp", letter)
        time.sleep(0.5)
        self.back()

    def held_from_another_tab(self, letter):
        """The key pressed in another tab and held as this one takes the
        focus: its repeats reach this tab, then it is let go."""
        self.away()
        self.key("keyDown", letter)
        time.sleep(0.5)
        self.back()
        for _ in range(10):
            self.key("keyDown", letter, repeat=True)
            time.sleep(0.03)
        self.key("keyUp", letter)

    def start(self):
        self.page()
        self.browser.wait_for(lambda: self.browser.js("return window.kazanamiFirstFrame"), 30, "the first frame")
        self.tap("z")  # lets sound start; the game does not see it
        self.browser.wait_for(lambda: self.browser.js("return window.kazanamiAudio.state") == "running", 5,
                              "sound to start")

    def events(self, kind):
        return [e for e in self.browser.trace() if e["event"] == kind]

    def test_on_the_menus(self):
        # The third decide on the title starts the first course and stops
        # the music.
        self.start()
        self.tap("z")
        # Z held, the focus away, Z let go there; pressed 0.3 s after the
        # return: a press at once.
        self.key("keyDown", "z")
        time.sleep(0.3)
        self.let_go_in_another_tab("z")
        time.sleep(0.3)
        self.assertEqual(self.events("stop"), [], "two decides only open the menus")
        self.tap("z")
        self.browser.wait_for(lambda: self.events("stop"), 1, "the course to start: the press after the return")
        self.assert_no_errors()

        # Z pressed in the other tab and held as the game takes the focus:
        # its repeats are no press; let go and pressed again, it is.
        self.start()
        self.tap("z")
        self.tap("z")
        self.held_from_another_tab("z")
        time.sleep(0.5)
        self.assertEqual(self.events("stop"), [], "a key held since before the return made a press")
        self.tap("z")
        self.browser.wait_for(lambda: self.events("stop"), 1, "the course to start: pressed again")
        self.assert_no_errors()

    def test_on_a_duel_strike(self):
        # Two players, so nobody strikes unless the test does: Z for the
        # left, M for the right. The first decide of the menus is held down
        # into the duel.
        self.start()
        for letter in ("z", "ArrowRight", "z", "z", "z"):
            self.tap(letter)
        self.key("keyDown", "z")
        signal = lambda n: [e for e in self.events("sound") if e["file"] == SIGNAL][n:]  # noqa: E731
        rounds = lambda: [e for e in self.events("scene") if e["name"] == "main"]  # noqa: E731
        self.browser.wait_for(lambda: rounds(), 10, "the duel")

        # Round 1: after the signal the focus goes away, Z is let go there
        # and pressed 0.3 s after the return: the left's strike.
        self.browser.wait_for(lambda: signal(0), 15, "the signal")
        self.let_go_in_another_tab("z")
        time.sleep(0.3)
        self.tap("z")
        second = self.browser.wait_for(lambda: rounds()[1:], 10, "the next round")[0]
        self.assertEqual((second["duel"]["wins_left"], second["duel"]["wins_right"]), (1, 0))

        # Round 2: after the signal Z is pressed in the other tab and held as
        # the game takes the focus: no strike. M then strikes for the right.
        self.browser.wait_for(lambda: signal(1), 15, "the second signal")
        self.held_from_another_tab("z")
        time.sleep(0.3)
        self.tap("m")
        third = self.browser.wait_for(lambda: rounds()[2:], 10, "the third round")[0]
        self.assertEqual((third["duel"]["wins_left"], third["duel"]["wins_right"]), (1, 1))
        self.assert_no_errors()


class Replays(WebCase):
    def test_whole_games_match_the_runner(self):
        for course, random in ((0, 0), (1, 120), (2, 240)):
            with self.subTest(course=course):
                script = whole_game(course, QUICKEST[course] // 2)
                name = self.server.add_file(f"course{course}.txt", script)
                lines, _ = browser.run_replay(["--random", random], script)
                events = [json.loads(line) for line in lines]
                self.assertEqual(events[-1]["event"], "exit")
                self.assertEqual(len([e for e in events if e["event"] == "scene" and e["name"] == "main"]), 6)

                self.page(f"?replay={name}&random={random}")
                self.assertEqual(self.browser.wait_done(), 0)
                self.assert_no_errors()
                self.assertEqual(self.browser.trace_lines(), lines)

                # Frames: a strike's flash, the result screen, the staff roll.
                strike = next(e["frame"] for e in events if e.get("file") == STRIKE)
                chosen = [strike + 2] + [e["frame"] + 40 for e in events
                                         if e["event"] == "scene" and e["name"] in ("result", "staff")]
                for frame in chosen:
                    shot_lines, shots = browser.run_replay(["--random", random, "--frames", frame, ("shot", frame)],
                                                           script)
                    self.page(f"?replay={name}&random={random}&frames={frame}")
                    self.assertEqual(self.browser.wait_done(), 0)
                    self.assertEqual(self.browser.trace_lines(), shot_lines, f"frame {frame}")
                    self.assertIsNone(browser.first_difference(self.browser.frame().convert("RGB"), shots[frame]),
                                      f"frame {frame}")

    def test_a_seed_and_bad_addresses(self):
        # Without a fixed random value the seed decides the wait.
        script = self.server.add_file("course0.txt", whole_game(0, 10))
        lines, _ = browser.run_replay(["--seed", 77, "--frames", 900], whole_game(0, 10))
        self.page(f"?replay={script}&seed=77&frames=900")
        self.assertEqual(self.browser.wait_done(), 0)
        self.assertEqual(self.browser.trace_lines(), lines)

        # Zero frames: a run that ends at once, as the runner's does.
        self.page("?frames=0")
        self.assertEqual(self.browser.wait_done(30), 0)
        self.assertFalse(visible(self.browser, "loading") or visible(self.browser, "message"))

        # Each refused with a message on the page that says what is wrong.
        bad = self.server.add_file("bad.txt", "scene:title+1 Z tap\n+2 Q sideways\n")
        late = self.server.add_file("late.txt", "900 Z tap\n")
        cases = [("?frames=-1", "bad --frames '-1'"), ("?seed=-5", "bad --seed '-5'"),
                 ("?frames=18446744073709551616", "bad --frames"), ("?clock=1e3", "bad --clock '1e3'"),
                 ("?random=x", "bad --random 'x'"), ("?seed=4294967296", "bad --seed"),
                 ("?replay=", "replay= needs the path of an input script"),
                 (f"?replay={bad}", "line 2"), (f"?replay={late}&frames=100", "line 1"),
                 ("?replay=test/missing.txt", "cannot read"),
                 ("?replay=//example.com/x.txt", "only a path on this site"),
                 ("?replay=test/endless", "is longer than 16777216 bytes")]
        for query, says in cases:
            with self.subTest(query=query):
                self.page(query)
                self.assertEqual(self.browser.wait_done(30), 2)
                self.assertTrue(visible(self.browser, "message"))
                self.assertIn(says, self.browser.js("return document.getElementById('message').textContent"))
                self.assertFalse(visible(self.browser, "loading") or visible(self.browser, "again"))
        # The endless script was refused while it came, not after.
        self.assertLess(self.server.endless_sent, 64 * 1024 * 1024)
        self.assertFalse(any("example.com" in r for r in
                             self.browser.js("return performance.getEntriesByType('resource').map(r => r.name)")))


class Offline(WebCase):
    def test_the_names_are_the_contents(self):
        names = os.listdir(browser.SITE)
        self.assertEqual(set(site_files(browser.SITE).values()) - set(names), set(), "the page names no missing file")
        for name in names:
            if name in ("index.html", "sw.js"):
                continue
            with self.subTest(name=name):
                with open(os.path.join(browser.SITE, name), "rb") as f:
                    digest = hashlib.sha256(f.read()).hexdigest()[:16]
                self.assertEqual(name.split(".")[1], digest)

    def test_installable_and_playable_offline(self):
        server = browser.Server()
        try:
            self.browser.open(server.origin + "/index.html")
            self.browser.first_frame()
            self.browser.wait_for(lambda: self.browser.js("return !!navigator.serviceWorker.controller"), 30,
                                  "the offline copy")
            errors = self.browser.driver.execute_cdp_cmd("Page.getInstallabilityErrors", {})
            self.assertEqual(errors["installabilityErrors"], [])
            manifest = self.browser.driver.execute_cdp_cmd("Page.getAppManifest", {})
            self.assertEqual(json.loads(manifest["data"])["name"], "Kazanami")
        finally:
            server.close()
        # No server any more: the game opens, from the offline copy.
        self.browser.open(server.origin + "/index.html")
        self.browser.first_frame()
        self.assertTrue(self.browser.js("return performance.getEntriesByType('resource')"
                                        ".every(r => !/\\.(wasm|data)$/.test(r.name) || r.workerStart > 0)"))

    def test_a_new_version_is_taken_whole(self):
        # Version B differs from A in its program's script; a half-updated
        # site (B's worker with A's page) must not be taken at all.
        build = tempfile.mkdtemp(prefix="kz-build-")
        versions = {v: tempfile.mkdtemp(prefix=f"kz-site-{v}-") for v in "ab"}
        try:
            files = site_files(browser.SITE)
            for name in ("kazanami.js", "kazanami.wasm", "kazanami.data"):
                shutil.copy(os.path.join(browser.SITE, files[name]), os.path.join(build, name))
            # The same sounds, back out of their file.
            sounds = os.path.join(build, "sounds")
            with open(os.path.join(browser.SITE, files["kazanami.sounds"]), "rb") as f:
                both = f.read()
            end = both.index(b"\n")
            for path, (first, last) in json.loads(both[:end]).items():
                os.makedirs(os.path.dirname(os.path.join(sounds, path)), exist_ok=True)
                with open(os.path.join(sounds, path), "wb") as f:
                    f.write(both[end + 1 + first:end + 1 + last])
            shutil.copytree(browser.SITE, versions["a"], dirs_exist_ok=True)
            with open(os.path.join(build, "kazanami.js"), "a", encoding="utf-8") as f:
                f.write("\nwindow.kazanamiVersion = 'b';\n")
            assemble = os.path.join(browser.SOURCE, "src", "web", "assemble.py")
            subprocess.run([sys.executable, assemble, versions["b"], build, sounds, browser.SOURCE], check=True)
            half = tempfile.mkdtemp(prefix="kz-site-half-")
            shutil.copytree(versions["b"], half, dirs_exist_ok=True)
            shutil.copy(os.path.join(versions["a"], "index.html"), half)
            for name in os.listdir(versions["a"]):
                if not os.path.exists(os.path.join(half, name)):
                    shutil.copy(os.path.join(versions["a"], name), half)
            versions["half"] = half

            page = browser.Browser()
            server = browser.Server()

            def visit(root):
                server.root = root
                page.open(server.origin + "/index.html")
                page.first_frame()
                loaded = page.js("return performance.getEntriesByType('resource').map(r => r.name.split('/').pop())")
                return page.js("return window.kazanamiVersion || 'a'"), loaded

            def names(version):
                return set(os.listdir(versions[version]))

            def cache_of(version):
                with open(os.path.join(versions[version], "index.html"), "rb") as f:
                    return "kazanami-" + hashlib.sha256(f.read()).hexdigest()[:16]

            def stored(version):
                """Whether the offline copy holds `version`, whole or being
                stored."""
                return cache_of(version) in page.driver.execute_async_script("caches.keys().then(arguments[0])")

            def current():
                return page.driver.execute_async_script("""
                    caches.open('kazanami-current').then(c => c.match('version'))
                        .then(r => r ? r.text() : null).then(arguments[0])""")

            def update():
                """Asks for a new version, as the page does a moment after it
                starts, and waits for the worker that comes to be taken or
                to fail."""
                return page.driver.execute_async_script("""
                    const done = arguments[0];
                    navigator.serviceWorker.getRegistration().then(r => r.update().then(() => {
                      const w = r.installing;
                      if (!w) return done('none');
                      w.addEventListener('statechange', () => {
                        if (w.state === 'activated' || w.state === 'redundant') done(w.state);
                      });
                    })).catch(e => done(String(e)));""")

            try:
                self.assertEqual(visit(versions["a"])[0], "a")
                page.wait_for(lambda: page.js("return !!navigator.serviceWorker.controller"), 30, "the offline copy")
                self.assertEqual(current(), cache_of("a"))
                # The half-updated site: A's page still, whole, and B's worker
                # never takes over.
                version, loaded = visit(versions["half"])
                self.assertEqual(version, "a")
                self.assertTrue(set(loaded) <= names("a"), loaded)
                self.assertIn(update(), ("redundant", "none"))
                # The browser may have begun storing B at the visit, before
                # the update asked for: that copy is dropped when it fails.
                page.wait_for(lambda: not stored("b"), 30, "the half-updated version to be dropped")
                self.assertEqual(current(), cache_of("a"))
                version, loaded = visit(versions["half"])
                self.assertEqual(version, "a")
                self.assertTrue(set(loaded) <= names("a"), loaded)
                # The whole of B: this visit is still A's, whole; B is taken
                # in the background and the next visit is B's, whole.
                version, loaded = visit(versions["b"])
                self.assertEqual(version, "a")
                self.assertTrue(set(loaded) <= names("a"), loaded)
                page.wait_for(lambda: update() and current() == cache_of("b"), 30, "version b to be taken")
                self.assertTrue(stored("a"), "the version before stays, for a page still loading from it")
                version, loaded = visit(versions["b"])
                self.assertEqual(version, "b")
                self.assertTrue(set(loaded) <= names("b"), loaded)
            finally:
                page.close()
                server.close()
        finally:
            for folder in [build] + list(versions.values()):
                shutil.rmtree(folder, ignore_errors=True)


class Data(WebCase):
    def package(self):
        """The data package's files, and the sound files beside it."""
        files = site_files(browser.SITE)
        with open(os.path.join(browser.SITE, files["kazanami.js"]), encoding="utf-8") as f:
            js = f.read()
        start = js.index("loadPackage(") + len("loadPackage(")
        meta, _ = json.JSONDecoder().raw_decode(js[start:])
        with open(os.path.join(browser.SITE, files["kazanami.data"]), "rb") as f:
            data = f.read()
        package = {e["filename"]: data[e["start"]:e["end"]] for e in meta["files"]}
        with open(os.path.join(browser.SITE, files["kazanami.sounds"]), "rb") as f:
            sounds = f.read()
        end = sounds.index(b"\n")
        index = json.loads(sounds[:end])
        return package, {"/" + p: sounds[end + 1 + a:end + 1 + b] for p, (a, b) in index.items()}

    def test_the_package_holds_the_games_data(self):
        package, sounds = self.package()
        expected = {"/configsave.dat"} if os.path.isfile(os.path.join(browser.DATA, "configsave.dat")) else set()
        for sub in ("csv", "gazo", "oto"):
            for folder, _, names in os.walk(os.path.join(browser.DATA, sub)):
                for n in names:
                    expected.add("/" + os.path.relpath(os.path.join(folder, n), browser.DATA))
        source = {re.sub(r"\.flac$", ".wav", re.sub(r"\.sheet$", ".png", n)): n for n in list(package) + list(sounds)
                  if not n.endswith(".head")}
        self.assertEqual(set(source), expected)
        # The package holds the head of each sound, the sounds' own file the
        # rest: the first frame waits for the package alone.
        self.assertEqual({n for n in package if n.endswith(".head")}, {n + ".head" for n in sounds})
        for name, content in sounds.items():
            self.assertEqual(package[name + ".head"], content[:64], name)
        work = tempfile.mkdtemp(prefix="kz-sheets-")
        try:
            for name, shipped in source.items():
                if name.endswith(".wav"):
                    continue
                path = os.path.join(browser.DATA, name[1:])
                if name.endswith(".png"):
                    # Exactly what the tool makes of the PNG, which the kit
                    # tests hold to the other kits' decoder.
                    subprocess.run([SHEET_TOOL, path, os.path.join(work, "s.sheet")], check=True)
                    path = os.path.join(work, "s.sheet")
                with open(path, "rb") as f:
                    self.assertEqual(package[shipped], f.read(), name)
        finally:
            shutil.rmtree(work)

        # Each sound as the page ships it decodes to exactly the WAV's samples.
        self.page()
        self.browser.first_frame()
        for name, content in sounds.items():
            with self.subTest(sound=name):
                served = self.server.add_file(os.path.basename(name).encode().hex() + ".flac", content)
                result = self.browser.driver.execute_async_script("""
                    const done = arguments[2];
                    const decode = url => fetch(url).then(r => r.arrayBuffer())
                        .then(b => new OfflineAudioContext(1, 1, 44100).decodeAudioData(b));
                    Promise.all([decode(arguments[0]), decode(arguments[1])]).then(([wav, flac]) => {
                      let differ = wav.length !== flac.length || wav.numberOfChannels !== flac.numberOfChannels;
                      for (let c = 0; !differ && c < wav.numberOfChannels; ++c) {
                        const a = wav.getChannelData(c), b = flac.getChannelData(c);
                        for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) { differ = true; break; }
                      }
                      done({differ, length: wav.length});
                    }, e => done({error: String(e)}));""", "data" + name[:-5] + ".wav", served)
                self.assertNotIn("error", result)
                self.assertGreater(result["length"], 1000)
                self.assertFalse(result["differ"])

        # The page decodes every sound after the first frame.
        self.browser.wait_for(lambda: self.browser.js("return performance.getEntriesByType('measure')"
                                                      ".filter(m => m.name.includes(': sound ')).length") == 8,
                              20, "the sounds")
        self.assert_no_errors()


if __name__ == "__main__":
    unittest.main()
