#!/usr/bin/env python3
"""From the tick that starts a sound to the sound leaving the player, through
a real SDL audio driver.

Writes a small game that keeps a quiet rising ramp looping and, in the tick
that sees any button pressed, starts a loud ramp (values from LOUD up) for
a tenth of a second. Runs it in a window under Xvfb with SDL's disk audio
driver writing into a pipe that this probe reads as the bytes come; the
driver waits a device buffer's time between buffers (rounded up to whole
milliseconds, so the device is never faster than the game), as a real
device does. Presses Left and Right through XTEST at random moments and
prints:

  - tick to device: from the sample read of the tick that saw the press
    (the frame log's "press") to the callback that gave the device the loud
    ramp's first sample (median, 90th percentile, worst);
  - underruns: runs of silence in the stream after its first half second
    (the ramp never reaches 0), and skips: places where the ramp jumps (sound dropped or
    trimmed from the queue);
  - the device's real rate: SDL's disk driver sleeps between buffers, and a
    loaded machine makes it slower than 44100 frames a second;
  - stalls: frames more than 50 ms apart, where the machine was too busy to
    keep the game at 60 ticks a second (and the sound must break), and the
    underruns that came while the game kept its 60 ticks a second (none
    within a stall or the 50 ms after it).

--load N runs N busy processes meanwhile. It reports; it asserts nothing.

    bench/sound_latency_probe.py --qvplay build/shell/qvplay --seconds 20 --load 2
"""
import argparse
import array
import bisect
import json
import math
import os
import random
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

from xwindow import XTest, load_text, x_display

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
QUIET_FIRST, QUIET_COUNT = 100, 4409   # a loop that is no whole number of ticks
LOUD = 20000
LOUD_TICKS = 6
# Frames further apart than this mean the game missed ticks: the machine was too busy for 60 a second.
STALL_US = 50_000
# The device's first request comes as it opens, at any moment against the game's first ticks: the
# first half second is the start, not play.
START_FRAMES = 44100 // 2

GAME = r"""
local function ramp(first, count)
  local samples = {}
  for i = 0, count - 1 do samples[#samples + 1] = string.pack('>i2', first + i) end
  return table.concat(samples)
end
local background = system.newimage()
background.picture.data = system.loadbin("background.rle")
local quiet = system.newsound()
quiet.data = ramp(QUIET_FIRST, QUIET_COUNT)
local loud = system.newsound()
loud.data = ramp(LOUD, 8000)
system.playsound(quiet, true)
local held, loud_for = {}, 0
local frame = system.init(background, {}, function() end, function() end, {}, nil)
return function()
  local buttons = system.inputstate()
  local pressed = false
  for name, down in pairs(buttons) do
    if down and not held[name] then pressed = true end
    held[name] = down
  end
  if pressed then
    system.playsound(loud, false)
    loud_for = LOUD_TICKS
  elseif loud_for > 0 then
    loud_for = loud_for - 1
    if loud_for == 0 then system.playsound(quiet, true) end
  end
  return frame()
end
"""


def write_game(folder):
    """The game's folder: its script, and Egg Catch's background for a picture."""
    os.makedirs(folder)
    shutil.copy(os.path.join(SOURCE, "games", "eggcatch", "background.png"), folder)
    text = GAME
    for name, value in (("QUIET_FIRST", QUIET_FIRST), ("QUIET_COUNT", QUIET_COUNT), ("LOUD_TICKS", LOUD_TICKS),
                        ("LOUD", LOUD)):
        text = text.replace(name, str(value))
    with open(os.path.join(folder, "main.lua"), "w") as out:
        out.write(text)


def read_pipe(path, reads):
    """Appends (arrival in µs, bytes) for every read of the pipe until it closes."""
    fd = os.open(path, os.O_RDONLY)
    try:
        while True:
            data = os.read(fd, 1 << 16)
            if not data:
                return
            reads.append((time.monotonic_ns() // 1000, data))
    finally:
        os.close(fd)


def callback_times(reads, buffer_bytes):
    """When the callback of each device buffer ran, in µs, from the pipe's reads.

    SDL's disk driver writes each buffer through stdio, whose buffer (the
    pipe's 4096 bytes) goes out when full: the bytes up to offset E (a multiple
    of 4096) arrive while the buffer that holds byte E - 1 is written, right
    after its callback. The callbacks that flushed nothing lie between those
    that did, a device buffer's time apart."""
    known = {}
    end = 0
    for arrival, data in reads:
        end += len(data)
        known.setdefault((end - 1) // buffer_bytes, arrival)
    marks = sorted(known.items())
    times = {}
    for (first, at_first), (last, at_last) in zip(marks, marks[1:]):
        for block in range(first, last):
            times[block] = at_first + (at_last - at_first) * (block - first) // (last - first)
    return times


def analyse(reads, buffer_bytes, presses):
    """(tick-to-device delays in ms, the times of underruns in µs, skips, the device's frames a
    second) from the pipe's reads and the presses logged."""
    times = callback_times(reads, buffer_bytes)
    samples = array.array("h")
    stream = b"".join(data for _, data in reads)
    samples.frombytes(stream[:len(stream) // 4 * 4])
    onsets = []  # when the callback that gave the device each loud ramp's first sample ran
    underruns = []  # when the callback that found the ring short ran, where known
    skips = 0
    started = False
    previous = 0
    for frame, value in enumerate(samples[0::2]):
        if not started:
            started = value != 0
            previous = value
            continue
        if value == 0:
            # Silence: counted where the sound comes back (at the very end it is the player closing).
            previous = 0
            continue
        if previous == 0 and frame >= START_FRAMES:
            # The silence ended here: the callback that found the ring short gave the buffer before.
            underruns.append(times.get(frame * 4 // buffer_bytes - 1, 0))
        if value >= LOUD:
            if previous < LOUD and frame * 4 // buffer_bytes in times:
                onsets.append(times[frame * 4 // buffer_bytes])
            elif previous >= LOUD and value != previous + 1:
                skips += 1
        elif 0 < previous < LOUD and value != previous + 1 and not (
                previous == QUIET_FIRST + QUIET_COUNT - 1 and value == QUIET_FIRST):
            skips += 1
        previous = value
    delays = []
    for n, press in enumerate(presses):
        following = presses[n + 1] if n + 1 < len(presses) else math.inf
        at = bisect.bisect_left(onsets, press)
        if at < len(onsets) and onsets[at] < following:
            delays.append((onsets[at] - press) / 1000)
    span_us = reads[-1][0] - reads[0][0] if len(reads) > 1 else 0
    rate = (len(stream) - len(reads[0][1])) / 4 / (span_us / 1e6) if span_us > 0 else 0.0
    return delays, underruns, skips, rate


def run(args, display, work):
    game = os.path.join(work, "latency")
    write_game(game)
    pipe = os.path.join(work, "sound.pipe")
    os.mkfifo(pipe)
    log_path = os.path.join(work, "frames.log")
    frames = args.audio_frames
    env = dict(os.environ, DISPLAY=display, XDG_DATA_HOME=os.path.join(work, "data"), SDL_AUDIODRIVER="disk",
               SDL_DISKAUDIOFILE=pipe, SDL_DISKAUDIODELAY=str(math.ceil(frames * 1000 / 44100)))
    reads = []
    reader = threading.Thread(target=read_pipe, args=(pipe, reads), daemon=True)
    reader.start()
    command = [os.path.abspath(args.qvplay), "--root", work, "--frame-log", log_path]
    command += ["--audio-frames", str(frames)]
    player = subprocess.Popen(command + [game + "/"], env=env, cwd=work, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL)
    load = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(args.load)]
    try:
        xtest = XTest(display)
        time.sleep(1.5)  # the window opens and the game starts
        began = time.monotonic()
        n = 0
        while time.monotonic() - began < args.seconds:
            time.sleep(random.uniform(0.3, 0.6))
            key = ("Left", "Right")[n % 2]
            xtest.key(key, True)
            time.sleep(0.05)
            xtest.key(key, False)
            n += 1
        time.sleep(0.5)
    finally:
        for busy in load:
            busy.kill()
            busy.wait()
        player.send_signal(signal.SIGTERM)
        player.wait(timeout=10)
    reader.join(timeout=5)
    presses, flips = [], []
    with open(log_path) as log:
        for line in log:
            words = line.split()
            if len(words) >= 2 and words[0] in ("press", "flip"):
                (presses if words[0] == "press" else flips).append(int(words[1]))
    stalls = [(a, b) for a, b in zip(flips, flips[1:]) if b - a > STALL_US]
    delays, underruns, skips, rate = analyse(reads, frames * 4, presses)
    # An underrun during a stall, or in the ticks that catch up after it, is the machine's.
    in_play = [t for t in underruns if not any(a <= t <= b + STALL_US for a, b in stalls)]
    longest = max((b - a for a, b in zip(flips, flips[1:])), default=0) / 1000
    return delays, len(underruns), len(in_play), skips, rate, len(stalls), longest


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--qvplay", default="build/shell/qvplay")
    parser.add_argument("--seconds", type=float, default=20.0)
    parser.add_argument("--audio-frames", type=int, default=735, help="the device buffer (--audio-frames)")
    parser.add_argument("--load", type=int, default=0, help="busy processes run meanwhile")
    parser.add_argument("--display", help="a running X server (default: a fresh Xvfb)")
    parser.add_argument("--json", action="store_true", help="one JSON line: {delays_ms, underruns, underruns_in_play, skips, "
                        "device_rate, stalls, longest_gap_ms}")
    args = parser.parse_args()

    with x_display(args.display) as display, tempfile.TemporaryDirectory(prefix="qvplay-latency-") as work:
        load_before = load_text()
        delays, underruns, in_play, skips, rate, stalls, longest = run(args, display, work)
    if args.json:
        print(json.dumps({"delays_ms": delays, "underruns": underruns, "underruns_in_play": in_play,
                          "skips": skips, "device_rate": rate,
                          "stalls": stalls, "longest_gap_ms": longest}))
        return 0
    print(f"tick to device through SDL's disk driver, {args.audio_frames}-frame buffer, {args.load} busy processes; "
          f"{load_before}")
    if delays:
        ordered = sorted(delays)
        print(f"{len(delays)} presses: median {statistics.median(delays):.1f} ms, "
              f"90th percentile {ordered[int(len(ordered) * 0.9)]:.1f} ms, worst {ordered[-1]:.1f} ms")
    print(f"underruns {underruns}, of which {in_play} while the game kept 60 ticks a second; skips {skips}; "
          f"the device took {rate:.0f} frames a second")
    print(f"frames more than {STALL_US // 1000} ms apart: {stalls} (the longest gap {longest:.0f} ms)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
