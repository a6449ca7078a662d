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
from test_picture import (BLACK, HEIGHT, WIDTH, WINDOW_BOTTOM, WINDOW_LEFT, WINDOW_RIGHT,  # noqa: E402
                          WINDOW_TOP, FixedPictureChecks, bar_height, counter_digits, counter_shown,
                          picture_rows, topic_line)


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
        topic = topic_line()
        captions = [("C_CODE", 165, picture_rows("c_code.bmp")), ("C_GRAFIK", 141, picture_rows("c_grafik.bmp")),
                    ("C_MUSIC", 134, picture_rows("c_music.bmp"))]
        first = self.page.wait_for_screen(border_drawn, timeout=30)
        self.assertEqual((first.width, first.height), (WIDTH, HEIGHT))
        # From the click, past the intro's one-second delay, to the first whole picture.
        print("click to the first whole picture: %.0f ms" % self.page.click_to_picture_ms())

        def text_showing(s):
            return len(s.colours(WINDOW_LEFT, WINDOW_TOP, WINDOW_RIGHT, WINDOW_BOTTOM)) > 8
        page1 = self.page.wait_for_screen(text_showing, timeout=30)
        self.keep(page1, "page1")
        self.assert_band(page1)
        self.assert_topic(page1, topic)
        self.assert_logo(page1)
        self.assertEqual(page1.colours(0, 451, WIDTH, HEIGHT), {BLACK}, "no bar before page 2")

        full = self.page.wait_for_screen(lambda s: bar_height(s) == 23, timeout=60)
        self.keep(full, "page2")
        self.assert_bar(full, 23)
        shown = [name for name, column, rows in captions
                 if all(full.row(460 + y, column, column + len(rows[0])) == rows[y] for y in range(17))]
        self.assertEqual(len(shown), 1, "one whole caption on row 3 of the bar")
        self.assert_band(full)
        self.assert_topic(full, topic)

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
