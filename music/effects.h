// Per-channel effects of a tick: the volume column and the effect column,
// vibrato and tone portamento, on the rules of the profile played.
#pragma once

#include <cstdint>

#include "music/effect_numbers.h"
#include "music/module.h"
#include "music/play_rules.h"

// What an effect acts on besides its channel.
struct TickScope {
    const Module& module;
    const PlayRules& rules;
    SongPosition& position;
    const Instrument& instrument;  // the channel's
};

void VolumeColumnRowStart(MusicChannel& channel, const PlayRules& rules, uint8_t volume);
void VolumeColumnLaterTick(MusicChannel& channel, const TickScope& scope, uint8_t volume);
// B, D and F are the sequencer's own; every other number the rules do not
// play is ignored.
void RowStartEffect(MusicChannel& channel, const TickScope& scope, uint8_t effect, uint8_t param);
void LaterTickEffect(MusicChannel& channel, const TickScope& scope, uint8_t effect, uint8_t param);

void Vibrato(MusicChannel& channel, const PlayRules& rules);
void AdvanceVibrato(MusicChannel& channel);
void TonePortamentoStep(MusicChannel& channel);
void VolumeSlide(MusicChannel& channel);
