"""Helpers for end-to-end runs of the web build's page in headless Chromium.

A test serves the built page (VANTOREL_PAGE_DIR) with the isolation headers
from web/serve.py on a port of its own, starts Debian's Chromium headless
with a fresh profile, and drives it through the DevTools protocol over a pipe
(--remote-debugging-pipe: no port, no extra package). The page is opened at
640x480, clicked to start, looked at through screenshots, and sent keys.

    with Browser() as browser:
        page = browser.open_intro()
        page.start()
        shot = page.wait_for_screen(border_drawn)
        page.key("Escape")
        assert page.wait_for_exit() == 1

Before the page loads, PROBE is run in it: it only watches. It counts the
frames the page puts on its canvas (with their times), notes the start click
and the first frame that holds the whole picture, and records every sample the page's worklet plays, as the speakers get them,
through a recorder node of its own beside the destination."""
import base64
import fcntl
import functools
import http.server
import io
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import SOURCE_DIR, HarnessError, Screenshot, wait_until  # noqa: E402

sys.path.insert(0, os.path.join(SOURCE_DIR, "web"))
import serve  # noqa: E402

CHROMIUM = os.environ.get("VANTOREL_CHROMIUM", "/usr/bin/chromium")
WIDTH, HEIGHT = 640, 480

PROBE = r"""
(() => {
  const probe = {frames: [], click: null, firstPicture: null, samples: [], recording: false};
  window.vantorelProbe = probe;
  const put = CanvasRenderingContext2D.prototype.putImageData;
  CanvasRenderingContext2D.prototype.putImageData = function(...args) {
    const now = performance.now();
    probe.frames.push(now);
    // The band's first row, (46, 46, 46) at row 230, marks a whole picture.
    const data = args[0].data;
    const at = 230 * args[0].width * 4;
    if (probe.firstPicture === null && data[at] === 46 && data[at + 1] === 46 && data[at + 2] === 46) {
      probe.firstPicture = now;
    }
    return put.apply(this, args);
  };
  window.addEventListener('click', () => { if (probe.click === null) probe.click = performance.now(); }, true);
  const CHUNK = 1024;  // frames the recorder hands on at a time
  const recorder = `
    const CHUNK = ${CHUNK};
    class Recorder extends AudioWorkletProcessor {
      constructor() { super(); this.chunk = new Int16Array(2 * CHUNK); this.used = 0; }
      process(inputs) {
        const input = inputs[0];
        const frames = input.length ? input[0].length : 128;
        for (let i = 0; i < frames; ++i) {
          for (let c = 0; c < 2; ++c) {
            const v = input.length > c ? input[c][i] : 0;
            this.chunk[this.used++] = Math.max(-32768, Math.min(32767, Math.round(v * 32768)));
          }
          if (this.used === this.chunk.length) { this.port.postMessage(this.chunk); this.chunk = new Int16Array(2 * CHUNK); this.used = 0; }
        }
        return true;
      }
    }
    registerProcessor('vantorel-test-recorder', Recorder);`;
  const recorderUrl = URL.createObjectURL(new Blob([recorder], {type: 'text/javascript'}));
  const connect = AudioNode.prototype.connect;
  AudioNode.prototype.connect = function(target, ...rest) {
    const result = connect.call(this, target, ...rest);
    if (this instanceof AudioWorkletNode && target instanceof AudioDestinationNode) {
      const source = this;
      source.context.audioWorklet.addModule(recorderUrl).then(() => {
        const node = new AudioWorkletNode(source.context, 'vantorel-test-recorder',
          {numberOfInputs: 1, numberOfOutputs: 0, channelCount: 2, channelCountMode: 'explicit'});
        node.port.onmessage = (event) => probe.samples.push(event.data);
        connect.call(source, node);
        probe.recording = true;
      });
    }
    return result;
  };
  probe.recordedBytes = () => probe.samples.length * CHUNK * 4;
  // The recorded frames from the given byte on, base64 of 16-bit little-endian stereo.
  probe.take = (from) => {
    const all = new Uint8Array(probe.recordedBytes());
    probe.samples.forEach((chunk, i) => all.set(new Uint8Array(chunk.buffer), i * CHUNK * 4));
    let text = '';
    const part = all.subarray(from);
    for (let i = 0; i < part.length; i += 0x8000) {
      text += String.fromCharCode.apply(null, part.subarray(i, i + 0x8000));
    }
    return btoa(text);
  };
})();
"""


def page_dir():
    path = os.environ.get("VANTOREL_PAGE_DIR", "")
    if not os.path.isfile(os.path.join(path, "vantorel.wasm")):
        raise HarnessError("VANTOREL_PAGE_DIR names no built page: %r" % path)
    return path


class PlainHandler(http.server.SimpleHTTPRequestHandler):
    """A static host that sends no headers of its own."""
    extensions_map = serve.IsolatedHandler.extensions_map

    def log_message(self, format, *args):
        pass


class Server:
    """The page served in a thread of this process: with the isolation
    headers, or (isolated=False) as a static host that cannot send them."""

    def __init__(self, directory, isolated=True):
        os.environ["VANTOREL_SERVE_QUIET"] = "1"
        if isolated:
            self.server = serve.serve(directory, "127.0.0.1", 0)
        else:
            handler = functools.partial(PlainHandler, directory=directory)
            self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), handler)
        self.thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self.thread.start()
        self.url = "http://127.0.0.1:%d/" % self.server.server_address[1]

    def stop(self):
        self.server.shutdown()
        self.server.server_close()


class Browser:
    """Headless Chromium with a profile of its own, driven over a pipe."""

    def __init__(self, isolated=True):
        self.isolated = isolated
        self.process = None
        self.profile = None
        self.server = None
        self.next_id = 0
        self.replies = {}
        self.events = []
        self.lock = threading.Condition()

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exc):
        self.stop()

    def start(self):
        self.server = Server(page_dir(), self.isolated)
        self.profile = tempfile.mkdtemp(prefix="vantorel-chromium-")
        to_browser_read, self.to_browser = os.pipe()
        self.from_browser, from_browser_write = os.pipe()
        flags = ["--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--user-data-dir=" + self.profile, "--remote-debugging-pipe",
                 "--window-size=%d,%d" % (WIDTH, HEIGHT)]
        if os.geteuid() == 0:
            flags.append("--no-sandbox")

        # The browser reads descriptor 3 and writes 4: the pipes' ends are
        # moved above both first, so that neither lands on the other.
        ends = [fcntl.fcntl(fd, fcntl.F_DUPFD, 10) for fd in (to_browser_read, from_browser_write)]
        os.close(to_browser_read)
        os.close(from_browser_write)

        def pipes_at_3_and_4():
            os.dup2(ends[0], 3)
            os.dup2(ends[1], 4)
        self.process = subprocess.Popen([CHROMIUM] + flags + ["about:blank"], preexec_fn=pipes_at_3_and_4,
                                        close_fds=False, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL, start_new_session=True)
        for fd in ends:
            os.close(fd)
        threading.Thread(target=self._read, daemon=True).start()

    def stop(self):
        if self.process and self.process.poll() is None:
            try:
                self.call("Browser.close", timeout=5)
            except HarnessError:
                pass
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        for fd in (self.to_browser, self.from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        if self.server:
            self.server.stop()
        if self.profile:
            shutil.rmtree(self.profile, ignore_errors=True)

    def _read(self):
        buffered = b""
        while True:
            try:
                chunk = os.read(self.from_browser, 1 << 20)
            except OSError:
                chunk = b""
            if not chunk:
                with self.lock:
                    self.replies[None] = "closed"
                    self.lock.notify_all()
                return
            buffered += chunk
            while b"\0" in buffered:
                raw, buffered = buffered.split(b"\0", 1)
                message = json.loads(raw)
                with self.lock:
                    if "id" in message:
                        self.replies[message["id"]] = message
                    else:
                        self.events.append(message)
                    self.lock.notify_all()

    def call(self, method, params=None, session=None, timeout=30):
        with self.lock:
            self.next_id += 1
            number = self.next_id
        message = {"id": number, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.to_browser, json.dumps(message).encode() + b"\0")
        deadline = time.monotonic() + timeout
        with self.lock:
            while number not in self.replies:
                if None in self.replies or time.monotonic() > deadline:
                    raise HarnessError("no answer to %s" % method)
                self.lock.wait(0.1)
            reply = self.replies.pop(number)
        if "error" in reply:
            raise HarnessError("%s: %s" % (method, reply["error"]))
        return reply.get("result", {})

    def cpu_seconds(self):
        """The processor time the browser's processes have taken so far
        (all of them are in its own session)."""
        ticks = os.sysconf("SC_CLK_TCK")
        total = 0
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as stat:
                    fields = stat.read().rsplit(")", 1)[1].split()
            except OSError:
                continue
            if int(fields[3]) == self.process.pid:  # the session id
                total += int(fields[11]) + int(fields[12])
        return total / ticks

    def open_intro(self, before_load=""):
        """A new tab with the probe (and before_load) installed, at the page."""
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        page = Page(self, session, target)
        page.call("Page.enable")
        page.call("Runtime.enable")
        page.call("Emulation.setDeviceMetricsOverride",
                  {"width": WIDTH, "height": HEIGHT, "deviceScaleFactor": 1, "mobile": False})
        page.call("Page.addScriptToEvaluateOnNewDocument", {"source": PROBE + before_load})
        page.call("Page.navigate", {"url": self.server.url})
        def loaded():
            try:
                return page.evaluate("document.readyState === 'complete' && "
                                     "typeof Module !== 'undefined' && !!Module.calledRun")
            except HarnessError:
                return False  # the page loads once more (under its service worker)
        wait_until(loaded, 30, what="the page and its program to load")
        return page

    def console(self, session):
        """What the page wrote to its console so far, one line per call."""
        with self.lock:
            return [" ".join(str(a.get("value", a.get("description", ""))) for a in e["params"]["args"])
                    for e in self.events
                    if e.get("sessionId") == session and e.get("method") == "Runtime.consoleAPICalled"]


class Page:
    def __init__(self, browser, session, target):
        self.browser = browser
        self.session = session
        self.target = target
        self.cover = None  # the tab that hides this one

    def call(self, method, params=None, timeout=30):
        return self.browser.call(method, params, self.session, timeout)

    def evaluate(self, expression, timeout=30):
        result = self.call("Runtime.evaluate", {"expression": expression, "returnByValue": True,
                                                "awaitPromise": True}, timeout)
        if "exceptionDetails" in result:
            raise HarnessError("%s: %s" % (expression, result["exceptionDetails"]))
        return result["result"].get("value")

    def click(self, x=WIDTH // 2, y=HEIGHT // 2):
        for kind in ("mousePressed", "mouseReleased"):
            self.call("Input.dispatchMouseEvent",
                      {"type": kind, "x": x, "y": y, "button": "left", "clickCount": 1})

    def start(self):
        """Clicks "click to start" and waits for the program's first frame."""
        self.click()
        wait_until(lambda: self.evaluate("vantorelProbe.frames.length") > 0, 30, what="a first frame")

    KEYS = {"Escape": ("Escape", "Escape", 27, ""), "space": (" ", "Space", 32, " ")}

    def key(self, name):
        key, code, virtual, text = self.KEYS[name]
        down = {"type": "keyDown", "key": key, "code": code, "windowsVirtualKeyCode": virtual}
        if text:
            down["text"] = text
        self.call("Input.dispatchKeyEvent", down)
        self.call("Input.dispatchKeyEvent", {"type": "keyUp", "key": key, "code": code,
                                             "windowsVirtualKeyCode": virtual})

    def screenshot(self):
        from PIL import Image
        data = self.call("Page.captureScreenshot", {"format": "png"})["data"]
        image = Image.open(io.BytesIO(base64.b64decode(data))).convert("RGB")
        pixels = [(r << 16) | (g << 8) | b for r, g, b in image.getdata()]
        return Screenshot(image.width, image.height, pixels)

    def wait_for_screen(self, condition, timeout=30, interval=0.1):
        last = [None]

        def check():
            last[0] = self.screenshot()
            return last[0] if condition(last[0]) else None
        try:
            return wait_until(check, timeout, interval, what="the screen")
        except HarnessError:
            if last[0] is not None:
                last[0].save(os.path.abspath("last-screen.png"))
            raise

    def exit_code(self):
        code = self.evaluate("document.documentElement.dataset.exitCode || null")
        return None if code is None else int(code)

    def wait_for_exit(self, timeout=30):
        wait_until(lambda: self.exit_code() is not None, timeout, what="the intro to end")
        return self.exit_code()

    def frames(self):
        return self.evaluate("vantorelProbe.frames.length")

    def click_to_picture_ms(self):
        """From the start click to the first frame holding the whole picture."""
        return self.evaluate("vantorelProbe.firstPicture - vantorelProbe.click")

    def set_hidden(self, hidden):
        """Hides the page behind another tab brought to the front, or brings
        it back: the browser's own visibility change, drawing stopped with it."""
        if hidden:
            if self.cover is None:
                self.cover = self.browser.call("Target.createTarget", {"url": "about:blank"})["targetId"]
            self.browser.call("Target.activateTarget", {"targetId": self.cover})
        else:
            self.browser.call("Target.activateTarget", {"targetId": self.target})
        wanted = "hidden" if hidden else "visible"
        wait_until(lambda: self.evaluate("document.visibilityState") == wanted, 10,
                   what="the page to be %s" % wanted)

    def recorded(self, start=0):
        """The samples played from byte start on, 16-bit stereo little-endian."""
        return base64.b64decode(self.evaluate("vantorelProbe.take(%d)" % start, timeout=60))

    def recorded_bytes(self):
        return self.evaluate("vantorelProbe.recordedBytes()")
