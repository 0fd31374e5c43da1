#!/usr/bin/env python3
"""How soon the player shows something: from the process's start to its first frame in a window.

Starts Xvfb (24 bits deep, unless --display names a running X server), then
runs qvplay in a window with `--frame-log`, over and over: a game started at
once (its first tick's frame) or the menu (its first picture). The first
"flip" line of the frame log is the first frame the window was sent (the
player writes it once the frame reached the display); its time is on the
monotonic clock, as is the moment just before the process is started here.
The player is ended (SIGTERM) once it has had time to show its frame.

The probe holds a connection to the display throughout, as a desktop's own
clients do: an X server whose last client leaves starts itself afresh, and
SDL 1.2 leaves it once while it starts (it looks at the display, then
opens it), so on a display nobody else uses the player would wait for the
server's fresh start, which no desktop ever makes it wait for.

Prints the median and the spread of the runs, after one that is not
counted (the first start reads the libraries from the disk, and a fresh X
server readies itself for its first windows). It reports; it asserts
nothing. The sound device is SDL's dummy driver; the player's settings and
saves go to a throwaway data folder.

    bench/first_frame_probe.py --qvplay build/shell/qvplay --root build/run --game "roms/Egg Catch.qvr"
    bench/first_frame_probe.py --qvplay build/shell/qvplay --root build/run           # the menu
"""
import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

from xwindow import XTest, end_player, load_text, x_display


def first_flip_us(path):
    """The monotonic microseconds of the frame log's first frame, or None."""
    try:
        with open(path) as log:
            for line in log:
                words = line.split()
                if len(words) >= 2 and words[0] == "flip":
                    return int(words[1])
    except OSError:
        pass
    return None


def one_run(command, env, wait_s):
    """Milliseconds from just before the process starts to its first frame."""
    with tempfile.TemporaryDirectory(prefix="qvplay-first-frame-") as work:
        log = os.path.join(work, "frames.log")
        run_env = dict(env, XDG_DATA_HOME=os.path.join(work, "data"))
        started = time.monotonic_ns() // 1000
        player = subprocess.Popen(command + ["--frame-log", log], env=run_env, cwd=work,
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            time.sleep(wait_s)
            if player.poll() is not None:
                raise RuntimeError(f"qvplay ended with status {player.returncode}")
        finally:
            end_player(player)  # which writes its frame log out
        flip = first_flip_us(log)
        if flip is None:
            raise RuntimeError("no frame was shown within %.1f s" % wait_s)
        return (flip - started) / 1000


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--qvplay", default="build/shell/qvplay")
    parser.add_argument("--root", default="build/run")
    parser.add_argument("--game", help="a ROM file or game folder, relative to --root or absolute (default: the menu)")
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--wait", type=float, default=1.5, help="seconds each run is given to show its first frame")
    parser.add_argument("--display", help="a running X server (default: a fresh Xvfb)")
    parser.add_argument("--json", action="store_true", help="one JSON line: {median_ms, runs_ms}")
    args = parser.parse_args()

    root = os.path.abspath(args.root)
    command = [os.path.abspath(args.qvplay), "--root", root]
    if args.game:
        game = args.game if os.path.exists(args.game) else os.path.join(root, args.game)
        command.append(os.path.abspath(game))
    with x_display(args.display) as display:
        env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
        env.pop("SDL_VIDEODRIVER", None)
        held = XTest(display)  # noqa: F841 (the connection is held while the runs go)
        one_run(command, env, args.wait)
        runs = [one_run(command, env, args.wait) for _ in range(args.runs)]
    median = statistics.median(runs)
    if args.json:
        print(json.dumps({"median_ms": median, "runs_ms": runs}))
        return 0
    print(f"{args.game or 'the menu'}: first frame in a window {median:.0f} ms after the start (median of "
          f"{len(runs)}; {min(runs):.0f} to {max(runs):.0f} ms); {load_text()}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
