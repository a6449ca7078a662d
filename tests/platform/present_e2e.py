"""What the real backend presents reaches an X screen with exact pixel values,
through the renderer it picks (SDL's software renderer where, as under Xvfb,
the only GL driver draws on the CPU, with no GL driver loaded to learn that)
and through the OpenGL and software renderers asked for by name;
a minimised window loses and regains its picture; Escape ends the probe with
exit code 1 and SIGTERM, as a close request, with 0; the error box shows on
the screen, waits, and closes with a key.

    present_e2e.py PRESENT_PROBE

Exits with 77 (skipped) when Xvfb, xwd or xdotool is missing.
"""
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import HarnessError, IntroTestCase, describe_ending, wait_until  # noqa: E402

PROBE = None                            # the present_probe executable, from the command line
SKIPPED = 77

STATE_PREFIX = "_NET_WM_STATE(ATOM) = "  # how xprop prints a window's state
# The probe's stripes: top half colour i in columns 80i..80i+79, bottom half reversed.
STRIPES = (0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF, 0x123456, 0xFEDCBA, 0x010203, 0x808080)


def expected_pixels():
    """(x, y, colour) inside each stripe and on both columns of each edge."""
    pixels = []
    for i, top in enumerate(STRIPES):
        bottom = STRIPES[7 - i]
        x = 80 * i
        pixels += [(x + 40, 120, top), (x + 40, 360, bottom), (x, 0, top), (x + 79, 239, top),
                   (x, 240, bottom), (x + 79, 479, bottom)]
    return pixels


def gl_drivers_loaded(pid):
    """The GL libraries and drivers mapped into a running process."""
    with open("/proc/%d/maps" % pid) as maps:
        paths = {line.split()[-1] for line in maps if len(line.split()) >= 6}
    return sorted(path for path in paths
                  if "/dri/" in path or os.path.basename(path).startswith(("libGLX", "libGL.", "libEGL", "libLLVM")))


class Probe:
    """One run of present_probe on an X server; what it says goes to a file,
    read line by line while it runs."""

    def __init__(self, xserver, scratch, *arguments, extra_env=None):
        environment = xserver.env()
        environment.pop("SDL_VIDEODRIVER", None)
        environment.pop("SDL_RENDER_DRIVER", None)
        environment["SDL_AUDIODRIVER"] = "dummy"
        environment.update(extra_env or {})
        self.out_path = os.path.join(scratch, "probe.out")
        self.err_path = os.path.join(scratch, "probe.err")
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            # A session of its own: SDL shows its message box from a child process.
            self.process = subprocess.Popen([PROBE] + list(arguments), env=environment, stdin=subprocess.DEVNULL,
                                            stdout=out, stderr=err, start_new_session=True)

    def stop(self):
        if self.process.poll() is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.process.wait()

    def lines(self):
        with open(self.out_path, errors="replace") as out:
            return out.read().splitlines()

    def error_output(self):
        with open(self.err_path, errors="replace") as err:
            return err.read()

    def output(self):
        return "probe output:\n%s\n%s" % ("\n".join(self.lines()), self.error_output())

    def said(self, line):
        return line in self.lines()

    def wait_for(self, line, timeout=15.0):
        """True once the probe has said the line; false when it ends or the
        time is up first."""
        deadline = time.monotonic() + timeout
        while not self.said(line):
            if self.process.poll() is not None or time.monotonic() > deadline:
                return self.said(line)
            time.sleep(0.1)
        return True

    def wait_exit(self, timeout=10.0):
        """The exit code (negative: the signal), or None while it still runs."""
        try:
            return self.process.wait(timeout)
        except subprocess.TimeoutExpired:
            return None


class PresentEndToEnd(IntroTestCase):
    """Each test goes on past a failed check, as far as it can, and then
    reports every failed check together with what the probe said."""

    def setUp(self):
        super().setUp()
        self.problems = []
        self.probe = None

    def expect(self, condition, problem):
        if not condition:
            self.problems.append(problem)

    def finish(self):
        if self.problems:
            self.fail("\n".join(self.problems) + "\n" + self.probe.output())

    def start_probe(self, *arguments, extra_env=None):
        scratch = tempfile.mkdtemp(prefix="present-e2e-")
        self.addCleanup(shutil.rmtree, scratch, True)
        self.probe = Probe(self.xserver, scratch, *arguments, extra_env=extra_env)
        self.addCleanup(self.probe.stop)
        if not self.probe.wait_for("ready"):
            self.fail("the probe never showed its picture\n" + self.probe.output())
        return self.probe

    def check_screen(self, what):
        shot = self.xserver.screenshot()
        wrong = ["  pixel %d,%d: %06X, expected %06X" % (x, y, shot.pixel(x, y), colour)
                 for x, y, colour in expected_pixels() if shot.pixel(x, y) != colour]
        self.expect(not wrong, "%s: %d of %d pixels differ\n%s"
                    % (what, len(wrong), len(expected_pixels()), "\n".join(wrong)))

    def check_ending(self, what, exit_code, said):
        """The probe ends with exit_code after what, having said the line said."""
        status = self.probe.wait_exit()
        if status is None:
            self.problems.append("the probe did not end after %s" % what)
            return
        self.expect(status == exit_code, "%s ended with %s" % (what, describe_ending(status)))
        self.expect(self.probe.said(said), "no %r after %s" % (said, what))

    def test_exact_colours_then_escape_ends_with_1(self):
        # (what, environment, the renderer expected, whether a GL driver is
        # loaded: None where SDL decides, as for its software renderer asked
        # for by name, whose window framebuffer SDL puts on GL where it can)
        cases = (("the renderer picked under Xvfb", {}, "software", False),
                 ("the OpenGL renderer asked for", {"SDL_RENDER_DRIVER": "opengl"}, "opengl", True),
                 ("the software renderer asked for", {"SDL_RENDER_DRIVER": "software"}, "software", None))
        for what, env, renderer, gl_loaded in cases:
            with self.subTest(what):
                self.problems = []
                self.start_probe(extra_env=env)
                time.sleep(0.5)
                self.expect(self.probe.said("renderer " + renderer), "%s: not through %s" % (what, renderer))
                # Under Xvfb GL can only be drawn on the CPU, which SDL's
                # software renderer does at a fraction of the cost: the GL
                # driver (with its compiler, tens of MB) is not even loaded.
                drivers = gl_drivers_loaded(self.probe.process.pid)
                self.expect(gl_loaded is None or bool(drivers) == gl_loaded,
                            "%s: GL drivers loaded: %s" % (what, ", ".join(drivers) or "none"))
                self.check_screen("%s: first picture" % what)
                self.xserver.key("Escape")
                self.check_ending("%s: Escape" % what, 1, "escape")
                self.finish()

    def test_full_screen_is_asked_of_a_window_manager_only(self):
        # Where no window manager runs nobody would answer the request, and
        # the borderless window of the screen's size covers the screen as it
        # is. (what, the window _NET_SUPPORTING_WM_CHECK names, whether full
        # screen is asked for)
        cases = (("no window manager", None, False),
                 ("a window manager", "root", True),
                 ("a window manager that is gone", 0x3FFFFF0, False))
        for what, check_window, asked in cases:
            with self.subTest(what):
                self.problems = []
                self.xserver.declare_window_manager(check_window)
                self.start_probe()
                self.expect(self.probe.wait_for("full screen " + ("yes" if asked else "no")),
                            "%s: full screen %sasked for" % (what, "not " if asked else ""))
                time.sleep(0.3)
                self.check_screen("%s: picture" % what)
                self.xserver.key("Escape")
                self.check_ending("%s: Escape" % what, 1, "escape")
                self.finish()

    def test_minimised_and_back_then_sigterm_ends_with_0(self):
        probe = self.start_probe()
        # No window manager: the state property by hand, and back as it was.
        found = self.xserver.run("xdotool", "search", "--name", "^present_probe$", check=False).split()
        if shutil.which("xprop") is None or not found:
            print("note: xprop missing, minimising not tried")
        else:
            window = found[0]
            state = ""
            for line in self.xserver.run("xprop", "-id", window, "_NET_WM_STATE", check=False).splitlines():
                if line.startswith(STATE_PREFIX):
                    state = line[len(STATE_PREFIX):]
            self.xserver.set_hidden(window, True)
            self.expect(probe.wait_for("size 1"), "no WM_SIZE minimised")
            if state:
                self.xserver.run("xprop", "-id", window, "-f", "_NET_WM_STATE", "32a", "-set", "_NET_WM_STATE",
                                 state)
            else:
                self.xserver.run("xprop", "-id", window, "-remove", "_NET_WM_STATE")
            self.expect(probe.wait_for("size 0"), "no WM_SIZE restored")
            self.expect(probe.wait_for("restored"), "the primary was not found lost")
            time.sleep(0.5)
            self.check_screen("picture after restore")
        probe.process.send_signal(signal.SIGTERM)
        self.check_ending("SIGTERM", 0, "destroy")
        self.finish()

    def test_the_error_box_waits_for_a_key(self):
        # Shown over the picture, modal until a key closes it, its text on
        # standard error as well.
        if shutil.which("xwininfo") is None:
            self.skipTest("xwininfo missing, the error box not tried")
        probe = self.start_probe("box")
        try:
            box = wait_until(lambda: self.xserver.find_windows("^ERROR$"), 5, interval=0.1, what="the box")[0]
        except HarnessError:
            box = None
        if box is None:
            self.problems.append("no error box appeared")
        else:
            time.sleep(0.5)
            self.expect(not probe.said("box closed"), "the box did not wait for the user")
            self.xserver.key("Return", window=box)
            self.expect(probe.wait_for("box closed"), "the box did not close on Return")
            status = probe.wait_exit()
            if status is None:
                self.problems.append("the probe did not end after its box")
            else:
                self.expect(status == 0, "the box run ended with %s" % describe_ending(status))
        self.expect("The probe's box. Terminate application!" in probe.error_output(),
                    "the box's text is not on standard error")
        self.finish()


if __name__ == "__main__":
    if len(sys.argv) < 2:
        sys.exit("usage: present_e2e.py PRESENT_PROBE")
    PROBE = os.path.abspath(sys.argv.pop(1))
    for tool in ("Xvfb", "xwd", "xdotool"):
        if shutil.which(tool) is None:
            print("SKIP: %s is not installed" % tool)
            sys.exit(SKIPPED)
    unittest.main(verbosity=2)
