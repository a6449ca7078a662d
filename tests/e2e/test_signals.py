"""Signals end to end: SIGINT, SIGTERM and SIGHUP end the real vantorel the way
the window's close does."""
import os
import signal
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Intro, IntroTestCase, border_drawn  # noqa: E402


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


if __name__ == "__main__":
    unittest.main(verbosity=2)
