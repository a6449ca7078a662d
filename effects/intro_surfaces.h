#pragma once
// The surface set as the intro draws with it: built, its two text layers drawn,
// and the mouse cursor hidden. The shell builds it at start; a frame that finds
// the display lost brings it back.
#include "display/surface_set.h"

// None when all is ready; otherwise the failing step's message for the shell to
// report, with what was made so far left in the set (the report releases it).
const char* BuildIntroSurfaces(const DisplayHost& host);
// PRIMARY asked to come back by itself, nothing else touched; if it cannot, the
// whole set released and built anew as at start (the JPEG pictures decoded and
// the texts drawn again). None when the frame can go on, else the message of
// the rebuild's failing step.
const char* RestoreSurfaces(const DisplayHost& host);
