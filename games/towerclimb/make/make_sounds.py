#!/usr/bin/env python3
# Synthesises Tower Climb's beeps as a piezo buzzer would sound them: square
# waves with short attack and release, 44100 Hz, 16-bit, mono WAV files.
# usage: make_sounds.py [OUT_DIR]   (default: the game folder, this folder's parent)
import math
import os
import struct
import sys
import wave

RATE = 44100
VOLUME = 0.32     # of full scale: loud enough, far from clipping when mixed
EDGE = 0.002      # attack and release, seconds, so notes start and stop without clicks


def note(frequency, seconds, volume=1.0, glide_to=None, vibrato=0.0):
    """A square wave, its pitch gliding linearly to `glide_to` when given,
    with a vibrato of that many hertz."""
    count = int(RATE * seconds)
    samples = []
    phase = 0.0
    for i in range(count):
        t = i / RATE
        f = frequency if glide_to is None else frequency + (glide_to - frequency) * i / count
        if vibrato:
            f *= 1 + 0.06 * math.sin(2 * math.pi * vibrato * t)
        phase = (phase + f / RATE) % 1.0
        envelope = min(1.0, t / EDGE, (seconds - t) / EDGE)
        samples.append((1 if phase < 0.5 else -1) * envelope * volume)
    return samples


def rest(seconds):
    return [0.0] * int(RATE * seconds)


def tune(*notes):
    samples = []
    for part in notes:
        samples += part
    return samples


SOUNDS = {
    # The pots' step: the shortest tick, so it never hides a move.
    "step": lambda: note(2400, 0.010, 0.45),
    "move": lambda: note(1320, 0.030),
    "point": lambda: note(1760, 0.045),
    "start": lambda: tune(note(1047, 0.08), rest(0.02), note(1568, 0.12)),
    "hit": lambda: tune(note(880, 0.16, glide_to=440, vibrato=30), rest(0.04),
                        note(660, 0.16, glide_to=330, vibrato=30), rest(0.04),
                        note(440, 0.26, glide_to=150, vibrato=30)),
    "roof": lambda: tune(note(1047, 0.09), note(1319, 0.09), note(1568, 0.09), note(2093, 0.22)),
    "over": lambda: tune(note(784, 0.18), rest(0.04), note(659, 0.18), rest(0.04), note(523, 0.18), rest(0.04),
                         note(392, 0.45, vibrato=6)),
}


def write_wav(path, samples):
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(b"".join(struct.pack("<h", round(v * VOLUME * 32767)) for v in samples))


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    for name, make in SOUNDS.items():
        write_wav(os.path.join(folder, name + ".wav"), make())


if __name__ == "__main__":
    main()
