"""The Windows backend's answers to a lost screen (lost_screen_test.exe, a
GoogleTest program over the real DirectDraw with the backend's fault points)
under Wine in Xvfb, where DirectDraw has a display to take."""
import os
import sys
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import WinePrefix, XServer  # noqa: E402


class WindowsLostScreen(unittest.TestCase):
    def test_the_backend_waits_on_a_held_screen_and_reports_a_lost_one(self):
        with XServer() as xserver, WinePrefix(xserver) as wine:
            result = wine.run(os.environ["LOST_SCREEN_TEST_EXE"], extra_env={"DISPLAY": xserver.display},
                              timeout=120)
            output = result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")
            self.assertEqual(result.returncode, 0, output)
            self.assertIn("[  PASSED  ]", output)


if __name__ == "__main__":
    unittest.main(verbosity=2)
