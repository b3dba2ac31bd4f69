#!/usr/bin/python3
"""Online matches between two headless game clients through kazanami-relay,
on this machine's loopback, under bad networks that the relay makes itself
(--impair): round trips of 0 to 250 ms, jitter, stalled messages, one side
near and one far, and the same with the sides swapped.

Every match plays the same two scripts, one a side: a strike by each side,
a clash (both in one frame) and a false start. In every condition:
- both sides' traces are the same, and equal the offline replay of the
  merged input that each side recorded, event for event;
- every round goes to the side with the smaller reaction in frames (a clash
  when equal), and a press before the signal is that side's false start;
- the verdicts do not depend on the network: every condition, and the
  swapped one, gives the same;
- no desync, and the relay's own replay agreed with both sides.

The matches run side by side (they spend most of their time waiting for
their frames), each with its own relay.

    KZ_REPLAY_BINARY=... KZ_RELAY_BINARY=... KZ_SOURCE_DIR=... tests/online/matches.py [-v]
"""

import json
import os
import shutil
import socket
import subprocess
import tempfile
import threading
import time
import unittest

# Absolute: the clients run in a copy of the data folder.
REPLAY = os.path.abspath(os.environ.get("KZ_REPLAY_BINARY", "build/kazanami-replay"))
RELAY = os.path.abspath(os.environ.get("KZ_RELAY_BINARY", "build/kazanami-relay"))
SOURCE = os.environ.get("KZ_SOURCE_DIR", os.path.join(os.path.dirname(__file__), "..", ".."))
SIGNAL = "./oto/se/SE_雷.wav"

# The match's last frame: the menus, then four rounds with waits of up to
# seven seconds, and the false start's halt.
FRAMES = 3300

# Each side's script. Left: the menus (two players, both characters, two
# wins), then its strikes. Right: its own; its Z is its strike, which the
# game reads as M. Round 1: the right side is quicker (7 against 12); round
# 2: the left (5 against 9); round 3: both 6, a clash; round 4: the left
# side presses while the duellists wait, a false start. The right side lets
# round 4 begin without a press (an "up" of a key that is up).
LEFT = ("scene:title+1 Z tap\n+2 Right tap\n+2 Z tap\n+2 Z tap\n+2 Right tap\n+2 Z tap\n+2 Z tap\n"
        "sound:SE_雷+12 Z tap\n"
        "sound:SE_雷+5 Z tap\n"
        "sound:SE_雷+6 Z tap\n"
        "scene:main+200 Z tap\n")
RIGHT = ("sound:SE_雷+7 Z tap\n"
         "sound:SE_雷+9 Z tap\n"
         "sound:SE_雷+6 Z tap\n")

# (name, the relay's --impair): a round trip R is R/2 each way.
CONDITIONS = [
    ("round trip 0", ""),
    ("round trip 40", "seed=1,all=20"),
    ("round trip 120", "seed=2,all=60"),
    ("round trip 250", "seed=3,all=125"),
    ("round trip 120, jitter 30", "seed=4,all=60+-15"),
    ("round trip 120, 5% stalled", "seed=5,all=60,stall=5%:150"),
    ("round trip 250, jitter 30, 5% stalled", "seed=6,all=125+-15,stall=5%:150"),
    ("left near (10), right far (150)", "seed=7,left=5,right=75"),
    ("left far (150), right near (10)", "seed=7,left=75,right=5"),
]


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def read_trace(path):
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.strip()]


class Relay:
    def __init__(self, data, impair, log_path, extra=()):
        self.port = free_port()
        args = [RELAY, "--port", str(self.port), "--data", data, *extra]
        if impair:
            args += ["--impair", impair]
        self.log = open(log_path, "w+", encoding="utf-8")
        self.proc = subprocess.Popen(args, stdout=self.log, stderr=subprocess.STDOUT)
        deadline = time.time() + 20
        while time.time() < deadline:
            if self.proc.poll() is not None:
                raise RuntimeError("the relay ended at once: " + self.text())
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=0.2).close()
                return
            except OSError:
                time.sleep(0.05)
        raise RuntimeError("the relay never listened")

    def url(self):
        return "ws://127.0.0.1:%d/" % self.port

    def text(self):
        self.log.flush()
        self.log.seek(0)
        return self.log.read()

    def wait_for_match_line(self, seconds):
        """The relay logs a match once its replay of it is done."""
        deadline = time.time() + seconds
        while time.time() < deadline:
            if any(l.startswith("match ") for l in self.text().splitlines()):
                return
            time.sleep(0.2)

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
        text = self.text()
        self.log.close()
        return text


def copy_data(work):
    """A copy of the game's data in WORK, which the clients also write their
    logs into; its path."""
    data = os.path.join(work, "data")
    shutil.copytree(os.path.join(SOURCE, "data"), data, symlinks=False)
    return data


def clients(url, work, data, frames=FRAMES, result=None):
    """Two headless games at the relay at URL: the left side creates a room,
    the right side joins it with the code the left printed. Each plays its
    script until FRAMES; their exit codes and error output go into RESULT
    (with the room's code), which is returned."""
    result = {} if result is None else result
    for side, script in (("left", LEFT), ("right", RIGHT)):
        with open(os.path.join(work, side + ".txt"), "w", encoding="utf-8") as f:
            f.write(script)

    def client(side, room=None):
        args = [REPLAY, "--online", url, "--input", os.path.join(work, side + ".txt"),
                "--trace", os.path.join(work, side + ".json"),
                "--record", os.path.join(work, side + ".rec"), "--frames", str(frames)]
        if room:
            args += ["--room", room]
        return subprocess.Popen(args, cwd=data, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)

    left, right = client("left"), None
    try:
        line = left.stdout.readline().split()
        if len(line) != 2 or line[0] != "room":
            raise RuntimeError("no room code from the left side: %r" % line)
        result["room"] = line[1]
        right = client("right", line[1])
        for side, proc in (("left", left), ("right", right)):
            out, err = proc.communicate(timeout=frames * 0.016 + 120)
            result[side + "_code"] = proc.returncode
            result[side + "_stderr"] = err
    finally:
        for proc in (left, right):
            if proc is not None and proc.poll() is None:
                proc.kill()
                proc.wait()
    return result


def play(name, impair, work):
    """One match; a dict of what it gave."""
    data = copy_data(work)
    relay = Relay(data, impair, os.path.join(work, "relay.log"))
    result = {"name": name, "work": work}
    try:
        clients(relay.url(), work, data, result=result)
        relay.wait_for_match_line(120)
    finally:
        result["relay_log"] = relay.stop()
    return result


def offline(work, side):
    """The offline replay of the side's record: (its trace, the seed)."""
    rec = os.path.join(work, side + ".rec")
    with open(rec, encoding="utf-8") as f:
        comments = [l.split() for l in f if l.startswith("# ")]
    seed = [c[2] for c in comments if c[1] == "seed"][0]
    frames = [c[2] for c in comments if c[1] == "frames"][0]
    out = os.path.join(work, side + "-offline.json")
    subprocess.run([REPLAY, "--seed", seed, "--frames", frames, "--input", rec, "--trace", out],
                   cwd=os.path.join(work, "data"), check=True, capture_output=True)
    return read_trace(out), seed


def presses(record_path):
    """Frames in which the merged input's Z and M go down."""
    out = {"Z": [], "M": []}
    with open(record_path, encoding="utf-8") as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[1] in out and parts[2] == "down":
                out[parts[1]].append(int(parts[0]))
    return out


def verdicts(trace, record_path):
    """Each round of the match: what the referee decided, and what the
    presses say it must decide."""
    keys = presses(record_path)
    scenes = [e for e in trace if e["event"] == "scene"]
    rounds = []
    for i, s in enumerate(scenes):
        if s["name"] != "main" or i + 1 >= len(scenes):
            continue
        start, end = s["frame"], scenes[i + 1]["frame"]
        before, after = s["duel"], scenes[i + 1]["duel"]
        if after["wins_left"] > before["wins_left"]:
            decided = "left"
        elif after["wins_right"] > before["wins_right"]:
            decided = "right"
        elif after["fouls_left"] > before["fouls_left"]:
            decided = "left false start"
        elif after["fouls_right"] > before["fouls_right"]:
            decided = "right false start"
        else:
            decided = "clash"
        signal = [e["frame"] for e in trace if e["event"] == "sound" and e["file"] == SIGNAL
                  and start <= e["frame"] < end]
        z = [f for f in keys["Z"] if start < f < end]
        m = [f for f in keys["M"] if start < f < end]
        if signal:
            # A press in the signal's own frame is still early.
            z_after = [f - signal[0] for f in z if f > signal[0]]
            m_after = [f - signal[0] for f in m if f > signal[0]]
            if any(f <= signal[0] for f in z + m):
                expected = "left false start" if min(z + m) in z else "right false start"
            elif z_after and (not m_after or z_after[0] < m_after[0]):
                expected = "left"
            elif m_after and (not z_after or m_after[0] < z_after[0]):
                expected = "right"
            else:
                expected = "clash"
            reactions = (z_after[:1] or [None])[0], (m_after[:1] or [None])[0]
        else:
            first = min(z + m) if z + m else None
            both = first is not None and first in z and first in m
            expected = ("clash" if both else "left false start" if first in z else
                        "right false start" if first in m else "none")
            reactions = None, None
        rounds.append({"decided": decided, "expected": expected, "reactions": reactions})
    return rounds


class OnlineMatches(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="kz-online-")
        cls.results = [None] * len(CONDITIONS)
        errors = []

        def run(i, name, impair):
            try:
                cls.results[i] = play(name, impair, os.path.join(cls.work, "m%d" % i))
            except Exception as e:  # noqa: BLE001 - reported by the tests
                errors.append("%s: %s" % (name, e))

        threads = []
        for i, (name, impair) in enumerate(CONDITIONS):
            os.makedirs(os.path.join(cls.work, "m%d" % i))
            t = threading.Thread(target=run, args=(i, name, impair))
            t.start()
            threads.append(t)
            time.sleep(0.2)
        for t in threads:
            t.join()
        cls.errors = errors

    @classmethod
    def tearDownClass(cls):
        if os.environ.get("KZ_KEEP") is None:
            shutil.rmtree(cls.work, ignore_errors=True)

    def setUp(self):
        self.assertEqual(self.errors, [])

    def test_both_sides_end_the_match_as_chosen(self):
        for r in self.results:
            with self.subTest(condition=r["name"]):
                self.assertEqual(r["left_code"], 0, r["left_stderr"])
                self.assertEqual(r["right_code"], 0, r["right_stderr"])

    def test_both_traces_equal_the_offline_replay_of_either_record(self):
        for r in self.results:
            with self.subTest(condition=r["name"]):
                online = {}
                for side in ("left", "right"):
                    trace = read_trace(os.path.join(r["work"], side + ".json"))
                    self.assertEqual(len([e for e in trace if e["event"] == "online"]), 1, side)
                    online[side] = [e for e in trace if e["event"] != "online"]
                self.assertEqual(online["left"], online["right"])
                self.assertGreater(len([e for e in online["left"] if e["event"] == "scene"]), 4, "a match was played")
                seeds = set()
                for side in ("left", "right"):
                    replayed, seed = offline(r["work"], side)
                    seeds.add(seed)
                    self.assertEqual(replayed, online[side], side + "'s record replayed offline")
                self.assertEqual(len(seeds), 1)

    def test_every_round_goes_to_the_quicker_side_whatever_the_network(self):
        scripted = ["right", "left", "clash", "left false start"]
        for r in self.results:
            with self.subTest(condition=r["name"]):
                trace = [e for e in read_trace(os.path.join(r["work"], "left.json")) if e["event"] != "online"]
                rounds = verdicts(trace, os.path.join(r["work"], "left.rec"))
                self.assertEqual([x["decided"] for x in rounds], [x["expected"] for x in rounds], rounds)
                # The scripts' rounds come out the same under every network.
                self.assertEqual([x["decided"] for x in rounds[:4]], scripted, rounds)
                self.assertEqual([x["reactions"] for x in rounds[:3]], [(12, 7), (5, 9), (6, 6)])

    def test_no_desync_and_the_relay_agreed(self):
        for r in self.results:
            with self.subTest(condition=r["name"]):
                self.assertNotIn("desync", r["left_stderr"] + r["right_stderr"])
                lines = [l for l in r["relay_log"].splitlines() if l.startswith("match ")]
                self.assertEqual(len(lines), 1, r["relay_log"])
                self.assertIn(" replay=agreed ", lines[0])


if __name__ == "__main__":
    unittest.main()
