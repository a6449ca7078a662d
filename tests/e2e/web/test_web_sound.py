"""The page's sound end to end in headless Chromium: what the worklet plays,
as the recorder beside the destination receives it, is what the Linux
xmrender renders from the same module, sample for sample over 6 s once the
two are aligned.

The comparison needs the Linux build (VANTOREL_LINUX_BUILD); without it the
test is skipped."""
import os
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser  # noqa: E402
from harness import (FRAME_BYTES, MUSIC_MODULE, RATE, assert_played_as_rendered,  # noqa: E402
                     leading_silent_frames, linux_xmrender, wait_until, wav_samples)

COMPARED_SECONDS = 6
COMPARED_BYTES = COMPARED_SECONDS * RATE * FRAME_BYTES
RENDERED_SECONDS = COMPARED_SECONDS + 4
ALIGNMENT_FRAMES = 4096                 # the stretch of the recording looked for in the render


class WebSound(unittest.TestCase):
    @unittest.skipIf(linux_xmrender() is None, "no Linux xmrender (VANTOREL_LINUX_BUILD names no Linux build)")
    def test_the_sound_played_is_the_offline_render(self):
        scratch = tempfile.TemporaryDirectory(prefix="vantorel-web-sound-")
        self.addCleanup(scratch.cleanup)
        rendered = os.path.join(scratch.name, "rendered.wav")
        subprocess.run([linux_xmrender(), MUSIC_MODULE, rendered, "--seconds", str(RENDERED_SECONDS)],
                       check=True, timeout=120)
        expected = wav_samples(rendered)

        with Browser() as browser:
            page = browser.open_intro()
            page.start()

            def enough_music():
                recorded = page.recorded()
                silent = leading_silent_frames(recorded)
                return len(recorded) >= (silent + ALIGNMENT_FRAMES) * FRAME_BYTES + COMPARED_BYTES
            wait_until(enough_music, timeout=60, interval=0.5,
                       what="%d s of music in the recording" % COMPARED_SECONDS)
            recorded = page.recorded()
            self.assertIsNone(page.exit_code(), "the intro still runs")

        # The recording begins with the silence before the music starts.
        silent, start = assert_played_as_rendered(self, recorded, expected, COMPARED_BYTES, ALIGNMENT_FRAMES)
        print("recorded: %d frames of silence, then %d s equal to the render from its frame %d"
              % (silent, COMPARED_SECONDS, start))


if __name__ == "__main__":
    unittest.main(verbosity=2)
