"""Helpers for end-to-end runs of the real vantorel under Xvfb.

A test starts an X server of its own (Xvfb, 640x480x24, on a display number the
server picks itself, so runs in parallel never meet), runs the intro in it with
a private TMPDIR, looks at the screen, sends keys and close requests, and
checks how the intro ended and what it left behind.

    with XServer() as x, Intro(x) as intro:
        intro.wait_for_window()
        shot = intro.wait_for_screen(lambda s: s.pixel(0, 0) != 0)
        intro.key("Escape")
        assert intro.wait() == 1
        assert intro.leftovers() == []

The program is found through the environment variable VANTOREL_EXE (set by
tests/e2e/CMakeLists.txt, which runs each test_*.py in a working directory of
its own under the build tree). Screenshot.save() writes a PNG there; when
wait_for_screen gives up it keeps the last screen as last-screen.png.

Also here: close_message_box() for the "ERROR" box, XServer.set_hidden() to
minimise and restore without a window manager, Intro.main_thread_cpu(), make_deep_directory() for a
TMPDIR longer than the intro's path buffer, IntroTestCase (an X server for
each test, intros started on it and ended with it, and the checks of a first
frame and of the private files), border_drawn() for the first drawn frame,
and for the sound: xmrender(), linux_xmrender(), wav_samples(),
leading_silent_frames(), first_difference(), pcm_frame() and
assert_played_as_rendered().

The Windows build: when VANTOREL_EXE names a .exe, each IntroTestCase test
gets a Wine prefix of its own (WinePrefix, a hard-linked copy of the build's
template prefix named by VANTOREL_WINE_TEMPLATE) and the intro runs in it
through Wine, with TMP and TEMP naming the private temporary directory.
VANTOREL_WINE_DESKTOP=WIDTHxHEIGHT (e.g. 1024x768) runs it inside a Wine
virtual desktop of that size on an X server as large, so that the intro's
display mode really changes; screenshots then show the intro's 640x480 in the
desktop's top-left corner. Wine passes the exit code on; a crash arrives as 5 and abort() as 3, which
describe_ending names. PulseSink gives a test a PulseAudio server of its own
whose null sink records what the intro plays.
"""
import ctypes
import ctypes.util
import os
import re
import shutil
import signal
import stat
import struct
import subprocess
import tempfile
import time
import unittest

SOURCE_DIR = os.environ.get("VANTOREL_SOURCE_DIR",
                            os.path.abspath(os.path.join(os.path.dirname(__file__), "..", "..")))
MUSIC_MODULE = os.path.join(SOURCE_DIR, "assets", "music.xm")
SCREEN_WIDTH = 640
SCREEN_HEIGHT = 480
SCREEN_DEPTH = 24
TEMP_FILE_NAMES = ("logo.jpg", "rahmen_links.jpg", "rahmen_rechts.jpg")
BORDER_TOP = 230                        # the band's first row
BORDER_ROW0_COLOUR = 0x2E2E2E           # (46, 46, 46)
BLACK = 0x000000
LOGO_HEIGHT = 177
TOPIC_TOP, TOPIC_BOTTOM = 192, 218
BORDER_FILL_COLOUR = 0x1C1F30           # (28, 31, 48)
TEXT_WINDOW_LEFT = 40
RATE = 44100                            # sound: frames per second
FRAME_BYTES = 4                         # 16-bit left, 16-bit right


class HarnessError(AssertionError):
    pass


def executable():
    path = os.environ.get("VANTOREL_EXE")
    if not path or not os.access(path, os.X_OK):
        raise HarnessError("VANTOREL_EXE does not name the built vantorel: %r" % path)
    return path


def windows_build():
    """True when the program under test is the Windows build, run through Wine."""
    return os.environ.get("VANTOREL_EXE", "").lower().endswith(".exe")


def windows_path(path):
    """A Unix path as Wine's Windows programs name it (drive Z: is /)."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def linux_xmrender():
    """The Linux build's xmrender that the Windows build is compared with
    (VANTOREL_LINUX_BUILD names that build), or None."""
    build = os.environ.get("VANTOREL_LINUX_BUILD", "")
    path = os.path.join(build, "tools", "xmrender", "xmrender")
    return path if build and os.access(path, os.X_OK) else None


def xmrender():
    """The offline renderer of the same build (XMRENDER_EXE overrides)."""
    path = os.environ.get("XMRENDER_EXE") or os.path.join(
        os.path.dirname(os.path.dirname(executable())), "tools", "xmrender", "xmrender")
    if not os.access(path, os.X_OK):
        raise AssertionError("no xmrender at %s" % path)
    return path


def wait_until(condition, timeout, interval=0.05, what="condition"):
    """Polls condition() until it gives a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise HarnessError("timed out after %.1f s waiting for %s" % (timeout, what))
        time.sleep(interval)


def _end(process, seconds):
    """Terminates a process that still runs; kills it if it is not gone within seconds."""
    if process and process.poll() is None:
        process.terminate()
        try:
            process.wait(seconds)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()


class _Started:
    """A with-statement around start() and stop()."""

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()


class XServer(_Started):
    """An Xvfb of its own; the server chooses a free display number (-displayfd)."""

    def __init__(self, width=SCREEN_WIDTH, height=SCREEN_HEIGHT, depth=SCREEN_DEPTH, timeout=10.0, shown=None):
        self.geometry = "%dx%dx%d" % (width, height, depth)
        self.shown = shown              # (width, height) of the top-left part that screenshot() gives
        self.timeout = timeout
        self.process = None
        self.display = None

    def start(self):
        read_end, write_end = os.pipe()
        try:
            self.process = subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", self.geometry,
                 "-nolisten", "tcp", "-noreset"],
                pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        finally:
            os.close(write_end)
        number = b""
        deadline = time.monotonic() + self.timeout
        try:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline or self.process.poll() is not None:
                    raise HarnessError("Xvfb did not start: %s" % self._stderr())
                chunk = os.read(read_end, 16)
                if not chunk:
                    raise HarnessError("Xvfb did not start: %s" % self._stderr())
                number += chunk
        finally:
            os.close(read_end)
        self.display = ":" + number.decode().strip()

    def _stderr(self):
        if self.process.poll() is None:
            self.process.kill()
        return self.process.communicate()[1].decode(errors="replace")

    def stop(self):
        _end(self.process, 5)
        if self.process and self.process.stderr:
            self.process.stderr.close()

    def env(self):
        environment = dict(os.environ)
        environment["DISPLAY"] = self.display
        return environment

    def run(self, *command, check=True):
        """Runs an X client (xdotool, xprop, ...) on this display; its standard output."""
        result = subprocess.run(list(command), env=self.env(), stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=30)
        if check and result.returncode != 0:
            raise HarnessError("%s failed (%d): %s" % (" ".join(command), result.returncode,
                                                       result.stderr.decode(errors="replace")))
        return result.stdout.decode(errors="replace")

    def find_windows(self, name):
        """Ids of the mapped windows whose name matches the regular expression
        name. (xwininfo, since xdotool's search misses names of type UTF-8,
        which SDL's message box uses.)"""
        pattern = re.compile(name)
        found = []
        for line in self.run("xwininfo", "-root", "-tree", check=False).splitlines():
            match = re.match(r'\s*(0x[0-9a-f]+) "(.*)":', line)
            if match and pattern.search(match.group(2)):
                window = int(match.group(1), 16)
                state = self.run("xwininfo", "-id", str(window), check=False)
                if "Map State: IsViewable" in state:
                    found.append(window)
        return found

    def screenshot(self):
        """The whole screen, read back exactly (xwd of the root window)."""
        # A screen whose size changes while it is read (a mode switch in a
        # virtual desktop) fails the read with BadMatch: it is read again.
        for attempt in range(10):
            taken = subprocess.run(["xwd", "-root", "-silent", "-display", self.display],
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=30)
            if taken.returncode == 0 or b"BadMatch" not in taken.stderr or attempt == 9:
                break
            time.sleep(0.1)
        if taken.returncode != 0:
            raise HarnessError("xwd failed (%d): %s" % (taken.returncode, taken.stderr.decode(errors="replace")))
        data = taken.stdout
        shot = Screenshot.from_xwd(data)
        return shot.cropped(*self.shown) if self.shown else shot

    def key(self, *keys, window=None):
        """Sends key presses through the XTEST extension (to the focused window)."""
        command = ["xdotool"]
        if window is not None:
            command += ["windowfocus", "--sync", str(window)]
        self.run(*(command + ["key", "--delay", "30"] + list(keys)))

    def send_delete_window(self, window):
        """Asks a window to close as a window manager would: a WM_DELETE_WINDOW
        client message (never 'xdotool windowclose', which kills the client)."""
        xlib = _Xlib.get()
        connection = xlib.XOpenDisplay(self.display.encode())
        if not connection:
            raise HarnessError("cannot open display %s" % self.display)
        _Xlib.errors.clear()
        try:
            event = _XEvent()
            event.xclient.type = _CLIENT_MESSAGE
            event.xclient.send_event = 1
            event.xclient.window = window
            event.xclient.message_type = xlib.XInternAtom(connection, b"WM_PROTOCOLS", 0)
            event.xclient.format = 32
            event.xclient.data[0] = xlib.XInternAtom(connection, b"WM_DELETE_WINDOW", 0)
            event.xclient.data[1] = 0   # CurrentTime
            if not xlib.XSendEvent(connection, window, 0, 0, ctypes.byref(event)):
                raise HarnessError("XSendEvent failed")
            xlib.XSync(connection, 0)
        finally:
            xlib.XCloseDisplay(connection)
        if _Xlib.errors:
            raise HarnessError("the X server refused the close request for window 0x%x (error %s)"
                               % (window, _Xlib.errors))

    def declare_window_manager(self, check_window):
        """Makes the server look as if a window manager ran, as the EWMH has
        it: the root window's _NET_SUPPORTING_WM_CHECK names check_window
        ("root": the root window itself, which then names itself too; a
        number: that window, which may not exist). None takes it back."""
        xlib = _Xlib.get()
        connection = xlib.XOpenDisplay(self.display.encode())
        if not connection:
            raise HarnessError("cannot open display %s" % self.display)
        try:
            root = xlib.XDefaultRootWindow(connection)
            check = xlib.XInternAtom(connection, b"_NET_SUPPORTING_WM_CHECK", 0)
            if check_window is None:
                xlib.XDeleteProperty(connection, root, check)
            else:
                value = ctypes.c_ulong(root if check_window == "root" else check_window)
                xlib.XChangeProperty(connection, root, check, _XA_WINDOW, 32, _PROP_MODE_REPLACE,
                                     ctypes.byref(value), 1)
            xlib.XSync(connection, 0)
        finally:
            xlib.XCloseDisplay(connection)

    def set_hidden(self, window, hidden):
        """Minimise (or restore) without a window manager: _NET_WM_STATE_HIDDEN."""
        self.run("xprop", "-id", str(window), "-f", "_NET_WM_STATE", "32a", "-set", "_NET_WM_STATE",
                 "_NET_WM_STATE_HIDDEN" if hidden else "")


class Screenshot:
    """Pixels as 0x00RRGGBB integers, rows top to bottom."""

    def __init__(self, width, height, pixels):
        self.width = width
        self.height = height
        self.pixels = pixels

    @staticmethod
    def from_xwd(data):
        header = struct.unpack(">25I", data[:100])
        (header_size, version, pixmap_format, depth, width, height, _xoffset, byte_order,
         _unit, _bit_order, _pad, bits_per_pixel, bytes_per_line, _visual, red_mask, green_mask,
         blue_mask, _bits_per_rgb, _entries, colours) = header[:20]
        if version != 7 or pixmap_format != 2 or bits_per_pixel not in (24, 32):
            raise HarnessError("unexpected xwd image: version %d, format %d, %d bits per pixel"
                               % (version, pixmap_format, bits_per_pixel))
        start = header_size + 12 * colours
        order = "<" if byte_order == 0 else ">"
        unit = bits_per_pixel // 8
        shifts = [(mask, (mask & -mask).bit_length() - 1) for mask in (red_mask, green_mask, blue_mask)]
        pixels = []
        for y in range(height):
            row = data[start + y * bytes_per_line: start + y * bytes_per_line + unit * width]
            if unit == 3:
                # Packed 3-byte pixels (seen from xwd while Wine changes the
                # display mode): widened to 4 bytes.
                filler = b"\0"
                row = b"".join((row[i:i + 3] + filler) if order == "<" else (filler + row[i:i + 3])
                               for i in range(0, 3 * width, 3))
            for value in struct.unpack("%s%dI" % (order, width), row):
                red, green, blue = ((value & mask) >> shift for mask, shift in shifts)
                pixels.append((red << 16) | (green << 8) | blue)
        return Screenshot(width, height, pixels)

    def cropped(self, width, height):
        """The top-left width x height of the screen."""
        return Screenshot(width, height, [value for y in range(height) for value in self.row(y, 0, width)])

    def pixel(self, x, y):
        return self.pixels[y * self.width + x]

    def rgb(self, x, y):
        value = self.pixel(x, y)
        return ((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)

    def row(self, y, x0=0, x1=None):
        return self.pixels[y * self.width + x0: y * self.width + (self.width if x1 is None else x1)]

    def region(self, x0, y0, x1, y1):
        """The pixels of the right- and bottom-exclusive rectangle, row by row."""
        return [value for y in range(y0, y1) for value in self.row(y, x0, x1)]

    def colours(self, x0=0, y0=0, x1=None, y1=None):
        """The set of distinct values within a rectangle (the whole screen by default)."""
        return set(self.region(x0, y0, self.width if x1 is None else x1, self.height if y1 is None else y1))

    def save(self, path):
        """Writes the screenshot as PNG (needs python3-pil)."""
        from PIL import Image
        image = Image.new("RGB", (self.width, self.height))
        image.putdata([((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF) for v in self.pixels])
        image.save(path)


# How Wine reports a Windows program that did not end by itself.
WINE_CRASH_CODE = 5
WINE_ABORT_CODE = 3


def describe_ending(code):
    if code is None:
        return "still running"
    if code < 0:
        return "killed by signal %s" % signal.Signals(-code).name
    if windows_build() and code == WINE_CRASH_CODE:
        return "exit code 5 (under Wine: a crash)"
    if windows_build() and code == WINE_ABORT_CODE:
        return "exit code 3 (under Wine: abort())"
    return "exit code %d" % code


# C.UTF-8: paths reach Wine as UTF-8, and its programs run in the Western
# code page (1252), where Cyrillic names are outside the ANSI code page.
WINE_ENVIRONMENT = {"WINEDEBUG": "-all", "WINEDLLOVERRIDES": "mscoree,mshtml=", "LC_ALL": "C.UTF-8"}
WINE_REGISTRY_FILES = ("system.reg", "user.reg", "userdef.reg")


def wine_desktop():
    """(width, height) of the virtual desktop VANTOREL_WINE_DESKTOP asks for, or None."""
    size = os.environ.get("VANTOREL_WINE_DESKTOP", "")
    if not size:
        return None
    width, height = size.lower().split("x")
    return int(width), int(height)


def _quiet(command, environment, timeout=120):
    subprocess.run(command, env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=timeout, start_new_session=True, check=False)


class WinePrefix(_Started):
    """A Wine prefix of one test's own: one prefix runs one full-screen program
    at a time, since programs in it take each other's activation. A hard-linked
    copy of the template (VANTOREL_WINE_TEMPLATE) with its own copies of the
    registry files, which Wine rewrites; its wineserver and services are
    started first, detached, so that they hold no pipe of a test's program,
    on the X server the prefix's programs are to use (Wine's desktop process
    starts with them and serves every window of the prefix)."""

    def __init__(self, xserver=None, template=None, desktop=None):
        self.xserver = xserver
        self.template = template or os.environ.get("VANTOREL_WINE_TEMPLATE")
        self.desktop = desktop          # (width, height): every window in one virtual desktop
        self.path = None

    def start(self):
        if not self.template or not os.path.isfile(os.path.join(self.template, "system.reg")):
            raise HarnessError("VANTOREL_WINE_TEMPLATE does not name a Wine prefix: %r" % self.template)
        self.path = tempfile.mkdtemp(prefix="vantorel-wine-")
        subprocess.run(["cp", "-al", os.path.join(self.template, "."), self.path], check=True, timeout=120)
        for name in WINE_REGISTRY_FILES:
            os.unlink(os.path.join(self.path, name))
            shutil.copy2(os.path.join(self.template, name), os.path.join(self.path, name))
        if self.desktop:
            # Read when the prefix's desktop process starts, just below.
            with open(os.path.join(self.path, "user.reg"), "a") as registry:
                registry.write('\n[Software\\\\Wine\\\\Explorer] 0\n"Desktop"="Default"\n'
                               '\n[Software\\\\Wine\\\\Explorer\\\\Desktops] 0\n"Default"="%dx%d"\n'
                               % self.desktop)
        environment = self.env(self.xserver.env() if self.xserver else dict(os.environ))
        _quiet(["wineserver", "-p"], environment)
        _quiet(["wine", "cmd", "/c", "exit"], environment)

    def env(self, environment):
        environment.update(WINE_ENVIRONMENT)
        environment["WINEPREFIX"] = self.path
        # The wineserver's socket lies under TMPDIR: every program of the
        # prefix must see the same one to find the server started here.
        environment.pop("TMPDIR", None)
        if "TMPDIR" in os.environ:
            environment["TMPDIR"] = os.environ["TMPDIR"]
        return environment

    def run(self, *command, extra_env=None, timeout=120):
        """Runs a Windows program in this prefix (without a display unless
        extra_env names one); its CompletedProcess."""
        environment = self.env(dict(os.environ))
        environment.update(extra_env or {})
        return subprocess.run(["wine"] + list(command), env=environment, stdin=subprocess.DEVNULL,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=timeout)

    def stop(self):
        if self.path:
            _quiet(["wineserver", "-k"], self.env(dict(os.environ)), timeout=30)
            shutil.rmtree(self.path, ignore_errors=True)
            self.path = None


class Intro(_Started):
    """One run of the real vantorel on an XServer, with a private TMPDIR.

    audio: SDL_AUDIODRIVER for the run ("dummy" by default; "disk" with
    SDL_DISKAUDIOFILE in extra_env captures the sound). video: SDL_VIDEODRIVER,
    left unset by default so that the X11 display is used. preexec: a function
    run in the child before the program starts (limits, closed descriptors,
    another user)."""

    def __init__(self, xserver, audio="dummy", video=None, extra_env=None, tmpdir=None, wine=None,
                 ignored_signals=(), preexec=None):
        self.xserver = xserver
        self.wine = wine                # the WinePrefix of a Windows build's run
        self.audio = audio
        self.video = video
        self.extra_env = dict(extra_env or {})
        self.ignored_signals = tuple(ignored_signals)  # ignored from the start, as nohup leaves SIGHUP
        self.preexec = preexec          # run in the child before the program: limits, closed descriptors
        self.tmpdir = tmpdir            # given: shared with others and left in place
        self.owns_tmpdir = tmpdir is None
        self.process = None
        self.stdout = b""
        self.stderr = b""
        self.window = None

    def start(self):
        if self.tmpdir is None:
            self.tmpdir = tempfile.mkdtemp(prefix="vantorel-e2e-")
        environment = self.xserver.env()
        environment["TMPDIR"] = self.tmpdir
        environment["SDL_AUDIODRIVER"] = self.audio
        environment.pop("SDL_VIDEODRIVER", None)
        if self.video is not None:
            environment["SDL_VIDEODRIVER"] = self.video
        command = [executable()]
        if windows_build():
            if self.wine is None:
                raise HarnessError("the Windows build runs in a WinePrefix (Intro(..., wine=prefix))")
            # Wine takes its temporary directory from TMP and TEMP, not TMPDIR;
            # cmd passes the program's exit code on.
            self.wine.env(environment)
            temporary = windows_path(self.tmpdir)
            command = ["wine", "cmd", "/c", "set TMP=%s&& set TEMP=%s&& %s"
                       % (temporary, temporary, windows_path(executable()))]
        # Last, so that a test may set Wine's own variables too (WINEDEBUG).
        environment.update(self.extra_env)
        # A session of its own: SDL shows its message box from a child process,
        # which must go with the intro when a test gives up on it.
        ignored = self.ignored_signals
        preexec = self.preexec

        def prepare():
            for number in ignored:
                signal.signal(number, signal.SIG_IGN)
            if preexec:
                preexec()
        self.process = subprocess.Popen(command, env=environment, stdin=subprocess.DEVNULL,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, start_new_session=True,
                                        preexec_fn=prepare if ignored or preexec else None)

    def stop(self):
        """Ends a run that is still going (kills it) and removes the TMPDIR."""
        if self.process and self.process.returncode is None:
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
            self.wait(10)
        if self.tmpdir and self.owns_tmpdir:
            shutil.rmtree(self.tmpdir, ignore_errors=True)
        self.tmpdir = None if self.owns_tmpdir else self.tmpdir

    def running(self):
        return self.process.returncode is None and self.process.poll() is None

    def wait(self, timeout=15.0):
        """Waits for the end of the run; its exit code (negative: the signal)."""
        try:
            out, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise HarnessError("vantorel did not end within %.1f s" % timeout)
        self.stdout += out
        self.stderr += err
        return self.process.returncode

    def wait_for_window(self, name="^Vantorel$", count=1, stable_for=0.5, timeout=15.0):
        """The id of the intro's window (the last of count such windows), once
        the same windows have stood for stable_for seconds: SDL replaces the
        first window it shows with another when its renderer starts, and a
        close request sent to the first one is lost."""
        seen = {"windows": None, "since": 0.0}

        def found():
            if not self.running():
                raise HarnessError("vantorel ended before its window appeared (%s): %s"
                                   % (describe_ending(self.process.returncode), self.error_output()))
            windows = self.xserver.find_windows(name)
            now = time.monotonic()
            if len(windows) != count:
                seen["windows"] = None
                return None
            if windows != seen["windows"]:
                seen["windows"], seen["since"] = windows, now
            return windows[-1] if now - seen["since"] >= stable_for else None
        self.window = wait_until(found, timeout, what="%d window(s) %s" % (count, name))
        return self.window

    def wait_for_screen(self, condition, timeout=15.0):
        """The first screenshot for which condition(shot) holds."""
        last = []

        def check():
            if not self.running():
                raise HarnessError("vantorel ended (%s): %s"
                                   % (describe_ending(self.process.returncode), self.error_output()))
            shot = self.xserver.screenshot()
            last[:] = [shot]
            return shot if condition(shot) else None
        try:
            return wait_until(check, timeout, interval=0.2, what="the screen")
        except HarnessError:
            if last:
                last[0].save(os.path.abspath("last-screen.png"))
            raise

    def key(self, *keys):
        self.xserver.key(*keys)

    def close_message_box(self, key="Return", timeout=15.0):
        """Waits for the "ERROR" box and closes it with a key; the box's window id."""
        box = self.wait_for_window(name="^ERROR$", stable_for=0.2, timeout=timeout)
        self.xserver.key(key, window=box)
        return box

    def close_window(self):
        """A window manager's close request to the intro's window as it is now
        (the window system may have replaced the first window it showed)."""
        self.xserver.send_delete_window(self.wait_for_window())

    def terminate(self, signal_number=signal.SIGTERM):
        self.process.send_signal(signal_number)

    def main_thread_cpu(self):
        """CPU seconds the intro's main thread has used so far (user and system)."""
        with open("/proc/%d/task/%d/stat" % (self.process.pid, self.process.pid)) as stat_file:
            fields = stat_file.read().rsplit(")", 1)[1].split()
        return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")

    def error_output(self):
        # Windows programs end their lines in CRLF.
        return self.stderr.decode(errors="replace").replace("\r\n", "\n")

    def private_dirs(self):
        """Directories inside TMPDIR (the intro makes one for its files)."""
        return [os.path.join(self.tmpdir, name) for name in sorted(os.listdir(self.tmpdir))
                if os.path.isdir(os.path.join(self.tmpdir, name))]

    def leftovers(self):
        """Everything found in TMPDIR; empty after a clean ending."""
        found = []
        for root, dirs, files in os.walk(self.tmpdir):
            found += [os.path.join(root, name) for name in dirs + files]
        return sorted(found)


class PulseSink(_Started):
    """A PulseAudio server of the test's own (HOME and XDG_RUNTIME_DIR in a
    folder of its own) with one null sink at RATE, 16-bit stereo, whose
    monitor record() captures. norewinds=1: without it captures had jumps and
    runs of zeros. env() points a program at it (PULSE_SERVER, PULSE_SINK)."""

    SINK = "cap"

    def __init__(self, timeout=15.0):
        self.timeout = timeout
        self.folder = None
        self.server = None
        self.recorder = None
        self.capture_path = None

    def start(self):
        self.folder = tempfile.mkdtemp(prefix="vantorel-pulse-")
        self.socket = os.path.join(self.folder, "pulse.sock")
        environment = self._own_env()
        self.server = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--load=module-native-protocol-unix socket=%s auth-anonymous=1" % self.socket,
             "--load=module-null-sink sink_name=%s format=s16le rate=%d channels=2 norewinds=1" % (self.SINK, RATE)],
            env=environment, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
            start_new_session=True)
        wait_until(lambda: self._answers() or self._ended(), self.timeout, interval=0.1,
                   what="PulseAudio at %s" % self.socket)
        if self.server.poll() is not None:
            raise HarnessError("PulseAudio did not start: %s" % self.server.communicate()[1].decode(errors="replace"))

    def _own_env(self):
        environment = dict(os.environ)
        environment["HOME"] = self.folder
        environment["XDG_RUNTIME_DIR"] = self.folder
        environment.pop("PULSE_SINK", None)
        environment["PULSE_SERVER"] = "unix:" + os.path.join(self.folder, "pulse.sock")
        return environment

    def _ended(self):
        return self.server.poll() is not None

    def _answers(self):
        if not os.path.exists(self.socket):
            return False
        return subprocess.run(["pactl", "info"], env=self._own_env(), stdin=subprocess.DEVNULL,
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=10).returncode == 0

    def env(self):
        """What a client needs to play into the sink."""
        return {"PULSE_SERVER": "unix:" + self.socket, "PULSE_SINK": self.SINK}

    def record(self):
        """Starts recording the sink's monitor, raw s16le stereo at RATE."""
        self.capture_path = os.path.join(self.folder, "capture.raw")
        self.capture_file = open(self.capture_path, "wb")
        self.recorder = subprocess.Popen(
            ["parec", "-d", self.SINK + ".monitor", "--format=s16le", "--rate=%d" % RATE, "--channels=2", "--raw",
             "--latency-msec=20"], env=self._own_env(), stdin=subprocess.DEVNULL, stdout=self.capture_file,
            stderr=subprocess.DEVNULL, start_new_session=True)

    def captured_bytes(self):
        return os.path.getsize(self.capture_path) if self.capture_path else 0

    def captured(self):
        """Ends the recording; the bytes recorded."""
        if self.recorder:
            self.recorder.terminate()
            self.recorder.wait(10)
            self.recorder = None
            self.capture_file.close()
        with open(self.capture_path, "rb") as capture:
            return capture.read()

    def stop(self):
        if self.recorder:
            self.recorder.kill()
            self.recorder.wait(10)
            self.capture_file.close()
        _end(self.server, 10)
        if self.server and self.server.stderr:
            self.server.stderr.close()
        if self.folder:
            shutil.rmtree(self.folder, ignore_errors=True)
            self.folder = None


class IntroTestCase(unittest.TestCase):
    """Each test gets an X server of its own (self.xserver); the intros it
    starts there are ended with it. A Windows build's test runs in a Wine
    virtual desktop of wine_desktop's size when the class names one, else of
    VANTOREL_WINE_DESKTOP's when that is set."""

    wine_desktop = None

    def setUp(self):
        desktop = (self.wine_desktop or wine_desktop()) if windows_build() else None
        if desktop:
            self.xserver = XServer(*desktop, shown=(SCREEN_WIDTH, SCREEN_HEIGHT))
        else:
            self.xserver = XServer()
        self.xserver.start()
        self.addCleanup(self.xserver.stop)
        self.wine = None
        if windows_build():
            self.wine = WinePrefix(self.xserver, desktop=desktop)
            self.wine.start()
            self.addCleanup(self.wine.stop)

    def start_intro(self, **options):
        """An Intro (options as Intro takes them) started, once its window stands."""
        options.setdefault("wine", self.wine)
        intro = Intro(self.xserver, **options)
        intro.start()
        self.addCleanup(intro.stop)
        intro.wait_for_window()
        return intro

    def assert_ended(self, intro, exit_code):
        """The run ends with exit_code and leaves nothing in its TMPDIR."""
        self.assertEqual(intro.wait(), exit_code, intro.error_output())
        self.assertEqual(intro.leftovers(), [])

    def end_with_escape(self, intro):
        intro.key("Escape")
        self.assert_ended(intro, 1)

    def assert_first_frame(self, shot):
        """The parts of a drawn frame that never move; the screen is kept as
        first-frames.png when they are not as they should be."""
        try:
            self.assertEqual((shot.width, shot.height), (640, 480))
            # Row 0 never receives bubble pixels: it is the decoded logo exactly.
            self.assertEqual(shot.row(0), decoded_logo_row0())
            # Nothing is ever drawn between the logo and the topic line, nor below it.
            self.assertEqual(shot.colours(0, LOGO_HEIGHT, 640, TOPIC_TOP), {BLACK})
            self.assertEqual(shot.colours(0, TOPIC_BOTTOM, 640, BORDER_TOP), {BLACK})
            # The band's middle fill beside the text window, exact after presentation.
            self.assertEqual(shot.colours(34, BORDER_TOP + 19, TEXT_WINDOW_LEFT, BORDER_TOP + 202),
                             {BORDER_FILL_COLOUR})
        except AssertionError:
            shot.save(os.path.abspath("first-frames.png"))
            raise

    def assert_private_files(self, intro):
        """While the intro runs its three pictures sit in one directory of its
        own, which only its owner may use (Wine shows the Windows build's
        owner-only security as no access for others)."""
        directories = intro.private_dirs()
        self.assertEqual(len(directories), 1, intro.leftovers())
        mode = mode_of(directories[0])
        if windows_build():
            self.assertEqual(mode & 0o007, 0, oct(mode))
        else:
            self.assertEqual(mode, 0o700)
        self.assertEqual(sorted(os.listdir(directories[0])), sorted(TEMP_FILE_NAMES))
        for name in TEMP_FILE_NAMES:
            with open(os.path.join(SOURCE_DIR, "assets", name), "rb") as asset, \
                    open(os.path.join(directories[0], name), "rb") as copy:
                self.assertEqual(copy.read(), asset.read(), name)


def decoded_logo_row0():
    """The first row of assets/logo.jpg as the JPEG decoder gives it, 0x00RRGGBB."""
    from PIL import Image
    image = Image.open(os.path.join(SOURCE_DIR, "assets", "logo.jpg")).convert("RGB")
    return [(r << 16) | (g << 8) | b for r, g, b in (image.getpixel((x, 0)) for x in range(image.width))]


def border_drawn(shot):
    """The band's first row is on the screen (a whole frame has been drawn)."""
    return shot.colours(0, BORDER_TOP, shot.width, BORDER_TOP + 1) == {BORDER_ROW0_COLOUR}


def wav_samples(path):
    """The data chunk of a 16-bit stereo PCM WAV file at RATE."""
    with open(path, "rb") as wav:
        data = wav.read()
    if data[:4] != b"RIFF" or data[8:12] != b"WAVE":
        raise AssertionError("%s is no WAV file" % path)
    offset, fmt, samples = 12, None, None
    while offset + 8 <= len(data):
        kind, size = struct.unpack("<4sI", data[offset:offset + 8])
        body = data[offset + 8:offset + 8 + size]
        if kind == b"fmt ":
            fmt = struct.unpack("<HHIIHH", body[:16])
        elif kind == b"data":
            samples = body
        offset += 8 + size + (size & 1)
    if fmt != (1, 2, RATE, RATE * FRAME_BYTES, FRAME_BYTES, 16) or samples is None:
        raise AssertionError("%s is not 16-bit stereo PCM at %d Hz: %r" % (path, RATE, fmt))
    return samples


def leading_silent_frames(pcm):
    stripped = pcm.lstrip(b"\0")
    return (len(pcm) - len(stripped)) // FRAME_BYTES


def first_difference(a, b):
    """The first frame at which two PCM byte strings differ (over the shorter
    one's length), or None."""
    n = min(len(a), len(b))
    low, high = 0, n
    if a[:n] == b[:n]:
        return None
    # Halve until the differing frame is found: a few big comparisons.
    while high - low > FRAME_BYTES:
        middle = low + ((high - low) // 2) // FRAME_BYTES * FRAME_BYTES
        if a[low:middle] != b[low:middle]:
            high = middle
        else:
            low = middle
    return low // FRAME_BYTES


def assert_played_as_rendered(test, played, rendered, compared_bytes, alignment_frames):
    """What a player of the intro's sound recorded (beginning with the
    silence before the music, its device's position a little ahead of the
    recording) equals the render over compared_bytes once the two are
    aligned: the music is found in the render by its first alignment_frames.
    Gives the recording's silent frames and the render's frame it began at."""
    silent = leading_silent_frames(played)
    music = played[silent * FRAME_BYTES:]
    probe = music[:alignment_frames * FRAME_BYTES]
    at = rendered.find(probe)
    while at >= 0 and at % FRAME_BYTES != 0:
        at = rendered.find(probe, at + 1)
    test.assertGreaterEqual(at, 0, "the first %d recorded frames are nowhere in the render" % alignment_frames)
    start = at // FRAME_BYTES
    test.assertLess(start, RATE, "the recording begins %d frames into the render" % start)
    test.assertGreaterEqual(len(music), compared_bytes)
    test.assertGreaterEqual(len(rendered) - at, compared_bytes)
    heard = music[:compared_bytes]
    wanted = rendered[at:at + compared_bytes]
    differs = first_difference(heard, wanted)
    test.assertIsNone(differs, None if differs is None else
                      "the recording differs from the render first at frame %d (%.4f s): recorded %r, rendered %r"
                      % (differs, differs / RATE, pcm_frame(heard, differs), pcm_frame(wanted, differs)))
    return silent, start


def pcm_frame(pcm, index):
    """Frame index of PCM bytes as (left, right)."""
    return struct.unpack("<hh", pcm[index * FRAME_BYTES:(index + 1) * FRAME_BYTES])


def make_deep_directory(length):
    """A fresh directory whose path is at least length characters long (the
    caller removes it with shutil.rmtree)."""
    top = tempfile.mkdtemp(prefix="vantorel-e2e-deep-")
    path = top
    while len(path) < length:
        path = os.path.join(path, "d" * min(60, max(1, length - len(path) - 1)))
    os.makedirs(path)
    return top, path


def mode_of(path):
    return stat.S_IMODE(os.lstat(path).st_mode)


# Just enough Xlib for a client message and a property of the root window.
_CLIENT_MESSAGE = 33
_XA_WINDOW = 33
_PROP_MODE_REPLACE = 0


class _XClientMessageEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [("xclient", _XClientMessageEvent), ("pad", ctypes.c_long * 24)]


_X_ERROR_HANDLER = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)


class _XErrorEvent(ctypes.Structure):
    _fields_ = [("type", ctypes.c_int), ("display", ctypes.c_void_p), ("resourceid", ctypes.c_ulong),
                ("serial", ctypes.c_ulong), ("error_code", ctypes.c_ubyte), ("request_code", ctypes.c_ubyte),
                ("minor_code", ctypes.c_ubyte)]


class _Xlib:
    _library = None
    errors = []

    @staticmethod
    def _record_error(_display, event):
        # Xlib's own handler would end the whole test process.
        _Xlib.errors.append(ctypes.cast(event, ctypes.POINTER(_XErrorEvent)).contents.error_code)
        return 0

    @classmethod
    def get(cls):
        if cls._library is None:
            library = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
            library.XOpenDisplay.restype = ctypes.c_void_p
            library.XOpenDisplay.argtypes = [ctypes.c_char_p]
            library.XInternAtom.restype = ctypes.c_ulong
            library.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
            library.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                           ctypes.c_void_p]
            library.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
            library.XDefaultRootWindow.restype = ctypes.c_ulong
            library.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
            library.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong,
                                                ctypes.c_int, ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
            library.XDeleteProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong]
            library.XCloseDisplay.argtypes = [ctypes.c_void_p]
            library.XSetErrorHandler.argtypes = [_X_ERROR_HANDLER]
            library.XSetErrorHandler.restype = ctypes.c_void_p
            cls._handler = _X_ERROR_HANDLER(cls._record_error)   # kept alive with the class
            library.XSetErrorHandler(cls._handler)
            cls._library = library
        return cls._library
