#pragma once
// Whether the primary and its back buffer are lost: the window system loses
// them (a minimised window, a screen gone away), a failed flip too, and
// restoring the primary brings them back. Apart from the surfaces, so that
// the window's events can lose them without the window using the surfaces.

void SetPrimaryLostState(bool lost);
bool PrimaryLostState();
