"""The music end to end: what the real vantorel sends to the sound device,
captured by SDL's disk driver, is the offline render of the same module sample
for sample; and with a sound device that cannot open, the intro runs silent and
Escape still ends it cleanly."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (FRAME_BYTES, MUSIC_MODULE, RATE, IntroTestCase, border_drawn,  # noqa: E402
                     first_difference, leading_silent_frames, pcm_frame, wait_until, wav_samples, xmrender)

COMPARED_SECONDS = 10
COMPARED_BYTES = COMPARED_SECONDS * RATE * FRAME_BYTES
DEVICE_PERIOD_FRAMES = 1024         # what the platform asks of SDL's device per callback


def thread_names(pid):
    names = []
    for task in os.listdir("/proc/%d/task" % pid):
        with open("/proc/%d/task/%s/comm" % (pid, task)) as comm:
            names.append(comm.read().strip())
    return names


class MusicEndToEnd(IntroTestCase):
    def setUp(self):
        super().setUp()
        self.scratch = tempfile.TemporaryDirectory(prefix="vantorel-music-")
        self.addCleanup(self.scratch.cleanup)

    def test_the_sound_sent_to_the_device_is_the_offline_render(self):
        rendered = os.path.join(self.scratch.name, "rendered.wav")
        subprocess.run([xmrender(), MUSIC_MODULE, rendered, "--seconds", str(COMPARED_SECONDS + 1)],
                       check=True, timeout=120)
        expected = wav_samples(rendered)[:COMPARED_BYTES]
        self.assertEqual(len(expected), COMPARED_BYTES)

        captured_path = os.path.join(self.scratch.name, "captured.raw")
        intro = self.start_intro(audio="disk", extra_env={"SDL_DISKAUDIOFILE": captured_path})
        # The disk driver writes at about the pace of a sound card.
        wanted = COMPARED_BYTES + RATE * FRAME_BYTES
        wait_until(lambda: os.path.exists(captured_path) and os.path.getsize(captured_path) >= wanted,
                   timeout=60, interval=0.25, what="%d s of captured sound" % COMPARED_SECONDS)
        self.assertTrue(intro.running(), intro.error_output())
        self.end_with_escape(intro)

        with open(captured_path, "rb") as capture:
            captured = capture.read()
        # SDL's device plays silence from its open until the ring is written,
        # a whole period at a time; the music follows, from its first sample.
        silent = leading_silent_frames(captured) - leading_silent_frames(expected)
        self.assertGreaterEqual(silent, 0, "the capture lacks the silence the music begins with")
        self.assertEqual(silent % DEVICE_PERIOD_FRAMES, 0,
                         "the music does not start on a device period: %d frames before it" % silent)
        self.assertLess(silent, RATE, "more than a second of silence before the music")
        self.assertGreaterEqual(len(captured), silent * FRAME_BYTES + COMPARED_BYTES)
        music = captured[silent * FRAME_BYTES:silent * FRAME_BYTES + COMPARED_BYTES]
        at = first_difference(music, expected)
        self.assertIsNone(at, None if at is None else
                          "the capture differs from the render first at frame %d (%.4f s): captured %r, rendered %r"
                          % (at, at / RATE, pcm_frame(music, at), pcm_frame(expected, at)))
        print("captured: %d frames of device silence, then %d s equal to the render" % (silent, COMPARED_SECONDS))

    def test_with_no_sound_device_the_intro_runs_silent_and_escape_ends_it(self):
        empty_config = os.path.join(self.scratch.name, "asound.conf")
        open(empty_config, "w").close()
        drivers = [
            ("a driver whose device does not open", {"SDL_AUDIODRIVER": "alsa",
                                                     "ALSA_CONFIG_PATH": empty_config}),
            ("a driver that does not exist", {"SDL_AUDIODRIVER": "no-such-driver"}),
        ]
        for name, environment in drivers:
            with self.subTest(name):
                intro = self.start_intro(audio=environment["SDL_AUDIODRIVER"], extra_env=environment)
                intro.wait_for_screen(border_drawn)
                # Frames go on without SDL's sound thread.
                names = thread_names(intro.process.pid)
                self.assertFalse([n for n in names if n.startswith("SDLAudio")], names)
                intro.wait_for_screen(border_drawn)
                self.end_with_escape(intro)


if __name__ == "__main__":
    unittest.main(verbosity=2)
