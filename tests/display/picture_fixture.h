#pragma once
// Tests of the picture start where the shell stands before its first frame
// (shell_stage.h); `Build()` then builds the surface set. Helpers read surfaces
// and the presented frame.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "display/image_loading.h"
#include "display/surface_set.h"
#include "effects/intro_surfaces.h"
#include "platform/display.h"
#include "platform/resources.h"
#include "platform/test_backend.h"
#include "tests/display/shell_stage.h"

namespace picturetest {

constexpr uint32_t Rgb(uint32_t red, uint32_t green, uint32_t blue)
{
    return (red << 16) | (green << 8) | blue;
}

// A surface's pixels, width x height, row by row (without the pitch's padding).
struct Picture {
    int32_t width = 0;
    int32_t height = 0;
    std::vector<uint32_t> pixels;
    uint32_t At(int32_t x, int32_t y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    bool operator==(const Picture&) const = default;
};

inline Picture Read(Surface* surface)
{
    Picture picture;
    SurfaceDesc desc{};
    if (surface == nullptr || GetSurfaceDesc(surface, &desc) != DD_OK)
        return picture;
    void* first = nullptr;
    int32_t pitch = 0;
    if (Lock(surface, DDLOCK_WAIT, &first, &pitch) != DD_OK)
        return picture;
    picture.width = desc.width;
    picture.height = desc.height;
    const auto* rows = static_cast<const uint8_t*>(first);
    for (int32_t y = 0; y < desc.height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(rows + static_cast<size_t>(y) * pitch);
        picture.pixels.insert(picture.pixels.end(), row, row + desc.width);
    }
    Unlock(surface);
    return picture;
}

// Writes pixels into a surface through a lock (the surface keeps its own size).
inline void Write(Surface* surface, const Picture& picture)
{
    void* first = nullptr;
    int32_t pitch = 0;
    ASSERT_EQ(Lock(surface, DDLOCK_WAIT, &first, &pitch), DD_OK);
    auto* rows = static_cast<uint8_t*>(first);
    for (int32_t y = 0; y < picture.height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(rows + static_cast<size_t>(y) * pitch);
        for (int32_t x = 0; x < picture.width; ++x)
            row[x] = picture.At(x, y);
    }
    Unlock(surface);
}

inline Picture Presented()
{
    Picture picture;
    picture.pixels = testbackend::PresentedFrame();
    if (!picture.pixels.empty()) {
        picture.width = 640;
        picture.height = 480;
    }
    return picture;
}

// A decoded copy of one of the temporary JPEG pictures.
inline Picture DecodedJpeg(const char* fileName)
{
    Surface* surface = nullptr;
    Picture picture;
    if (LoadJpegSurface(surfaces.display, tempDir, fileName, &surface))
        picture = Read(surface);
    if (surface != nullptr)
        Release(surface);
    return picture;
}

inline std::vector<std::string> MessageTexts()
{
    std::vector<std::string> texts;
    for (const auto& box : testbackend::MessageBoxes())
        texts.push_back(box.text);
    return texts;
}

// A 24-bit bottom-up BMP of the given pixels, as the bitmap resources are stored.
inline std::vector<uint8_t> Bmp24(const Picture& picture)
{
    const uint32_t rowBytes = (static_cast<uint32_t>(picture.width) * 3 + 3) & ~3u;
    const uint32_t dataBytes = rowBytes * static_cast<uint32_t>(picture.height);
    std::vector<uint8_t> bmp(54 + dataBytes, 0);
    auto put32 = [&](size_t at, uint32_t v) {
        for (int i = 0; i < 4; ++i)
            bmp[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    bmp[0] = 'B';
    bmp[1] = 'M';
    put32(2, static_cast<uint32_t>(bmp.size()));
    put32(10, 54);
    put32(14, 40);
    put32(18, static_cast<uint32_t>(picture.width));
    put32(22, static_cast<uint32_t>(picture.height));
    bmp[26] = 1;
    bmp[28] = 24;
    put32(34, dataBytes);
    for (int32_t y = 0; y < picture.height; ++y) {
        uint8_t* row = bmp.data() + 54 + static_cast<size_t>(picture.height - 1 - y) * rowBytes;
        for (int32_t x = 0; x < picture.width; ++x) {
            const uint32_t p = picture.At(x, y);
            row[3 * x + 0] = static_cast<uint8_t>(p);
            row[3 * x + 1] = static_cast<uint8_t>(p >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(p >> 16);
        }
    }
    return bmp;
}

class ShellReady : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(stage.Enter(), ""); }
    void TearDown() override { stage.Leave(); }

    // Builds the set as the shell does at start, and expects no failure.
    void Build() { ASSERT_STREQ(BuildIntroSurfaces(ShellHost()), nullptr); }

    ShellStage stage;
};

}  // namespace picturetest
