"""The page in a real browser: the built site served on 127.0.0.1, Debian's
Chromium headless driven by chromedriver, the game's console lines read
back, and kazanami-replay run on the same data for comparison.

Paths come from the environment (CTest sets them): KZ_WEB_SITE, the site
web.sh built; KZ_REPLAY_BINARY, the native runner; KZ_SOURCE_DIR, the
repository. KZ_WEB_PORTS (default 8120-8199) is the range the servers may
take a port from.
"""

import base64
import functools
import http.server
import io
import json
import os
import re
import shutil
import socketserver
import subprocess
import tempfile
import threading
import time

from PIL import Image
from selenium import webdriver
from selenium.webdriver.chrome.service import Service

SITE = os.environ.get("KZ_WEB_SITE", "")
REPLAY = os.environ.get("KZ_REPLAY_BINARY", "")
SOURCE = os.environ.get("KZ_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
DATA = os.path.join(SOURCE, "data")

# Headless, and quiet: without the networking switches Chromium keeps asking
# the network for updates and safe-browsing lists. WebGL runs on Chromium's
# software renderer, which it only uses for pages that ask for it.
CHROMIUM_FLAGS = [
    "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
    "--disable-background-networking", "--disable-component-update", "--disable-sync",
    "--enable-unsafe-swiftshader", "--window-size=1100,850",
]


class _Handler(http.server.SimpleHTTPRequestHandler):
    """The site at /, the test's own files at /test/, the repository's data
    at /data/, and at /test/endless a replay script that never ends.
    Remembers every path asked for."""

    server_state = None

    def translate_path(self, path):
        state = self.server_state
        state.requests.append(path)
        for prefix, root in (("/test/", state.extra), ("/data/", DATA)):
            if path.startswith(prefix):
                return super().translate_path("/" + path[len(prefix):]).replace(self.directory, root, 1)
        return super().translate_path(path).replace(self.directory, state.root, 1)

    def do_GET(self):
        if self.path.split("?")[0] != "/test/endless":
            return super().do_GET()
        self.server_state.requests.append(self.path)
        self.send_response(200)
        self.send_header("Content-Type", "text/plain")
        self.end_headers()
        # At most some 100 MB a second, so that what was sent before the
        # browser let go says how much it took.
        lines = b"# a comment, and another, and another\n" * 8000
        try:
            while True:
                self.wfile.write(lines)
                self.server_state.endless_sent += len(lines)
                time.sleep(0.003)
        except OSError:
            pass

    def log_message(self, *args):
        pass


class Server:
    """Serves the site on the first free port of KZ_WEB_PORTS. `root` is
    the folder served at /, the built site unless a test changes it."""

    def __init__(self):
        self.extra = tempfile.mkdtemp(prefix="kz-web-")
        self.root = os.path.abspath(SITE)
        self.requests = []
        self.endless_sent = 0
        handler = functools.partial(type("H", (_Handler,), {"server_state": self}), directory="/nonexistent")
        low, high = (int(p) for p in os.environ.get("KZ_WEB_PORTS", "8120-8199").split("-"))
        for port in range(low, high + 1):
            try:
                self.httpd = socketserver.ThreadingTCPServer(("127.0.0.1", port), handler)
                break
            except OSError:
                continue
        else:
            raise RuntimeError(f"no free port in {low}-{high}")
        self.httpd.daemon_threads = True
        self.origin = f"http://127.0.0.1:{self.httpd.server_address[1]}"
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()

    def add_file(self, name, content):
        """Serves `content` (text or bytes) at test/NAME; returns that path."""
        with open(os.path.join(self.extra, name), "wb") as f:
            f.write(content.encode("utf-8") if isinstance(content, str) else content)
        return "test/" + name

    def close(self):
        self.httpd.shutdown()
        self.httpd.server_close()
        shutil.rmtree(self.extra, ignore_errors=True)


_LOCATION = re.compile(r"^\S+ (?:\d+:\d+ )?(.*)$", re.S)


class Browser:
    """One headless Chromium with a fresh profile, and what its pages wrote
    to the console."""

    def __init__(self, flags=()):
        self.profile = tempfile.mkdtemp(prefix="kz-chromium-")
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        for flag in CHROMIUM_FLAGS + list(flags) + ["--user-data-dir=" + self.profile]:
            options.add_argument(flag)
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.lines = []

    def close(self):
        self.driver.quit()
        shutil.rmtree(self.profile, ignore_errors=True)

    def open(self, url):
        # What earlier pages wrote is not this page's.
        self.driver.get_log("browser")
        self.lines = []
        self.driver.get(url)

    def js(self, script, *args):
        return self.driver.execute_script(script, *args)

    def read_console(self):
        """Collects what the page logged since the last call; returns all of
        it, as text lines."""
        for entry in self.driver.get_log("browser"):
            m = _LOCATION.match(entry["message"])
            text = m.group(1) if m else entry["message"]
            if text.startswith('"'):
                try:
                    text = json.loads(text)
                except ValueError:
                    pass
            self.lines.append((entry["level"], text))
        return self.lines

    def trace(self):
        """The game's trace events so far, parsed."""
        events = []
        for _, text in self.read_console():
            if text.startswith('{"frame":'):
                events.append(json.loads(text))
        return events

    def trace_lines(self):
        return [t for _, t in self.read_console() if t.startswith('{"frame":')]

    def errors(self):
        return [t for level, t in self.read_console() if level == "SEVERE"]

    def wait_for(self, condition, timeout, what):
        return wait_until(condition, timeout, what, lambda: f"console: {self.read_console()[-8:]}")

    def wait_done(self, timeout=120):
        self.wait_for(lambda: self.js("return window.kazanamiDone === true"), timeout, "the game to end")
        return self.js("return window.kazanamiExitCode")

    def frame(self):
        """The game's last frame as the page holds it (512 x 384), RGBA."""
        url = self.js("return window.kazanamiFrame.toDataURL('image/png')")
        return Image.open(io.BytesIO(base64.b64decode(url.split(",", 1)[1]))).convert("RGBA")

    def screenshot(self):
        """What the page shows, in the display's own pixels, as RGB."""
        shot = self.driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})
        return Image.open(io.BytesIO(base64.b64decode(shot["data"]))).convert("RGB")

    def key(self, kind, code, key, vk, repeat=False):
        """One key event as the keyboard sends it ("keyDown" or "keyUp"),
        with its auto-repeat flag, which Selenium's keys cannot set."""
        # Stamped now, as a keyboard's events are, even when the page only
        # gets them later.
        event = {"type": kind, "code": code, "key": key, "windowsVirtualKeyCode": vk,
                 "nativeVirtualKeyCode": vk, "autoRepeat": repeat, "timestamp": time.time()}
        if kind == "keyDown" and len(key) == 1:
            event["text"] = key
        self.driver.execute_cdp_cmd("Input.dispatchKeyEvent", event)

    def first_frame(self, timeout=30):
        return self.wait_for(lambda: self.js("return window.kazanamiFirstFrame"), timeout, "the first frame")


def wait_until(condition, timeout, what, context, pause=0.01):
    """The first true value of condition(), asked every `pause` seconds; an
    AssertionError naming `what` and context() after `timeout` seconds."""
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(pause)
    raise AssertionError(f"timed out after {timeout} s waiting for {what}; {context()}")


def run_replay(args, script=None, replace=None):
    """kazanami-replay on the repository's data (in a folder of its own, for
    its log file), with the files of `replace` (path -> bytes) put in place
    of the data's: returns the trace's lines and a dict of shot frame -> RGB
    image for every --shot given as ("shot", frame)."""
    work = tempfile.mkdtemp(prefix="kz-replay-")
    replace = replace or {}
    try:
        for sub in ("csv", "gazo", "oto"):
            source = os.path.join(os.path.abspath(DATA), sub)
            if any(path.startswith(sub + "/") for path in replace):
                shutil.copytree(source, os.path.join(work, sub))
            else:
                os.symlink(source, os.path.join(work, sub))
        for path, content in replace.items():
            with open(os.path.join(work, path), "wb") as f:
                f.write(content)
        cmd = [REPLAY, "--trace", "-"]
        shots = {}
        for a in args:
            if isinstance(a, tuple):
                shots[a[1]] = os.path.join(work, f"shot{a[1]}.png")
                cmd += ["--shot", f"{a[1]}:{shots[a[1]]}"]
            else:
                cmd.append(str(a))
        if script is not None:
            cmd += ["--input", "-"]
        run = subprocess.run(cmd, cwd=work, input=script or "", capture_output=True, text=True, timeout=300)
        if run.returncode != 0:
            raise AssertionError(f"kazanami-replay failed ({run.returncode}): {run.stderr}")
        images = {f: Image.open(p).convert("RGB") for f, p in shots.items()}
        for im in images.values():
            im.load()
        return run.stdout.splitlines(), images
    finally:
        shutil.rmtree(work, ignore_errors=True)


def first_difference(a, b):
    """None when two images hold the same pixels, else a description of the
    first pixel that differs."""
    if a.size != b.size:
        return f"sizes differ: {a.size} and {b.size}"
    pa, pb = a.tobytes(), b.tobytes()
    if pa == pb:
        return None
    bands = len(a.getbands())
    i = next(i for i in range(len(pa)) if pa[i] != pb[i]) // bands
    x, y = i % a.size[0], i // a.size[0]
    return f"first difference at ({x}, {y}): {a.getpixel((x, y))} and {b.getpixel((x, y))}"
