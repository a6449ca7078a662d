#pragma once
// What the test backend sees of the software surfaces.
#include "platform/display.h"

// Forgets the display object and the lost state (a test starting afresh).
void ResetDisplayState();
int LiveSurfaces();
bool DisplayObjectExists();
