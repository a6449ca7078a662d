"""The picture end to end: screenshots of the real vantorel under Xvfb at a few
moments, checked against what is fixed exactly: the band's gradient rows and
middle fill, the topic line on black at (12, 192), the logo, the rows below the
band before and after the credits bar begins, the caption on the full bar, and
the frame-rate counter that Space shows and hides.

Every screenshot is also kept as picture-*.png in the test's working directory."""
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import SOURCE_DIR, IntroTestCase  # noqa: E402

BLACK = 0
WIDTH, HEIGHT = 640, 480
BAND_TOP = 230
FILL = 0x1C1F30                     # (28, 31, 48)
TOPIC_X, TOPIC_Y = 12, 192
TOPIC_TEXT = "      ;;; VELDTRONIX STRIKES AGAIN ;;;      "
WINDOW_LEFT, WINDOW_RIGHT = 40, 600  # the text window's columns
WINDOW_TOP, WINDOW_BOTTOM = 253, 433

BORDER_GRADIENT = [
    (46, 46, 46), (114, 114, 112), (160, 160, 159), (211, 211, 209), (231, 231, 229),
    (225, 225, 223), (197, 197, 197), (158, 158, 156), (115, 115, 114), (72, 72, 76),
    (39, 48, 63), (33, 52, 84), (65, 98, 136), (112, 148, 191), (149, 175, 209),
    (135, 166, 221), (63, 73, 122), (42, 56, 103), (18, 23, 48),
]
CREDITS_GRADIENT = [
    (0, 0, 0), (0, 0, 0), (30, 38, 56), (43, 53, 73), (56, 68, 90), (69, 83, 107),
    (83, 99, 124), (94, 111, 138), (105, 124, 152), (116, 137, 166), (127, 149, 180),
    (138, 162, 194), (149, 175, 209), (138, 162, 194), (127, 149, 180), (116, 137, 166),
    (105, 124, 152), (94, 111, 138), (83, 99, 124), (69, 83, 107), (56, 68, 90),
    (43, 53, 73), (30, 38, 56),
]
# Columns of the bar that no caption covers: C_MUSIC, the widest, spans 134..504.
BAR_FREE_COLUMNS = list(range(0, 134)) + list(range(505, WIDTH))


def value(rgb):
    return (rgb[0] << 16) | (rgb[1] << 8) | rgb[2]


def asset(name):
    from PIL import Image
    return Image.open(os.path.join(SOURCE_DIR, "assets", name)).convert("RGB")


def topic_line():
    """The topic line as TOPIC holds it: cells of the font with red and blue exchanged."""
    font = asset("font.bmp")
    rows = []
    for y in range(26):
        row = []
        for k, char in enumerate(TOPIC_TEXT):
            for x in range(14):
                red, green, blue = font.getpixel(((ord(char) - 32) * 14 + x, y))
                row.append(value((blue, green, red)))
        rows.append(row)
    return rows


def picture_rows(name):
    image = asset(name)
    return [[value(image.getpixel((x, y))) for x in range(image.width)] for y in range(image.height)]


def bar_height(shot):
    """Visible credits bar height (its rows 0 and 1 are black), 0 while none shows."""
    for y in range(451, HEIGHT):
        if shot.pixel(0, y) != BLACK:
            return 482 - y
    return 0


def counter_shown(shot, label):
    """True when every lit pixel of the counter's label (FPS columns 0-39) is on the screen at (1, 1)."""
    return all(shot.pixel(1 + x, 1 + y) == label[y][x]
               for y in range(8) for x in range(40) if label[y][x] != BLACK)


def counter_digits(shot, fps):
    """The three digits the counter shows, read against the strip's digit cells;
    None if a slot matches none. Digits with more lit pixels are tried first, so
    that an 8 is not read as the 0 it contains."""
    cells = []
    for d in range(10):
        lit = [(x, y, fps[y][70 + 10 * d + x]) for y in range(8) for x in range(10) if fps[y][70 + 10 * d + x]]
        cells.append((len(lit), d, lit))
    cells.sort(reverse=True)
    digits = []
    for slot in range(3):
        for _count, d, lit in cells:
            if all(shot.pixel(41 + 10 * slot + x, 1 + y) == colour for x, y, colour in lit):
                digits.append(d)
                break
        else:
            return None
    return digits


class FixedPictureChecks:
    """The checks of what is fixed exactly on the screen, for a TestCase
    (the web build's page test makes the same ones)."""

    def assert_band(self, shot):
        for r, colour in enumerate(BORDER_GRADIENT):
            for y in (BAND_TOP + r, BAND_TOP + 202 + r):
                self.assertEqual(shot.colours(0, y, WIDTH, y + 1), {value(colour)}, "band row %d" % y)
        # The middle fill where no text can lie: beside the text window and above it.
        self.assertEqual(shot.colours(34, 249, WINDOW_LEFT, 432), {FILL})
        self.assertEqual(shot.colours(WINDOW_RIGHT, 249, 604, 432), {FILL})
        self.assertEqual(shot.colours(34, 249, 604, WINDOW_TOP), {FILL})

    def assert_topic(self, shot, topic):
        for y in range(26):
            self.assertEqual(shot.row(TOPIC_Y + y, TOPIC_X, TOPIC_X + 616), topic[y], "topic row %d" % y)
        self.assertEqual(shot.colours(0, TOPIC_Y, TOPIC_X, TOPIC_Y + 26), {BLACK})
        self.assertEqual(shot.colours(TOPIC_X + 616, TOPIC_Y, WIDTH, TOPIC_Y + 26), {BLACK})
        self.assertEqual(shot.colours(0, 177, WIDTH, TOPIC_Y), {BLACK})
        self.assertEqual(shot.colours(0, TOPIC_Y + 26, WIDTH, BAND_TOP), {BLACK})

    def assert_logo(self, shot):
        for y in range(177):
            self.assertNotEqual(shot.colours(0, y, WIDTH, y + 1), {BLACK}, "logo row %d" % y)

    def assert_bar(self, shot, height):
        for r in range(height):
            y = HEIGHT - height + r
            self.assertEqual({shot.pixel(x, y) for x in BAR_FREE_COLUMNS}, {value(CREDITS_GRADIENT[r])},
                             "bar row %d on screen row %d" % (r, y))
        self.assertEqual(shot.colours(0, 451, WIDTH, HEIGHT - height), {BLACK})

    def assert_first_two_pages(self, wait_for_screen, keep):
        """Screens of the first text page and of the credits bar at its full
        height on the second, taken through wait_for_screen(condition,
        timeout) and kept through keep(shot, name)."""
        topic = topic_line()
        captions = [("C_CODE", 165, picture_rows("c_code.bmp")), ("C_GRAFIK", 141, picture_rows("c_grafik.bmp")),
                    ("C_MUSIC", 134, picture_rows("c_music.bmp"))]

        # Page 1: the text window has begun to reveal its first page.
        def text_showing(s):
            return len(s.colours(WINDOW_LEFT, WINDOW_TOP, WINDOW_RIGHT, WINDOW_BOTTOM)) > 8
        page1 = wait_for_screen(text_showing, timeout=30)
        keep(page1, "page1")
        self.assert_band(page1)
        self.assert_topic(page1, topic)
        self.assert_logo(page1)
        self.assertEqual(page1.colours(0, 451, WIDTH, HEIGHT), {BLACK}, "no bar before page 2")

        # Page 2: the bar slides up to its full 23 rows, shows its caption, and
        # shrinks back at the end of the page; its rows are the credits gradient.
        full = wait_for_screen(lambda s: bar_height(s) == 23, timeout=60)
        keep(full, "page2")
        self.assert_bar(full, 23)
        shown = [name for name, column, rows in captions
                 if all(full.row(460 + y, column, column + len(rows[0])) == rows[y] for y in range(17))]
        self.assertEqual(len(shown), 1, "one whole caption on row 3 of the bar")
        self.assert_band(full)
        self.assert_topic(full, topic)


class PictureEndToEnd(FixedPictureChecks, IntroTestCase):
    def setUp(self):
        super().setUp()
        self.intro = self.start_intro()

    def keep(self, shot, name):
        shot.save(os.path.abspath("picture-%s.png" % name))

    def test_screens_of_the_first_pages_and_the_counter(self):
        fps = picture_rows("fps.bmp")
        label = [row[:40] for row in fps]
        self.assert_first_two_pages(self.intro.wait_for_screen, self.keep)
        moving = self.intro.wait_for_screen(lambda s: 3 <= bar_height(s) < 23, timeout=40)
        self.keep(moving, "bar-moving")
        self.assert_bar(moving, bar_height(moving))

        # Space shows the counter at (1, 1), with three digits; a second Space hides it.
        self.intro.key("space")
        counted = self.intro.wait_for_screen(lambda s: counter_shown(s, label), timeout=20)
        self.keep(counted, "counter")
        digits = counter_digits(counted, fps)
        self.assertIsNotNone(digits, "three readable digits")
        self.assertGreater(digits[0] * 100 + digits[1] * 10 + digits[2], 0, "a measured frame rate")
        self.intro.key("space")
        hidden = self.intro.wait_for_screen(lambda s: not counter_shown(s, label), timeout=20)
        self.keep(hidden, "counter-hidden")

        self.end_with_escape(self.intro)


if __name__ == "__main__":
    unittest.main()
