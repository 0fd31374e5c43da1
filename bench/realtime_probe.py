#!/usr/bin/env python3
"""Plays a game in a real window and reports how it felt.

Starts Xvfb (24 bits deep, unless --display names a running X server), runs
`qvplay --frame-log` on one ROM for a while, presses the game's left and right
keys through XTEST every so often, and prints:

  - frames shown per second in each 5-second window, and their median;
  - the share of gaps between frames longer than 20 ms;
  - key-to-screen: from the key event to the first frame flipped after the
    tick that saw it (median and worst), and the sample part of it.

It reports; it asserts nothing. Run it on an idle machine: the load average is
printed with the figures.

    bench/realtime_probe.py --qvplay build/shell/qvplay --root build/run roms/eggcatch.qvr
"""
import argparse
import json
import os
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from xwindow import XTest, x_display

WINDOW_S = 5
LONG_GAP_US = 20_000


def read_log(path):
    flips, presses = [], []
    with open(path) as log:
        for line in log:
            words = line.split()
            if len(words) >= 2 and words[0] == "flip":
                flips.append(int(words[1]))
            elif len(words) >= 2 and words[0] == "press":
                presses.append(int(words[1]))
    return flips, presses


def report(flips, presses, key_times, seconds, as_json=False):
    start = flips[0]
    rates = []
    for w in range(int(seconds // WINDOW_S)):
        lo, hi = start + w * WINDOW_S * 1_000_000, start + (w + 1) * WINDOW_S * 1_000_000
        count = sum(1 for f in flips if lo <= f < hi)
        rates.append(count / WINDOW_S)
    gaps = [b - a for a, b in zip(flips, flips[1:])]
    long_gaps = sum(1 for g in gaps if g > LONG_GAP_US)
    if as_json:
        print(json.dumps({"median_fps": statistics.median(rates) if rates else 0.0, "long_gaps": long_gaps,
                          "gaps": len(gaps)}))
        return
    print("frames per second by 5 s window: " + " ".join(f"{r:.1f}" for r in rates))
    if rates:
        print(f"median frames per second: {statistics.median(rates):.1f}")
    if gaps:
        print(f"gaps above 20 ms: {long_gaps} of {len(gaps)} ({100.0 * long_gaps / len(gaps):.2f} %); "
              f"median gap {statistics.median(gaps) / 1000:.2f} ms, longest {max(gaps) / 1000:.1f} ms")
    to_screen, to_sample = [], []
    for sent in key_times:
        press = next((p for p in presses if p >= sent), None)
        if press is None:
            continue
        flip = next((f for f in flips if f >= press), None)
        if flip is None:
            continue
        to_screen.append(flip - sent)
        to_sample.append(press - sent)
    if to_screen:
        print(f"key-to-screen over {len(to_screen)} presses: median {statistics.median(to_screen) / 1000:.1f} ms, "
              f"worst {max(to_screen) / 1000:.1f} ms (key to sample: median "
              f"{statistics.median(to_sample) / 1000:.1f} ms); one frame is 16.7 ms")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("rom", help="the ROM file, relative to --root or absolute")
    parser.add_argument("--qvplay", default="build/shell/qvplay")
    parser.add_argument("--root", default="build/run")
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--display", help="a running X server (default: a fresh Xvfb, 24 bits deep)")
    parser.add_argument("--keys", default="Left,Right", help="keys pressed in turn (X keysym names)")
    parser.add_argument("--press-every", type=float, default=0.4, help="seconds between presses")
    parser.add_argument("--extra", default="", help="more qvplay options, space-separated")
    parser.add_argument("--json", action="store_true",
                        help="one JSON line: {median_fps, long_gaps, gaps} (gaps above 20 ms, and all)")
    args = parser.parse_args()

    qvplay = os.path.abspath(args.qvplay)
    keys = args.keys.split(",")
    key_times = []
    with x_display(args.display) as display, tempfile.TemporaryDirectory(prefix="qvplay-probe-") as workdir:
        log_path = os.path.join(workdir, "frames.log")
        env = dict(os.environ, DISPLAY=display)
        env.setdefault("SDL_AUDIODRIVER", "dummy")
        command = [qvplay, "--root", os.path.abspath(args.root), "--frame-log", log_path]
        rom = args.rom if os.path.exists(args.rom) else os.path.join(args.root, args.rom)
        command += args.extra.split() + [os.path.abspath(rom)]
        player = subprocess.Popen(command, env=env)
        xtest = XTest(display)
        time.sleep(1.0)  # the window opens and the game starts
        began = time.monotonic()
        n = 0
        while time.monotonic() - began < args.seconds:
            time.sleep(args.press_every)
            key = keys[n % len(keys)]
            key_times.append(int(time.monotonic() * 1_000_000))
            xtest.key(key, True)
            time.sleep(0.1)
            xtest.key(key, False)
            n += 1
        player.send_signal(signal.SIGTERM)
        player.wait(timeout=10)
        flips, presses = read_log(log_path)
        # Only the measured span counts: from the first press's second on.
        first = int(began * 1_000_000)
        flips = [f for f in flips if f >= first]
        load = os.getloadavg()
        if not args.json:
            print(f"{os.path.basename(args.rom)}: {len(flips)} frames in {args.seconds:.0f} s; "
                  f"load average {load[0]:.2f} {load[1]:.2f} on {os.cpu_count()} cores")
        if flips:
            report(flips, presses, key_times, args.seconds, args.json)
    return 0


if __name__ == "__main__":
    sys.exit(main())
