"""xmrender.exe under Wine writes the very WAV files that the Linux xmrender
writes, byte for byte, for the tune and every example module at three rates;
and its output follows the same rules: standard output and the NUL device are
written directly, an existing file is replaced whole with no temporary left
beside it, a directory, the input itself and a file above 256 MiB are
refused; paths outside the ANSI code page (a Cyrillic folder and file names)
are read, written and replaced alike.

Needs the Linux build beside this one (VANTOREL_LINUX_BUILD); exits with 77
(skipped) without it."""
import filecmp
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from harness import MUSIC_MODULE, WinePrefix, linux_xmrender, windows_path  # noqa: E402

SKIPPED = 77
RATES = (22050, 44100, 48000)
SECONDS = 60
FAILED = 2


class WindowsXmrender(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.wine = WinePrefix()
        cls.wine.start()
        cls.scratch = tempfile.TemporaryDirectory(prefix="vantorel-xmrender-exe-")
        examples = os.path.join(cls.scratch.name, "examples")
        os.mkdir(examples)
        made = cls.wine.run(os.environ["XM_EXAMPLES_EXE"], windows_path(examples))
        if made.returncode != 0:
            raise AssertionError("xm_examples.exe failed: %s" % made.stderr.decode(errors="replace"))
        cls.modules = [MUSIC_MODULE] + sorted(os.path.join(examples, name) for name in os.listdir(examples))

    @classmethod
    def tearDownClass(cls):
        cls.wine.stop()
        cls.scratch.cleanup()

    def windows_render(self, module, output, *options):
        return self.wine.run(os.environ["XMRENDER_WINDOWS_EXE"], windows_path(module),
                             output if output in ("-", "NUL") else windows_path(output), *options)

    def test_every_module_renders_to_the_same_bytes_as_on_linux(self):
        self.assertGreater(len(self.modules), 10)
        for module in self.modules:
            for rate in RATES:
                with self.subTest(module=os.path.basename(module), rate=rate):
                    linux = os.path.join(self.scratch.name, "linux.wav")
                    windows = os.path.join(self.scratch.name, "windows.wav")
                    subprocess.run([linux_xmrender(), module, linux, "--seconds", str(SECONDS), "--rate", str(rate)],
                                   check=True, stdout=subprocess.DEVNULL, timeout=120)
                    result = self.windows_render(module, windows, "--seconds", str(SECONDS), "--rate", str(rate))
                    self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
                    self.assertTrue(filecmp.cmp(linux, windows, shallow=False), "the WAV files differ")
                    os.unlink(windows)

    def test_outputs_follow_the_same_rules(self):
        linux = os.path.join(self.scratch.name, "rules-linux.wav")
        subprocess.run([linux_xmrender(), MUSIC_MODULE, linux, "--seconds", "2"], check=True, timeout=60)
        with open(linux, "rb") as wav:
            expected = wav.read()

        piped = self.windows_render(MUSIC_MODULE, "-", "--seconds", "2")
        self.assertEqual(piped.returncode, 0)
        self.assertEqual(piped.stdout, expected, "standard output is written in binary, unchanged")

        device = self.windows_render(MUSIC_MODULE, "NUL", "--seconds", "2")
        self.assertEqual(device.returncode, 0, device.stderr.decode(errors="replace"))

        folder = os.path.join(self.scratch.name, "replaced")
        os.mkdir(folder)
        target = os.path.join(folder, "out.wav")
        with open(target, "wb") as old:
            old.write(b"an older file that is longer than nothing" * 100)
        replaced = self.windows_render(MUSIC_MODULE, target, "--seconds", "2")
        self.assertEqual(replaced.returncode, 0, replaced.stderr.decode(errors="replace"))
        with open(target, "rb") as wav:
            self.assertEqual(wav.read(), expected)
        self.assertEqual(os.listdir(folder), ["out.wav"], "no temporary is left beside it")

        refused = self.windows_render(MUSIC_MODULE, folder, "--seconds", "2")
        self.assertEqual(refused.returncode, FAILED)
        self.assertIn("Is a directory", refused.stderr.decode(errors="replace"))
        self.assertEqual(os.listdir(folder), ["out.wav"])

        # Never over the input, refused before anything is rendered.
        source = os.path.join(folder, "in.xm")
        with open(MUSIC_MODULE, "rb") as module, open(source, "wb") as copy:
            copy.write(module.read())
        itself = self.windows_render(source, source, "--seconds", "2")
        self.assertEqual(itself.returncode, FAILED)
        self.assertIn("cannot write over the input file", itself.stderr.decode(errors="replace"))
        self.assertTrue(filecmp.cmp(source, MUSIC_MODULE, shallow=False), "the input is kept")

        # A file above 256 MiB is refused as a pipe would be (a sparse one: no disk spent).
        huge = os.path.join(folder, "huge.xm")
        with open(huge, "wb") as sparse:
            sparse.truncate(300 << 20)
        too_large = self.windows_render(huge, target, "--seconds", "2")
        self.assertEqual(too_large.returncode, FAILED)
        self.assertIn("more than 256 MiB", too_large.stderr.decode(errors="replace"))

    def test_paths_outside_the_code_page_are_read_and_written(self):
        # The prefix's code page is the Western one (1252), which has no Cyrillic.
        linux = os.path.join(self.scratch.name, "cyrillic-linux.wav")
        subprocess.run([linux_xmrender(), MUSIC_MODULE, linux, "--seconds", "2"], check=True, timeout=60)
        with open(linux, "rb") as wav:
            expected = wav.read()
        folder = os.path.join(self.scratch.name, "Тест")
        os.mkdir(folder)
        module = os.path.join(folder, "мелодия.xm")
        shutil.copyfile(MUSIC_MODULE, module)
        target = os.path.join(folder, "вывод.wav")
        for attempt in ("new", "replaced"):
            with self.subTest(output=attempt):
                result = self.windows_render(module, target, "--seconds", "2")
                self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
                with open(target, "rb") as wav:
                    self.assertEqual(wav.read(), expected)
                self.assertEqual(sorted(os.listdir(folder)), ["вывод.wav", "мелодия.xm"])


if __name__ == "__main__":
    if linux_xmrender() is None:
        print("skipped: no Linux xmrender (VANTOREL_LINUX_BUILD names no Linux build)")
        sys.exit(SKIPPED)
    unittest.main(verbosity=2)
