// screen_probe: what another program sees of the intro, for the Windows
// end-to-end tests.
//   screen_probe find CLASS   prints the title of the top-level window of that
//                             class (FindWindowA); exit 1 when there is none
//   screen_probe mode         prints the display mode as WIDTHxHEIGHT
#include <cstdio>
#include <cstring>

#define WIN32_LEAN_AND_MEAN
#include <windows.h>

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "find") == 0) {
        HWND window = FindWindowA(argv[2], nullptr);
        if (window == nullptr) {
            return 1;
        }
        char title[256] = "";
        GetWindowTextA(window, title, sizeof title);
        std::printf("%s\n", title);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "mode") == 0) {
        DEVMODEA mode{};
        mode.dmSize = sizeof mode;
        if (EnumDisplaySettingsA(nullptr, ENUM_CURRENT_SETTINGS, &mode) == 0) {
            return 1;
        }
        std::printf("%lux%lu\n", static_cast<unsigned long>(mode.dmPelsWidth),
                    static_cast<unsigned long>(mode.dmPelsHeight));
        return 0;
    }
    std::fprintf(stderr, "usage: screen_probe find CLASS | mode\n");
    return 2;
}
