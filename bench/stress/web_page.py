#!/usr/bin/env python3
"""The web build's page measured in headless Chromium: the sizes of what a
browser downloads (raw and gzipped), the time from the start click to the
first frame that holds the whole picture (the intro waits one second of it on
purpose), the frame rate, and the browser's CPU share while the intro plays,
all its processes together, as a share of one core, and the same with the
page hidden behind another tab.

    bench/stress/web_page.py [--seconds S] [PAGE_DIR]

PAGE_DIR is build/web/page by default (scripts/build-web makes it)."""
import argparse
import gzip
import os
import sys
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e", "web"))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))

SHIPPED = ("vantorel.wasm", "vantorel.js", "vantorel.worker.js", "vantorel-audio.js", "service-worker.js",
           "index.html")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("page", nargs="?", default=os.path.join(ROOT, "build", "web", "page"))
    parser.add_argument("--seconds", type=float, default=10.0)
    options = parser.parse_args()
    os.environ["VANTOREL_PAGE_DIR"] = os.path.abspath(options.page)
    from browser import Browser
    from harness import border_drawn

    print("%-20s %10s %10s" % ("file", "bytes", "gzip -9"))
    for name in SHIPPED:
        with open(os.path.join(options.page, name), "rb") as shipped:
            data = shipped.read()
        print("%-20s %10d %10d" % (name, len(data), len(gzip.compress(data, 9))))

    with Browser() as browser:
        page = browser.open_intro()
        page.start()
        page.wait_for_screen(border_drawn, timeout=30)
        print("click to the first whole picture: %.0f ms (of which the intro's own delay: 1000 ms)"
              % page.click_to_picture_ms())
        time.sleep(2)  # past the start
        frames, cpu, wall = page.frames(), browser.cpu_seconds(), time.monotonic()
        time.sleep(options.seconds)
        frames, cpu, wall = page.frames() - frames, browser.cpu_seconds() - cpu, time.monotonic() - wall
        print("while it plays, over %.1f s: %.1f frames per second, the browser's CPU %.1f %% of one core"
              % (wall, frames / wall, 100.0 * cpu / wall))
        # Behind another tab the page draws nothing; the sound plays on.
        page.set_hidden(True)
        time.sleep(1)
        cpu, wall = browser.cpu_seconds(), time.monotonic()
        time.sleep(options.seconds)
        cpu, wall = browser.cpu_seconds() - cpu, time.monotonic() - wall
        print("hidden behind another tab, over %.1f s: the browser's CPU %.1f %% of one core"
              % (wall, 100.0 * cpu / wall))
        page.set_hidden(False)
        page.key("Escape")
        page.wait_for_exit()


if __name__ == "__main__":
    main()
