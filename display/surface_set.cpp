// The surface set: the display mode, the flipping pair, the fifteen offscreen
// surfaces and the layers prepared in them once, their release and restore.
#include "display/surface_set.h"

#include <cstddef>
#include <utility>

#include "app/shell.h"
#include "display/image_loading.h"
#include "effects/text_pages.h"
#include "platform/window.h"

SurfaceSet surfaces{};

const uint8_t borderGradient[BORDER_GRADIENT_ROWS][3] = {
    {46, 46, 46},    {114, 114, 112}, {160, 160, 159}, {211, 211, 209}, {231, 231, 229},
    {225, 225, 223}, {197, 197, 197}, {158, 158, 156}, {115, 115, 114}, {72, 72, 76},
    {39, 48, 63},    {33, 52, 84},    {65, 98, 136},   {112, 148, 191}, {149, 175, 209},
    {135, 166, 221}, {63, 73, 122},   {42, 56, 103},   {18, 23, 48},
};

// Black rows 0 and 1, then up to the brightest colour at row 12 and back down.
const uint8_t creditsGradient[CREDITS_ROWS][3] = {
    {0, 0, 0},       {0, 0, 0},       {30, 38, 56},    {43, 53, 73},    {56, 68, 90},    {69, 83, 107},
    {83, 99, 124},   {94, 111, 138},  {105, 124, 152}, {116, 137, 166}, {127, 149, 180}, {138, 162, 194},
    {149, 175, 209}, {138, 162, 194}, {127, 149, 180}, {116, 137, 166}, {105, 124, 152}, {94, 111, 138},
    {83, 99, 124},   {69, 83, 107},   {56, 68, 90},    {43, 53, 73},    {30, 38, 56},
};

namespace {

constexpr int32_t BORDER_LOWER_GRADIENT = 202;  // row of the lower gradient's first colour
constexpr uint32_t FILL_FLAGS = DDBLT_COLORFILL | DDBLT_ALPHAEDGEBLEND;

uint32_t PixelOf(uint8_t red, uint8_t green, uint8_t blue)
{
    return (uint32_t{red} << 16) | (uint32_t{green} << 8) | blue;
}

bool FillRow(Surface* surface, int32_t y, uint32_t colour)
{
    const Rect row{0, y, SCREEN_WIDTH, y + 1};
    return Blt(surface, &row, FILL_FLAGS, colour) == DD_OK;
}

// An offscreen surface made and filled with its bitmap resource, each failure reported with its message.
bool MakeBitmapSurface(Surface** slot, int32_t width, int32_t height, bool colourKey, const char* resource,
                       const char* createFailed, const char* loadFailed)
{
    *slot = CreateOffscreenSurface(width, height, colourKey);
    if (*slot == nullptr)
        return ReportFatalError(createFailed);
    if (!LoadBitmapSurface(*slot, resource))
        return ReportFatalError(loadFailed);
    return true;
}

// FONTNEG is FONT with red and blue exchanged: the first and third byte of
// every 4-byte unit of the locked memory, pitch x height bytes from the first pixel.
bool ExchangeRedAndBlue(Surface* surface, int32_t height)
{
    void* firstPixel = nullptr;
    int32_t pitch = 0;
    if (Lock(surface, DDLOCK_WAIT, &firstPixel, &pitch) != DD_OK)
        return false;
    auto* bytes = static_cast<uint8_t*>(firstPixel);
    const std::size_t length = static_cast<std::size_t>(pitch) * static_cast<std::size_t>(height);
    for (std::size_t i = 0; i + 4 <= length; i += 4)
        std::swap(bytes[i], bytes[i + 2]);
    return Unlock(surface) == DD_OK;
}

// An ornament decoded into a surface of its own, copied into BORDER, given back.
bool CopyOrnament(const char* fileName, int32_t x)
{
    Surface* ornament = nullptr;
    bool ok = LoadJpegSurface(fileName, &ornament);
    if (ornament != nullptr) {
        ok = BltFast(surfaces.border, x, BORDER_GRADIENT_ROWS, ornament, nullptr, DDBLTFAST_WAIT) == DD_OK &&
             ok;
        Release(ornament);
    }
    return ok;
}

bool PrepareBorder()
{
    bool ok = true;
    for (int32_t r = 0; r < BORDER_GRADIENT_ROWS; ++r)
        ok = FillBorderRow(r, borderGradient[r][0], borderGradient[r][1], borderGradient[r][2]) && ok;
    ok = CopyOrnament("rahmen_links.jpg", 0) && ok;
    ok = CopyOrnament("rahmen_rechts.jpg", 604) && ok;
    const Rect middle{34, BORDER_GRADIENT_ROWS, 604, BORDER_LOWER_GRADIENT};
    return Blt(surfaces.border, &middle, FILL_FLAGS, BORDER_FILL_COLOUR) == DD_OK && ok;
}

}  // namespace

bool ClearSurface(Surface* surface)
{
    if (Blt(surface, nullptr, FILL_FLAGS, 0) != DD_OK)
        return ReportFatalError("Could not clean the surface!");
    return true;
}

bool FillBorderRow(int32_t y, uint8_t red, uint8_t green, uint8_t blue)
{
    const uint32_t colour = PixelOf(red, green, blue);
    return FillRow(surfaces.border, y, colour) && FillRow(surfaces.border, y + BORDER_LOWER_GRADIENT, colour);
}

bool FillCreditsRow(int32_t y, uint8_t red, uint8_t green, uint8_t blue)
{
    return FillRow(surfaces.credits, y, PixelOf(red, green, blue));
}

bool BuildSurfaces()
{
    SurfaceSet& s = surfaces;
    if (DirectDrawCreateEx(&s.display) != DD_OK) {
        s.display = nullptr;
        return ReportFatalError("DirectDrawCreateEx failed!");
    }
    if (SetCooperativeLevel(s.display, mainWindow, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT) !=
        DD_OK)
        return ReportFatalError("SetCooperativeLevel failed!");
    if (SetDisplayMode(s.display, SCREEN_WIDTH, SCREEN_HEIGHT, 32) != DD_OK)
        return ReportFatalError("SetDisplayMode failed! No 640x480x32bpp support!");

    SurfaceDesc primary{};
    primary.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    primary.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    primary.backBufferCount = 1;
    if (CreateSurface(s.display, primary, &s.primary) != DD_OK) {
        s.primary = nullptr;
        return ReportFatalError("CreateSurface (PRIMARY) failed!");
    }
    if (!ClearSurface(s.primary))
        return false;
    if (GetAttachedSurface(s.primary, DDSCAPS_BACKBUFFER, &s.backbuf) != DD_OK) {
        s.backbuf = nullptr;
        return ReportFatalError("GetAttachedSurface failed!");
    }
    if (!ClearSurface(s.backbuf))
        return false;

    s.fontbuf = CreateOffscreenSurface(560, 1080, true);
    if (s.fontbuf == nullptr)
        return ReportFatalError("CreateSurface (FONTBUF) failed!");
    if (!ClearSurface(s.fontbuf))
        return false;

    if (!MakeBitmapSurface(&s.font, 826, GLYPH_HEIGHT, false, "FONT", "CreateSurface (FONT) failed!",
                           "Could not load image (FONT) into the surface!"))
        return false;
    if (!MakeBitmapSurface(&s.fontneg, 826, GLYPH_HEIGHT, false, "FONT", "CreateSurface (FONTNEG) failed!",
                           "Could not load image (FONTNEG) into the surface!"))
        return false;
    if (!ExchangeRedAndBlue(s.fontneg, GLYPH_HEIGHT))
        return ReportFatalError("FONTNEG create error!");

    s.topic = CreateOffscreenSurface(616, GLYPH_HEIGHT, false);
    if (s.topic == nullptr)
        return ReportFatalError("CreateSurface (TOPIC) failed!");
    if (!ClearSurface(s.topic))
        return false;

    // Not cleared: the gradients, the ornaments and the middle fill cover every pixel.
    s.border = CreateOffscreenSurface(SCREEN_WIDTH, 221, false);
    if (s.border == nullptr)
        return ReportFatalError("CreateSurface (BORDER) failed!");
    if (!PrepareBorder())
        return ReportFatalError("BORDER create error!");

    static const struct {
        int32_t width, height;
        const char* resource;
        const char* createFailed;
        const char* loadFailed;
    } bubblePictures[4] = {
        {31, 30, "BLASE_30X30", "CreateSurface (BUBBLE 0) failed!",
         "Could not load image (BUBBLE 0) into the surface!"},
        {26, 25, "BLASE_25X25", "CreateSurface (BUBBLE 1) failed!",
         "Could not load image (BUBBLE 1) into the surface!"},
        {21, 21, "BLASE_20X21", "CreateSurface (BUBBLE 2) failed!",
         "Could not load image (BUBBLE 2) into the surface!"},
        {15, 14, "BLASE_14X14", "CreateSurface (BUBBLE 3) failed!",
         "Could not load image (BUBBLE 3) into the surface!"},
    };
    for (int i = 0; i < 4; ++i) {
        const auto& b = bubblePictures[i];
        if (!MakeBitmapSurface(&s.bubble[i], b.width, b.height, false, b.resource, b.createFailed,
                               b.loadFailed))
            return false;
    }

    s.credits = CreateOffscreenSurface(SCREEN_WIDTH, CREDITS_ROWS, false);
    if (s.credits == nullptr)
        return ReportFatalError("CreateSurface (CREDITS) failed!");
    for (int32_t r = 0; r < CREDITS_ROWS; ++r)
        if (!FillCreditsRow(r, creditsGradient[r][0], creditsGradient[r][1], creditsGradient[r][2]))
            return ReportFatalError("CREDITS copy error!");

    if (!MakeBitmapSurface(&s.cCode, 310, 17, false, "C_CODE", "CreateSurface (C_CODE) failed!",
                           "Could not load image (C_CODE) into the surface!"))
        return false;
    if (!MakeBitmapSurface(&s.cGrafik, 358, 17, false, "C_GRAFIK", "CreateSurface (C_GRAFIK) failed!",
                           "Could not load image (C_GRAFIK) into the surface!"))
        return false;
    if (!MakeBitmapSurface(&s.cMusic, 371, 17, false, "C_MUSIC", "CreateSurface (C_MUSIC) failed!",
                           "Could not load image (C_MUSIC) into the surface!"))
        return false;
    if (!MakeBitmapSurface(&s.fps, 170, 8, true, "FPS", "CreateSurface (FPS) failed!",
                           "Could not load image (FPS) into the surface!"))
        return false;

    if (!LoadJpegSurface("logo.jpg", &s.logo))
        return ReportFatalError("CreateSurface (LOGO) failed!");

    if (!RenderScrollPage())
        return ReportFatalError("FONT->FONTBUF copy error!");
    if (!RenderTopicLine())
        return ReportFatalError("TOPIC->TOPICBUF copy error!");

    ShowCursor(false);
    return true;
}

void ReleaseSurfaces()
{
    SurfaceSet& s = surfaces;
    if (s.display == nullptr)
        return;
    Surface** inOrder[] = {&s.primary,   &s.logo,      &s.border,    &s.font,  &s.fontbuf, &s.credits,
                           &s.cCode,     &s.cGrafik,   &s.cMusic,    &s.topic, &s.fontneg, &s.bubble[0],
                           &s.bubble[1], &s.bubble[2], &s.bubble[3], &s.fps};
    for (Surface** slot : inOrder) {
        if (*slot != nullptr)
            Release(*slot);
        *slot = nullptr;
    }
    s.backbuf = nullptr;  // went with PRIMARY
    Release(s.display);
    s.display = nullptr;
}

bool RestoreSurfaces()
{
    if (Restore(surfaces.primary) == DD_OK)
        return true;
    ReleaseSurfaces();
    return BuildSurfaces();
}
