// The surface set with the intro's text layers, built at start and rebuilt after
// a lost display.
#include "effects/intro_surfaces.h"

#include "effects/text_layers.h"
#include "platform/window.h"

const char* BuildIntroSurfaces(const DisplayHost& host)
{
    if (const char* failed = BuildSurfaces(host))
        return failed;
    if (const char* failed = PrepareTextLayers())
        return failed;
    ShowCursor(false);
    return nullptr;
}

const char* RestoreSurfaces(const DisplayHost& host)
{
    if (Restore(surfaces.primary) == DD_OK)
        return nullptr;
    ReleaseSurfaces();
    return BuildIntroSurfaces(host);
}
