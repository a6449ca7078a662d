#pragma once
// What SDL does not tell about the X server behind a window: whether a window
// manager runs, and whether GL can draw on a graphics card there at all.
#include <SDL.h>

struct X11Facts {
    bool x11;            // the window is an X11 window; false: nothing below is known
    bool windowManager;  // a window manager says it runs (_NET_SUPPORTING_WM_CHECK)
    bool hardwareGl;     // the server offers direct rendering on a card (DRI3, DRI2 or NVIDIA's GLX)
};

// Asked of the window's X server; loads no GL driver.
X11Facts AskX11(SDL_Window* window);
