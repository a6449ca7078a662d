"""scripts/check-layers on small trees that each break one rule (or none)."""
import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "check-layers")

# Libraries as the real tree links them.
CMAKE = {
    "platform/CMakeLists.txt": "add_library(vantorel_platform STATIC a.cpp)\n",
    "display/CMakeLists.txt": "add_library(vantorel_display STATIC a.cpp)\n"
                              "target_link_libraries(vantorel_display PUBLIC vantorel_platform JPEG::JPEG)\n",
    "effects/CMakeLists.txt": "add_library(vantorel_effects STATIC a.cpp)\n"
                              "target_link_libraries(vantorel_effects PUBLIC vantorel_display)\n",
    "music/CMakeLists.txt": "add_library(vantorel_music STATIC a.cpp)\n"
                            "target_link_libraries(vantorel_music PUBLIC vantorel_platform)\n",
    "app/CMakeLists.txt": "add_library(vantorel_app STATIC a.cpp)\n"
                          "target_link_libraries(vantorel_app PUBLIC vantorel_effects vantorel_music)\n",
}

# A tree whose every folder uses only what lies below it.
SOURCES = {
    "platform/display.h": "#pragma once\n#include <cstdint>\n",
    "platform/surfaces.cpp": '#include "platform/display.h"\n',
    "display/surface_set.h": '#pragma once\n#include "platform/display.h"\n',
    "display/surface_set.cpp": '#include "display/surface_set.h"\n#include <jpeglib.h>\n',
    "effects/frame.h": '#pragma once\n#include "display/surface_set.h"\n',
    "effects/frame.cpp": '#include "effects/frame.h"\n#include "effects/bubbles.h"\n',
    "effects/bubbles.h": "#pragma once\n",
    "effects/bubbles.cpp": '#include "effects/bubbles.h"\n#include "platform/display.h"\n',
    "music/player.h": '#pragma once\n#include "platform/display.h"\n',
    "app/shell.h": '#pragma once\n#include "effects/frame.h"\n#include "music/player.h"\n',
    "app/lifecycle.cpp": '#include "app/shell.h"\n#include "display/surface_set.h"\n',
    # Tests may use anything.
    "tests/app/shell_test.cpp": '#include "app/shell.h"\n',
}


def with_changes(base, changes):
    tree = dict(base)
    tree.update(changes)
    return tree


CASES = [
    # name, changes to the sources, changes to the CMake files, what the report must say (None: passes)
    ("a clean tree passes", {}, {}, None),
    ("display includes the shell",
     {"display/surface_set.cpp": '#include "app/shell.h"\n'}, {},
     "display/surface_set.cpp includes app/shell.h: display may not use app"),
    ("effects includes the shell",
     {"effects/frame.cpp": '#include "effects/frame.h"\n#include "app/shell.h"\n'}, {},
     "effects may not use app"),
    ("display includes effects",
     {"display/surface_set.cpp": '#include "effects/frame.h"\n'}, {},
     "display may not use effects"),
    ("music includes the display",
     {"music/player.h": '#pragma once\n#include "display/surface_set.h"\n'}, {},
     "music may not use display"),
    ("platform includes a test helper",
     {"platform/surfaces.cpp": '#include "tests/display/picture_fixture.h"\n'}, {},
     "platform may not use tests"),
    ("an include written with spaces is read",
     {"display/surface_set.cpp": '#  include   "app/shell.h"\n'}, {},
     "display may not use app"),
    ("two files that include each other",
     {"effects/bubbles.cpp": '#include "effects/bubbles.h"\n#include "effects/frame.h"\n'}, {},
     "files that depend on each other: effects/bubbles -> effects/frame -> effects/bubbles"),
    ("a cycle through three files",
     {"display/image_loading.h": '#pragma once\n#include "display/surface_set.h"\n',
      "display/image_loading.cpp": '#include "display/image_loading.h"\n',
      "display/surface_set.cpp": '#include "display/surface_set.h"\n#include "display/pictures.h"\n',
      "display/pictures.cpp": '#include "display/image_loading.h"\n',
      "display/pictures.h": "#pragma once\n"}, {},
     "files that depend on each other: display/image_loading -> display/surface_set -> display/pictures"
     " -> display/image_loading"),
    ("a cycle through a header that has no source of its own",
     {"effects/timer.h": '#pragma once\n#include "effects/frame.h"\n',
      "effects/bubbles.cpp": '#include "effects/bubbles.h"\n#include "effects/timer.h"\n'}, {},
     "files that depend on each other: effects/bubbles -> effects/frame -> effects/bubbles"),
    ("a source's inner header that includes the source's own header is no cycle",
     {"platform/window.h": "#pragma once\n",
      "platform/window.cpp": '#include "platform/window.h"\n#include "platform/window_internal.h"\n',
      "platform/window_internal.h": '#pragma once\n#include "platform/window.h"\n',
      "platform/surfaces.cpp": '#include "platform/display.h"\n#include "platform/window_internal.h"\n'},
     {}, None),
    ("two sources that use each other's inner headers",
     {"platform/window.h": "#pragma once\n",
      "platform/window.cpp": '#include "platform/window.h"\n#include "platform/surfaces_internal.h"\n',
      "platform/window_internal.h": '#pragma once\n#include "platform/window.h"\n',
      "platform/surfaces_internal.h": '#pragma once\n#include "platform/display.h"\n',
      "platform/surfaces.cpp": '#include "platform/display.h"\n#include "platform/window_internal.h"\n'},
     {}, "files that depend on each other: platform/surfaces -> platform/window -> platform/surfaces"),
    ("what an inner header includes its source uses",
     {"platform/gdi.cpp": '#include "platform/gdi_internal.h"\n',
      "platform/gdi_internal.h": '#pragma once\n#include "platform/surfaces_internal.h"\n',
      "platform/surfaces_internal.h": '#pragma once\n#include "platform/display.h"\n',
      "platform/surfaces.cpp": '#include "platform/display.h"\n#include "platform/gdi_internal.h"\n'},
     {}, "files that depend on each other: platform/gdi -> platform/surfaces -> platform/gdi"),
    ("an inner header named after no source",
     {"platform/surface_internal.h": '#pragma once\n#include "platform/display.h"\n',
      "platform/surfaces.cpp": '#include "platform/display.h"\n#include "platform/surface_internal.h"\n'},
     {}, "platform/surface_internal.h is an inner header of no source: platform/surface.cpp does not exist"),
    ("two headers that include each other",
     {"effects/timer.h": '#pragma once\n#include "effects/clock_ms.h"\n',
      "effects/clock_ms.h": '#pragma once\n#include "effects/timer.h"\n'}, {},
     "headers that include each other: effects/clock_ms.h -> effects/timer.h -> effects/clock_ms.h"),
    ("every cycle is told, not only the first",
     {"effects/bubbles.cpp": '#include "effects/bubbles.h"\n#include "effects/frame.h"\n',
      "display/surface_set.h": '#pragma once\n#include "display/image_loading.h"\n',
      "display/image_loading.h": '#pragma once\n',
      "display/image_loading.cpp": '#include "display/image_loading.h"\n#include "display/surface_set.h"\n'},
     {}, "files that depend on each other: display/image_loading -> display/surface_set -> display/image_loading\n"
         "files that depend on each other: effects/bubbles -> effects/frame -> effects/bubbles"),
    ("a library linked upward",
     {}, {"display/CMakeLists.txt": "add_library(vantorel_display STATIC a.cpp)\n"
                                    "target_link_libraries(vantorel_display PUBLIC vantorel_app vantorel_platform)\n"},
     "vantorel_display links vantorel_app: display may not use app"),
    ("two libraries of one folder linked in a cycle",
     {}, {"platform/CMakeLists.txt": "add_library(vantorel_platform STATIC a.cpp)\n"
                                     "add_library(vantorel_fakes STATIC b.cpp)\n"
                                     "target_link_libraries(vantorel_platform PUBLIC vantorel_fakes)\n"
                                     "target_link_libraries(vantorel_fakes PUBLIC vantorel_platform)\n"},
     "libraries linked in a cycle: vantorel_fakes -> vantorel_platform -> vantorel_fakes"),
    ("a link written in a comment counts for nothing",
     {}, {"display/CMakeLists.txt": "add_library(vantorel_display STATIC a.cpp)\n"
                                    "# was: target_link_libraries(vantorel_display PUBLIC vantorel_app)\n"
                                    "target_link_libraries(vantorel_display PUBLIC vantorel_platform)\n"},
     None),
    ("the capture tool drives the shell and links it",
     {"tools/capture/capture.cpp": '#include "app/shell.h"\n#include "music/player.h"\n'},
     {"tools/capture/CMakeLists.txt": "add_executable(capture capture.cpp)\n"
                                      "add_library(capture_video STATIC v.cpp)\n"
                                      "target_link_libraries(capture_video PUBLIC vantorel_app)\n"},
     None),
    ("another tool includes the shell",
     {"tools/xmrender/xmrender.cpp": '#include "app/shell.h"\n'}, {},
     "tools/xmrender/xmrender.cpp includes app/shell.h: tools may not use app"),
    ("another tool links the shell",
     {}, {"tools/xmrender/CMakeLists.txt": "add_library(xmrender_files STATIC a.cpp)\n"
                                          "target_link_libraries(xmrender_files PUBLIC vantorel_app)\n"},
     "xmrender_files links vantorel_app: tools may not use app"),
    ("the shell includes the capture tool",
     {"app/lifecycle.cpp": '#include "app/shell.h"\n#include "tools/capture/video_file.h"\n',
      "tools/capture/video_file.h": "#pragma once\n"}, {},
     "app/lifecycle.cpp includes tools/capture/video_file.h: app may not use tools/capture"),
]


class CheckLayers(unittest.TestCase):
    def test_cases(self):
        for name, sources, cmake, report in CASES:
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                files = with_changes(with_changes(SOURCES, sources), with_changes(CMAKE, cmake))
                for path, text in files.items():
                    os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                    with open(os.path.join(root, path), "w") as out:
                        out.write(text)
                result = subprocess.run([sys.executable, SCRIPT, root], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE, universal_newlines=True, timeout=60)
                if report is None:
                    self.assertEqual((result.returncode, result.stderr), (0, ""))
                else:
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(report, result.stderr)


if __name__ == "__main__":
    unittest.main()
