"""The real vantorel started or run the way a hostile or careless environment
does it, end to end: standard descriptors closed, standard error a pipe that
nobody reads, a file size limit, stray terminating signals, the X server
dying under it, no thread to spare, a run killed before. Each run ends with
its exit code and leaves nothing in its TMPDIR."""
import os
import resource
import signal
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import Intro, IntroTestCase, border_drawn, wait_until  # noqa: E402

# SDL finds no such sound driver: the intro says "No sound: ..." on standard
# error and runs silent.
NO_SOUND = "no-such-driver"


def close_descriptors(*numbers):
    def close():
        for number in numbers:
            os.close(number)
    return close


def dead_pipe_on_stderr():
    read_end, write_end = os.pipe()
    os.dup2(write_end, 2)
    os.close(read_end)
    os.close(write_end)


NOBODY = 65534


def one_process_as_nobody():
    """prlimit --nproc=1 as user nobody (root's own processes are not
    counted): no thread and no child can be started."""
    resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))
    os.setgroups([])
    os.setgid(NOBODY)
    os.setuid(NOBODY)


def file_size_limit(limit_bytes):
    def limit():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit_bytes, limit_bytes))
    return limit


class HostileStarts(IntroTestCase):
    def assert_start_up_fails_with_the_box(self, preexec):
        """The pictures cannot be written: the box says so, closing it ends
        the run with exit code 0 and nothing left."""
        intro = Intro(self.xserver, wine=self.wine, preexec=preexec)
        intro.start()
        self.addCleanup(intro.stop)
        intro.close_message_box()
        self.assert_ended(intro, 0)
        self.assertIn("ERROR: Could not write to the temporary file path! Terminate application!",
                      intro.error_output())

    def test_started_with_standard_descriptors_closed(self):
        # Without a fix the X connection became descriptor 2, and the
        # "No sound:" line went into the X stream.
        for closed in ((2,), (0, 1, 2)):
            with self.subTest(closed=closed):
                intro = self.start_intro(audio=NO_SOUND, preexec=close_descriptors(*closed))
                intro.wait_for_screen(border_drawn)
                self.end_with_escape(intro)
                intro = self.start_intro(audio=NO_SOUND, preexec=close_descriptors(*closed))
                intro.wait_for_screen(border_drawn)
                intro.terminate(signal.SIGTERM)
                self.assert_ended(intro, 0)

    def test_standard_error_a_pipe_nobody_reads(self):
        # "vantorel 2>&1 | true" without a sound device: the "No sound:" line
        # meets a dead pipe; the write fails and the run goes on.
        intro = self.start_intro(audio=NO_SOUND, preexec=dead_pipe_on_stderr)
        intro.wait_for_screen(border_drawn)
        self.end_with_escape(intro)

    def test_a_file_size_limit_below_a_picture(self):
        # "ulimit -f 20": logo.jpg (57 KB) cannot be written; the write fails,
        # the box reports it, nothing is left.
        self.assert_start_up_fails_with_the_box(file_size_limit(20 * 1024))

    def test_stray_terminating_signals_are_close_requests(self):
        for number in (signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGRTMIN + 3):
            with self.subTest(signal=number):
                intro = self.start_intro()
                intro.wait_for_screen(border_drawn)
                intro.terminate(number)
                self.assert_ended(intro, 0)

    @unittest.skipUnless(os.geteuid() == 0, "needs root to start the intro as another user")
    def test_no_thread_for_the_box(self):
        # The box's helper thread could not start: std::thread threw and the
        # intro aborted (exit 134). The TMPDIR is not nobody's to write in, so
        # the start-up fails and the box comes.
        self.assert_start_up_fails_with_the_box(one_process_as_nobody)

    def test_the_directory_a_killed_run_left_is_removed_by_the_next(self):
        first = self.start_intro()
        first.wait_for_screen(border_drawn)
        first.terminate(signal.SIGKILL)
        self.assertEqual(first.wait(), -signal.SIGKILL)
        left = first.private_dirs()
        self.assertEqual(len(left), 1)
        second = self.start_intro(tmpdir=first.tmpdir)
        second.wait_for_screen(border_drawn)
        self.assertFalse(os.path.exists(left[0]))
        self.assert_private_files(second)
        self.end_with_escape(second)

    def test_the_x_server_dying_mid_run(self):
        # Xlib's own answer was exit(1): Escape's code, the pictures left.
        intro = self.start_intro()
        intro.wait_for_screen(border_drawn)
        self.assert_private_files(intro)
        self.xserver.process.kill()
        self.xserver.process.wait(10)
        self.assert_ended(intro, 0)
        self.assertIn("No display: the connection to the X server is lost", intro.error_output())


if __name__ == "__main__":
    unittest.main(verbosity=2)
