#!/usr/bin/python3
"""Two kazanami-relay behind nginx, configured by docs/nginx-relays.conf as
a host would use it (only its addresses moved to free loopback ports and
its TLS lines left out: the games speak plain ws://), nginx run as this
user with a configuration of its own in a temporary folder.

- Two headless games create a room each through the proxy: one lands on
  each relay (a new room may go to either), and each code begins with that
  relay's character.
- Each room's second game joins through the proxy with the code and the
  match plays to its end on the relay that made the room: both sides'
  traces are the same, and that relay logs the match, agreed by its replay.
- A request naming a room, in either case, reaches the relay of its first
  character; one naming none reaches some relay.

    KZ_REPLAY_BINARY=... KZ_RELAY_BINARY=... KZ_SOURCE_DIR=... [KZ_NGINX=nginx] tests/online/proxy.py [-v]
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import matches  # noqa: E402

NGINX = os.environ.get("KZ_NGINX", shutil.which("nginx") or "/usr/sbin/nginx")
EXAMPLE = os.path.join(matches.SOURCE, "docs", "nginx-relays.conf")
PREFIXES = ("A", "B")
# Long enough to leave the menus and begin a duel (some 8 seconds); both
# sides then leave.
FRAMES = 500


def configuration(work, port, relay_ports):
    """nginx.conf for WORK: the example inside an `http` block, listening on
    PORT, with its relays at RELAY_PORTS."""
    with open(EXAMPLE, encoding="utf-8") as f:
        example = f.read()
    replaced = [("listen 80;", "listen 127.0.0.1:%d;" % port),
                ("127.0.0.1:8001", "127.0.0.1:%d" % relay_ports[0]),
                ("127.0.0.1:8002", "127.0.0.1:%d" % relay_ports[1])]
    for old, new in replaced:
        if old not in example:
            raise RuntimeError("the example no longer has %r" % old)
        example = example.replace(old, new)
    # IPv6, TLS and its certificate are the host's; the test has neither.
    example = "\n".join(l for l in example.splitlines() if "[::]" not in l and "ssl" not in l)
    temp = os.path.join(work, "nginx-temp")
    os.makedirs(temp)
    return """
pid %(work)s/nginx.pid;
error_log %(work)s/nginx-error.log info;
daemon off;
worker_processes 1;
events { worker_connections 256; }
http {
    access_log %(work)s/nginx-access.log;
    client_body_temp_path %(temp)s/body;
    proxy_temp_path %(temp)s/proxy;
    fastcgi_temp_path %(temp)s/fastcgi;
    uwsgi_temp_path %(temp)s/uwsgi;
    scgi_temp_path %(temp)s/scgi;
%(example)s
}
""" % {"work": work, "temp": temp, "example": example}


def fetch(url):
    with urllib.request.urlopen(url, timeout=10) as r:
        return r.read().decode()


class BehindNginx(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="kz-proxy-")
        cls.relays, cls.nginx, cls.results, cls.logs = [], None, [], {}
        try:
            cls.start()
        except BaseException:
            cls.stop()
            raise

    @classmethod
    def start(cls):
        data = matches.copy_data(cls.work)
        for prefix in PREFIXES:
            # Each relay serves a page that names it, so that the test sees
            # where a request went.
            site = os.path.join(cls.work, "site-" + prefix)
            os.makedirs(site)
            with open(os.path.join(site, "index.html"), "w", encoding="utf-8") as f:
                f.write("relay %s\n" % prefix)
            cls.relays.append(matches.Relay(data, "", os.path.join(cls.work, "relay-%s.log" % prefix),
                                            ["--code-prefix", prefix, "--per-address", "1000", "--site", site]))
        cls.port = matches.free_port()
        conf = os.path.join(cls.work, "nginx.conf")
        with open(conf, "w", encoding="utf-8") as f:
            f.write(configuration(cls.work, cls.port, [r.port for r in cls.relays]))
        cls.nginx = subprocess.Popen([NGINX, "-p", cls.work, "-c", conf, "-e", os.path.join(cls.work, "nginx-error.log")],
                                     stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        cls.url = "http://127.0.0.1:%d/" % cls.port
        deadline = time.time() + 20
        while True:
            if cls.nginx.poll() is not None:
                raise RuntimeError("nginx ended at once: " + cls.nginx.stderr.read())
            try:
                fetch(cls.url)
                break
            except OSError:
                if time.time() > deadline:
                    raise
                time.sleep(0.05)

        queries = ["?room=A23456", "?room=b23456", "?room=a&other=1", "?x=1&room=B9", ""]
        cls.pages = {q: fetch(cls.url + q).strip() for q in queries}

        # The two matches side by side, every game through the proxy.
        def run(i):
            work = os.path.join(cls.work, "m%d" % i)
            os.makedirs(work)
            result = {"work": work}
            try:
                matches.clients("ws://127.0.0.1:%d/" % cls.port, work, matches.copy_data(work), FRAMES, result)
            except Exception as e:  # noqa: BLE001 - reported by the tests
                result["error"] = str(e)
            cls.results.append(result)

        threads = [threading.Thread(target=run, args=(i,)) for i in range(2)]
        for t in threads:
            t.start()
            # One room after the other: the proxy sends them to its relays in turn.
            time.sleep(0.5)
        for t in threads:
            t.join()
        for relay in cls.relays:
            relay.wait_for_match_line(60)
        cls.stop()

    @classmethod
    def stop(cls):
        if cls.nginx is not None and cls.nginx.poll() is None:
            cls.nginx.terminate()
            cls.nginx.wait(timeout=10)
        for prefix, relay in zip(PREFIXES, cls.relays):
            cls.logs[prefix] = relay.stop()
        cls.relays = []

    @classmethod
    def tearDownClass(cls):
        if os.environ.get("KZ_KEEP") is None:
            shutil.rmtree(cls.work, ignore_errors=True)

    def test_a_new_room_may_land_on_any_relay_and_its_code_names_it(self):
        rooms = sorted(r.get("room", "") for r in self.results)
        self.assertEqual([room[:1] for room in rooms], list(PREFIXES), self.results)
        for room in rooms:
            self.assertRegex(room, "^[%s][2-9A-HJKMNP-Z]{5}$" % "".join(PREFIXES))

    def test_each_match_plays_to_its_end_on_the_relay_that_made_its_room(self):
        for r in self.results:
            with self.subTest(room=r.get("room")):
                self.assertNotIn("error", r)
                self.assertEqual(r["left_code"], 0, r["left_stderr"])
                self.assertEqual(r["right_code"], 0, r["right_stderr"])
                traces = [[e for e in matches.read_trace(os.path.join(r["work"], side + ".json"))
                           if e["event"] != "online"] for side in ("left", "right")]
                self.assertEqual(traces[0], traces[1])
                self.assertIn("main", [e["name"] for e in traces[0] if e["event"] == "scene"], "a duel began")
                for prefix in PREFIXES:
                    lines = [l for l in self.logs[prefix].splitlines()
                             if l.startswith("match room=%s " % r["room"])]
                    if prefix == r["room"][0]:
                        self.assertEqual(len(lines), 1, self.logs[prefix])
                        self.assertIn(" replay=agreed ", lines[0])
                    else:
                        self.assertEqual(lines, [])

    def test_a_request_goes_where_its_room_code_says(self):
        pages = dict(self.pages)
        self.assertIn(pages.pop(""), ("relay A", "relay B"), "no room: any relay")
        self.assertEqual(pages, {"?room=A23456": "relay A", "?room=b23456": "relay B",
                                 "?room=a&other=1": "relay A", "?x=1&room=B9": "relay B"})

if __name__ == "__main__":
    unittest.main()
