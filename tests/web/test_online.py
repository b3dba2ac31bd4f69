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
- DesktopAgainstBrowser: the desktop game in a real window (Xvfb with
  openbox) creates a room with --online and prints its code; a page opens
  the link; real keys on both (xdotool on the window, the desktop on the
  left) play a match from the title to its result, and the desktop leaves
  with Escape. The desktop's last-online-match.txt and the page's record are
  the same match, and the offline replay of each gives the page's trace.
- Notices: a wrong code, a third joiner refused, the opponent's tab closed
  and the relay stopped mid-match each end the match with the reason beside
  the picture and "Play again" and "New room".
- HostileRelay: the page against a relay that lies (tests/online/hostile.py
  serving the site): a window wider than the game keeps, a flood of pings
  and an End text with escapes and an address each end the match with a
  notice and the choices after it, never a frozen page; the relay's words
  are text, and no link but the page's own.
"""

import json
import os
import re
import select
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "online"))
import browser  # noqa: E402
import hostile  # noqa: E402

RELAY = os.environ.get("KZ_RELAY_BINARY", "")
GAME = os.environ.get("KZ_GAME_BINARY", "")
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
            # Another took the port first: the next free one, with the same log.
            self.stop()
        said = self.text()
        self.log.close()
        raise RuntimeError("the relay never listened: " + said)

    def _listening(self):
        # Its own word, not a connection that succeeds: when the port was
        # taken after free_port() looked, the connection reaches the other
        # server while this relay is still failing to listen.
        said = f"listening on 127.0.0.1 port {self.port}\n".encode()
        deadline = time.monotonic() + 20
        while time.monotonic() < deadline and self.proc.poll() is None:
            # Read where it is, leaving the offset the relay writes at alone.
            if said in os.pread(self.log.fileno(), 1 << 16, 0):
                return True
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


class Desktop:
    """Xvfb (-noreset, on a display of its own choosing) with openbox, and
    the desktop game on it, run in a folder linked to the data with a home
    and XDG folders of its own. Keys go through xdotool to the focused
    window, as a keyboard's do: SDL ignores keys sent to a window by id."""

    def __init__(self):
        self.work = tempfile.mkdtemp(prefix="kz-desktop-")
        self.procs = []
        self.lines = []
        self.reader = None
        self.game = None
        self.env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
        for name, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_STATE_HOME", "state"),
                          ("XDG_DATA_HOME", "share"), ("XDG_CACHE_HOME", "cache")):
            self.env[name] = os.path.join(self.work, sub)
            os.makedirs(self.env[name])
        self.env["SDL_AUDIODRIVER"] = "dummy"
        self.play = os.path.join(self.work, "play")
        os.makedirs(self.play)
        for part in ("gazo", "oto", "csv"):
            os.symlink(os.path.join(os.path.abspath(browser.DATA), part), os.path.join(self.play, part))
        self.errors = open(os.path.join(self.work, "stderr.txt"), "w+", encoding="utf-8")
        try:
            self._start_x()
        except Exception:
            self.close()
            raise

    def _start_x(self):
        read, write = os.pipe()
        try:
            self.spawn(["Xvfb", "-displayfd", str(write), "-noreset", "-screen", "0", "1024x768x24",
                        "-nolisten", "tcp"], pass_fds=(write,), stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL)
        finally:
            os.close(write)
        try:
            number = b""
            deadline = time.monotonic() + 20
            while not number.endswith(b"\n"):
                if not select.select([read], [], [], max(0.0, deadline - time.monotonic()))[0]:
                    raise RuntimeError("Xvfb named no display in time")
                chunk = os.read(read, 16)
                if not chunk:
                    raise RuntimeError("Xvfb ended before it named its display")
                number += chunk
        finally:
            os.close(read)
        self.env["DISPLAY"] = ":" + number.decode().strip()
        self.spawn(["openbox"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # The window manager is up once it has named itself on the root.
        self.wait_for(lambda: "window id" in self.run(["xprop", "-root", "_NET_SUPPORTING_WM_CHECK"]).stdout,
                      20, "openbox")

    def spawn(self, argv, **kw):
        p = subprocess.Popen(argv, env=self.env, cwd=self.play, stdin=subprocess.DEVNULL, **kw)
        self.procs.append(p)
        return p

    def run(self, argv, timeout=10):
        return subprocess.run(argv, env=self.env, cwd=self.play, capture_output=True, text=True,
                              timeout=timeout)

    def wait_for(self, condition, timeout, what):
        def state():
            ended = "" if self.game is None or self.game.poll() is None else f" (it ended with {self.game.returncode})"
            return f"the game said{ended}: {self.said()}"
        # Slower than a page's: each question may start a program.
        return browser.wait_until(condition, timeout, what, state, pause=0.05)

    def start_game(self, argv):
        """Starts the game; its stdout lines are collected as they come."""
        self.game = self.spawn(argv, stdout=subprocess.PIPE, stderr=self.errors, text=True)

        def collect():
            for line in self.game.stdout:
                self.lines.append(line.rstrip("\n"))
        self.reader = threading.Thread(target=collect, daemon=True)
        self.reader.start()
        return self.game

    def printed(self, pattern, timeout):
        """The first line the game printed that matches `pattern`."""
        return self.wait_for(lambda: next((m for m in map(re.compile(pattern).fullmatch, list(self.lines)) if m),
                                          None), timeout, f"a line {pattern} on stdout")

    def said(self):
        self.errors.flush()
        self.errors.seek(0)
        return self.errors.read()

    def window(self, title, timeout):
        found = self.wait_for(lambda: self.run(["xdotool", "search", "--onlyvisible", "--name", f"^{title}$"]).stdout,
                              timeout, f"a window titled {title}")
        return found.split()[0]

    def key(self, window, name):
        """An instant tap, down and up a few milliseconds apart: it falls
        between the frames the match samples, and must count all the same,
        in whichever tick of the frame loop the kit reads it."""
        for argv in (["xdotool", "windowfocus", "--sync", window],
                     ["xdotool", "key", name]):
            done = self.run(argv)
            if done.returncode != 0:
                raise AssertionError(f"{' '.join(argv)} failed: {done.stderr}")

    def state_file(self, name):
        return os.path.join(self.env["XDG_STATE_HOME"], "kazanami", name)

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()
        if self.reader:
            # The game's end ends its output.
            self.reader.join(timeout=5)
            self.game.stdout.close()
        self.errors.close()
        shutil.rmtree(self.work, ignore_errors=True)


def parse_record(text):
    """A match's record: its seed, its last frame and its input lines, each
    (frame, key, "down" or "up")."""
    seed = int(re.search(r"^# seed (\d+)$", text, re.M).group(1))
    frames = int(re.search(r"^# frames (\d+)$", text, re.M).group(1))
    inputs = []
    for line in text.splitlines():
        if line and not line.startswith("#"):
            frame, key, how = line.split()
            inputs.append((int(frame), key, how))
    return seed, frames, inputs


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


class DesktopAgainstBrowser(OnlineCase):
    pages = 1

    @classmethod
    def setUpClass(cls):
        if not os.access(GAME, os.X_OK):
            raise unittest.SkipTest("no desktop game (KZ_GAME_BINARY)")
        missing = [t for t in ("Xvfb", "openbox", "xdotool", "xprop") if shutil.which(t) is None]
        if missing:
            raise unittest.SkipTest("not installed: " + ", ".join(missing))
        super().setUpClass()

    def test_a_match_between_the_window_and_a_page(self):
        page, = self.browsers
        relay = self.relay()
        desk = Desktop()
        self.addCleanup(desk.close)
        game = desk.start_game([GAME, "--online", relay.origin + "/"])
        try:
            code = desk.printed(r"room ([A-Z0-9]{6})", 30).group(1)
        except AssertionError as e:
            raise AssertionError(f"{e}\nthe relay's log: {relay.text()}") from None
        self.assertEqual(desk.printed(r"http://.*", 5).group(0), f"{relay.origin}/?room={code}")
        window = desk.window("Kazanami", 30)

        page.open(f"{relay.origin}/?room={code}")
        page.first_frame()
        page.press("x")  # the first key lets the page start sound: never the game's
        trace = page.online_trace
        page.wait_for(lambda: any(e["event"] == "scene" and e["name"] == "title" for e in trace()), 30,
                      "the title")
        page.wait_for(lambda: page.shown("roundtrip"), 10, "the round trip")
        time.sleep(0.5)
        # The desktop created the room: it is the left side and leads the
        # menus (two players, the first character each, two wins).
        for k in ("z", "Right", "z", "z", "z", "z"):
            desk.key(window, k)
            time.sleep(0.35)

        # Each round, both strike after the signal, the desktop first, until
        # a side has won twice.
        def signals():
            return sum(1 for e in trace() if e["event"] == "sound" and e["file"] == SIGNAL)

        def over():
            return any(e["event"] == "scene" and e["name"] == "result" for e in trace())
        for n in range(5):
            page.wait_for(lambda: over() or signals() > n, 30, "the signal or the result")
            if over():
                break
            desk.key(window, "z")
            time.sleep(0.3)
            page.press("z")
        page.wait_for(over, 30, "the result")
        time.sleep(0.5)
        desk.key(window, "Escape")

        self.assertEqual(game.wait(timeout=20), 0, desk.said())
        self.assertIn("kazanami: you left the match", desk.said())
        self.assertIn("left", page.wait_ended())
        with open(desk.state_file("last-online-match.txt"), encoding="utf-8") as f:
            desk_record = f.read()
        page_record = page.js("return window.kazanamiRecord")
        for record in (desk_record, page_record):
            self.assertTrue(record.startswith(f"# Kazanami online match {code}:"), record[:80])

        # The same match on both sides: the seed, and the merged input up to
        # the last frame both had final, strikes of both sides among it.
        desk_seed, desk_frames, desk_inputs = parse_record(desk_record)
        page_seed, page_frames, page_inputs = parse_record(page_record)
        self.assertEqual(desk_seed, page_seed)
        common = min(desk_frames, page_frames)
        self.assertEqual([i for i in desk_inputs if i[0] <= common], [i for i in page_inputs if i[0] <= common])
        self.assertTrue({"Z", "M"} <= {key for f, key, _ in desk_inputs if f <= common}, desk_inputs)

        # The page's trace is the offline replay of its record, and the
        # desktop's record replays to the same events up to the common end.
        events = trace()
        result = next(e["frame"] for e in events if e["event"] == "scene" and e["name"] == "result")
        self.assertLessEqual(result, common)
        replayed, _ = browser.run_replay(["--seed", page_seed, "--frames", page_frames], script=page_record)
        self.assertEqual([json.loads(line) for line in replayed], events)
        replayed, _ = browser.run_replay(["--seed", desk_seed, "--frames", desk_frames], script=desk_record)
        self.assertEqual([e for e in map(json.loads, replayed) if e["frame"] <= common],
                         [e for e in events if e["frame"] <= common])
        self.assertEqual([t for t in page.errors() if "kazanami: " not in t], [])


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


class HostileRelay(OnlineCase):
    pages = 1

    def play(self, script):
        """The page joins a room at a relay that plays SCRIPT; its ending."""
        relay = hostile.FakeRelay(script, site=browser.SITE)
        self.addCleanup(relay.stop)
        page = self.browsers[0]
        page.open("http://127.0.0.1:%d/index.html?room=ABC234" % relay.port)
        return page

    def assert_no_uncaught(self, page):
        said = [t for _, t in page.read_console()]
        self.assertFalse([t for t in said if "Uncaught" in t or "the game stopped" in t], said)

    def test_a_window_wider_than_the_game_keeps(self):
        def script(p, done):
            p.wait_for(0x02)
            p.send(hostile.start(window=255, slow_window=20))
            hostile.client_reached(p, 45)
            p.send(hostile.peer(1, 30, bits=1))

        page = self.play(script)
        self.assert_ended_with_choices(page, "the relay sent a window wider than this game keeps")
        self.assert_no_uncaught(page)

    def test_a_flood_of_pings(self):
        def script(p, done):
            p.wait_for(0x02)
            nonce = 0
            while not done.is_set() and p.send_raw(b"".join(hostile.frame(hostile.ping(nonce + i))
                                                           for i in range(500))):
                nonce += 500

        page = self.play(script)
        ending = page.wait_ended(60)
        self.assertTrue("more messages than any match needs" in ending or "the connection to the relay was lost"
                        in ending, ending)
        self.assertTrue(page.shown("again") and page.shown("newroom"))
        self.assert_no_uncaught(page)

    def test_a_message_of_a_megabyte(self):
        def script(p, done):
            p.wait_for(0x02)
            p.send(b"\x85" + b"\0" * (1 << 20))

        page = self.play(script)
        self.assert_ended_with_choices(page, "the connection to the relay was lost")
        self.assert_no_uncaught(page)

    def test_the_relays_words_are_text_and_its_addresses_no_links(self):
        words = (b"\x1b]0;owned\x07<b>bold</b><img src=x onerror=alert(1)>\nhttp://evil.example/x " +
                 "\u202egnp.exe\u2028\u200b".encode())

        def script(p, done):
            p.wait_for(0x02)
            p.send(hostile.end(4, 0, words))

        page = self.play(script)
        self.assert_ended_with_choices(page, "the relay refused this game's messages")
        shown = page.text_of("match")
        self.assertIn("\\x1B]0;owned\\x07<b>bold</b><img src=x onerror=alert(1)>\\x0Ahttp://evil.example/x "
                      "\\u202Egnp.exe\\u2028\\u200B", shown)
        self.assertEqual(page.js("return document.querySelectorAll('#match a, #match img, #match b').length"), 0)
        self.assertEqual(page.js("return document.querySelectorAll('a[href*=\"evil\"]').length"), 0)


if __name__ == "__main__":
    unittest.main()
