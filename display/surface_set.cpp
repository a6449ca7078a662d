// The surface set: the display mode, the flipping pair, the fifteen offscreen
// surfaces and the layers prepared in them once, and their release.
#include "display/surface_set.h"

#include <cstddef>
#include <utility>

#include "display/image_loading.h"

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
constexpr const char* CLEAN_FAILED = "Could not clean the surface!";

// What an offscreen surface holds once it is made.
enum class Contents {
    Black,
    Bitmap,            // its bitmap resource
    BitmapRedAndBlue,  // the bitmap with red and blue exchanged in every pixel
    BorderBand,        // gradient rows, the two ornaments and the middle fill
    CreditsGradient,
    Picture,  // a temporary JPEG picture, in a surface made at the picture's size
};

struct OffscreenSurface {
    Surface** slot;
    int32_t width;
    int32_t height;
    bool colourKey;
    Contents contents;
    const char* source;  // the bitmap resource or the temporary picture
    const char* createFailed;
    const char* fillFailed;
};

// Every offscreen surface, in the order the build makes them.
const OffscreenSurface OFFSCREEN_SURFACES[] = {
    {&surfaces.fontbuf, 560, 1080, true, Contents::Black, nullptr, "CreateSurface (FONTBUF) failed!",
     CLEAN_FAILED},
    {&surfaces.font, 826, 26, false, Contents::Bitmap, "FONT", "CreateSurface (FONT) failed!",
     "Could not load image (FONT) into the surface!"},
    {&surfaces.fontneg, 826, 26, false, Contents::BitmapRedAndBlue, "FONT", "CreateSurface (FONTNEG) failed!",
     "Could not load image (FONTNEG) into the surface!"},
    {&surfaces.topic, 616, 26, false, Contents::Black, nullptr, "CreateSurface (TOPIC) failed!",
     CLEAN_FAILED},
    // Not cleared: the gradients, the ornaments and the middle fill cover every pixel.
    {&surfaces.border, SCREEN_WIDTH, 221, false, Contents::BorderBand, nullptr,
     "CreateSurface (BORDER) failed!", "BORDER create error!"},
    {&surfaces.bubble[0], 31, 30, false, Contents::Bitmap, "BLASE_30X30", "CreateSurface (BUBBLE 0) failed!",
     "Could not load image (BUBBLE 0) into the surface!"},
    {&surfaces.bubble[1], 26, 25, false, Contents::Bitmap, "BLASE_25X25", "CreateSurface (BUBBLE 1) failed!",
     "Could not load image (BUBBLE 1) into the surface!"},
    {&surfaces.bubble[2], 21, 21, false, Contents::Bitmap, "BLASE_20X21", "CreateSurface (BUBBLE 2) failed!",
     "Could not load image (BUBBLE 2) into the surface!"},
    {&surfaces.bubble[3], 15, 14, false, Contents::Bitmap, "BLASE_14X14", "CreateSurface (BUBBLE 3) failed!",
     "Could not load image (BUBBLE 3) into the surface!"},
    {&surfaces.credits, SCREEN_WIDTH, CREDITS_ROWS, false, Contents::CreditsGradient, nullptr,
     "CreateSurface (CREDITS) failed!", "CREDITS copy error!"},
    {&surfaces.cCode, 310, 17, false, Contents::Bitmap, "C_CODE", "CreateSurface (C_CODE) failed!",
     "Could not load image (C_CODE) into the surface!"},
    {&surfaces.cGrafik, 358, 17, false, Contents::Bitmap, "C_GRAFIK", "CreateSurface (C_GRAFIK) failed!",
     "Could not load image (C_GRAFIK) into the surface!"},
    {&surfaces.cMusic, 371, 17, false, Contents::Bitmap, "C_MUSIC", "CreateSurface (C_MUSIC) failed!",
     "Could not load image (C_MUSIC) into the surface!"},
    {&surfaces.fps, 170, 8, true, Contents::Bitmap, "FPS", "CreateSurface (FPS) failed!",
     "Could not load image (FPS) into the surface!"},
    // 640 x 177 as the picture comes; any failure of the logo has the one message.
    {&surfaces.logo, 0, 0, false, Contents::Picture, "logo.jpg", "CreateSurface (LOGO) failed!",
     "CreateSurface (LOGO) failed!"},
};

bool FillRow(Surface* surface, int32_t y, uint32_t colour)
{
    const Rect row{0, y, SCREEN_WIDTH, y + 1};
    return Blt(surface, &row, FILL_FLAGS, colour) == DD_OK;
}

// The first and third byte of every 4-byte unit of the locked memory, pitch x
// height bytes from the first pixel: red and blue of every pixel.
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
bool CopyOrnament(const char* tempDir, const char* fileName, int32_t x)
{
    Surface* ornament = nullptr;
    bool ok = LoadJpegSurface(surfaces.display, tempDir, fileName, &ornament);
    if (ornament != nullptr) {
        ok = BltFast(surfaces.border, x, BORDER_GRADIENT_ROWS, ornament, nullptr, DDBLTFAST_WAIT) == DD_OK &&
             ok;
        Release(ornament);
    }
    return ok;
}

// Every step is taken even after one failed; any failure fails the band.
bool PrepareBorder(const char* tempDir)
{
    bool ok = true;
    for (int32_t r = 0; r < BORDER_GRADIENT_ROWS; ++r)
        ok = FillBorderRow(r, borderGradient[r][0], borderGradient[r][1], borderGradient[r][2]) && ok;
    ok = CopyOrnament(tempDir, "rahmen_links.jpg", 0) && ok;
    ok = CopyOrnament(tempDir, "rahmen_rechts.jpg", 604) && ok;
    const Rect middle{34, BORDER_GRADIENT_ROWS, 604, BORDER_LOWER_GRADIENT};
    return Blt(surfaces.border, &middle, FILL_FLAGS, BORDER_FILL_COLOUR) == DD_OK && ok;
}

bool PrepareCredits()
{
    for (int32_t r = 0; r < CREDITS_ROWS; ++r)
        if (!FillCreditsRow(r, creditsGradient[r][0], creditsGradient[r][1], creditsGradient[r][2]))
            return false;
    return true;
}

// None, or the message of the step that failed.
const char* Fill(const OffscreenSurface& offscreen, const DisplayHost& host)
{
    Surface* surface = *offscreen.slot;
    bool filled = false;
    switch (offscreen.contents) {
    case Contents::Black:
        filled = ClearSurface(surface);
        break;
    case Contents::Bitmap:
        filled = LoadBitmapSurface(host.instance, surface, offscreen.source);
        break;
    case Contents::BitmapRedAndBlue:
        if (!LoadBitmapSurface(host.instance, surface, offscreen.source))
            return offscreen.fillFailed;
        return ExchangeRedAndBlue(surface, offscreen.height) ? nullptr : "FONTNEG create error!";
    case Contents::BorderBand:
        filled = PrepareBorder(host.tempDir);
        break;
    case Contents::CreditsGradient:
        filled = PrepareCredits();
        break;
    case Contents::Picture:
        filled = LoadJpegSurface(surfaces.display, host.tempDir, offscreen.source, offscreen.slot);
        break;
    }
    return filled ? nullptr : offscreen.fillFailed;
}

const char* MakeOffscreen(const OffscreenSurface& offscreen, const DisplayHost& host)
{
    // A picture's surface is made by its load, at the picture's size.
    if (offscreen.contents != Contents::Picture) {
        *offscreen.slot =
            CreateOffscreenSurface(surfaces.display, offscreen.width, offscreen.height, offscreen.colourKey);
        if (*offscreen.slot == nullptr)
            return offscreen.createFailed;
    }
    return Fill(offscreen, host);
}

const char* MakeFlippingPair()
{
    SurfaceSet& s = surfaces;
    SurfaceDesc primary{};
    primary.flags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    primary.caps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    primary.backBufferCount = 1;
    if (CreateSurface(s.display, primary, &s.primary) != DD_OK) {
        s.primary = nullptr;
        return "CreateSurface (PRIMARY) failed!";
    }
    if (!ClearSurface(s.primary))
        return CLEAN_FAILED;
    if (GetAttachedSurface(s.primary, DDSCAPS_BACKBUFFER, &s.backbuf) != DD_OK) {
        s.backbuf = nullptr;
        return "GetAttachedSurface failed!";
    }
    if (!ClearSurface(s.backbuf))
        return CLEAN_FAILED;
    return nullptr;
}

}  // namespace

bool ClearSurface(Surface* surface)
{
    return Blt(surface, nullptr, FILL_FLAGS, 0) == DD_OK;
}

bool FillBorderRow(int32_t y, uint8_t red, uint8_t green, uint8_t blue)
{
    const uint32_t colour = RgbPixel(red, green, blue);
    return FillRow(surfaces.border, y, colour) && FillRow(surfaces.border, y + BORDER_LOWER_GRADIENT, colour);
}

bool FillCreditsRow(int32_t y, uint8_t red, uint8_t green, uint8_t blue)
{
    return FillRow(surfaces.credits, y, RgbPixel(red, green, blue));
}

const char* BuildSurfaces(const DisplayHost& host)
{
    SurfaceSet& s = surfaces;
    if (DirectDrawCreateEx(&s.display) != DD_OK) {
        s.display = nullptr;
        return "DirectDrawCreateEx failed!";
    }
    if (SetCooperativeLevel(s.display, host.window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN | DDSCL_ALLOWREBOOT) !=
        DD_OK)
        return "SetCooperativeLevel failed!";
    if (SetDisplayMode(s.display, SCREEN_WIDTH, SCREEN_HEIGHT, 32) != DD_OK)
        return "SetDisplayMode failed! No 640x480x32bpp support!";
    if (const char* failed = MakeFlippingPair())
        return failed;
    for (const OffscreenSurface& offscreen : OFFSCREEN_SURFACES)
        if (const char* failed = MakeOffscreen(offscreen, host))
            return failed;
    return nullptr;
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
