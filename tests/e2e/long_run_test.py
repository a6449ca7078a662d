"""A long run of the real vantorel under Xvfb, as a viewer would leave it
running: SDL's disk audio driver captures everything the intro sends to the
sound device for several minutes while the screen is watched. At the end the
whole capture, from its first sound to the moment Escape is sent, must equal
xmrender's offline render of the same module (no block lost or played twice),
every look at the screen must find a new picture (frames keep coming), and the
intro's peak resident size (VmHWM) is reported.

VANTOREL_LONG_RUN_SECONDS sets the length of music captured (default 180).
Registered by tests/long/CMakeLists.txt (label long); it finds the program
through VANTOREL_EXE and the renderer through XMRENDER_EXE.
"""
import os
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (FRAME_BYTES, MUSIC_MODULE, RATE, IntroTestCase, first_difference,  # noqa: E402
                     leading_silent_frames, pcm_frame, wait_until, wav_samples, xmrender)

SECONDS = float(os.environ.get("VANTOREL_LONG_RUN_SECONDS", "180"))
LOOK_INTERVAL = 10.0                     # seconds between looks at the screen
START_SLACK = 60.0                       # start-up and the pre-fill before the first sound


def proc_status(pid):
    """The kB fields of /proc/PID/status (VmRSS, VmHWM, ...)."""
    fields = {}
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            name, _, value = line.partition(":")
            if value.strip().endswith("kB"):
                fields[name] = int(value.split()[0])
    return fields


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class LongRun(IntroTestCase):
    def test_minutes_of_sound_equal_the_offline_render_while_frames_keep_coming(self):
        scratch = tempfile.TemporaryDirectory(prefix="vantorel-long-")
        self.addCleanup(scratch.cleanup)
        capture = os.path.join(scratch.name, "captured.raw")
        wanted = int(SECONDS * RATE) * FRAME_BYTES

        intro = self.start_intro(audio="disk", extra_env={"SDL_DISKAUDIOFILE": capture})
        started = time.monotonic()

        def captured_bytes():
            return os.path.getsize(capture) if os.path.exists(capture) else 0

        looks, same_as_before, previous = 0, [], None
        deadline = started + SECONDS * 1.5 + START_SLACK
        while captured_bytes() < wanted:
            self.assertTrue(intro.running(), "vantorel ended: %s" % intro.error_output())
            self.assertLess(time.monotonic(), deadline,
                            "only %.1f s of sound captured after %.0f s"
                            % (captured_bytes() / FRAME_BYTES / RATE, time.monotonic() - started))
            shot = self.xserver.screenshot().pixels
            looks += 1
            if previous is not None and shot == previous:
                same_as_before.append(round(time.monotonic() - started, 1))
            previous = shot
            wait_until(lambda: captured_bytes() >= wanted or time.monotonic() - started >= looks * LOOK_INTERVAL,
                       LOOK_INTERVAL + 5, interval=0.25, what="the next look at the screen")

        status = proc_status(intro.process.pid)
        cpu = cpu_seconds(intro.process.pid)
        elapsed = time.monotonic() - started
        # Everything written before Escape was played music; after it the
        # device may still loop the old ring until it is closed.
        valid = captured_bytes() // FRAME_BYTES * FRAME_BYTES
        self.end_with_escape(intro)

        print("long run: %.1f s of sound captured in %.1f s; %d looks at the screen; peak resident size "
              "(VmHWM) %d kB, resident at the end %d kB; CPU %.1f s (%.0f%% of one core)"
              % (valid / FRAME_BYTES / RATE, elapsed, looks, status["VmHWM"], status["VmRSS"], cpu,
                 100.0 * cpu / elapsed))
        self.assertEqual(same_as_before, [], "the screen did not change between looks (seconds into the run)")
        self.assertGreater(looks, 1)

        rendered = os.path.join(scratch.name, "rendered.wav")
        subprocess.run([xmrender(), MUSIC_MODULE, rendered, "--seconds", str(int(valid / FRAME_BYTES / RATE) + 2)],
                       check=True, timeout=600)
        expected = wav_samples(rendered)
        with open(capture, "rb") as captured_file:
            captured = captured_file.read(valid)
        # A device opened before its first write plays silence until then
        # (SDL's disk driver writes it out); that delays the music but loses
        # nothing. Everything from the first sound on must be the render.
        late = leading_silent_frames(captured) - leading_silent_frames(expected)
        if late > 0:
            print("long run: the capture begins with %d frames (%.1f ms) more silence than the render"
                  % (late, 1000.0 * late / RATE))
            captured = captured[late * FRAME_BYTES:]
        expected = expected[:len(captured)]
        self.assertEqual(len(expected), len(captured))
        at = first_difference(captured, expected)
        if at is not None:
            self.fail("the capture differs from the render first at frame %d (%.3f s of %.1f s): captured %r, "
                      "rendered %r" % (at, at / RATE, len(captured) / FRAME_BYTES / RATE,
                                       pcm_frame(captured, at), pcm_frame(expected, at)))


if __name__ == "__main__":
    unittest.main(verbosity=2)
