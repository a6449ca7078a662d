"""Signals end to end: SIGINT, SIGTERM and SIGHUP end the real vantorel the way
the window's close does, also while its "ERROR" box is up, which they close;
the box is shown only after the temporary pictures are gone."""
import os
import shutil
import signal
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Intro, IntroTestCase, border_drawn, wait_until  # noqa: E402

CLOSE_SIGNALS = (signal.SIGTERM, signal.SIGINT, signal.SIGHUP)
# The intro's paths must fit 260 characters: under a TMPDIR of this length its
# own directory ("vantorel-XXXXXX/") and "logo.jpg" fit, "rahmen_links.jpg"
# does not, so the start-up fails with the first picture written.
TMPDIR_LENGTH = 230


def exact_length_directory(length):
    """A fresh directory whose path is exactly length characters long (the
    caller removes the first of the two it returns)."""
    top = tempfile.mkdtemp(prefix="vantorel-e2e-box-")
    path = top
    while len(path) < length:
        path = os.path.join(path, "d" * min(60, length - len(path) - 1))
    os.makedirs(path)
    assert len(path) == length, path
    return top, path


class SignalsEndToEnd(IntroTestCase):
    def test_a_hang_up_ends_the_run_like_a_close(self):
        intro = self.start_intro()
        intro.wait_for_screen(border_drawn)
        intro.terminate(signal.SIGHUP)
        self.assert_ended(intro, 0)

    def test_a_hang_up_that_nohup_ignores_leaves_the_intro_running(self):
        intro = Intro(self.xserver, ignored_signals=(signal.SIGHUP,))
        intro.start()
        self.addCleanup(intro.stop)
        intro.wait_for_window()
        intro.wait_for_screen(border_drawn)
        intro.terminate(signal.SIGHUP)
        time.sleep(1.0)
        self.assertTrue(intro.running(), intro.error_output())
        self.end_with_escape(intro)

    def test_a_close_signal_while_the_box_is_up_closes_it_and_ends_the_run(self):
        for number in CLOSE_SIGNALS + (signal.SIGKILL,):
            with self.subTest(signal.Signals(number).name):
                top, deep = exact_length_directory(TMPDIR_LENGTH)
                self.addCleanup(shutil.rmtree, top, True)
                intro = Intro(self.xserver, tmpdir=deep)
                intro.start()
                self.addCleanup(intro.stop)
                intro.wait_for_window(name="^ERROR$", stable_for=0.2)
                self.assertEqual(intro.leftovers(), [], "the pictures outlived the box's appearance")
                intro.terminate(number)
                code = intro.wait(10)
                self.assertEqual(code, -signal.SIGKILL if number == signal.SIGKILL else 0, intro.error_output())
                self.assertIn("ERROR: Could not write to the temporary file path! Terminate application!",
                              intro.error_output())
                wait_until(lambda: not self.xserver.find_windows("^ERROR$"), 5, what="the box to go")
                self.assertEqual(intro.leftovers(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
