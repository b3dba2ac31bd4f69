"""Online matches in the page, in headless Chromium, through a real
kazanami-relay that serves the built site on the matches' port:

- Control: the relay's page offers "Play online" beside "Full screen"; the
  same site from a plain static server does not.
- BrowserAgainstBrowser: one page creates a room and shows the link, the
  code and the waiting notice; a second page opens the link and joins; real
  key presses on both play a two-player match from the title to its result,
  and the first side then leaves. Both pages' traces equal the offline
  replay (kazanami-replay) of the merged input either page recorded, with
  the match's seed.
- Notices: a wrong code, a third joiner refused, the opponent's tab closed
  and the relay stopped mid-match each end the match with the reason beside
  the picture and "Play again" and "New room".
"""

import json
import os
import re
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import browser  # noqa: E402

RELAY = os.environ.get("KZ_RELAY_BINARY", "")
SIGNAL = "./oto/se/SE_雷.wav"

KEYS = {"z": ("KeyZ", "z", 90), "right": ("ArrowRight", "ArrowRight", 39), "escape": ("Escape", "Escape", 27),
        "x": ("KeyX", "x", 88)}


def free_port():
    low, high = (int(p) for p in os.environ.get("KZ_WEB_PORTS", "8120-8199").split("-"))
    for port in range(low, high + 1):
        with socket.socket() as s:
            try:
                s.bind(("127.0.0.1", port))
                return port
            except OSError:
                continue
    raise RuntimeError(f"no free port in {low}-{high}")


class Relay:
    """kazanami-relay serving the built site; stopped by stop() or close()."""

    def __init__(self):
        self.log = tempfile.TemporaryFile(mode="w+", encoding="utf-8")
        for _ in range(5):
            self.port = free_port()
            self.proc = subprocess.Popen([RELAY, "--port", str(self.port), "--site", browser.SITE,
                                          "--data", browser.DATA], stdout=self.log, stderr=subprocess.STDOUT)
            if self._listening():
                self.origin = f"http://127.0.0.1:{self.port}"
                return
            self.close()
        raise RuntimeError("the relay never listened: " + self.text())

    def _listening(self):
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and self.proc.poll() is None:
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return True
            except OSError:
                time.sleep(0.05)
        return False

    def text(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read()

    def stop(self):
        """SIGTERM, as a host stops it; its exit code."""
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=30)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode

    def close(self):
        self.stop()
        self.log.close()


class Page(browser.Browser):
    """A browser with the page of one side of a match."""

    def press(self, name, hold=0.05):
        code, key, vk = KEYS[name]
        self.key("keyDown", code, key, vk)
        time.sleep(hold)
        self.key("keyUp", code, key, vk)

    def shown(self, element_id):
        return self.js(f"const e = document.getElementById('{element_id}'); return !!e && !e.hidden")

    def text_of(self, element_id):
        return self.js(f"return document.getElementById('{element_id}').textContent")

    def online_trace(self):
        """The trace lines of the online match: those after the page's line
        "room CODE" if it created the room, else all of them."""
        lines = [t for _, t in self.read_console()]
        start = next((i for i, t in enumerate(lines) if re.fullmatch(r"room [A-Z0-9]{6}", t)), -1)
        return [json.loads(t) for t in lines[start + 1:] if t.startswith('{"frame":')]

    def wait_ended(self, timeout=30):
        """The ending the page shows once the match is over."""
        self.wait_for(lambda: self.js("return window.kazanamiDone === true && !!window.kazanamiEnding"),
                      timeout, "the match to end")
        return self.js("return window.kazanamiEnding")

    def create_room(self, origin):
        """Opens the page, plays online; returns the room's code and link."""
        self.open(origin + "/index.html")
        self.first_frame()
        self.wait_for(lambda: self.shown("online"), 10, "the Play online control")
        self.driver.find_element("id", "online").click()
        self.wait_for(lambda: self.shown("link"), 20, "the link to send")
        code = self.js("return window.kazanamiRoom")
        return code, self.js("return document.getElementById('link').href")


class OnlineCase(unittest.TestCase):
    pages = 2

    @classmethod
    def setUpClass(cls):
        if not os.path.isfile(os.path.join(browser.SITE, "index.html")):
            raise unittest.SkipTest("no site built (KZ_WEB_SITE)")
        if not os.access(RELAY, os.X_OK):
            raise unittest.SkipTest("no relay (KZ_RELAY_BINARY)")
        cls.browsers = []
        try:
            for _ in range(cls.pages):
                cls.browsers.append(Page())
        except Exception:
            cls.tearDownClass()
            raise

    @classmethod
    def tearDownClass(cls):
        for b in cls.browsers:
            b.close()

    def relay(self):
        r = Relay()
        self.addCleanup(r.close)
        return r

    def assert_ended_with_choices(self, page, reason):
        ending = page.wait_ended()
        self.assertIn(reason, ending)
        self.assertTrue(page.shown("match") and reason in page.text_of("match"), page.text_of("match"))
        self.assertTrue(page.shown("again") and page.shown("newroom"))
        self.assertFalse(page.shown("roundtrip"))


class Control(OnlineCase):
    pages = 1

    def test_only_a_relay_page_offers_online_play(self):
        page = self.browsers[0]
        relay = self.relay()
        page.open(relay.origin + "/index.html")
        page.first_frame()
        page.wait_for(lambda: page.shown("online"), 10, "the Play online control")
        self.assertEqual(page.text_of("online"), "Play online")
        # Beside "Full screen", in the page's own row of controls.
        self.assertEqual(page.js("return document.getElementById('online').nextElementSibling.id"), "fullscreen")

        static = browser.Server()
        try:
            page.open(static.origin + "/index.html")
            page.first_frame()
            # The page has asked by now whether its server is a relay.
            page.wait_for(lambda: any(r.startswith("/index.html") for r in static.requests[1:]), 10,
                          "the page to ask its server")
            time.sleep(0.5)
            self.assertFalse(page.shown("online"))
            self.assertEqual(page.errors(), [])
        finally:
            static.close()


class BrowserAgainstBrowser(OnlineCase):
    def wait_trace(self, page, what, timeout):
        return page.wait_for(lambda: next((e for e in page.online_trace() if what(e)), None), timeout,
                             "an event of the match")

    def test_a_match_equals_the_offline_replay_of_its_record(self):
        left, right = self.browsers
        relay = self.relay()
        code, link = left.create_room(relay.origin)
        self.assertRegex(code, r"^[A-Z0-9]{6}$")
        self.assertEqual(link, f"{relay.origin}/?room={code}")
        notice = left.text_of("match")
        self.assertIn(code, notice)
        self.assertIn("Waiting for your opponent", notice)
        self.assertTrue(left.shown("copy"))
        self.assertIn(f"room {code}", [t for _, t in left.read_console()])

        right.open(link)
        right.first_frame()
        right.press("x")  # the first key lets the page start sound: never the game's
        # Both at the title; the left side leads the menus: two players, the
        # first character each, two wins.
        for page in (left, right):
            self.wait_trace(page, lambda e: e["event"] == "scene" and e["name"] == "title", 30)
            page.wait_for(lambda: page.shown("roundtrip"), 10, "the round trip")
        self.assertRegex(right.text_of("roundtrip"), r"^Round trip \d+ ms, your opponent\u2019s \d+ ms$")
        self.assertFalse(left.shown("match") or right.shown("match"))
        time.sleep(0.5)
        for k in ("z", "right", "z", "z", "z", "z"):
            left.press(k)
            time.sleep(0.35)
        # Two rounds, each side pressing its strike after the signal: the
        # left side first, then the right side.
        for n in range(2):
            signals = lambda e: e["event"] == "sound" and e["file"] == SIGNAL  # noqa: E731
            self.wait_trace(left, lambda e: signals(e) and len([x for x in left.online_trace() if signals(x)]) > n,
                            30)
            left.press("z")
            time.sleep(0.3)
            right.press("z")
        self.wait_trace(left, lambda e: e["event"] == "scene" and e["name"] == "result", 30)
        time.sleep(0.5)
        left.press("escape")

        endings = [p.wait_ended() for p in (left, right)]
        self.assertEqual(endings[0], "you left the match")
        self.assertIn("left", endings[1])
        records = [p.js("return window.kazanamiRecord") for p in (left, right)]
        traces = [p.online_trace() for p in (left, right)]
        self.assertEqual(traces[0], traces[1])
        scenes = [e["name"] for e in traces[0] if e["event"] == "scene"]
        self.assertIn("result", scenes)
        self.assertGreaterEqual(scenes.count("main"), 2, scenes)
        self.assertEqual(records[0], records[1])
        seed = re.search(r"^# seed (\d+)$", records[0], re.M).group(1)
        frames = re.search(r"^# frames (\d+)$", records[0], re.M).group(1)
        replayed, _ = browser.run_replay(["--seed", seed, "--frames", frames], script=records[0])
        self.assertEqual([json.loads(line) for line in replayed], traces[0])
        for page in (left, right):
            self.assertEqual([t for t in page.errors() if "kazanami: " not in t], [])

        # Play again: a game on this page, which offers online play again.
        left.driver.find_element("id", "again").click()
        left.wait_for(lambda: left.shown("online") and not left.shown("match") and not left.shown("newroom"), 20,
                      "a new game with Play online")


class Notices(OnlineCase):
    pages = 3

    def test_a_wrong_code_and_a_third_joiner(self):
        a, b, c = self.browsers
        relay = self.relay()
        c.open(relay.origin + "/index.html?room=ZZZZZZ")
        self.assert_ended_with_choices(c, "there is no room with that code")

        code, link = a.create_room(relay.origin)
        b.open(link)
        a.wait_for(lambda: a.shown("roundtrip"), 30, "the match to start")
        c.open(link)
        self.assert_ended_with_choices(c, "that room already has two players")

        # New room on the refused page: a room of its own, with its link.
        c.driver.find_element("id", "newroom").click()
        c.wait_for(lambda: c.shown("link") and c.js("return window.kazanamiRoom") not in (None, code), 20,
                   "a new room")

        # The opponent's tab closes: the other side is told.
        b.open("about:blank")
        self.assert_ended_with_choices(a, "the connection to your opponent was lost")

    def test_the_relay_stopped_mid_match(self):
        a, b, _ = self.browsers
        relay = self.relay()
        code, link = a.create_room(relay.origin)
        b.open(link)
        for page in (a, b):
            page.wait_for(lambda: page.shown("roundtrip"), 30, "the match to start")
        relay.stop()
        for page in (a, b):
            self.assert_ended_with_choices(page, "the relay is shutting down")


if __name__ == "__main__":
    unittest.main()
