"""Start-up time of the real vantorel under Xvfb: from the launch to the
first frame's pixels reaching SDL, minus the intro's one-second start delay,
and the CPU time the intro used until then (the delay included).

    python3 bench/stress/startup_time.py EXE PROBE.so [--runs N] [--render-driver NAME]

Prints one line: the time's median and range over the runs, then the CPU
time's median, in ms:

    startup MEDIAN LOW HIGH CPU

With
--render-driver the intro runs with SDL_RENDER_DRIVER=NAME instead of the
renderer it picks by itself. The probe
(first_frame_probe.so, preloaded) stamps the first frame on the monotonic
clock, the same clock this script reads at the launch.
"""
import argparse
import os
import statistics
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from harness import Intro, XServer, wait_until  # noqa: E402

START_DELAY_MS = 1000


def one_run(xserver, probe, scratch, index, render_driver):
    stamp = os.path.join(scratch, "first-frame-%d" % index)
    extra = {"LD_PRELOAD": probe, "FIRST_FRAME_PROBE_FILE": stamp}
    if render_driver:
        extra["SDL_RENDER_DRIVER"] = render_driver
    intro = Intro(xserver, audio="dummy", extra_env=extra)
    launched = time.monotonic_ns()
    intro.start()
    try:
        wait_until(lambda: os.path.exists(stamp) and os.path.getsize(stamp) > 0, 30, interval=0.02,
                   what="the first frame")
        with open(stamp) as f:
            first, cpu = (int(field) for field in f.read().split())
        intro.key("Escape")
        intro.wait()
    finally:
        intro.stop()
    return (first - launched) / 1e6 - START_DELAY_MS, cpu / 1e6


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("probe")
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--render-driver", default="")
    options = parser.parse_args()
    os.environ["VANTOREL_EXE"] = os.path.abspath(options.exe)
    os.environ.pop("SDL_RENDER_DRIVER", None)
    probe = os.path.abspath(options.probe)
    with XServer() as xserver, tempfile.TemporaryDirectory(prefix="vantorel-startup-") as scratch:
        runs = [one_run(xserver, probe, scratch, i, options.render_driver) for i in range(options.runs)]
    times = [time_ms for time_ms, _ in runs]
    print("startup %.1f %.1f %.1f %.1f" % (statistics.median(times), min(times), max(times),
                                           statistics.median(cpu_ms for _, cpu_ms in runs)))


if __name__ == "__main__":
    main()
