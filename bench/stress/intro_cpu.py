"""CPU share of the real vantorel under Xvfb, with the renderer it picks by
itself and with SDL's OpenGL renderer forced (SDL_RENDER_DRIVER=opengl).

    python3 bench/stress/intro_cpu.py EXE PROBE.so [--seconds S] [--settle S]

After the first frame and a settling time (default 3 s: the one-second start
delay and the pre-fill are behind it), the CPU time of every thread of the
intro and of the X server is read from /proc over S seconds (default 10; the
scheduler's nanosecond counts where the kernel keeps them), and
the frames presented in that time from the preloaded probe
(first_frame_probe.so), and the intro's resident memory at the end of them
(VmRSS). Prints one line per renderer:

    cpu RENDERER TOTAL MAIN STREAMING GL OTHER XSERVER FPS RSS_MB

shares in per cent of one core. The streaming thread is the one thread that
asked for the real-time policy or, where that was refused, the last thread
named after the program; GL is the rasteriser's worker threads (llvmpipe-N).
"""
import argparse
import os
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
from harness import Intro, XServer, wait_until  # noqa: E402

TICKS = os.sysconf("SC_CLK_TCK")
RENDERERS = (("chosen", {}), ("opengl", {"SDL_RENDER_DRIVER": "opengl"}))


def stat_fields(path):
    """The fields of a /proc stat file after the command name."""
    with open(path) as f:
        text = f.read()
    return text[text.rindex(")") + 2:].split()


def cpu_ns(base):
    """CPU time of a task in ns: the scheduler's own count where there is one,
    else utime + stime in clock ticks."""
    try:
        with open(base + "schedstat") as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        fields = stat_fields(base + "stat")
        return (int(fields[11]) + int(fields[12])) * 1000000000 // TICKS


def threads(pid):
    """{tid: (name, policy, CPU ns)} of every thread of a process."""
    found = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        base = "/proc/%d/task/%s/" % (pid, tid)
        try:
            with open(base + "comm") as f:
                name = f.read().strip()
            fields = stat_fields(base + "stat")
            found[int(tid)] = (name, int(fields[38]), cpu_ns(base))
        except OSError:
            continue
    return found


def resident_kb(pid):
    """The process's resident memory (VmRSS) in kB."""
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def frame_count(path):
    """(frames, ns) from the probe's count file."""
    with open(path) as f:
        frames, ns = f.read().split()
    return int(frames), int(ns)


def one_run(xserver, probe, scratch, name, env, settle, seconds):
    stamp = os.path.join(scratch, "first-%s" % name)
    count = os.path.join(scratch, "count-%s" % name)
    extra = {"LD_PRELOAD": probe, "FIRST_FRAME_PROBE_FILE": stamp, "FIRST_FRAME_PROBE_COUNT_FILE": count}
    extra.update(env)
    intro = Intro(xserver, audio="dummy", extra_env=extra)
    intro.start()
    try:
        wait_until(lambda: os.path.exists(stamp) and os.path.getsize(stamp) > 0, 30, interval=0.02,
                   what="the first frame")
        time.sleep(settle)
        pid = intro.process.pid
        server = "/proc/%d/" % xserver.process.pid
        before, server_before, frames_before = threads(pid), cpu_ns(server), frame_count(count)
        time.sleep(seconds)
        after, server_after, frames_after = threads(pid), cpu_ns(server), frame_count(count)
        resident_mb = resident_kb(pid) / 1024.0
        intro.key("Escape")
        intro.wait()
    finally:
        intro.stop()
    wall = (frames_after[1] - frames_before[1]) / 1e9
    fps = (frames_after[0] - frames_before[0]) / wall if wall > 0 else 0.0
    share = {"main": 0, "streaming": 0, "gl": 0, "other": 0}
    program = after[pid][0]
    realtime = [tid for tid, (_, policy, _) in after.items() if policy != 0]
    named = sorted(tid for tid, (n, _, _) in after.items() if n == program and tid != pid)
    streaming = realtime[0] if len(realtime) == 1 else (named[-1] if named else None)
    for tid, (thread_name, _, ticks) in after.items():
        used = ticks - before.get(tid, (None, 0, 0))[2]
        if tid == pid:
            share["main"] += used
        elif tid == streaming:
            share["streaming"] += used
        elif thread_name.startswith("llvmpipe"):
            share["gl"] += used
        else:
            share["other"] += used
    per_cent = lambda ns: 100.0 * ns / 1e9 / seconds  # noqa: E731
    total = sum(share.values())
    return "cpu %s %.1f %.1f %.2f %.1f %.1f %.1f %.1f %.1f" % (
        name, per_cent(total), per_cent(share["main"]), per_cent(share["streaming"]), per_cent(share["gl"]),
        per_cent(share["other"]), per_cent(server_after - server_before), fps, resident_mb)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("exe")
    parser.add_argument("probe")
    parser.add_argument("--seconds", type=float, default=10.0)
    parser.add_argument("--settle", type=float, default=3.0)
    options = parser.parse_args()
    os.environ["VANTOREL_EXE"] = os.path.abspath(options.exe)
    os.environ.pop("SDL_RENDER_DRIVER", None)
    probe = os.path.abspath(options.probe)
    with XServer() as xserver, tempfile.TemporaryDirectory(prefix="vantorel-cpu-") as scratch:
        for name, env in RENDERERS:
            print(one_run(xserver, probe, scratch, name, env, options.settle, options.seconds), flush=True)


if __name__ == "__main__":
    main()
