// Row and tick sequencer: song position, row starts, later ticks, speed and
// BPM, and the note period.
#pragma once

#include <cstdint>

#include "music/module.h"

struct Player;

// The tick entry: advances the record's song one tick, on its position, its
// rules, its channel table and its voices.
void TickModule(Player& player);
// Sets bpm and samplesPerTick, in frames of mixRate.
void SetBpm(SongPosition& position, int32_t value, int32_t mixRate);
// Period of a cell's note (1..96) played with a sample: the linear table, or
// the Amiga periods for modules without LINEAR_FREQUENCIES.
int32_t NotePeriod(const Module& module, uint8_t note, const Sample& sample);
