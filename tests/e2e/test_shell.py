"""The shell end to end: the real vantorel starts in its window, draws, and ends
in each of its ways, leaving nothing of its own in the temporary directory."""
import os
import shutil
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (TEMP_FILE_NAMES, Intro, IntroTestCase, border_drawn, make_deep_directory,  # noqa: E402
                     wait_until)


class ShellEndToEnd(IntroTestCase):
    def test_first_frames_show_the_picture_and_escape_ends_with_1(self):
        intro = self.start_intro()
        self.assert_first_frame(intro.wait_for_screen(border_drawn))
        self.assert_private_files(intro)
        self.end_with_escape(intro)

    def test_window_close_ends_with_0(self):
        intro = self.start_intro()
        intro.wait_for_screen(border_drawn)
        self.assert_private_files(intro)
        intro.close_window()
        self.assert_ended(intro, 0)

    def test_close_during_the_start_delay_is_handled_after_it(self):
        intro = self.start_intro()
        intro.close_window()
        self.assert_ended(intro, 0)

    def test_sigterm_ends_cleanly(self):
        intro = self.start_intro()
        intro.wait_for_screen(border_drawn)
        intro.terminate()
        self.assert_ended(intro, 0)

    def test_minimised_window_draws_nothing_and_resumes_after_restore(self):
        intro = self.start_intro()
        previous = [intro.wait_for_screen(border_drawn)]

        def animating(shot):
            moved = shot.pixels != previous[0].pixels
            previous[0] = shot
            return moved
        intro.wait_for_screen(animating)
        self.xserver.set_hidden(intro.window, True)
        time.sleep(0.5)
        hidden = self.xserver.screenshot()
        time.sleep(1.0)
        self.assertEqual(self.xserver.screenshot().pixels, hidden.pixels, "a frame was drawn while minimised")
        self.xserver.set_hidden(intro.window, False)
        # Frames resume with the first pass after the restore.
        shot = intro.wait_for_screen(lambda s: s.pixels != hidden.pixels)
        self.assertTrue(border_drawn(shot))
        self.end_with_escape(intro)

    def test_minimised_window_waits_for_its_messages_without_taking_the_cpu(self):
        # A loop that polls while minimised takes all of a core (about 1.0 here);
        # one that waits for its next message next to nothing (about 0.01).
        intro = self.start_intro()
        intro.wait_for_screen(border_drawn)
        self.xserver.set_hidden(intro.window, True)

        def frames_stopped():
            first = self.xserver.screenshot()
            time.sleep(0.3)
            return first if self.xserver.screenshot().pixels == first.pixels else None
        hidden = wait_until(frames_stopped, 10, what="the frames to stop")
        used, since = intro.main_thread_cpu(), time.monotonic()
        time.sleep(3.0)
        share = (intro.main_thread_cpu() - used) / (time.monotonic() - since)
        self.assertLess(share, 0.1, "the main thread used %.2f of a core while minimised" % share)
        self.xserver.set_hidden(intro.window, False)
        intro.wait_for_screen(lambda shot: shot.pixels != hidden.pixels)
        self.end_with_escape(intro)

    def test_two_intros_at_once_keep_to_their_own_directories(self):
        first = self.start_intro()
        first.wait_for_screen(border_drawn)
        second = Intro(self.xserver, tmpdir=first.tmpdir)
        second.start()
        self.addCleanup(second.stop)
        second.wait_for_window(count=2)
        self.assertEqual(len(first.private_dirs()), 2, first.leftovers())
        for directory in first.private_dirs():
            wait_until(lambda: sorted(os.listdir(directory)) == sorted(TEMP_FILE_NAMES), 15,
                       what="the pictures in %s" % directory)
        second.terminate()
        self.assertEqual(second.wait(), 0, second.error_output())
        self.assert_private_files(first)
        first.terminate()
        self.assert_ended(first, 0)

    def test_temporary_directory_too_long_is_reported_in_a_box(self):
        # A TMPDIR path of 260 characters or more does not fit the intro's buffer.
        top, deep = make_deep_directory(300)
        self.addCleanup(shutil.rmtree, top, True)
        intro = Intro(self.xserver, tmpdir=deep)
        intro.start()
        self.addCleanup(intro.stop)
        intro.close_message_box()
        self.assertEqual(intro.wait(), 0, intro.error_output())
        self.assertIn("ERROR: Could not find the temporary file path! Terminate application!",
                      intro.error_output())
        self.assertEqual(intro.leftovers(), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
