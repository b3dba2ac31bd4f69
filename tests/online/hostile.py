#!/usr/bin/python3
"""The headless client, `kazanami-replay --online`, against a relay that
lies: a WebSocket server on loopback that answers the handshake and then
plays one script of messages a client must not trust (values past what
this side can do, messages out of order, floods, texts full of terminal
escapes, frames larger than any message, or nothing at all).

For every script the real client must end the match with the right line
and exit code 1, in bounded time and memory, and write nothing but text to
its terminal. An address the client is given with control characters,
spaces or an endless host is refused (exit code 2) before any connection,
and the refusal echoes only a short, printable excerpt.

    KZ_REPLAY_BINARY=... KZ_SOURCE_DIR=... tests/online/hostile.py [-v]
"""

import base64
import concurrent.futures
import hashlib
import os
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import threading
import time
import unicodedata
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import matches  # noqa: E402

REPLAY = matches.REPLAY
GUID = b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11"

# What every script's client may grow by past a client at rest (the one a
# relay never speaks to), which holds some 40 MB (more under a sanitizer);
# the faults this guards against grew by a hundred or more.
MOST_GROWTH_KB = 48 * 1024
# The longest a script's client may run: the relay's five seconds of
# silence, or the ten of a connection that never opens, and some slack for
# a loaded machine.
MOST_SECONDS = 25


# ---- The relay's messages, as docs/online.md lays them out -----------------------

def room(code=b"ABC234"):
    return b"\x81" + code


def start(seed=4242, side=0, window=30, slow_window=20, digest_every=30, one_way_ms=0, frame_ms=16):
    return b"\x82" + struct.pack("<IBBBBHH", seed, side, window, slow_window, digest_every, one_way_ms, frame_ms)


def ping(nonce):
    return b"\x83" + struct.pack("<I", nonce)


def peer(first, count, bits=0):
    return b"\x84" + struct.pack("<IB", first, count) + struct.pack("<H", bits) * count


def status(rtt, opponent, late):
    return b"\x85" + struct.pack("<HHH", rtt, opponent, late)


def end(reason, frame, text, length=None):
    n = len(text) if length is None else length
    return b"\x86" + struct.pack("<BIB", reason, frame, n) + text


# ---- A WebSocket server of the smallest kind --------------------------------------

def frame(payload):
    """PAYLOAD as one binary frame from a server (short payloads only)."""
    return bytes([0x82, len(payload)]) + payload


class Peer:
    """One client's connection, after the handshake: binary frames out, and
    the client's frames read (and kept) on a thread of their own."""

    def __init__(self, sock):
        self.sock = sock
        self.received = []
        self.closed = threading.Event()
        threading.Thread(target=self._read, daemon=True).start()

    def send(self, payload, opcode=2):
        n = len(payload)
        if n < 126:
            head = struct.pack("!BB", 0x80 | opcode, n)
        elif n < 65536:
            head = struct.pack("!BBH", 0x80 | opcode, 126, n)
        else:
            head = struct.pack("!BBQ", 0x80 | opcode, 127, n)
        try:
            self.sock.sendall(head + payload)
            return True
        except OSError:
            self.closed.set()
            return False

    def send_raw(self, data):
        try:
            self.sock.sendall(data)
            return True
        except OSError:
            self.closed.set()
            return False

    def wait_for(self, kind, seconds=10):
        """The first message of the client's whose type byte is KIND."""
        deadline = time.time() + seconds
        while time.time() < deadline and not self.closed.is_set():
            for m in list(self.received):
                if m[:1] == bytes([kind]):
                    return m
            time.sleep(0.01)
        return None

    def _exactly(self, n):
        data = b""
        while len(data) < n:
            chunk = self.sock.recv(n - len(data))
            if not chunk:
                raise OSError("closed")
            data += chunk
        return data

    def _read(self):
        try:
            while True:
                b0, b1 = self._exactly(2)
                n = b1 & 0x7F
                if n == 126:
                    n = struct.unpack("!H", self._exactly(2))[0]
                elif n == 127:
                    n = struct.unpack("!Q", self._exactly(8))[0]
                mask = self._exactly(4) if b1 & 0x80 else b"\0\0\0\0"
                data = bytes(c ^ mask[i % 4] for i, c in enumerate(self._exactly(n)))
                if b0 & 0x0F == 8:
                    break
                if b0 & 0x0F == 2:
                    self.received.append(data)
        except OSError:
            pass
        self.closed.set()


class FakeRelay:
    """Listens on loopback; each connection's handshake is answered (unless
    `handshake` is false) and SCRIPT(peer) plays it. `requests` keeps every
    request's head as it came."""

    def __init__(self, script, handshake=True, site=None):
        self.script = script
        self.handshake = handshake
        self.site = site
        self.requests = []
        self.server = socket.socket()
        self.server.bind(("127.0.0.1", 0))
        self.server.listen(4)
        self.port = self.server.getsockname()[1]
        self.done = threading.Event()
        threading.Thread(target=self._accept, daemon=True).start()

    def url(self):
        return "ws://127.0.0.1:%d/" % self.port

    def _accept(self):
        while not self.done.is_set():
            try:
                sock, _ = self.server.accept()
            except OSError:
                return
            threading.Thread(target=self._serve, args=(sock,), daemon=True).start()

    def _serve(self, sock):
        try:
            head = b""
            while b"\r\n\r\n" not in head and len(head) < 65536:
                chunk = sock.recv(4096)
                if not chunk:
                    return
                head += chunk
            self.requests.append(head)
            if self.site and b"upgrade: websocket" not in head.lower():
                self._file(sock, head)
                return
            if not self.handshake:
                self.done.wait(60)
                return
            key = b""
            for line in head.split(b"\r\n"):
                if line.lower().startswith(b"sec-websocket-key:"):
                    key = line.split(b":", 1)[1].strip()
            accept = base64.b64encode(hashlib.sha1(key + GUID).digest())
            sock.sendall(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         b"Sec-WebSocket-Accept: " + accept + b"\r\n\r\n")
            p = Peer(sock)
            self.script(p, self.done)
            # What a script leaves open stays open until the client goes.
            p.closed.wait(60)
        except OSError:
            pass
        finally:
            sock.close()

    def _file(self, sock, head):
        """Answers a request for a file of the site, as a relay's --site does."""
        target = head.split(b" ")[1].decode("ascii", "replace").split("?")[0]
        name = os.path.normpath(target.lstrip("/") or "index.html")
        path = os.path.join(self.site, name)
        if name.startswith("..") or not os.path.isfile(path):
            sock.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            return
        with open(path, "rb") as f:
            body = f.read()
        kinds = {".html": "text/html", ".js": "text/javascript", ".wasm": "application/wasm",
                 ".json": "application/json", ".webmanifest": "application/manifest+json", ".png": "image/png"}
        kind = kinds.get(os.path.splitext(name)[1], "application/octet-stream")
        sock.sendall(b"HTTP/1.1 200 OK\r\nContent-Type: %s\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                     % (kind.encode(), len(body)) + (b"" if head.startswith(b"HEAD") else body))

    def stop(self):
        self.done.set()
        self.server.close()


# ---- The scripts ------------------------------------------------------------------

def started(p):
    """A room, the start: what the real relay sends a side that creates."""
    p.wait_for(0x01)
    p.send(room())
    p.send(start())


def client_reached(p, frame, seconds=10):
    """Waits until the client has sent its input for FRAME."""
    deadline = time.time() + seconds
    while time.time() < deadline and not p.closed.is_set():
        sent = [struct.unpack("<IB", m[1:6]) for m in list(p.received) if m[:1] == b"\x04"]
        if sent and max(first + count - 1 for first, count in sent) >= frame:
            return
        time.sleep(0.02)


def window_255(p, done):
    p.wait_for(0x01)
    p.send(room())
    p.send(start(window=255, slow_window=20))
    # A client that took the window runs on without the other side's input;
    # input unlike its prediction then sends it back past what it kept.
    client_reached(p, 45)
    p.send(peer(1, 30, bits=1))


def input_far_ahead(p, done):
    started(p)
    first = 1
    while not done.is_set() and p.send(peer(first, 32)):
        first += 32


def input_one_past_the_window(p, done):
    started(p)
    # Without the other side's input the client runs to the window's end,
    # frame 30, and waits there; one frame past its reach is frame 61.
    client_reached(p, 30)
    time.sleep(0.2)
    p.send_raw(frame(peer(1, 30)) + frame(peer(31, 31)))


def end_far_ahead(p, done):
    started(p)
    p.send(end(1, 4000000000, b""))


def flood(message):
    def script(p, done):
        p.wait_for(0x01)
        p.send(room())
        nonce = 0
        batch = b""
        while not done.is_set() and not p.closed.is_set():
            batch = b"".join(frame(message(nonce + i)) for i in range(500))
            if not p.send_raw(batch):
                break
            nonce += 500
    return script


def frames_without_a_message(first, batch):
    """WebSocket frames that carry no message, without end after FIRST: a
    relay the client must stop as it stops a flood of messages."""
    def script(p, done):
        started(p)
        p.send_raw(first)
        while not done.is_set() and p.send_raw(batch):
            pass
    return script


# A title, a cleared screen, a bell, a carriage return, a NUL, bytes that
# are not UTF-8, C1's one-byte escape, a right-to-left override, a line
# separator, a zero-width space, and an address.
ESCAPES = (b"\x1b]0;owned\x07\x1b[2J\rA\x00B\xff\xfe\xc2\x9b31m " + "\u202egnp.exe\u2028\u200b".encode() +
           b" http://evil.example/x")


def end_with_escapes(p, done):
    started(p)
    p.send(end(4, 0, ESCAPES))


def end_before_start_with_escapes(p, done):
    p.wait_for(0x01)
    p.send(end(7, 0, ESCAPES[:96]))


def end_text_too_long(p, done):
    started(p)
    p.send(end(4, 0, b"x" * 120))


def end_length_past_its_bytes(p, done):
    started(p)
    p.send(end(4, 0, b"short", length=96))


def message_too_long(p, done):
    started(p)
    p.send(b"\x85" + b"\0" * 300)


def frame_too_large(p, done):
    started(p)
    # A frame header that announces a gigabyte, then a little of it.
    p.send_raw(b"\x82\x7f" + struct.pack("!Q", 1 << 30) + b"\0" * 65536)


def peer_before_start(p, done):
    p.wait_for(0x01)
    p.send(room())
    p.send(peer(1, 3))


def start_twice(p, done):
    started(p)
    p.send(start())


def start_before_room(p, done):
    p.wait_for(0x01)
    p.send(start())
    client_reached(p, 30)
    p.send(peer(1, 30))


def room_twice(p, done):
    p.wait_for(0x01)
    p.send(room())
    p.send(room())


def status_at_its_bounds_then_silence(p, done):
    started(p)
    p.send(status(65535, 65535, 65535))


def pings_but_no_input(p, done):
    started(p)
    while not done.is_set() and p.send(ping(1)):
        time.sleep(0.5)


def never_speaks(p, done):
    pass


def text_message(p, done):
    p.wait_for(0x01)
    p.send(b"hello", opcode=1)


# (name, script, the ending the client must say, FakeRelay's handshake)
SCRIPTS = [
    ("a window wider than the game keeps", window_255, "a window wider than this game keeps", True),
    ("input far past this side's frames", input_far_ahead, "frames this side has not reached", True),
    ("input one frame past the window", input_one_past_the_window, "frames this side has not reached", True),
    ("an end after a frame this side has not reached", end_far_ahead, "a frame this side has not reached", True),
    ("a flood of pings", flood(lambda n: ping(n & 0xFFFFFFFF)), "more messages than any match needs", True),
    ("a flood of statuses", flood(lambda n: status(n & 0xFFFF, 1, 2)), "more messages than any match needs", True),
    ("a message of empty fragments that never ends", frames_without_a_message(b"\x02\x00", b"\x00\x00" * 4096),
     "more messages than any match needs", True),
    ("a flood of WebSocket pongs", frames_without_a_message(b"", b"\x8a\x00" * 4096),
     "more messages than any match needs", True),
    ("a flood of WebSocket pings of 125 bytes", frames_without_a_message(b"", (b"\x89\x7d" + b"p" * 125) * 256),
     "more messages than any match needs", True),
    ("an end whose text holds escapes", end_with_escapes, "the relay refused this game's messages", True),
    ("an end before the start whose text holds escapes", end_before_start_with_escapes,
     "there is no room with that code", True),
    ("an end text longer than any", end_text_too_long, "a message no relay sends", True),
    ("an end whose length runs past its bytes", end_length_past_its_bytes, "a message no relay sends", True),
    ("a message longer than any", message_too_long, "a message no relay sends", True),
    ("a frame of a gigabyte", frame_too_large, "the connection to the relay was lost", True),
    ("input before the start", peer_before_start, "out of order", True),
    ("a second start", start_twice, "started the match twice", True),
    ("a second room", room_twice, "a room this side did not ask for", True),
    ("a start before the room", start_before_room, "started the match before its room", True),
    ("a status at its bounds, then silence", status_at_its_bounds_then_silence, "the relay fell silent", True),
    ("a relay that never speaks", never_speaks, "the relay fell silent", True),
    ("a relay that pings but passes no input on", pings_but_no_input, "none of the other side's input", True),
    ("a relay that never answers the handshake", never_speaks, "cannot reach the relay", False),
    ("a text message", text_message, "a message no relay sends", True),
]


def only_text(data):
    """The bytes of DATA that a terminal would act on: control characters
    but the line's end, Unicode's format characters and separators (which
    reorder, hide or break what is shown around them), and anything that is
    not UTF-8."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        return "not UTF-8: %r" % data[max(0, e.start - 10):e.end + 10]
    bad = [c for c in text if (ord(c) < 0x20 and c != "\n") or 0x7F <= ord(c) <= 0x9F
           or unicodedata.category(c) in ("Cf", "Zl", "Zp")]
    return "control characters %r" % bad if bad else None


def run_client(url, work, room=None):
    """kazanami-replay --online URL, in a copy of the game's data in WORK:
    (exit code, standard error as bytes, seconds, the most RSS in kB)."""
    data = os.path.join(work, "data")
    if not os.path.isdir(data):
        shutil.copytree(os.path.join(matches.SOURCE, "data"), data, symlinks=False)
    script = os.path.join(work, "side.txt")
    with open(script, "w", encoding="utf-8") as f:
        f.write("")
    args = [REPLAY, "--online", url, "--input", script, "--trace", os.path.join(work, "trace.json")]
    if room:
        args += ["--room", room]
    began = time.time()
    proc = subprocess.Popen(args, cwd=data, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    err = []
    reader = threading.Thread(target=lambda: err.append(proc.stderr.read()), daemon=True)
    reader.start()
    most = 0
    while proc.poll() is None and time.time() - began < MOST_SECONDS:
        try:
            with open("/proc/%d/status" % proc.pid, encoding="utf-8") as f:
                for line in f:
                    if line.startswith("VmRSS:"):
                        most = max(most, int(line.split()[1]))
        except (OSError, ValueError):
            pass
        time.sleep(0.05)
    if proc.poll() is None:
        proc.kill()
    proc.wait()
    reader.join(10)
    proc.stderr.close()
    return proc.returncode, (err[0] if err else b""), time.time() - began, most


class AgainstAHostileRelay(unittest.TestCase):
    def test_every_script_ends_the_match_with_its_line_in_bounded_time_and_memory(self):
        def one(case):
            name, script, said, handshake = case
            relay = FakeRelay(script, handshake)
            try:
                with tempfile.TemporaryDirectory(prefix="kz-hostile-") as work:
                    return case, run_client(relay.url(), work)
            finally:
                relay.stop()

        # Most scripts wait on the client's clock, not on the machine: a few
        # side by side.
        with concurrent.futures.ThreadPoolExecutor(max_workers=3) as pool:
            results = list(pool.map(one, SCRIPTS))
        at_rest = [r[3] for (name, *_), r in results if name == "a relay that never speaks"][0]
        for (name, _, said, _), (code, err, seconds, rss) in results:
            with self.subTest(name):
                text = err.decode("utf-8", "replace")
                if "-v" in sys.argv:
                    print("%s: exit %s after %.1f s, %d kB: %s" % (name, code, seconds, rss, text.strip()))
                self.assertLess(seconds, MOST_SECONDS, "the client did not end: " + text)
                self.assertEqual(code, 1, text)
                self.assertIn(said, text)
                self.assertIsNone(only_text(err), text)
                self.assertLess(rss, at_rest + MOST_GROWTH_KB, "the client grew to %d kB from %d" % (rss, at_rest))
                self.assertLess(len(err), 2000, text)

    def test_the_relays_escapes_reach_the_terminal_as_text(self):
        relay = FakeRelay(end_with_escapes)
        try:
            with tempfile.TemporaryDirectory(prefix="kz-hostile-") as work:
                code, err, _, _ = run_client(relay.url(), work)
        finally:
            relay.stop()
        text = err.decode("utf-8", "replace")
        self.assertEqual(code, 1, text)
        self.assertIsNone(only_text(err), text)
        # Each escape is written out, so a player can still read what came.
        for shown in ("\\x1B]0;owned\\x07", "\\x1B[2J", "\\x0D", "\\x00", "\\xFF", "\\xC2\\x9B",
                      "\\u202Egnp.exe\\u2028\\u200B"):
            self.assertIn(shown, text.replace("\\xc2", "\\xC2").replace("\\x9b", "\\x9B"))


class AddressesRefused(unittest.TestCase):
    def test_an_address_with_what_no_address_holds_is_refused_before_any_connection(self):
        relay = FakeRelay(never_speaks)
        base = "ws://127.0.0.1:%d" % relay.port
        cases = [
            ("a CR LF in the path", base + "/\r\nX-Injected: 1"),
            ("a LF in the query", base + "/?room=ABC234\nX-Injected: 1"),
            ("a space in the path", base + "/a b"),
            ("a tab in the host", "ws://127.0.0.1\t:%d/" % relay.port),
            ("an escape in the host", "ws://\x1b]0;owned\x07127.0.0.1:%d/" % relay.port),
            ("a host with CR LF", "ws://evil\r\nX: y:%d/" % relay.port),
            ("a host of 100 kB", "ws://" + "a" * 100000 + ":%d/" % relay.port),
            ("a host past 253 characters", "ws://" + "a" * 254 + ":%d/" % relay.port),
            ("a host with a slash-less '@'", "ws://user@127.0.0.1:%d/" % relay.port),
            ("a port of escapes", "ws://127.0.0.1:\x1b[2J/"),
            ("bytes past ASCII", base + "/\u00e9"),
        ]
        try:
            with tempfile.TemporaryDirectory(prefix="kz-hostile-") as work:
                for name, url in cases:
                    with self.subTest(name):
                        code, err, seconds, _ = run_client(url, work)
                        text = err.decode("utf-8", "replace")
                        self.assertEqual(code, 2, text)
                        self.assertIn("bad --online", text)
                        self.assertIsNone(only_text(err), text)
                        self.assertLess(len(err), 400, text)
        finally:
            relay.stop()
        self.assertEqual(relay.requests, [], "a refused address reached the relay")


if __name__ == "__main__":
    unittest.main()
