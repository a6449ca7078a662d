// What an instrument does to its channel on every tick: the volume and
// panning envelopes, the fadeout after a release, the auto-vibrato.
#pragma once

#include <cstdint>

#include "music/module.h"
#include "music/play_rules.h"

// Whether the instrument's envelope plays under the rules: switched on in the
// file and with at least the rules' fewest points.
bool VolumeEnvelopeOn(const Instrument& instrument, const PlayRules& rules);
bool PanningEnvelopeOn(const Instrument& instrument, const PlayRules& rules);

void StepEnvelope(MusicChannel& channel, EnvelopeState& envelope, const EnvelopePoint* points,
                  uint8_t pointCount, uint8_t sustainPoint, uint8_t loopStart, uint8_t loopEnd, uint8_t type,
                  uint8_t updateBit);
void StepVolumeEnvelope(MusicChannel& channel, const Instrument& instrument);
void StepPanningEnvelope(MusicChannel& channel, const Instrument& instrument);
void FadeoutStep(MusicChannel& channel, const Instrument& instrument);
// Moves an envelope to the given tick, between the points around it (Lxx).
void SetEnvelopePosition(EnvelopeState& envelope, const EnvelopePoint* points, uint8_t pointCount,
                         int32_t tick);
// Adds the auto-vibrato's offset of this tick to periodDelta and advances it
// (before or after taking the offset, as the rules say).
void AutoVibrato(MusicChannel& channel, const Instrument& instrument, const PlayRules& rules);
