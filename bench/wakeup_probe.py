#!/usr/bin/env python3
"""How gentle the player is on a laptop's battery: its CPU time and wake-ups.

Starts Xvfb (24 bits deep), runs qvplay in a window, either in its menu or
playing a game (started with Cross, then moved left and right every
--press-every seconds as someone playing would), and after a settling time
reads every thread's CPU time (/proc/PID/task/TID/schedstat, else stat) and
its voluntary and involuntary context switches (/proc/PID/task/TID/status)
at the start and the end of --seconds. Prints the share of one core and the
wake-ups a second, for the whole player and thread by thread (named by
their name, or by where the kernel has them waiting).

It reports; it asserts nothing. The sound device is SDL's dummy driver,
which takes a buffer every buffer's time, as a real one does.

    bench/wakeup_probe.py --qvplay build/shell/qvplay --root build/run --game "roms/Egg Catch.qvr"
    bench/wakeup_probe.py --qvplay build/shell/qvplay --root build/run           # the menu
"""
import argparse
import json
import os
import subprocess
import sys
import tempfile
import threading
import time

from xwindow import XTest, end_player, load_text, x_display

CLOCK_TICKS = os.sysconf("SC_CLK_TCK")


def read_thread(pid, tid):
    """(name, CPU ns, voluntary switches, involuntary switches, wait channel) of one thread, or None."""
    base = f"/proc/{pid}/task/{tid}"
    try:
        with open(f"{base}/stat") as stat:
            text = stat.read()
        name = text[text.index("(") + 1:text.rindex(")")]
        fields = text[text.rindex(")") + 2:].split()
        cpu_ns = (int(fields[11]) + int(fields[12])) * 1_000_000_000 // CLOCK_TICKS
        try:
            with open(f"{base}/schedstat") as schedstat:
                cpu_ns = int(schedstat.read().split()[0])
        except (OSError, ValueError, IndexError):
            pass
        voluntary = involuntary = 0
        with open(f"{base}/status") as status:
            for line in status:
                if line.startswith("voluntary_ctxt_switches:"):
                    voluntary = int(line.split()[1])
                elif line.startswith("nonvoluntary_ctxt_switches:"):
                    involuntary = int(line.split()[1])
        wait = ""
        try:
            with open(f"{base}/wchan") as wchan:
                wait = wchan.read().strip()
        except OSError:
            pass
        return name, cpu_ns, voluntary, involuntary, wait
    except (OSError, ValueError, IndexError):
        return None


def snapshot(pid):
    threads = {}
    for tid in os.listdir(f"/proc/{pid}/task"):
        state = read_thread(pid, tid)
        if state is not None:
            threads[int(tid)] = state
    return threads


def measure(pid, seconds):
    """Per thread over `seconds`: (label, share of a core in %, wake-ups a second)."""
    before = snapshot(pid)
    began = time.monotonic()
    time.sleep(seconds)
    after = snapshot(pid)
    span = time.monotonic() - began
    rows = []
    for tid, (name, cpu, voluntary, involuntary, wait) in sorted(after.items()):
        _, cpu0, voluntary0, involuntary0, _ = before.get(tid, (name, 0, 0, 0, ""))
        label = "main" if tid == pid else (name if name != after[pid][0] else f"thread {tid} ({wait or 'running'})")
        rows.append((label, 100.0 * (cpu - cpu0) / (span * 1e9),
                     (voluntary - voluntary0 + involuntary - involuntary0) / span))
    return rows


def run(args, display):
    qvplay = os.path.abspath(args.qvplay)
    root = os.path.abspath(args.root)
    env = dict(os.environ, DISPLAY=display, SDL_AUDIODRIVER="dummy")
    command = [qvplay, "--root", root]
    if args.game:
        game = args.game if os.path.exists(args.game) else os.path.join(root, args.game)
        command.append(os.path.abspath(game))
    with tempfile.TemporaryDirectory(prefix="qvplay-wakeup-") as home:
        # The player's settings and saves stay out of the user's data folder.
        env["XDG_DATA_HOME"] = home
        player = subprocess.Popen(command, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            xtest = XTest(display)
            time.sleep(args.settle)
            stop = [False]
            if args.game:
                xtest.key("x", True)
                time.sleep(0.1)
                xtest.key("x", False)
            pid = player.pid
            if player.poll() is not None:
                raise RuntimeError(f"qvplay ended with status {player.returncode}")
            if args.game:
                # Keys pressed while measuring, as someone playing presses them.
                def press():
                    n = 0
                    while not stop[0]:
                        time.sleep(args.press_every)
                        key = ("Left", "Right")[n % 2]
                        xtest.key(key, True)
                        time.sleep(0.08)
                        xtest.key(key, False)
                        n += 1

                presser = threading.Thread(target=press, daemon=True)
                presser.start()
                rows = measure(pid, args.seconds)
                stop[0] = True
                presser.join()
            else:
                rows = measure(pid, args.seconds)
        finally:
            end_player(player)
    return rows


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--qvplay", default="build/shell/qvplay")
    parser.add_argument("--root", default="build/run")
    parser.add_argument("--game", help="a ROM file or game folder, relative to --root or absolute (default: the menu)")
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--settle", type=float, default=2.0, help="seconds after start before measuring")
    parser.add_argument("--press-every", type=float, default=0.5)
    parser.add_argument("--display", help="a running X server (default: a fresh Xvfb)")
    parser.add_argument("--json", action="store_true", help="one JSON line: {cpu_percent, wakeups, threads}")
    args = parser.parse_args()

    with x_display(args.display) as display:
        rows = run(args, display)
    cpu = sum(r[1] for r in rows)
    wakeups = sum(r[2] for r in rows)
    if args.json:
        print(json.dumps({"cpu_percent": cpu, "wakeups": wakeups,
                          "threads": [{"thread": r[0], "cpu_percent": r[1], "wakeups": r[2]} for r in rows]}))
        return 0
    print(f"{args.game or 'the menu'} in a window, {args.seconds:.0f} s; {load_text()}")
    print(f"whole player: {cpu:.2f} % of a core, {wakeups:.0f} wake-ups a second")
    for label, share, rate in rows:
        print(f"  {label}: {share:.2f} % of a core, {rate:.0f} wake-ups a second")
    return 0


if __name__ == "__main__":
    sys.exit(main())
