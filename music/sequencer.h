// Row and tick sequencer: song position, row starts, later ticks, speed and
// BPM, and the note period.
#pragma once

#include <cstdint>

#include "music/module.h"

// The tick entry stored in Module::tickFunction: advances the song one tick.
void TickModule(Module& module);
// Sets bpm and samplesPerTick (at the current mixRate).
void SetBpm(Module& module, int32_t value);
// Period of a cell's note (1..96) played with a sample: the linear table, or
// the Amiga periods for modules without LINEAR_FREQUENCIES.
int32_t NotePeriod(const Module& module, uint8_t note, const Sample& sample);
