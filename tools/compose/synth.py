"""Synthesised samples of the module: every sound is computed here from a fixed seed.

Each function returns (pcm int16 array, sample rate, natural pitch as a MIDI number or None
for unpitched sounds, loop start, loop length) with loops in sample frames."""
import numpy as np

SEED = 20260101


def _norm(x, peak=30000.0):
    x = np.asarray(x, dtype=np.float64)
    return np.rint(x / np.max(np.abs(x)) * peak).astype(np.int16)


def _one_pole_lp(x, fc, sr):
    a = np.exp(-2 * np.pi * fc / sr)
    y = np.empty_like(x)
    acc = 0.0
    for i, v in enumerate(x):
        acc = (1 - a) * v + a * acc
        y[i] = acc
    return y


def _fade_out(x, n):
    x = x.copy()
    x[-n:] *= np.linspace(1, 0, n) ** 2
    return x


def kick():
    sr = 22050
    t = np.arange(int(0.42 * sr)) / sr
    freq = 44 + 120 * np.exp(-t / 0.028) + 380 * np.exp(-t / 0.0035)
    phase = 2 * np.pi * np.cumsum(freq) / sr
    body = np.sin(phase) * (np.exp(-t / 0.20) * np.minimum(1, t / 0.0015))
    rng = np.random.default_rng(SEED + 1)
    click = _one_pole_lp(rng.standard_normal(len(t)), 3000, sr) * np.exp(-t / 0.004) * 0.8
    x = np.tanh(1.6 * (body + click))
    return _norm(_fade_out(x, 400)), sr, None, 0, 0


def snare():
    sr = 32000
    t = np.arange(int(0.34 * sr)) / sr
    rng = np.random.default_rng(SEED + 2)
    f = 180 + 60 * np.exp(-t / 0.01)
    body = (np.sin(2 * np.pi * np.cumsum(f) / sr) + 0.5 * np.sin(2 * np.pi * np.cumsum(f * 1.78) / sr))
    body *= np.exp(-t / 0.045)
    noise = rng.standard_normal(len(t))
    bright = noise - _one_pole_lp(noise, 1500, sr)              # high-passed
    bright = _one_pole_lp(bright, 9000, sr)
    env = np.exp(-t / 0.07) + 0.25 * np.exp(-t / 0.2)
    x = 0.7 * body + 1.1 * bright * env
    # A short room: a few sparse early reflections.
    room = np.zeros_like(x)
    for delay_ms, g in ((11, 0.28), (17, 0.22), (23, 0.18), (31, 0.13), (41, 0.09)):
        d = int(sr * delay_ms / 1000)
        room[d:] += g * x[:-d]
    x = x + _one_pole_lp(room, 6000, sr)
    x *= np.minimum(1, t / 0.0008)
    return _norm(_fade_out(np.tanh(1.3 * x), 600)), sr, None, 0, 0


def hihat():
    sr = 32000
    t = np.arange(int(0.30 * sr)) / sr
    rng = np.random.default_rng(SEED + 3)
    noise = rng.standard_normal(len(t))
    metal = sum(np.sign(np.sin(2 * np.pi * f * t + rng.uniform(0, 6.3)))
                for f in (3140.0, 4410.0, 5330.0, 6270.0, 7610.0, 8180.0))
    x = 0.8 * noise + 0.25 * metal
    for _ in range(2):                                          # two high-pass stages
        x = x - _one_pole_lp(x, 6500, sr)
    x = x * (np.exp(-t / 0.07) + 0.15 * np.exp(-t / 0.16)) * np.minimum(1, t / 0.0005)
    return _norm(_fade_out(x, 500)), sr, None, 0, 0


def _additive(length, sr, partials, rng):
    """Sum of sines with whole cycle counts over the loop, so the loop is seamless."""
    t = np.arange(length) / length
    out = np.zeros(length)
    for cycles, amp in partials:
        out += amp * np.sin(2 * np.pi * cycles * t + rng.uniform(0, 2 * np.pi))
    return out


def _lowpass_gain(f, fc, order=2):
    return 1.0 / np.sqrt(1 + (f / fc) ** (2 * order))


def bass():
    sr = 11025
    length = 11025                      # one second; 73 and 74 cycles beat once a second
    rng = np.random.default_rng(SEED + 4)
    parts = [(73, 1.0)]                 # sub sine
    for cycles, weight in ((73, 0.55), (74, 0.35)):
        n = 1
        while n * cycles < sr / 2 * 0.9:
            f = n * cycles
            parts.append((f, weight / n * _lowpass_gain(f, 420, 2)))
            n += 1
    x = _additive(length, sr, parts, rng)
    pitch = 69 + 12 * np.log2(73.0 / 440.0)
    return _norm(np.tanh(1.2 * x / np.max(np.abs(x))) ), sr, pitch, 0, length


def pad():
    sr = 16000
    length = 16000                      # one second of a seamless loop
    rng = np.random.default_rng(SEED + 5)
    root = 146                          # cycles per loop = Hz at the natural rate
    parts = []
    for base, level in ((root, 1.0), (root * 3 // 2, 0.7), (root * 2, 0.3)):
        for detune, weight in ((-2, 0.35), (-1, 0.7), (0, 1.0), (1, 0.7), (2, 0.35)):
            cycles = base + detune * (2 if base > root else 1)
            n = 1
            while n * cycles < sr / 2 * 0.85:
                f = n * cycles
                parts.append((f, level * weight / n * _lowpass_gain(f, 1300, 2)))
                n += 1
    parts.append((root // 2, 1.2))      # a soft sub-octave sine for warmth
    x = _additive(length, sr, parts, rng)
    pitch = 69 + 12 * np.log2(root / 440.0)
    return _norm(x, 29000), sr, pitch, 0, length


def lead():
    """Electric-piano-like FM tone: a bright struck attack settling into a looped steady cycle."""
    sr = 22050
    period = 42                         # 525 Hz, the middle of the melodies
    attack = 160 * period
    loop = 4 * period
    n = attack + loop
    i = np.arange(n)
    t = i / sr
    phase = 2 * np.pi * i / period
    tt = np.minimum(t, attack / sr)
    T = attack / sr

    def settle(tau):                    # 1 at the start, exactly 0 from the end of the attack on
        return (np.exp(-tt / tau) - np.exp(-T / tau)) / (1 - np.exp(-T / tau))

    index = 0.55 + 2.2 * settle(0.09)
    tine = 0.35 * settle(0.015) * np.sin(14 * phase)
    x = np.sin(phase + index * np.sin(phase) + tine)
    x += 0.25 * settle(0.05) * np.sin(2 * phase + 1.5 * np.sin(phase))
    amp = 0.62 + 0.38 * settle(0.12)
    x *= amp * np.minimum(1, t / 0.001)
    pitch = 69 + 12 * np.log2(sr / period / 440.0)
    return _norm(x, 30000), sr, pitch, attack, loop
