#!/usr/bin/python3
"""How close our player sounds to openmpt123, beside how close xmp is.

    bench/compare_sound.py MODULE.xm | DIR ... [--seconds S] [--xmrender PATH]
                           [--ours-args ARGS] [--jobs N] [--keep DIR] [--fixtures]
    VANTOREL_MODULES=DIR[:DIR...] bench/compare_sound.py [options]

Renders each module for S seconds (default 60) at 44100 Hz with our xmrender
(complete profile unless --ours-args says otherwise), with openmpt123 and with
xmp, all with linear interpolation, full stereo separation and looping where
the song is shorter than the window. Then prints, per module, two similarity
figures against openmpt123, ours beside xmp's:

  env L, env R  Pearson correlation of the 20 ms RMS envelopes in dB, per side
  bands         Pearson correlation of the log power in semitone bands, one
                frame every 40 ms (mono), over all frames and bands, each
                band less its mean over time
  balance dB    mean |balance - openmpt123's balance| over the 20 ms ticks
                where both sound (above -60 dB), the balance being the left
                level less the right in dB: a panning law or a panning
                effect played otherwise shows here, flat over the song

With --fixtures it plays the complete profile's one-family effect fixtures
(xm_examples --fixtures) instead and compares them tick by tick: for each,
the 20 ms ticks where ours is off openmpt123 (a side's level by more than
1 dB after the module's constant gain difference is taken out, unless that
side is 20 dB or more under the other, or the pitch of the FFT peak by more
than 10 cents) while xmp is not: what we play
otherwise where the two peers agree. The ticks where both differ from
openmpt123 are counted beside them.

Two mature players differ too, so xmp's figures are the ceiling of "plays
right". Before the figures are taken each render is shifted by the lag (within
+-200 ms) that best lines its envelope up with openmpt123's; the lags are
printed. Without modules on the command line it takes those that
VANTOREL_MODULES names (modules or directories, separated by colons).
Needs openmpt123, xmp and numpy (Debian: openmpt123, xmp, python3-numpy).
"""

import argparse
import concurrent.futures
import os
import shutil
import subprocess
import sys
import tempfile
import wave

try:
    import numpy as np
except ImportError:
    sys.exit(f"compare_sound.py: needs numpy, which {sys.executable} does not have (Debian: python3-numpy,"
             " which scripts/setup --bench installs)")

RATE = 44100
MODULES_VARIABLE = "VANTOREL_MODULES"
FLOOR_DB = -90.0  # below this a frame counts as silence in every player
BAND_RANGE_DB = 60.0  # band powers further below the loudest are floored
MAX_LAG_S = 0.2
TICK = RATE * 20 // 1000  # 20 ms: the tick of 125 BPM
SOUNDING_DB = -60.0  # a tick counts for the balance when both sides are above this
LEVEL_TOLERANCE_DB = 1.0
HIDDEN_DB = 20.0  # a side this far under the other has its level compared no more
PITCH_TOLERANCE_CENTS = 10.0
FIXTURE_SECONDS = 15.0  # the longest fixture once through


def fail(message):
    print(f"compare_sound.py: {message}", file=sys.stderr)
    sys.exit(2)


def find_modules(paths):
    modules = []
    for path in paths:
        if os.path.isdir(path):
            for root, _, names in os.walk(path):
                modules += [os.path.join(root, n) for n in names if n.lower().endswith(".xm")]
        elif os.path.isfile(path):
            modules.append(path)
        else:
            fail(f"{path}: no such module or directory")
    return sorted(modules)


def run(command, cwd=None):
    result = subprocess.run(command, cwd=cwd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    if result.returncode != 0:
        raise RuntimeError(f"{command[0]} failed ({result.returncode}): {result.stderr.strip()}")


def render_all(module, work, seconds, xmrender, ours_args):
    """Writes ours.wav, openmpt.wav and xmp.wav for one module into work."""
    os.makedirs(work, exist_ok=True)
    local = os.path.join(work, "module.xm")
    shutil.copyfile(module, local)
    run([xmrender, *ours_args, local, os.path.join(work, "ours.wav"), "--seconds", str(seconds),
         "--rate", str(RATE)])
    run(["openmpt123", "--render", "--quiet", "--force", "--no-float", "--samplerate", str(RATE),
         "--filter", "2", "--stereo", "100", "--repeat", "-1", "--end-time", str(seconds),
         "--output-type", "wav", local])
    os.replace(local + ".wav", os.path.join(work, "openmpt.wav"))
    run(["xmp", "--norc", "--nocmd", "--quiet", "--loop", "--interpolation", "linear", "--pan", "100",
         "--frequency", str(RATE), "--time", str(seconds), "--driver", "wav",
         "--output-file", os.path.join(work, "xmp.wav"), local])


def read_wav(path, seconds):
    with wave.open(path, "rb") as w:
        if w.getnchannels() != 2 or w.getsampwidth() != 2:
            raise RuntimeError(f"{path}: not 16-bit stereo")
        if w.getframerate() != RATE:
            raise RuntimeError(f"{path}: {w.getframerate()} Hz, not {RATE}")
        data = np.frombuffer(w.readframes(w.getnframes()), dtype="<i2")
    frames = data.reshape(-1, 2).astype(np.float64) / 32768.0
    want = int(seconds * RATE)
    if len(frames) < want:
        frames = np.vstack([frames, np.zeros((want - len(frames), 2))])
    return frames[:want]


def rms_db(signal, frame):
    n = len(signal) // frame
    blocks = signal[: n * frame].reshape(n, frame)
    rms = np.sqrt(np.mean(blocks * blocks, axis=1))
    return np.maximum(20.0 * np.log10(np.maximum(rms, 1e-12)), FLOOR_DB)


def correlation(a, b):
    a = a - a.mean()
    b = b - b.mean()
    d = np.sqrt(np.sum(a * a) * np.sum(b * b))
    return float(np.sum(a * b) / d) if d > 0 else (1.0 if np.allclose(a, b) else 0.0)


def best_lag(reference, other):
    """Frames by which other is late against reference, from 1 ms envelopes."""
    step = RATE // 1000
    ref = rms_db(reference.mean(axis=1), step)
    oth = rms_db(other.mean(axis=1), step)
    limit = int(MAX_LAG_S * 1000)
    best, best_c = 0, -2.0
    for lag in range(-limit, limit + 1):
        if lag >= 0:
            c = correlation(ref[: len(ref) - lag], oth[lag:]) if lag < len(ref) else -2.0
        else:
            c = correlation(ref[-lag:], oth[: len(oth) + lag])
        if c > best_c:
            best, best_c = lag, c
    return best * step


def shift(signal, lag):
    """signal moved earlier by lag frames (later for a negative lag), same length."""
    out = np.zeros_like(signal)
    if lag >= 0:
        out[: len(signal) - lag] = signal[lag:]
    else:
        out[-lag:] = signal[: len(signal) + lag]
    return out


def band_matrix(signal):
    """Log power in semitone bands, one row per 40 ms frame (4096-point windows)."""
    hop = RATE * 40 // 1000
    size = 4096
    mono = signal.mean(axis=1)
    padded = np.concatenate([np.zeros(size // 2), mono, np.zeros(size // 2)])
    count = len(mono) // hop
    window = np.hanning(size)
    freqs = np.fft.rfftfreq(size, 1.0 / RATE)
    usable = (freqs >= 40.0) & (freqs <= 16000.0)
    semitone = np.round(12.0 * np.log2(np.where(usable, freqs, 1.0) / 440.0)).astype(int)
    bands = np.unique(semitone[usable])
    index = np.searchsorted(bands, semitone[usable])
    starts = np.arange(count) * hop
    frames = np.lib.stride_tricks.sliding_window_view(padded, size)[starts] * window
    power = np.abs(np.fft.rfft(frames, axis=1))[:, usable] ** 2
    summed = np.zeros((count, len(bands)))
    np.add.at(summed.T, index, power.T)
    db = 10.0 * np.log10(np.maximum(summed, 1e-20))
    return db


def balance_error(reference, other):
    """Mean |balance difference| in dB over the ticks where both sound."""
    ref = [rms_db(reference[:, s], TICK) for s in (0, 1)]
    oth = [rms_db(other[:, s], TICK) for s in (0, 1)]
    sounding = np.minimum(np.minimum(ref[0], ref[1]), np.minimum(oth[0], oth[1])) > SOUNDING_DB
    if not sounding.any():
        return 0.0
    difference = (oth[0] - oth[1]) - (ref[0] - ref[1])
    return float(np.mean(np.abs(difference[sounding])))


def figures(reference, other):
    lag = best_lag(reference, other)
    other = shift(other, lag)
    frame = TICK
    env = [correlation(rms_db(reference[:, s], frame), rms_db(other[:, s], frame)) for s in (0, 1)]
    ref_bands = band_matrix(reference)
    oth_bands = band_matrix(other)
    floor = max(ref_bands.max(), oth_bands.max()) - BAND_RANGE_DB
    # Each band's own mean taken out: what is compared is how the bands move,
    # not the spectral tilt that every rendering of the song shares.
    ref_bands = np.maximum(ref_bands, floor)
    oth_bands = np.maximum(oth_bands, floor)
    ref_bands -= ref_bands.mean(axis=0)
    oth_bands -= oth_bands.mean(axis=0)
    bands = correlation(ref_bands.ravel(), oth_bands.ravel())
    return env[0], env[1], bands, balance_error(reference, other), lag * 1000.0 / RATE


def tick_pitches(signal):
    """The FFT peak's frequency of each tick (mono, Hann window, 64k points)."""
    size = 1 << 16
    window = np.hanning(TICK)
    count = len(signal) // TICK
    mono = signal[: count * TICK].mean(axis=1).reshape(count, TICK) * window
    spectrum = np.abs(np.fft.rfft(mono, size, axis=1))
    peak = np.argmax(spectrum[:, 1:-1], axis=1) + 1
    rows = np.arange(count)
    a, b, c = (np.log(spectrum[rows, peak + k] + 1e-12) for k in (-1, 0, 1))
    denominator = a - 2.0 * b + c
    offset = np.where(denominator != 0.0, 0.5 * (a - c) / np.where(denominator != 0.0, denominator, 1.0), 0.0)
    return (peak + offset) * RATE / size


def tick_misses(reference, other):
    """Per tick, whether other is off reference in level (either side) or pitch."""
    levels = np.array([rms_db(x[:, s], TICK) for x in (reference, other) for s in (0, 1)])
    sounding = np.maximum(levels[0], levels[1]) > SOUNDING_DB
    level_miss = np.zeros(len(sounding), dtype=bool)
    for side in (0, 1):
        difference = levels[2 + side] - levels[side]
        # A side far under the other is heard as the other's balance only.
        audible = sounding & (levels[side] > np.maximum(levels[0], levels[1]) - HIDDEN_DB)
        both = audible & (levels[2 + side] > FLOOR_DB) & (levels[side] > FLOOR_DB)
        gain = np.median(difference[both]) if both.any() else 0.0
        # A side that one player silences and the other not is off too.
        off = np.abs(np.maximum(levels[2 + side], SOUNDING_DB - 20) - np.maximum(levels[side], SOUNDING_DB - 20) - gain)
        level_miss |= audible & (off > LEVEL_TOLERANCE_DB)
    pitched = sounding & (np.minimum(levels[0], levels[1]) > SOUNDING_DB + 10)
    cents = 1200.0 * np.abs(np.log2(np.maximum(tick_pitches(other), 1.0) / np.maximum(tick_pitches(reference), 1.0)))
    return level_miss | (pitched & (cents > PITCH_TOLERANCE_CENTS))


def fixture_figures(reference, ours, theirs):
    """Ticks where only ours is off openmpt123, and where both are, of the ticks compared."""
    ours_miss = tick_misses(reference, ours)
    theirs_miss = tick_misses(reference, theirs)
    alone = np.flatnonzero(ours_miss & ~theirs_miss)
    runs = []
    for tick in alone.tolist():
        if runs and tick == runs[-1][1] + 1:
            runs[-1][1] = tick
        else:
            runs.append([tick, tick])
    spans = [f"{a}" if a == b else f"{a}-{b}" for a, b in runs]
    return len(alone), int(np.sum(ours_miss & theirs_miss)), len(ours_miss), spans


def compare(module, work, args):
    try:
        render_all(module, work, args.seconds, args.xmrender, args.ours_args)
        reference = read_wav(os.path.join(work, "openmpt.wav"), args.seconds)
        ours_wav = read_wav(os.path.join(work, "ours.wav"), args.seconds)
        theirs_wav = read_wav(os.path.join(work, "xmp.wav"), args.seconds)
        if args.fixtures:
            return module, fixture_figures(reference, ours_wav, theirs_wav), None, None
        ours = figures(reference, ours_wav)
        theirs = figures(reference, theirs_wav)
        return module, ours, theirs, None
    except (RuntimeError, OSError, wave.Error) as error:
        return module, None, None, str(error)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("modules", nargs="*", help="modules or directories of them")
    parser.add_argument("--seconds", type=float, default=60.0)
    parser.add_argument("--xmrender", default=None, help="default: build/release's")
    parser.add_argument("--ours-args", default="--complete", help='options for xmrender (default "--complete")')
    parser.add_argument("--jobs", type=int, default=4)
    parser.add_argument("--keep", default=None, help="keep the renders in this directory")
    parser.add_argument("--fixtures", action="store_true", help="the effect fixtures, tick by tick")
    args = parser.parse_args()
    args.ours_args = args.ours_args.split()
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    args.xmrender = args.xmrender or os.path.join(root, "build/release/tools/xmrender/xmrender")
    if not os.access(args.xmrender, os.X_OK):
        fail(f"no xmrender at {args.xmrender} (cmake --build --preset release)")
    for tool in ("openmpt123", "xmp"):
        if shutil.which(tool) is None:
            fail(f"{tool} is not installed")
    work = args.keep or tempfile.mkdtemp(prefix="compare_sound.")
    if args.fixtures:
        examples = os.path.join(root, "build/release/tests/music/xm_examples")
        if not os.access(examples, os.X_OK):
            fail(f"no xm_examples at {examples} (cmake --build --preset release)")
        fixtures = os.path.join(work, "fixtures")
        os.makedirs(fixtures, exist_ok=True)
        run([examples, fixtures, "--fixtures"])
        args.modules = [fixtures]
        if args.seconds == parser.get_default("seconds"):
            args.seconds = FIXTURE_SECONDS
    paths = args.modules or [p for p in os.environ.get(MODULES_VARIABLE, "").split(os.pathsep) if p]
    if not paths:
        fail(f"no modules: name XM files or directories of them, or set {MODULES_VARIABLE} to them"
             " (bench/run fetches Debian's into BUILD/debian-modules)")
    modules = find_modules(paths)
    if not modules:
        fail(f"no .xm files in {' '.join(paths)}")

    try:
        jobs = []
        with concurrent.futures.ThreadPoolExecutor(max_workers=max(1, args.jobs)) as pool:
            for i, module in enumerate(modules):
                name = f"{i:03d}-{os.path.splitext(os.path.basename(module))[0]}"
                jobs.append(pool.submit(compare, module, os.path.join(work, name), args))
            results = [job.result() for job in jobs]
    finally:
        if args.keep is None:
            shutil.rmtree(work, ignore_errors=True)

    print(f"Against openmpt123, {args.seconds:g} s at {RATE} Hz; ours = xmrender {' '.join(args.ours_args)}")
    if args.fixtures:
        return print_fixtures(results)
    print(f"{'module':<28} {'env L ours/xmp':>15} {'env R ours/xmp':>15} {'bands ours/xmp':>15}"
          f" {'balance dB ours/xmp':>20} {'lag ms ours/xmp':>16}")
    sums = np.zeros(8)
    counted = 0
    failed = []
    for name, ours, theirs in compared(results, failed):
        print(f"{name:<28} {ours[0]:7.3f}/{theirs[0]:<7.3f} {ours[1]:7.3f}/{theirs[1]:<7.3f}"
              f" {ours[2]:7.3f}/{theirs[2]:<7.3f} {ours[3]:9.3f}/{theirs[3]:<10.3f}"
              f" {ours[4]:7.1f}/{theirs[4]:<8.1f}")
        sums += np.array(ours[:4] + theirs[:4])
        counted += 1
    if counted:
        m = sums / counted
        print(f"{'mean':<28} {m[0]:7.3f}/{m[4]:<7.3f} {m[1]:7.3f}/{m[5]:<7.3f} {m[2]:7.3f}/{m[6]:<7.3f}"
              f" {m[3]:9.3f}/{m[7]:<10.3f}")
    return 1 if failed else 0


def compared(results, failed):
    """The name and figures of each module compared; a failure is printed and
    its name added to failed."""
    for module, ours, theirs, error in results:
        name = os.path.basename(module)[:28]
        if error is not None:
            print(f"{name:<28} failed: {error}")
            failed.append(name)
            continue
        yield name, ours, theirs


def print_fixtures(results):
    print(f"{'fixture':<28} {'ticks':>6} {'ours alone off':>15} {'both off':>9}  ticks ours alone")
    failed = []
    for name, figures_, _ in compared(results, failed):
        alone, both, ticks, first = figures_
        print(f"{name:<28} {ticks:6d} {alone:15d} {both:9d}  {' '.join(first[:12])}"
              f"{' ...' if len(first) > 12 else ''}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
