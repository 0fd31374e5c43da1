# Synthesises the menu's music and its confirmation blip: pulse and triangle
# voices with a noise drum kit, in the manner of an 8-bit sound chip.
import math
import random
import struct
import wave

RATE = 44100


def note_frequency(midi):
    return 440.0 * 2 ** ((midi - 69) / 12)


def poly_blep(t, dt):
    """Softens a phase wrap at 0 (t in [0, 1)); keeps the pulse from aliasing."""
    if t < dt:
        t /= dt
        return t + t - t * t - 1
    if t > 1 - dt:
        t = (t - 1) / dt
        return t * t + t + t + 1
    return 0.0


def pulse(frequency, seconds, duty, vibrato=0.0):
    out = []
    phase = 0.0
    for i in range(int(seconds * RATE)):
        f = frequency
        if vibrato and i > 0.12 * RATE:
            f *= 2 ** (vibrato * math.sin(2 * math.pi * 5.5 * i / RATE) / 12)
        dt = f / RATE
        value = 1.0 if phase < duty else -1.0
        value += poly_blep(phase, dt)
        value -= poly_blep((phase - duty) % 1.0, dt)
        out.append(value)
        phase = (phase + dt) % 1.0
    return out


def triangle(frequency, seconds):
    """A triangle stepped into 16 levels, as the sound chips made it."""
    out = []
    phase = 0.0
    dt = frequency / RATE
    for _ in range(int(seconds * RATE)):
        value = 4 * phase - 1 if phase < 0.5 else 3 - 4 * phase
        out.append(round(value * 7.5) / 7.5)
        phase = (phase + dt) % 1.0
    return out


def envelope(samples, attack=0.004, decay=0.08, sustain=0.7, release=0.02):
    n = len(samples)
    a, d, r = int(attack * RATE), int(decay * RATE), int(release * RATE)
    for i in range(n):
        if i < a:
            level = i / a
        elif i < a + d:
            level = 1 - (1 - sustain) * (i - a) / d
        else:
            level = sustain
        if i > n - r:
            level *= max(0.0, (n - i) / r)
        samples[i] *= level
    return samples


class Track:
    def __init__(self, seconds):
        self.left = [0.0] * int(seconds * RATE)
        self.right = [0.0] * int(seconds * RATE)

    def add(self, start_seconds, samples, volume, pan=0.0):
        """Adds a sound at a time; what runs past the end wraps to the start,
        so the loop joins without a seam."""
        start = int(start_seconds * RATE)
        gain_left = volume * min(1.0, 1 - pan)
        gain_right = volume * min(1.0, 1 + pan)
        n = len(self.left)
        for i, s in enumerate(samples):
            j = (start + i) % n
            self.left[j] += s * gain_left
            self.right[j] += s * gain_right


def noise(seconds, seed, bright=True):
    generator = random.Random(seed)
    out, held = [], 0.0
    period = 1 if bright else 6
    for i in range(int(seconds * RATE)):
        if i % period == 0:
            held = generator.choice((-1.0, 1.0))
        out.append(held)
    return out


def kick():
    out, phase = [], 0.0
    for i in range(int(0.16 * RATE)):
        t = i / RATE
        f = 45 + 110 * math.exp(-t * 30)
        phase += f / RATE
        out.append(math.sin(2 * math.pi * phase) * math.exp(-t * 18))
    return out


def snare(seed):
    tone = [math.sin(2 * math.pi * 190 * i / RATE) for i in range(int(0.14 * RATE))]
    hiss = noise(0.14, seed, bright=False)
    return [(0.45 * a + 0.7 * b) * math.exp(-i / RATE * 24) for i, (a, b) in enumerate(zip(tone, hiss))]


def hat(seed):
    return [v * math.exp(-i / RATE * 90) for i, v in enumerate(noise(0.04, seed))]


# The tune: A minor, 8 bars at 132 beats a minute, counted in eighth notes.
BPM = 132
EIGHTH = 60 / BPM / 2
CHORDS = [  # (bass root, chord tones for the arpeggio)
    (45, (57, 60, 64)), (41, (53, 57, 60)), (48, (55, 60, 64)), (43, (55, 59, 62)),
    (45, (57, 60, 64)), (41, (53, 57, 60)), (43, (55, 59, 62)), (40, (56, 59, 64)),
]
MELODY = [  # (note or None for a rest, length in eighths); 8 eighths a bar
    [(76, 2), (81, 2), (79, 1), (76, 1), (72, 2)],
    [(74, 1), (72, 1), (69, 2), (72, 2), (77, 2)],
    [(76, 3), (72, 1), (79, 2), (76, 2)],
    [(74, 2), (71, 1), (67, 1), (74, 3), (None, 1)],
    [(76, 2), (81, 2), (83, 1), (84, 1), (83, 2)],
    [(81, 1), (79, 1), (77, 2), (81, 2), (77, 2)],
    [(79, 2), (74, 1), (71, 1), (74, 2), (79, 2)],
    [(80, 2), (76, 2), (71, 2), (68, 1), (None, 1)],
]


def music():
    bars = len(CHORDS)
    track = Track(bars * 8 * EIGHTH)
    for bar, (root, chord) in enumerate(CHORDS):
        bar_start = bar * 8 * EIGHTH
        # Bass: root and octave in eighths.
        for step in range(8):
            midi = root + (12 if step % 2 else 0)
            tone = envelope(triangle(note_frequency(midi), EIGHTH * 0.9), decay=0.05, sustain=0.8)
            track.add(bar_start + step * EIGHTH, tone, 0.30)
        # Arpeggio: the chord's tones in sixteenths, quiet, on the left.
        for step in range(16):
            midi = chord[step % 3] + 12
            tone = envelope(pulse(note_frequency(midi), EIGHTH / 2 * 0.8, 0.125), decay=0.04, sustain=0.4)
            track.add(bar_start + step * EIGHTH / 2, tone, 0.045, pan=-0.5)
        # Drums: kick on 1 and 3, snare on 2 and 4, hats on the eighths.
        for beat in range(4):
            t = bar_start + beat * 2 * EIGHTH
            if beat % 2 == 0:
                track.add(t, kick(), 0.45)
            else:
                track.add(t, snare(bar * 4 + beat), 0.16)
        for step in range(8):
            track.add(bar_start + step * EIGHTH, hat(bar * 8 + step), 0.05 if step % 2 else 0.08, pan=0.3)
        # Lead, with a quieter echo three sixteenths later on the other side.
        position = bar_start
        for midi, length in MELODY[bar]:
            seconds = length * EIGHTH
            if midi is not None:
                tone = envelope(pulse(note_frequency(midi), seconds * 0.92, 0.25, vibrato=0.15),
                                decay=0.1, sustain=0.65)
                track.add(position, tone, 0.16, pan=0.25)
                track.add(position + 1.5 * EIGHTH, tone, 0.06, pan=-0.6)
            position += seconds
    return track


def button():
    """Two rising blips: the game is chosen."""
    track = Track(0.32)
    first = envelope(pulse(note_frequency(88), 0.07, 0.5), attack=0.002, decay=0.03, sustain=0.6, release=0.01)
    second = envelope(pulse(note_frequency(95), 0.22, 0.25), attack=0.002, decay=0.2, sustain=0.05, release=0.02)
    track.add(0.0, first, 0.30)
    track.add(0.075, second, 0.30)
    return track


def write_wav(path, track, channels=2):
    with wave.open(path, "wb") as out:
        out.setnchannels(channels)
        out.setsampwidth(2)
        out.setframerate(RATE)
        frames = bytearray()
        for left, right in zip(track.left, track.right):
            values = (left, right) if channels == 2 else ((left + right) / 2,)
            for v in values:
                frames += struct.pack("<h", int(max(-1.0, min(1.0, v)) * 32767))
        out.writeframes(bytes(frames))
