"""The page's picture end to end in headless Chromium: screenshots of the
running intro checked against what the Linux picture test fixes exactly (the
band, the topic line, the logo, the credits bar with its caption), and Space
showing and hiding the frame-rate counter. Each screenshot is kept as
web-*.png in the test's working directory."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser  # noqa: E402
from harness import border_drawn  # noqa: E402
from test_picture import HEIGHT, WIDTH, FixedPictureChecks, counter_digits, counter_shown, picture_rows  # noqa: E402


class WebPicture(FixedPictureChecks, unittest.TestCase):
    def setUp(self):
        self.browser = Browser()
        self.browser.start()
        self.addCleanup(self.browser.stop)
        self.page = self.browser.open_intro()
        self.page.start()

    def keep(self, shot, name):
        shot.save(os.path.abspath("web-%s.png" % name))

    def test_screens_of_the_first_pages(self):
        first = self.page.wait_for_screen(border_drawn, timeout=30)
        self.assertEqual((first.width, first.height), (WIDTH, HEIGHT))
        # From the click, past the intro's one-second delay, to the first whole picture.
        print("click to the first whole picture: %.0f ms" % self.page.click_to_picture_ms())
        self.assert_first_two_pages(self.page.wait_for_screen, self.keep)

    def test_space_shows_and_hides_the_counter(self):
        fps = picture_rows("fps.bmp")
        label = [row[:40] for row in fps]
        self.page.wait_for_screen(border_drawn, timeout=30)
        self.page.key("space")
        counted = self.page.wait_for_screen(lambda s: counter_shown(s, label), timeout=20)
        self.assertIsNotNone(counter_digits(counted, fps), "three readable digits")

        # The first second's count is of the one frame before it: a rate follows.
        def rate(s):
            digits = counter_digits(s, fps) if counter_shown(s, label) else None
            return digits is not None and digits[0] * 100 + digits[1] * 10 + digits[2] > 0
        measured = self.page.wait_for_screen(rate, timeout=20)
        self.keep(measured, "counter")
        digits = counter_digits(measured, fps)
        print("the counter shows %d%d%d frames per second" % tuple(digits))
        self.page.key("space")
        self.page.wait_for_screen(lambda s: not counter_shown(s, label), timeout=20)


if __name__ == "__main__":
    unittest.main(verbosity=2)
