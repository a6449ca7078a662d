#pragma once
// The named surfaces the intro draws with, built and prepared once at start.
#include "platform/display.h"
#include "platform/handles.h"
#include <cstdint>

struct SurfaceSet {
    DisplayObject* display;
    Surface* primary;    // PRIMARY
    Surface* backbuf;    // BACKBUF, attached to PRIMARY
    Surface* fontbuf;    // FONTBUF 560 x 1080, black key
    Surface* font;       // FONT 826 x 26
    Surface* fontneg;    // FONTNEG 826 x 26, red and blue exchanged
    Surface* topic;      // TOPIC 616 x 26
    Surface* border;     // BORDER 640 x 221
    Surface* bubble[4];  // BUBBLE 0..3
    Surface* credits;    // CREDITS 640 x 23
    Surface* cCode;      // C_CODE 310 x 17
    Surface* cGrafik;    // C_GRAFIK 358 x 17
    Surface* cMusic;     // C_MUSIC 371 x 17
    Surface* fps;        // FPS 170 x 8, black key
    Surface* logo;       // LOGO 640 x 177
};

extern SurfaceSet surfaces;

// What the shell lends the display path: the window that takes the screen, the
// program image whose resources hold the bitmaps, and the directory of the
// temporary JPEG pictures (image_loading.h).
struct DisplayHost {
    WindowHandle window;
    InstanceHandle instance;
    const char* tempDir;
};

constexpr int32_t SCREEN_WIDTH = 640;  // the display mode, and the width of BORDER and CREDITS
constexpr int32_t SCREEN_HEIGHT = 480;
constexpr int32_t BORDER_GRADIENT_ROWS = 19;
constexpr int32_t CREDITS_ROWS = 23;  // CREDITS' height: the credits bar at its tallest

constexpr uint32_t BORDER_FILL_COLOUR = RgbPixel(28, 31, 48);
extern const uint8_t borderGradient[BORDER_GRADIENT_ROWS][3];  // red, green, blue per row
extern const uint8_t creditsGradient[CREDITS_ROWS][3];

// Sets the display mode, then makes and prepares every surface in its fixed
// order. None when the whole set is made; otherwise the failing step's message
// for the shell to report, with what was made so far left in the set (the
// report releases it).
const char* BuildSurfaces(const DisplayHost& host);
// Whatever exists of the set, given back; safe to call any number of times.
void ReleaseSurfaces();
bool ClearSurface(Surface* surface);
bool FillBorderRow(int32_t y, uint8_t red, uint8_t green, uint8_t blue);
bool FillCreditsRow(int32_t y, uint8_t red, uint8_t green, uint8_t blue);
