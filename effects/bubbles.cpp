// The bubbles: their random starts, their rise on timers of their own, and their
// blending into BACKBUF with a fainter mirrored reflection below the water line.
#include "effects/bubbles.h"

#include <algorithm>
#include <cstddef>

#include "display/surface_set.h"
#include "effects/timer.h"
#include "platform/clock.h"
#include "platform/random.h"

Bubble bubbles[BUBBLE_COUNT];
uint32_t bubbleStepTime[BUBBLE_COUNT];
uint32_t bubbleStepInterval[BUBBLE_COUNT];

namespace {

constexpr int32_t RESTART_ABOVE = -30;  // a bubble starts again once its y is below this

// New place, size, delay and speed; the calls to rand in the order of the fields.
void StartBubble(int32_t i, int32_t firstRow, int32_t rowRange)
{
    Bubble& b = bubbles[i];
    b.kind = crt::rand() % 4;
    b.x = crt::rand() % 590 + 10;
    b.y = crt::rand() % rowRange + firstRow;
    b.baseY = b.y;
    b.mirrorY = b.y + 1;
    b.delay = crt::rand() % 200;
    bubbleStepInterval[i] = static_cast<uint32_t>(crt::rand() % 40 + 20);
}

uint32_t Channel(uint32_t pixel, int shift)
{
    return (pixel >> shift) & 0xFFu;
}

}  // namespace

void SeedBubbles()
{
    const uint32_t now = timeGetTime();
    crt::srand(now);
    for (int32_t i = 0; i < BUBBLE_COUNT; ++i) {
        StartBubble(i, 140, 10);
        bubbleStepTime[i] = now - LONG_AGO_MS;  // every bubble steps in the first frame
    }
}

void MoveBubbles()
{
    const uint32_t now = timeGetTime();
    for (int32_t i = 0; i < BUBBLE_COUNT; ++i) {
        if (MsSince(bubbleStepTime[i], now) <= bubbleStepInterval[i])
            continue;
        bubbleStepTime[i] = now;
        Bubble& b = bubbles[i];
        if (b.delay > 0) {
            --b.delay;
        } else if (b.y < RESTART_ABOVE) {
            StartBubble(i, 120, 20);
        } else {
            --b.y;
            ++b.mirrorY;
        }
    }
}

bool DrawBubbles()
{
    for (const Bubble& b : bubbles) {
        if (b.delay != 0)
            continue;
        if (!DrawBubble(b.x, b.y, b.baseY, b.mirrorY, surfaces.bubble[b.kind], BUBBLE_HEIGHT[b.kind]))
            return false;
    }
    return true;
}

uint32_t BlendHalfPerChannel(uint32_t source, uint32_t destination)
{
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        result |= (Channel(source, shift) / 2 + Channel(destination, shift) / 2) << shift;
    return result;
}

uint32_t BlendQuarterPerChannel(uint32_t source, uint32_t destination)
{
    uint32_t result = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int32_t s = static_cast<int32_t>(Channel(source, shift));
        const int32_t d = static_cast<int32_t>(Channel(destination, shift));
        const int32_t difference = s - d;
        const int32_t quarter = difference >= 0 ? difference / 4 : -((3 - difference) / 4);  // floor
        result |= static_cast<uint32_t>(d + quarter) << shift;
    }
    return result;
}

// A select instead of a branch per pixel (a black source's pixel is written back
// as it was), so that the compiler vectorises the row: about three times as fast.
void BlendRowHalf(uint32_t* destination, const uint32_t* source, int32_t width)
{
    for (int32_t c = 0; c < width; ++c) {
        const uint32_t s = source[c], d = destination[c];
        destination[c] = s != 0 ? BlendHalf(s, d) : d;
    }
}

void BlendRowQuarter(uint32_t* destination, const uint32_t* source, int32_t width)
{
    for (int32_t c = 0; c < width; ++c) {
        const uint32_t s = source[c], d = destination[c];
        destination[c] = s != 0 ? BlendQuarter(s, d) : d;
    }
}

bool DrawBubble(int32_t x, int32_t y, int32_t baseY, int32_t mirrorY, Surface* surface, int32_t H)
{
    if (y <= -H)
        return true;  // wholly above the screen, reflection included

    // Rows and columns are those of the picture itself, so nothing is read outside it.
    SurfaceDesc desc{};
    if (GetSurfaceDesc(surface, &desc) != DD_OK)
        return false;
    const int32_t w = desc.width;
    const int32_t h = desc.height;

    void* backPixels = nullptr;
    void* bubblePixels = nullptr;
    int32_t backPitch = 0;
    int32_t bubblePitch = 0;
    if (Lock(surfaces.backbuf, DDLOCK_WAIT, &backPixels, &backPitch) != DD_OK)
        return false;
    if (Lock(surface, DDLOCK_WAIT, &bubblePixels, &bubblePitch) != DD_OK) {
        Unlock(surfaces.backbuf);
        return false;
    }
    auto* screen = static_cast<uint32_t*>(backPixels);
    const auto* picture = static_cast<const uint32_t*>(bubblePixels);
    const std::ptrdiff_t P = backPitch / 4;
    const std::ptrdiff_t Q = bubblePitch / 4;
    auto screenRow = [&](int32_t row) { return screen + row * P + x; };
    auto pictureRow = [&](int32_t row) { return picture + row * Q; };

    // Picture at 50 %, down to the water line. Above the screen's top edge the
    // hidden rows are dropped and the rest starts on row 1, never on row 0.
    {
        const int32_t firstRow = y >= 1 ? y : 1;
        const int32_t firstSource = y >= 1 ? 0 : -y;
        const int32_t rows = std::min(y >= 1 ? h : h + y, baseY - y + 1);
        for (int32_t j = 0; j < rows; ++j)
            BlendRowHalf(screenRow(firstRow + j), pictureRow(firstSource + j), w);
    }

    // Reflection at 25 %: source row s lands on screen row mirrorY - 1 - s. Its
    // clip counter starts at mirrorY - h and the reflection stops when it reaches
    // REFLECTION_LIMIT, so a reflection clear of the water line ends above that row.
    if (mirrorY < h + REFLECTION_LIMIT) {
        const int32_t n = mirrorY - baseY;
        const int32_t firstRow = n < h ? baseY : mirrorY - h;
        const int32_t firstSource = n < h ? n - 1 : h - 1;
        const int32_t rows = std::min(n < h ? n : h, REFLECTION_LIMIT - (mirrorY - h));
        for (int32_t j = 0; j < rows; ++j)
            BlendRowQuarter(screenRow(firstRow + j), pictureRow(firstSource - j), w);
    }

    Unlock(surface);
    Unlock(surfaces.backbuf);
    return true;
}
