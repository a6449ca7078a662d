"""The page's shell end to end in headless Chromium: Escape ends the intro
with exit code 1 and its sound with it; a display that cannot be had (the
canvas gives no 2D context) is reported in the "ERROR" box, whose OK ends the
run with 0; a page hidden behind another tab draws nothing and draws again
once it is in front; on a
host that sends no isolation headers the page's service worker adds them."""
import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from browser import Browser  # noqa: E402
from harness import FRAME_BYTES, RATE, border_drawn, leading_silent_frames, wait_until  # noqa: E402

NO_CANVAS_CONTEXT = "HTMLCanvasElement.prototype.getContext = function() { return null; };"


def trailing_silent_frames(pcm):
    return (len(pcm) - len(pcm.rstrip(b"\0"))) // FRAME_BYTES


class WebShell(unittest.TestCase):
    def setUp(self):
        self.browser = Browser()
        self.browser.start()
        self.addCleanup(self.browser.stop)

    def test_escape_ends_with_1_and_stops_the_sound(self):
        page = self.browser.open_intro()
        page.start()

        def music_heard():
            recorded = page.recorded()
            return len(recorded) > (leading_silent_frames(recorded) + RATE // 2) * FRAME_BYTES
        wait_until(music_heard, timeout=30, interval=0.25, what="half a second of music")
        pressed_at = page.recorded_bytes() // FRAME_BYTES
        page.key("Escape")
        self.assertEqual(page.wait_for_exit(), 1)
        wait_until(lambda: page.evaluate("Module.vantorelAudio.context.state") == "closed", 10,
                   what="the page to let its sound device go")
        recorded = page.recorded()
        last_sound = len(recorded) // FRAME_BYTES - trailing_silent_frames(recorded)
        self.assertGreater(trailing_silent_frames(recorded), RATE // 10, "silence before the device went")
        self.assertLess(last_sound - pressed_at, RATE // 2, "the sound stops within half a second of Escape")

    def test_a_display_that_fails_shows_the_box_and_ok_ends_with_0(self):
        page = self.browser.open_intro(before_load=NO_CANVAS_CONTEXT)
        page.click()
        wait_until(lambda: page.evaluate("!document.getElementById('box').hidden"), 30, what="the box")
        self.assertEqual(page.evaluate("document.querySelector('#box .caption').textContent"), "ERROR")
        text = page.evaluate("document.querySelector('#box .text').textContent")
        self.assertTrue(text.endswith(" Terminate application!"), text)
        self.assertIsNone(page.exit_code(), "the box waits for its OK")
        time.sleep(0.5)
        self.assertIsNone(page.exit_code(), "the box still waits")
        box = page.evaluate("(() => { const r = document.querySelector('#box button').getBoundingClientRect();"
                            " return [r.x + r.width / 2, r.y + r.height / 2]; })()")
        page.click(box[0], box[1])
        self.assertEqual(page.wait_for_exit(), 0)
        self.assertTrue(page.evaluate("document.getElementById('box').hidden"))

    def test_a_hidden_page_draws_nothing_and_a_visible_one_resumes(self):
        page = self.browser.open_intro()
        page.start()
        page.wait_for_screen(border_drawn, timeout=30)
        page.set_hidden(True)
        time.sleep(0.5)  # a flip under way when the page went may still land
        hidden_frames = page.frames()
        time.sleep(1.5)
        self.assertEqual(page.frames(), hidden_frames, "no frame drawn while hidden")
        self.assertIsNone(page.exit_code())
        page.set_hidden(False)
        wait_until(lambda: page.frames() > hidden_frames + 30, 10, what="frames again once visible")
        page.wait_for_screen(border_drawn, timeout=10)


class WebStaticHost(unittest.TestCase):
    def test_a_host_without_the_headers_is_isolated_by_the_service_worker(self):
        with Browser(isolated=False) as browser:
            page = browser.open_intro()
            self.assertTrue(page.evaluate("self.crossOriginIsolated"))
            self.assertTrue(page.evaluate("!!navigator.serviceWorker.controller"))
            page.start()
            page.wait_for_screen(border_drawn, timeout=30)
            page.key("Escape")
            self.assertEqual(page.wait_for_exit(), 1)


if __name__ == "__main__":
    unittest.main(verbosity=2)
