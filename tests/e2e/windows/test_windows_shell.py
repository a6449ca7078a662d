"""The Windows build's shell end to end, under Wine in Xvfb: the intro takes the
screen through DirectDraw, draws, and ends in each of its ways (the session's
end among them), leaving nothing of its own in its temporary directory, also
when that directory's name is outside the ANSI code page; other programs find
its window by the class "Vantorel"; a temporary path of 260 characters is
reported in the "ERROR" box, which Ctrl+C closes; a screen taken by another
program comes back."""
import glob
import os
import pty
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import (TEMP_FILE_NAMES, Intro, IntroTestCase, border_drawn, executable,  # noqa: E402
                     wait_until, windows_path)

TAKE_SCREEN_COLOUR = 0x00C800           # what take_screen.exe fills its window with
TEMP_DIR_LENGTH = 260                   # the intro's buffer for the temporary path


def directory_of_windows_length(length):
    """A fresh directory whose Windows path with its trailing backslash is
    exactly length characters long; (top, path), top for removing."""
    top = tempfile.mkdtemp(prefix="vantorel-e2e-deep-")
    path = top
    while len(windows_path(path)) + 1 < length:
        room = length - 1 - len(windows_path(path)) - 1   # a backslash before each component
        path = os.path.join(path, "d" * max(1, min(60, room)))
    os.makedirs(path)
    if len(windows_path(path)) + 1 != length:
        raise AssertionError("could not make a path of %d characters: %s" % (length, path))
    return top, path


class WindowsShellEndToEnd(IntroTestCase):
    def test_first_frames_show_the_picture_and_escape_ends_with_1(self):
        # Also where the temporary folder's name is outside the ANSI code page.
        top = tempfile.mkdtemp(prefix="vantorel-e2e-")
        self.addCleanup(shutil.rmtree, top, True)
        cyrillic = os.path.join(top, "Тест")
        os.mkdir(cyrillic)
        for folder in (None, cyrillic):
            with self.subTest(temporary_folder=folder or "the test's own"):
                intro = self.start_intro(tmpdir=folder)
                self.assert_first_frame(intro.wait_for_screen(border_drawn, timeout=30))
                self.assert_private_files(intro)
                self.end_with_escape(intro)

    def test_window_close_ends_with_0(self):
        intro = self.start_intro()
        intro.wait_for_screen(border_drawn, timeout=30)
        self.assert_private_files(intro)
        intro.close_window()
        self.assert_ended(intro, 0)

    def test_the_session_ending_ends_the_run_and_leaves_nothing(self):
        intro = self.start_intro()
        intro.wait_for_screen(border_drawn, timeout=30)
        self.assert_private_files(intro)
        # The system asks every window (WM_QUERYENDSESSION, then WM_ENDSESSION)
        # and may end the process as soon as they have answered.
        ended = self.wine.run("wineboot", "--end-session", extra_env={"DISPLAY": self.xserver.display})
        self.assertEqual(ended.returncode, 0, ended.stderr.decode(errors="replace"))
        self.assertEqual(intro.leftovers(), [], "the pictures outlived the session")
        self.assertEqual(intro.wait(30), 0, intro.error_output())

    def test_other_programs_find_the_window_by_its_class(self):
        intro = self.start_intro()
        intro.wait_for_screen(border_drawn, timeout=30)
        found = self.wine.run(os.environ["SCREEN_PROBE_EXE"], "find", "Vantorel",
                              extra_env={"DISPLAY": self.xserver.display})
        self.assertEqual(found.returncode, 0, "FindWindow(\"Vantorel\") found nothing")
        self.assertEqual(found.stdout.decode().strip(), "Vantorel")
        self.end_with_escape(intro)

    def test_temporary_path_of_260_characters_is_reported_in_a_box(self):
        top, deep = directory_of_windows_length(TEMP_DIR_LENGTH)
        self.addCleanup(shutil.rmtree, top, True)
        intro = Intro(self.xserver, tmpdir=deep, wine=self.wine)
        intro.start()
        self.addCleanup(intro.stop)
        intro.close_message_box(timeout=30)
        self.assertEqual(intro.wait(), 0, intro.error_output())
        self.assertIn("ERROR: Could not find the temporary file path! Terminate application!",
                      intro.error_output())
        self.assertEqual(intro.leftovers(), [])

    def test_ctrl_c_while_the_box_is_up_closes_it_and_ends_the_run(self):
        # Under this TMPDIR the intro's directory and "logo.jpg" fit its path
        # buffer and "rahmen_links.jpg" does not: the box comes with the first
        # picture written, which is gone before the box shows.
        top, deep = directory_of_windows_length(TEMP_DIR_LENGTH - 25)
        self.addCleanup(shutil.rmtree, top, True)
        intro = Intro(self.xserver, tmpdir=deep, wine=self.wine)
        intro.start()
        self.addCleanup(intro.stop)
        intro.wait_for_window(name="^ERROR$", stable_for=0.5, timeout=30)
        self.assertEqual(intro.leftovers(), [], "the pictures outlived the box's appearance")
        # Wine hands a SIGINT of the program's process to its console handler as Ctrl+C.
        found = subprocess.run(["pgrep", "-s", str(os.getpgid(intro.process.pid)), "-f", "vantorel.exe"],
                               stdout=subprocess.PIPE, universal_newlines=True).stdout.split()
        self.assertTrue(found, "no vantorel.exe process")
        for pid in found:
            os.kill(int(pid), signal.SIGINT)
        self.assertEqual(intro.wait(30), 0, intro.error_output())
        self.assertIn("ERROR: Could not write to the temporary file path! Terminate application!",
                      intro.error_output())
        wait_until(lambda: not self.xserver.find_windows("^ERROR$"), 10, what="the box to go")
        self.assertEqual(intro.leftovers(), [])

    def test_a_screen_taken_by_another_program_is_restored(self):
        intro = self.start_intro()
        intro.wait_for_screen(border_drawn, timeout=30)
        environment = self.xserver.env()
        self.wine.env(environment)
        other = subprocess.Popen(["wine", os.environ["TAKE_SCREEN_EXE"], "60000"], env=environment,
                                 stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                 start_new_session=True)
        self.addCleanup(lambda: other.poll() is not None or other.kill())
        self.assertEqual(other.stdout.readline().strip(), b"shown")
        window = wait_until(lambda: self.xserver.find_windows("^TakeScreen$"), 30, what="the other program's window")
        # The other program has the whole screen (in a virtual desktop it may
        # take a few frames to cover it after the mode changes).
        intro.wait_for_screen(lambda s: s.colours() == {TAKE_SCREEN_COLOUR}, timeout=30)
        self.xserver.key("Escape", window=window[0])
        self.assertEqual(other.wait(30), 0)
        # The intro finds its primary lost, restores it and draws again.
        intro.wait_for_screen(lambda s: border_drawn(s) and TAKE_SCREEN_COLOUR not in s.colours(), timeout=30)
        self.assertTrue(intro.running())
        self.end_with_escape(intro)

    def test_ctrl_c_at_the_console_ends_cleanly_with_0(self):
        # Started from a terminal, as a user does: Wine hands the terminal's
        # Ctrl+C to the program as the console's CTRL_C_EVENT. Without cmd to
        # set TMP, the files go to the prefix's own temporary folder.
        environment = self.xserver.env()
        self.wine.env(environment)
        temporary = os.path.join(self.wine.path, "drive_c", "users", "*", "Temp")

        def ours():
            return sorted(glob.glob(os.path.join(temporary, "vantorel-*", "*")))
        pid, terminal = pty.fork()
        if pid == 0:
            os.execvpe("wine", ["wine", executable()], environment)
        self.addCleanup(os.close, terminal)
        ended = {}

        def drain(seconds):
            deadline = time.monotonic() + seconds
            while time.monotonic() < deadline and not ended:
                readable, _, _ = select.select([terminal], [], [], 0.1)
                if readable:
                    try:
                        os.read(terminal, 65536)
                    except OSError:
                        pass
                done, status = os.waitpid(pid, os.WNOHANG)
                if done:
                    ended["code"] = os.waitstatus_to_exitcode(status)

        def stop():
            if not ended:
                os.kill(pid, 9)
                os.waitpid(pid, 0)
        self.addCleanup(stop)
        shown = wait_until(lambda: drain(0.2) or (self.xserver.find_windows("^Vantorel$") and
                                                  border_drawn(self.xserver.screenshot())), 30,
                           what="the intro's first frames")
        self.assertTrue(shown)
        self.assertEqual([os.path.basename(f) for f in ours()], sorted(TEMP_FILE_NAMES))
        os.write(terminal, b"\x03")
        drain(15)
        self.assertEqual(ended.get("code"), 0, "the intro did not end with 0 after Ctrl+C")
        self.assertEqual(glob.glob(os.path.join(temporary, "vantorel-*")), [])


if __name__ == "__main__":
    unittest.main(verbosity=2)
