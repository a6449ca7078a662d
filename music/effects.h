// Per-channel operations of a tick: volume column, effects, vibrato, tone
// portamento, envelopes, fadeout, auto-vibrato and the voice update.
#pragma once

#include <cstdint>

#include "music/mixer.h"
#include "music/module.h"

// Effect numbers as stored in the file.
constexpr uint8_t EFFECT_ARPEGGIO = 0;
constexpr uint8_t EFFECT_PORTA_UP = 1;
constexpr uint8_t EFFECT_PORTA_DOWN = 2;
constexpr uint8_t EFFECT_TONE_PORTA = 3;
constexpr uint8_t EFFECT_VIBRATO = 4;
constexpr uint8_t EFFECT_TONE_PORTA_VOLUME_SLIDE = 5;
constexpr uint8_t EFFECT_VIBRATO_VOLUME_SLIDE = 6;
constexpr uint8_t EFFECT_TREMOLO = 7;
constexpr uint8_t EFFECT_SET_PANNING = 8;
constexpr uint8_t EFFECT_SAMPLE_OFFSET = 9;
constexpr uint8_t EFFECT_VOLUME_SLIDE = 10;
constexpr uint8_t EFFECT_POSITION_JUMP = 11;
constexpr uint8_t EFFECT_SET_VOLUME = 12;
constexpr uint8_t EFFECT_PATTERN_BREAK = 13;
constexpr uint8_t EFFECT_EXTENDED = 14;  // Exy: x picks the sub-effect
constexpr uint8_t EFFECT_SPEED = 15;
constexpr uint8_t EFFECT_GLOBAL_VOLUME = 16;
constexpr uint8_t EFFECT_GLOBAL_VOLUME_SLIDE = 17;
constexpr uint8_t EFFECT_KEY_OFF = 20;
constexpr uint8_t EFFECT_ENVELOPE_POSITION = 21;  // L
constexpr uint8_t EFFECT_PANNING_SLIDE = 25;      // P
constexpr uint8_t EFFECT_MULTI_RETRIG = 27;       // R
constexpr uint8_t EFFECT_TREMOR = 29;             // T
constexpr uint8_t EFFECT_EXTRA_FINE_PORTA = 33;   // X1y up, X2y down

// Sub-effects of E (the parameter's high nibble).
constexpr uint8_t EXTENDED_FINETUNE = 0x5;
constexpr uint8_t EXTENDED_PATTERN_LOOP = 0x6;
constexpr uint8_t EXTENDED_NOTE_DELAY = 0xD;
constexpr uint8_t EXTENDED_PATTERN_DELAY = 0xE;

// The volume column; the module gives the profile.
void VolumeColumnRowStart(MusicChannel& channel, const Module& module, uint8_t volume);
void VolumeColumnLaterTick(MusicChannel& channel, const Module& module, uint8_t volume);
// B, D and F are the sequencer's own; every other number the module's profile
// does not play is ignored.
void RowStartEffect(MusicChannel& channel, const Module& module, SongPosition& position,
                    const Instrument& instrument, uint8_t effect, uint8_t param);
void LaterTickEffect(MusicChannel& channel, const Module& module, SongPosition& position,
                     const Instrument& instrument, uint8_t effect, uint8_t param);

void Vibrato(MusicChannel& channel);
void AdvanceVibrato(MusicChannel& channel);
void TonePortamentoStep(MusicChannel& channel);
void VolumeSlide(MusicChannel& channel);

void StepEnvelope(MusicChannel& channel, EnvelopeState& envelope, const EnvelopePoint* points,
                  uint8_t pointCount, uint8_t sustainPoint, uint8_t loopStart, uint8_t loopEnd, uint8_t type,
                  uint8_t updateBit);
void StepVolumeEnvelope(MusicChannel& channel, const Instrument& instrument);
void StepPanningEnvelope(MusicChannel& channel, const Instrument& instrument);
void FadeoutStep(MusicChannel& channel, const Instrument& instrument);
// Moves an envelope to the given tick, between the points around it (Lxx).
void SetEnvelopePosition(EnvelopeState& envelope, const EnvelopePoint* points, uint8_t pointCount,
                         int32_t tick);
// The intro advances the position after the tick's offset; trackers (the
// complete profile) before it (CompleteProfile.AutoVibratoAdvancesFirst).
void AutoVibrato(MusicChannel& channel, const Instrument& instrument, bool advanceFirst = false);

// Hands the tick's changes to the channel's voice, moving to the partner voice
// among voices on a restart while the voice still plays; the pitch step is in
// frames of mixRate.
void UpdateVoice(MusicChannel& channel, const Sample& sample, const Module& module, int32_t globalVolume,
                 MixVoice (&voices)[VOICE_COUNT], int32_t mixRate);
