#!/usr/bin/python3
"""Figures of online matches under bad networks: two headless clients play
the same match through kazanami-relay in each condition of the match tests
(tests/online/matches.py), side by side, and each side's trace ends with its
figures. Prints, per condition and side: frames played again per correction
(mean, most), the time a correction took (p50, p99), frames held back
(slowed), ticks the screen waited (froze), and how many frames after a
strike its verdict reached this screen when the other side struck (mean,
most). Asserts nothing.

    KZ_REPLAY_BINARY=build/kazanami-replay KZ_RELAY_BINARY=build/kazanami-relay \\
        bench/online_figures.py
"""
import os
import sys
import tempfile
import threading

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "online"))
import matches  # noqa: E402


def main():
    work = tempfile.mkdtemp(prefix="kz-online-figures-")
    results = [None] * len(matches.CONDITIONS)

    def run(i, name, impair):
        os.makedirs(os.path.join(work, "m%d" % i))
        results[i] = matches.play(name, impair, os.path.join(work, "m%d" % i))

    threads = [threading.Thread(target=run, args=(i, n, s)) for i, (n, s) in enumerate(matches.CONDITIONS)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    print("%-40s %-5s %9s %5s %8s %8s %6s %5s %16s" % ("condition", "side", "replayed", "most", "fix p50",
                                                      "fix p99", "slowed", "froze", "verdict (frames)"))
    for r in results:
        for side in ("left", "right"):
            trace = matches.read_trace(os.path.join(r["work"], side + ".json"))
            f = [e for e in trace if e["event"] == "online"]
            if not f:
                print("%-40s %-5s (no figures: %s)" % (r["name"], side, r[side + "_stderr"].strip()[:60]))
                continue
            f = f[0]
            per = f["frames_replayed"] / f["rollbacks"] if f["rollbacks"] else 0
            print("%-40s %-5s %9.1f %5d %6d us %6d us %6d %5d %9s / %3d" % (
                r["name"], side, per, f["most_replayed"], f["correction_us_p50"], f["correction_us_p99"],
                f["slowed"], f["froze"], f["strike_delay_frames_mean"], f["strike_delay_frames_max"]))


if __name__ == "__main__":
    main()
