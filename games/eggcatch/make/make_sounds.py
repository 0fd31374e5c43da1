#!/usr/bin/env python3
# Synthesises Egg Catch's piezo beeps as 44100 Hz 16-bit mono WAV files: the
# step pip, the catch, the falling egg, the start, bonus and game over tunes.
# usage: make_sounds.py [OUT_DIR]   (default: the game folder, this script's parent)
import math
import os
import struct
import sys
import wave

RATE = 44100
LOUDNESS = 0.30   # of full scale: a piezo is loud enough at a third


class Tone:
    """A square wave whose pitch may glide, with short ramps at both ends."""

    def __init__(self, start_hz, ms, end_hz=None, vibrato=0.0, level=1.0):
        self.start_hz, self.ms = start_hz, ms
        self.end_hz = start_hz if end_hz is None else end_hz
        self.vibrato, self.level = vibrato, level


def rest(ms):
    return Tone(0, ms)


def render(tones):
    samples = []
    phase = 0.0
    smooth = 0.0
    for tone in tones:
        count = int(RATE * tone.ms / 1000)
        ramp = min(count // 2, int(RATE * 0.002))
        for n in range(count):
            t = n / max(1, count - 1)
            hz = tone.start_hz * (tone.end_hz / tone.start_hz) ** t if tone.start_hz else 0
            if tone.vibrato:
                hz *= 1 + tone.vibrato * math.sin(2 * math.pi * 6 * n / RATE)
            phase = (phase + hz / RATE) % 1.0
            square = 1.0 if phase < 0.5 else -1.0
            envelope = min(1.0, n / ramp if ramp else 1.0, (count - 1 - n) / ramp if ramp else 1.0)
            target = square * envelope * tone.level if hz else 0.0
            # A gentle low-pass: the piezo's edges are not razor sharp.
            smooth += (target - smooth) * 0.35
            samples.append(smooth)
    return samples


def write_wav(path, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", round(max(-1.0, min(1.0, s)) * LOUDNESS * 32767))
                                 for s in samples))


def notes(pairs, gap=0):
    tones = []
    for hz, ms in pairs:
        tones.append(Tone(hz, ms))
        if gap:
            tones.append(rest(gap))
    return tones


SOUNDS = {
    # Each step of the eggs down their chutes.
    "step": [Tone(1568, 22)],
    # An egg lands in the basket.
    "catch": notes([(1976, 40), (2637, 70)]),
    # An egg falls off the chute and breaks.
    "miss": [Tone(1760, 380, end_hz=330), rest(30), Tone(110, 120, level=0.9)],
    # A game starts.
    "start": notes([(523, 80), (659, 80), (784, 80), (1047, 150)], gap=12),
    # The misses are forgiven.
    "bonus": notes([(1047, 50), (1319, 50), (1568, 50), (2093, 50)] * 2 + [(2637, 160)], gap=8),
    # The third miss.
    "gameover": notes([(523, 160), (494, 160), (466, 160)], gap=40) + [Tone(440, 560, vibrato=0.025)],
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(here)
    os.makedirs(out, exist_ok=True)
    for name, tones in SOUNDS.items():
        write_wav(os.path.join(out, name + ".wav"), render(tones))


if __name__ == "__main__":
    main()
