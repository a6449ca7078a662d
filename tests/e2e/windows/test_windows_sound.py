"""The Windows build's sound end to end, under Wine: what the intro plays
through waveOut, captured from a PulseAudio null sink, is what the Linux
xmrender renders from the same module, sample for sample over 10 s once the
two are aligned; with no sound device the intro runs silent and Escape still
ends it with 1.

The comparison needs the Linux build beside this one (VANTOREL_LINUX_BUILD);
without it that test is skipped."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import (FRAME_BYTES, MUSIC_MODULE, RATE, IntroTestCase, PulseSink,  # noqa: E402
                     assert_played_as_rendered, border_drawn, leading_silent_frames, linux_xmrender, wait_until,
                     wav_samples)

COMPARED_SECONDS = 10
COMPARED_BYTES = COMPARED_SECONDS * RATE * FRAME_BYTES
RENDERED_SECONDS = COMPARED_SECONDS + 4
ALIGNMENT_FRAMES = 4096                 # the stretch of the capture looked for in the render


class WindowsSound(IntroTestCase):
    def setUp(self):
        super().setUp()
        self.scratch = tempfile.TemporaryDirectory(prefix="vantorel-sound-")
        self.addCleanup(self.scratch.cleanup)

    @unittest.skipIf(linux_xmrender() is None, "no Linux xmrender (VANTOREL_LINUX_BUILD names no Linux build)")
    def test_the_sound_played_is_the_offline_render(self):
        rendered = os.path.join(self.scratch.name, "rendered.wav")
        subprocess.run([linux_xmrender(), MUSIC_MODULE, rendered, "--seconds", str(RENDERED_SECONDS)],
                       check=True, timeout=120)
        expected = wav_samples(rendered)

        sink = PulseSink()
        sink.start()
        self.addCleanup(sink.stop)
        sink.record()
        intro = self.start_intro(extra_env=sink.env())

        def enough_music():
            with open(sink.capture_path, "rb") as capture:
                captured = capture.read()
            silent = leading_silent_frames(captured)
            return len(captured) >= (silent + ALIGNMENT_FRAMES) * FRAME_BYTES + COMPARED_BYTES
        wait_until(enough_music, timeout=90, interval=0.5, what="%d s of music in the capture" % COMPARED_SECONDS)
        self.assertTrue(intro.running(), intro.error_output())
        self.end_with_escape(intro)
        captured = sink.captured()

        # The capture begins with the sink's silence, and the device's position
        # runs a little ahead of what the sink has recorded.
        silent, start = assert_played_as_rendered(self, captured, expected, COMPARED_BYTES, ALIGNMENT_FRAMES)
        print("captured: %d frames of silence, then %d s equal to the render from its frame %d"
              % (silent, COMPARED_SECONDS, start))

    def test_with_no_sound_device_the_intro_runs_silent_and_escape_ends_it(self):
        # No PulseAudio server to reach and an ALSA without devices: waveOutOpen fails.
        empty_config = os.path.join(self.scratch.name, "asound.conf")
        open(empty_config, "w").close()
        # +debugstr: Wine prints what the program hands to OutputDebugStringA,
        # where a debugger on Windows reads it.
        intro = self.start_intro(extra_env={"PULSE_SERVER": "unix:" + os.path.join(self.scratch.name, "none"),
                                            "ALSA_CONFIG_PATH": empty_config, "WINEDEBUG": "-all,+debugstr"})
        first = intro.wait_for_screen(border_drawn, timeout=30)
        # Frames go on without sound.
        intro.wait_for_screen(lambda shot: border_drawn(shot) and shot.pixels != first.pixels)
        self.end_with_escape(intro)
        self.assertIn("No sound: waveOutOpen failed", intro.error_output())
        self.assertRegex(intro.error_output(), r'debugstr:OutputDebugStringA "No sound: waveOutOpen failed \(\d+\)')


if __name__ == "__main__":
    unittest.main(verbosity=2)
