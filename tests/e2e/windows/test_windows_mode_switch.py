"""The Windows build's display mode under Wine, in a virtual desktop of
1024x768 where the intro's 640x480 really is another mode: another program
reads 640x480 while the intro runs, and the desktop's mode again after each
ending (Escape, the window's close, a fatal error after the switch, while its
box is up and after); the picture holds its fixed pixels meanwhile."""
import os
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import Intro, IntroTestCase, border_drawn  # noqa: E402

DESKTOP = (1024, 768)
DESKTOP_MODE = "%dx%d" % DESKTOP
INTRO_MODE = "640x480"


class WindowsModeSwitch(IntroTestCase):
    wine_desktop = DESKTOP

    def mode(self):
        probe = self.wine.run(os.environ["SCREEN_PROBE_EXE"], "mode", extra_env={"DISPLAY": self.xserver.display})
        self.assertEqual(probe.returncode, 0, probe.stderr.decode(errors="replace"))
        return probe.stdout.decode().strip()

    def running_intro(self):
        self.assertEqual(self.mode(), DESKTOP_MODE)
        intro = self.start_intro()
        self.assert_first_frame(intro.wait_for_screen(border_drawn, timeout=30))
        self.assertEqual(self.mode(), INTRO_MODE)
        return intro

    def test_escape_gives_the_desktop_its_mode_back(self):
        intro = self.running_intro()
        self.end_with_escape(intro)
        self.assertEqual(self.mode(), DESKTOP_MODE)

    def test_the_windows_close_gives_the_desktop_its_mode_back(self):
        intro = self.running_intro()
        intro.close_window()
        self.assert_ended(intro, 0)
        self.assertEqual(self.mode(), DESKTOP_MODE)

    def test_a_fatal_error_after_the_switch_shows_its_box_in_the_desktops_mode(self):
        # logo.jpg emptied once the three pictures are written: its load,
        # after the mode is set, fails.
        self.assertEqual(self.mode(), DESKTOP_MODE)
        intro = self.start_intro_spoiling_the_logo()
        intro.wait_for_window(name="^ERROR$", stable_for=0.5, timeout=30)
        self.assertEqual(self.mode(), DESKTOP_MODE, "the box is shown in the intro's mode")
        intro.close_message_box()
        self.assert_ended(intro, 0)
        self.assertIn("ERROR: CreateSurface (LOGO) failed! Terminate application!", intro.error_output())
        self.assertEqual(self.mode(), DESKTOP_MODE)

    def start_intro_spoiling_the_logo(self):
        intro = Intro(self.xserver, wine=self.wine)
        intro.start()
        self.addCleanup(intro.stop)
        spoiled = threading.Event()

        def spoil():
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline and not spoiled.is_set():
                for folder in intro.private_dirs():
                    names = os.listdir(folder)
                    if len(names) == 3:
                        with open(os.path.join(folder, "logo.jpg"), "wb"):
                            pass
                        spoiled.set()
                time.sleep(0.002)
        watcher = threading.Thread(target=spoil)
        watcher.start()
        self.addCleanup(watcher.join)
        self.assertTrue(spoiled.wait(30), "the pictures were never written")
        return intro


if __name__ == "__main__":
    unittest.main(verbosity=2)
