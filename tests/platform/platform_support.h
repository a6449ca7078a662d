#pragma once
// Small helpers shared by the platform tests: a screen on the test backend,
// pixel access through locks, tiny BMP files built in memory, scoped
// environment variables, and the check of boxes that a close request closes.
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/display.h"
#include "platform/test_backend.h"
#include "platform/window.h"

namespace support {

inline intptr_t QuietProcedure(WindowHandle window, uint32_t message, uintptr_t wParam, intptr_t lParam)
{
    return DefWindowProcA(window, message, wParam, lParam);
}

// Registers "Test" with the procedure and creates the window.
inline WindowHandle OpenWindow(WindowProcedure procedure = QuietProcedure)
{
    WindowClass windowClass{};
    windowClass.procedure = procedure;
    windowClass.className = "Test";
    if (RegisterClassA(windowClass) == 0) {
        return nullptr;
    }
    return CreateWindowExA(WS_EX_TOPMOST, "Test", "Test", WS_POPUP | WS_VISIBLE, 0, 0, 640, 480, nullptr,
                           nullptr, nullptr, nullptr);
}

// The description of a flipping primary with one back buffer.
inline SurfaceDesc PrimaryDesc()
{
    SurfaceDesc desc{};
    desc.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    desc.backBufferCount = 1;
    return desc;
}

struct Screen {
    WindowHandle window = nullptr;
    DisplayObject* display = nullptr;
    Surface* primary = nullptr;
    Surface* back = nullptr;
};

// A window, the display object in exclusive 640 x 480 x 32, and the flipping pair.
inline Screen OpenScreen(WindowProcedure procedure = QuietProcedure)
{
    Screen screen;
    screen.window = OpenWindow(procedure);
    EXPECT_NE(screen.window, nullptr);
    EXPECT_EQ(DirectDrawCreateEx(&screen.display), DD_OK);
    EXPECT_EQ(SetCooperativeLevel(screen.display, screen.window,
                                  DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT),
              DD_OK);
    EXPECT_EQ(SetDisplayMode(screen.display, 640, 480, 32), DD_OK);
    EXPECT_EQ(CreateSurface(screen.display, PrimaryDesc(), &screen.primary), DD_OK);
    EXPECT_EQ(GetAttachedSurface(screen.primary, DDSCAPS_BACKBUFFER, &screen.back), DD_OK);
    return screen;
}

inline void CloseScreen(Screen& screen)
{
    if (screen.primary != nullptr) {
        Release(screen.primary);
    }
    if (screen.display != nullptr) {
        Release(screen.display);
    }
    if (screen.window != nullptr) {
        DestroyWindow(screen.window);
    }
    screen = Screen{};
}

inline Surface* MakeOffscreen(DisplayObject* display, int32_t width, int32_t height, bool colourKey = false,
                              uint32_t memory = DDSCAPS_VIDEOMEMORY)
{
    SurfaceDesc desc{};
    desc.flags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | (colourKey ? DDSD_CKSRCBLT : 0u);
    desc.width = width;
    desc.height = height;
    desc.caps = DDSCAPS_OFFSCREENPLAIN | memory;
    desc.sourceKey = ColourKey{0, 0};
    Surface* surface = nullptr;
    return CreateSurface(display, desc, &surface) == DD_OK ? surface : nullptr;
}

// The surface's pixels, row by row, width per row (the pitch's slack left out).
inline std::vector<uint32_t> ReadPixels(Surface* surface)
{
    SurfaceDesc desc{};
    EXPECT_EQ(GetSurfaceDesc(surface, &desc), DD_OK);
    void* first = nullptr;
    int32_t pitch = 0;
    EXPECT_EQ(Lock(surface, DDLOCK_WAIT, &first, &pitch), DD_OK);
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < desc.height; ++y) {
        const uint32_t* row = reinterpret_cast<const uint32_t*>(
            static_cast<const uint8_t*>(first) + static_cast<size_t>(y) * static_cast<size_t>(pitch));
        pixels.insert(pixels.end(), row, row + desc.width);
    }
    EXPECT_EQ(Unlock(surface), DD_OK);
    return pixels;
}

// Writes width x height pixels, rows top down, through a lock.
inline void WritePixels(Surface* surface, const std::vector<uint32_t>& pixels)
{
    SurfaceDesc desc{};
    ASSERT_EQ(GetSurfaceDesc(surface, &desc), DD_OK);
    ASSERT_EQ(pixels.size(), static_cast<size_t>(desc.width) * static_cast<size_t>(desc.height));
    void* first = nullptr;
    int32_t pitch = 0;
    ASSERT_EQ(Lock(surface, DDLOCK_WAIT, &first, &pitch), DD_OK);
    for (int32_t y = 0; y < desc.height; ++y) {
        uint32_t* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(first) +
                                                    static_cast<size_t>(y) * static_cast<size_t>(pitch));
        for (int32_t x = 0; x < desc.width; ++x) {
            row[x] =
                pixels[static_cast<size_t>(y) * static_cast<size_t>(desc.width) + static_cast<size_t>(x)];
        }
    }
    ASSERT_EQ(Unlock(surface), DD_OK);
}

// width x height pixels, each a value of its own (never black): 0x00yyxx01-like.
inline std::vector<uint32_t> Numbered(int32_t width, int32_t height)
{
    std::vector<uint32_t> pixels;
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            pixels.push_back((static_cast<uint32_t>(y + 1) << 16) | (static_cast<uint32_t>(x + 1) << 4) | 1u);
        }
    }
    return pixels;
}

// A BMP file of width x height pixels (0x00RRGGBB, rows top down) at 24 bits,
// or at 4 or 8 bits through a palette of the picture's own colours.
inline std::vector<uint8_t> MakeBmp(int32_t width, int32_t height, int bitsPerPixel, bool topDown,
                                    const std::vector<uint32_t>& pixels)
{
    std::vector<uint32_t> palette;
    std::map<uint32_t, uint8_t> index;
    if (bitsPerPixel <= 8) {
        for (uint32_t pixel : pixels) {
            if (index.emplace(pixel, static_cast<uint8_t>(palette.size())).second) {
                palette.push_back(pixel);
            }
        }
    }
    const size_t rowBytes = (static_cast<size_t>(width) * static_cast<size_t>(bitsPerPixel) + 31) / 32 * 4;
    const size_t paletteBytes = palette.size() * 4;
    const size_t offset = 14 + 40 + paletteBytes;
    std::vector<uint8_t> file(offset + rowBytes * static_cast<size_t>(height), 0);
    auto put16 = [&](size_t at, uint32_t value) {
        file[at] = static_cast<uint8_t>(value);
        file[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    auto put32 = [&](size_t at, uint32_t value) {
        put16(at, value & 0xFFFF);
        put16(at + 2, value >> 16);
    };
    file[0] = 'B';
    file[1] = 'M';
    put32(2, static_cast<uint32_t>(file.size()));
    put32(10, static_cast<uint32_t>(offset));
    put32(14, 40);
    put32(18, static_cast<uint32_t>(width));
    put32(22, static_cast<uint32_t>(topDown ? -height : height));
    put16(26, 1);
    put16(28, static_cast<uint32_t>(bitsPerPixel));
    put32(46, static_cast<uint32_t>(palette.size()));
    for (size_t i = 0; i < palette.size(); ++i) {
        put32(54 + i * 4, palette[i]);  // blue, green, red, 0
    }
    for (int32_t y = 0; y < height; ++y) {
        const int32_t stored = topDown ? y : height - 1 - y;
        uint8_t* row = file.data() + offset + static_cast<size_t>(stored) * rowBytes;
        for (int32_t x = 0; x < width; ++x) {
            const uint32_t pixel =
                pixels[static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)];
            if (bitsPerPixel == 24) {
                row[x * 3] = static_cast<uint8_t>(pixel);
                row[x * 3 + 1] = static_cast<uint8_t>(pixel >> 8);
                row[x * 3 + 2] = static_cast<uint8_t>(pixel >> 16);
            } else if (bitsPerPixel == 8) {
                row[x] = index[pixel];
            } else {
                const uint8_t nibble = index[pixel];
                row[x / 2] = static_cast<uint8_t>(row[x / 2] | (x % 2 == 0 ? nibble << 4 : nibble));
            }
        }
    }
    return file;
}

// Two "ERROR" boxes while request comes during the wait of the first: it
// closes both, since it stays pending; nothing reaches the window while they
// are up, and the window gets WM_CLOSE after them. firstSeen gives the first
// message the window's procedure has had, 0 while none.
inline void ExpectBoxesClosedByAPendingRequest(WindowHandle window, std::function<void()> request,
                                               const std::function<uint32_t()>& firstSeen)
{
    testbackend::WhileWaiting(std::move(request));
    MessageBoxA(window, "First.", "ERROR", MB_OK | MB_ICONERROR);
    MessageBoxA(window, "Second.", "ERROR", MB_OK | MB_ICONERROR);
    const auto& boxes = testbackend::MessageBoxes();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_TRUE(boxes[0].closedByRequest);
    EXPECT_TRUE(boxes[1].closedByRequest) << "the request is still pending";
    EXPECT_EQ(firstSeen(), 0u) << "nothing is sent to the window while the boxes are up";
    Message message{};
    ASSERT_TRUE(PeekMessageA(&message, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(firstSeen(), WM_CLOSE) << "the window gets the request after the boxes";
}

// Sets (or, with no value, removes) an environment variable for a scope.
class ScopedEnv {
public:
    ScopedEnv(const char* name, std::optional<std::string> value) : name_(name)
    {
        const char* old = std::getenv(name);
        if (old != nullptr) {
            old_ = old;
        }
        if (value.has_value()) {
            setenv(name, value->c_str(), 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv()
    {
        if (old_.has_value()) {
            setenv(name_.c_str(), old_->c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
    std::string name_;
    std::optional<std::string> old_;
};

}  // namespace support
