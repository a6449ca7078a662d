// How long a song plays once through: for rendering whole songs offline.
#pragma once

#include <cstdint>

#include "music/module.h"

struct Player;

// Output frames, at the record's rate, from the play start until the song
// comes back to a row it has already played (a jump backwards, or running off
// the end to the restart position; the rows a pattern loop plays again are no
// end), at most `limit`. Ticks through the song on the record without mixing
// and leaves it playing there: the caller starts playing afresh (with idle
// voices) before rendering.
int64_t SongFrames(Player& player, const Module& module, int64_t limit);
