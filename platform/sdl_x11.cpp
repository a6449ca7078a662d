// The X server's answers through SDL's own connection to it.
#include "platform/sdl_x11.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace {

int caughtErrors = 0;

int CatchError(Display* /*display*/, XErrorEvent* /*error*/)
{
    ++caughtErrors;
    return 0;
}

// True when a window manager runs, as the EWMH has it: the root window's
// _NET_SUPPORTING_WM_CHECK names a window whose own names itself.
bool WindowManagerRuns(Display* display)
{
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) {
        return false;
    }
    auto named = [display, check](Window window, Window* found) {
        Atom type = None;
        int format = 0;
        unsigned long items = 0;
        unsigned long after = 0;
        unsigned char* data = nullptr;
        const bool read = XGetWindowProperty(display, window, check, 0, 1, False, XA_WINDOW, &type, &format,
                                             &items, &after, &data) == Success;
        const bool one = read && type == XA_WINDOW && format == 32 && items == 1 && data != nullptr;
        if (one) {
            *found = static_cast<Window>(*reinterpret_cast<unsigned long*>(data));
        }
        if (data != nullptr) {
            XFree(data);
        }
        return one;
    };
    Window manager = None;
    Window itself = None;
    if (!named(DefaultRootWindow(display), &manager)) {
        return false;
    }
    // A manager that died leaves its window's id behind: asking the window
    // that is gone is an error, caught here rather than by the default
    // handler, which would end the program.
    XSync(display, False);
    caughtErrors = 0;
    const auto previous = XSetErrorHandler(CatchError);
    const bool alive = named(manager, &itself);
    XSync(display, False);
    XSetErrorHandler(previous);
    return alive && caughtErrors == 0 && itself == manager;
}

bool HasExtension(Display* display, const char* name)
{
    int opcode = 0;
    int event = 0;
    int error = 0;
    return XQueryExtension(display, name, &opcode, &event, &error) != False;
}

}  // namespace

X11Facts AskX11(SDL_Window* window)
{
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 ||
        info.info.x11.display == nullptr) {
        return X11Facts{false, false, false};
    }
    Display* display = info.info.x11.display;
    // Mesa draws on a card only through DRI3 or DRI2, NVIDIA's driver through
    // its own GLX; without them every GL context is a software rasteriser.
    const bool hardwareGl =
        HasExtension(display, "DRI3") || HasExtension(display, "DRI2") || HasExtension(display, "NV-GLX");
    return X11Facts{true, WindowManagerRuns(display), hardwareGl};
}
