"""The game as a web page, in headless Chromium with real key events:

- TitleFrame: the title frames the page draws equal the headless runner's
  frames of the same numbers, pixel for pixel (the browser decodes the
  pictures; nothing of it may change a colour).
- DamagedPicture: a sheet of the wrong size is refused before the browser
  decodes it, and the page then draws what the runner draws.
- PlayedWithKeys: a course played in real time to its first won round with
  real key presses (the key that starts sound, the menus, the strike after
  the signal), the trace the page writes to the console checked against what
  the game must do; Escape, Play again; no request leaves the site. The same
  with a gamepad through the Gamepad API.
- FocusChanges: the focus goes to another tab and comes back around key
  presses, on the menus and on a duel's strike: only a key the page sees go
  down while it has the focus is a press.
- Replays: an input script run in the page on its virtual clock gives the
  runner's trace line for line and its frames at chosen frame numbers, for a
  whole game of each course.
- Data: the package holds the game's data: the pictures and stage files byte
  for byte, and sounds that the browser decodes to exactly the WAV's samples.
"""

import io
import json
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import browser  # noqa: E402
from PIL import Image  # noqa: E402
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


def choose_course(course):
    return "scene:title+1 Z tap\n+2 Z tap\n" + "+2 Right tap\n" * course + "+2 Z tap\n"


def whole_game(course, reaction):
    script = choose_course(course)
    script += f"sound:SE_雷+{reaction} Z tap\n" * 6
    script += "scene:result+10 Z tap\n"
    if course == 2:
        script += "scene:staff+10 Z tap\n"
    return script + "scene:title+5 Escape down\n"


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

    def page(self, query=""):
        self.server.requests.clear()
        self.browser.open(self.server.origin + "/index.html" + query)

    def assert_no_errors(self):
        self.assertEqual(self.browser.errors(), [])


class TitleFrame(WebCase):
    def check_frame(self, page, frame):
        lines, shots = browser.run_replay(["--frames", frame, ("shot", frame)])
        page.open(self.server.origin + f"/index.html?frames={frame}")
        self.assertEqual(page.wait_done(), 0)
        self.assertEqual(page.errors(), [])
        image = page.canvas()
        self.assertEqual(image.getextrema()[3], (255, 255), "the canvas is opaque")
        self.assertIsNone(browser.first_difference(image.convert("RGB"), shots[frame]))
        self.assertEqual(page.trace_lines(), lines)

    def test_title_frames_equal_the_runners(self):
        # Frame 40 is in the title's fade-in (blended), 200 the full title.
        for frame in (40, 200):
            with self.subTest(frame=frame):
                self.check_frame(self.browser, frame)

    def test_without_webgl_through_a_2d_canvas(self):
        # Exact for these sheets, which have no partly transparent pixel.
        page = browser.Browser()
        page.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            const getContext = OffscreenCanvas.prototype.getContext;
            OffscreenCanvas.prototype.getContext = function (kind) {
              return kind.startsWith('webgl') ? null : getContext.apply(this, arguments);
            };"""})
        try:
            self.check_frame(page, 200)
            self.assertTrue(any("no WebGL" in text for _, text in page.read_console()))
        finally:
            page.close()


class DamagedPicture(WebCase):
    def test_a_sheet_of_the_wrong_size_is_refused_before_decoding(self):
        # The small-items sheet replaced by a 32 x 32 picture: both kits
        # refuse it, log it, and draw the title without its frames.
        small = io.BytesIO()
        Image.new("RGBA", (32, 32), (200, 30, 30, 255)).save(small, "PNG")
        lines, shots = browser.run_replay(["--frames", 200, ("shot", 200)],
                                          replace={"gazo/小物.png": small.getvalue()})
        self.browser.driver.execute_cdp_cmd("Page.addScriptToEvaluateOnNewDocument", {"source": """
            window.decodedSizes = [];
            const decode = window.createImageBitmap;
            window.createImageBitmap = function (blob) {
              decodedSizes.push(blob.size);
              return decode.apply(this, arguments);
            };
            let create;
            Object.defineProperty(window, 'createKazanami', {
              configurable: true,
              get: () => options => {
                options.preRun.push(m => m.FS.writeFile('/gazo/小物.png', new Uint8Array(%s)));
                return create(options);
              },
              set: f => { create = f; },
            });""" % list(small.getvalue())})
        self.page("?frames=200")
        self.assertEqual(self.browser.wait_done(), 0)
        self.assertIsNone(browser.first_difference(self.browser.canvas().convert("RGB"), shots[200]))
        self.assertEqual(self.browser.trace_lines(), lines)
        self.assertIn("Log.txt: 画像ファイル ./gazo/小物.png のロードに失敗しました",
                      [text for _, text in self.browser.read_console()])
        decoded = self.browser.js("return window.decodedSizes")
        self.assertEqual(len(decoded), 5, "five sheets decoded")
        self.assertNotIn(len(small.getvalue()), decoded, "the wrong picture was never decoded")


class PlayedWithKeys(WebCase):
    def wait_event(self, predicate, timeout, what):
        return self.browser.wait_for(lambda: next((e for e in self.browser.trace() if predicate(e)), None),
                                     timeout, what)

    def sounds(self, name):
        return [e for e in self.browser.trace() if e["event"] == "sound" and e["file"] == name]

    def scenes(self, name):
        return [e for e in self.browser.trace() if e["event"] == "scene" and e["name"] == name]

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

    def test_a_course_to_its_first_won_round(self):
        keys = ActionChains(self.browser.driver)
        self.page()
        self.browser.wait_for(lambda: self.browser.js("return window.kazanamiFirstFrame"), 30, "the first frame")
        self.assertTrue(self.browser.js("return !document.getElementById('press').hidden"), "press any key")
        self.assertEqual(self.browser.js("return window.kazanamiAudio.state"), "suspended")
        title = self.wait_event(lambda e: e["event"] == "scene", 5, "the title")
        self.assertEqual((title["frame"], title["name"]), (1, "title"))
        self.assertEqual(self.sounds(MUSIC), [{"frame": 1, "event": "sound", "file": MUSIC, "loop": True}])

        # The first key lets sound start and is not the game's: after it, two
        # decides only open the menus, and the third starts the course.
        keys.send_keys("z").perform()
        self.browser.wait_for(lambda: self.browser.js("return window.kazanamiAudio.state") == "running", 5,
                              "sound to start")
        self.assertTrue(self.browser.js("return document.getElementById('press').hidden"))
        for _ in range(2):
            keys.send_keys("z").perform()
            time.sleep(0.15)
        time.sleep(0.3)
        self.assertEqual([e["event"] for e in self.browser.trace()], ["sound", "scene"], "the title left too early")
        keys.send_keys("z").perform()
        stop = self.wait_event(lambda e: e["event"] == "stop", 5, "the music to stop")
        self.assertEqual(stop["file"], MUSIC)

        self.check_first_round(0, lambda: keys.send_keys("z").perform())

        keys.send_keys(Keys.ESCAPE).perform()
        self.assertEqual(self.browser.wait_done(10), 0)
        self.assertEqual(self.browser.trace()[-1]["event"], "exit")
        self.assertTrue(self.browser.js("return !document.getElementById('again').hidden"), "Play again")
        self.assert_no_errors()

        # Play again starts a fresh game on the title, its music heard at once.
        self.browser.js("document.getElementById('again').click()")
        self.browser.wait_for(lambda: self.browser.trace()[-1] == {"frame": 1, "event": "scene", "name": "title",
                                                                  "duel": title["duel"]},
                              20, "a new game's title")
        self.assertEqual(self.browser.js("return window.kazanamiAudio.state"), "running")

        # Everything came from the site itself.
        origin = self.server.origin
        resources = self.browser.js("return performance.getEntriesByType('resource').map(r => r.name)")
        self.assertTrue(resources)
        self.assertEqual([r for r in resources if not r.startswith(origin) and not r.startswith("data:")], [])
        self.assertTrue(set(self.server.requests) <= {"/index.html", "/page.js", "/kazanami.js",
                                                      "/kazanami.wasm", "/kazanami.data"},
                        self.server.requests)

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
        self.browser.wait_for(lambda: self.browser.js("return window.kazanamiFirstFrame"), 30, "the first frame")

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
                    self.assertIsNone(browser.first_difference(self.browser.canvas().convert("RGB"), shots[frame]),
                                      f"frame {frame}")

    def test_seed_and_bad_options(self):
        # Without a fixed random value the seed decides the wait.
        script = self.server.add_file("course0.txt", whole_game(0, 10))
        lines, _ = browser.run_replay(["--seed", 77, "--frames", 900], whole_game(0, 10))
        self.page(f"?replay={script}&seed=77&frames=900")
        self.assertEqual(self.browser.wait_done(), 0)
        self.assertEqual(self.browser.trace_lines(), lines)

        for query in ("?frames=-1", "?replay=test/missing.txt", "?random=x", "?seed=4294967296"):
            with self.subTest(query=query):
                self.page(query)
                self.assertEqual(self.browser.wait_done(30), 2)
                self.assertTrue(self.browser.errors() or any("kazanami:" in t for _, t in self.browser.read_console()))


class Data(WebCase):
    def package(self):
        with open(os.path.join(browser.SITE, "kazanami.js"), encoding="utf-8") as f:
            js = f.read()
        start = js.index("loadPackage(") + len("loadPackage(")
        meta, _ = json.JSONDecoder().raw_decode(js[start:])
        with open(os.path.join(browser.SITE, "kazanami.data"), "rb") as f:
            data = f.read()
        return {e["filename"]: data[e["start"]:e["end"]] for e in meta["files"]}

    def test_the_package_holds_the_games_data(self):
        files = self.package()
        expected = {"/configsave.dat"} if os.path.isfile(os.path.join(browser.DATA, "configsave.dat")) else set()
        for sub in ("csv", "gazo", "oto"):
            for folder, _, names in os.walk(os.path.join(browser.DATA, sub)):
                for n in names:
                    expected.add("/" + os.path.relpath(os.path.join(folder, n), browser.DATA))
        shipped = {n[:-5] + ".wav" if n.endswith(".flac") else n for n in files}
        self.assertEqual(shipped, expected)
        for name, content in files.items():
            if not name.endswith(".flac"):
                with open(os.path.join(browser.DATA, name[1:]), "rb") as f:
                    self.assertEqual(content, f.read(), name)

        # Each sound as the page ships it decodes to exactly the WAV's samples.
        self.page()
        self.browser.wait_for(lambda: self.browser.js("return window.kazanamiFirstFrame"), 30, "the first frame")
        for name, content in files.items():
            if not name.endswith(".flac"):
                continue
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


if __name__ == "__main__":
    unittest.main()
