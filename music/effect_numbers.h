// The effect numbers of the XM format as stored in the file.
#pragma once

#include <cstdint>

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
constexpr int32_t EFFECT_COUNT = 36;

// Sub-effects of E (the parameter's high nibble).
constexpr uint8_t EXTENDED_FINETUNE = 0x5;
constexpr uint8_t EXTENDED_PATTERN_LOOP = 0x6;
constexpr uint8_t EXTENDED_NOTE_DELAY = 0xD;
constexpr uint8_t EXTENDED_PATTERN_DELAY = 0xE;

// A set of effect numbers, one bit each.
constexpr uint64_t EffectBit(uint8_t effect)
{
    return uint64_t{1} << effect;
}
