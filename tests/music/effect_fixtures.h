// Small modules of one effect family each, for the complete profile: what its
// golden traces pin and what the player comparison plays tick by tick. Each
// row of a fixture holds one effect on channel 0 after a fresh note, so a
// difference between players shows in the rows of that effect.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "xm_writer.h"

namespace fixtures {

// Notes count semitones from 1, so 49 is the C four octaves above the lowest one, and the 61 used
// below is the C an octave higher.
constexpr uint8_t C4 = 49;
constexpr uint8_t OFF = 97;

// Instrument 1: the plain sine. Instrument 2: the sine with a volume envelope
// (sustain, then a loop), a panning envelope, fadeout and auto-vibrato.
// Instrument 3: the sine with a one-point volume envelope.
inline xmwriter::Module Base(uint16_t channels, size_t patterns)
{
    xmwriter::Module m;
    m.channels = channels;
    m.speed = 6;
    m.patterns.resize(patterns);
    // Orders and patterns share their numbers in this module, which Flow relies on when it jumps
    // by order.
    m.orders.clear();
    for (size_t p = 0; p < patterns; ++p)
        m.orders.push_back(static_cast<uint8_t>(p));
    m.instruments.push_back(xmwriter::OneSampleInstrument(xmwriter::SineCycle(64)));
    xmwriter::Instrument shaped = xmwriter::OneSampleInstrument(xmwriter::SineCycle(64));
    shaped.volumeEnvelope.points = {{0, 64}, {8, 40}, {16, 56}, {40, 10}, {60, 30}};
    shaped.volumeEnvelope.sustainPoint = 2;
    shaped.volumeEnvelope.loopStart = 3;
    shaped.volumeEnvelope.loopEnd = 4;
    shaped.volumeEnvelope.type = 1 | 2 | 4;
    shaped.panningEnvelope.points = {{0, 32}, {20, 0}, {40, 64}};
    // The value 1 switches the envelope on without sustain or loop, so the panning runs on to x 40
    // even while the key is held.
    shaped.panningEnvelope.type = 1;
    // Taken from 65536 on each tick after the key is released, 600 reaches zero in 110 ticks,
    // about 18 rows at speed 6. The 2000 below needs 33 ticks.
    shaped.fadeout = 600;
    shaped.vibratoType = 0;
    shaped.vibratoSweep = 10;
    shaped.vibratoDepth = 8;
    shaped.vibratoRate = 12;
    m.instruments.push_back(shaped);
    xmwriter::Instrument onePoint = xmwriter::OneSampleInstrument(xmwriter::SineCycle(64));
    onePoint.volumeEnvelope.points = {{0, 40}};
    onePoint.volumeEnvelope.type = 1;
    onePoint.fadeout = 2000;
    m.instruments.push_back(onePoint);
    return m;
}

// Every other row of the patterns, from row 0: a fresh note with its effect,
// then the row after it carries the effect on (param 0 reuses the memory).
inline void Rows(xmwriter::Module& m, int channel, const std::vector<xmwriter::Cell>& cells)
{
    int row = 0;
    size_t pattern = 0;
    for (const xmwriter::Cell& cell : cells) {
        // A cell and its follow-up row stay in one pattern. The pattern index is not checked, so
        // the caller has to give the module enough patterns for two rows a cell.
        if (row + 1 >= m.patterns[pattern].rows) {
            row = 0;
            ++pattern;
        }
        xmwriter::CellAt(m, pattern, row, channel) = cell;
        // The copy keeps the volume column, the effect and its parameter unchanged, so a slide of
        // 0x04 runs on as 0x04 for a second row.
        xmwriter::Cell next = cell;
        next.note = 0;
        next.instrument = 0;
        // After these effects the second row is left wholly empty, volume column included, and the
        // note rings on with what the first row set.
        if (next.effect == 14 || next.effect == 20 || next.effect == 21 || next.effect == 9 ||
            next.effect == 12)
            next = {};
        xmwriter::CellAt(m, pattern, row + 1, channel) = next;
        row += 2;
    }
}

inline xmwriter::Module Pitch()
{
    xmwriter::Module m = Base(1, 2);
    // Cells are note, instrument, volume column, effect, parameter. Order matters where a setting
    // lasts: 14 with 0x41 or 0x42 picks the vibrato waveform for the effect 4 cell after it, and
    // 0x40 puts it back. In the same way 0x31 is undone by 0x30 after one slide.
    Rows(m, 0, {{C4, 1, 0, 0x0, 0x37}, {C4, 1, 0, 0x0, 0x4C}, {C4, 1, 0, 0x1, 0x08}, {C4, 1, 0, 0x2, 0x08},
                {C4, 1, 0, 14, 0x14},  {C4, 1, 0, 14, 0x24},  {C4, 1, 0, 33, 0x13},  {C4, 1, 0, 33, 0x25},
                {C4, 1, 0, 0x4, 0x48}, {C4, 1, 0, 14, 0x41},  {0, 0, 0, 0x4, 0x48},  {C4, 1, 0, 14, 0x42},
                {0, 0, 0, 0x4, 0x48},  {C4, 1, 0, 14, 0x40},  {C4, 1, 0, 0x3, 0x00}, {61, 0, 0, 0x3, 0x10},
                {C4, 1, 0, 14, 0x31},  {56, 0, 0, 0x3, 0x08}, {C4, 1, 0, 14, 0x30},  {C4, 1, 0xA4, 0, 0},
                {0, 0, 0xB8, 0, 0},    {C4, 1, 0xB0, 0, 0},   {C4, 1, 0, 0x6, 0x02}, {C4, 2, 0, 0, 0},
                {61, 2, 0, 0, 0},      {C4, 1, 0, 14, 0x5F},  {C4, 1, 0, 14, 0x52},  {C4, 1, 0xF4, 0, 0},
                {56, 0, 0xF4, 0, 0},   {C4, 1, 0, 0x5, 0x02}, {37, 0, 0, 0x3, 0x20}, {0, 0, 0, 0x5, 0x01}});
    return m;
}

inline xmwriter::Module Volume()
{
    xmwriter::Module m = Base(1, 2);
    // The 0x30 cells bring the volume down to 32 so that the upward slides after them have room to
    // rise. Effect 16 with 0x40 puts the global volume back to 64 before the last cells.
    Rows(m, 0, {{C4, 1, 0, 10, 0x04},    {C4, 1, 0, 10, 0x40}, {C4, 1, 0x65, 0, 0},  {C4, 1, 0x30, 0, 0},
                {0, 0, 0x72, 0, 0},      {C4, 1, 0x84, 0, 0},  {C4, 1, 0x30, 0, 0},  {0, 0, 0x94, 0, 0},
                {C4, 1, 0, 12, 0x20},    {C4, 1, 0, 14, 0xA4}, {C4, 1, 0, 14, 0xB8}, {C4, 1, 0, 14, 0xC3},
                {C4, 1, 0, 7, 0x48},     {C4, 1, 0, 14, 0x71}, {0, 0, 0, 7, 0x48},   {C4, 1, 0, 14, 0x72},
                {0, 0, 0, 7, 0x48},      {C4, 1, 0, 14, 0x70}, {C4, 1, 0, 29, 0x12}, {C4, 1, 0, 29, 0x21},
                {C4, 1, 0, 16, 0x20},    {C4, 1, 0, 17, 0x01}, {C4, 1, 0, 17, 0x10}, {C4, 1, 0, 16, 0x40},
                {C4, 1, 0x20, 10, 0x08}, {C4, 1, 0, 7, 0x8F},  {0, 0, 0, 7, 0x00},   {C4, 1, 0, 0, 0}});
    return m;
}

inline xmwriter::Module Panning()
{
    xmwriter::Module m = Base(1, 1);
    // The instrument 2 note and the empty cell after it last four rows, 24 ticks, which takes the
    // panning envelope past its left end at x 20 and on its way back.
    Rows(m, 0,
         {{C4, 1, 0, 8, 0x00},
          {C4, 1, 0, 8, 0x40},
          {C4, 1, 0, 8, 0xC0},
          {C4, 1, 0, 8, 0xFF},
          {C4, 1, 0, 14, 0x83},
          {C4, 1, 0xC2, 0, 0},
          {0, 0, 0xD4, 0, 0},
          {0, 0, 0xEC, 0, 0},
          {C4, 1, 0, 25, 0x40},
          {C4, 1, 0, 25, 0x06},
          {C4, 2, 0, 0, 0},
          {0, 0, 0, 0, 0},
          {C4, 1, 0, 8, 0x80},
          {C4, 1, 0, 8, 0x20}});
    return m;
}

inline xmwriter::Module Envelopes()
{
    xmwriter::Module m = Base(1, 2);
    // The later pairs cross two choices for effect 20 with 0x00: an old note with or without a
    // volume envelope, and a new note with or without an instrument number.
    Rows(m, 0, {{C4, 2, 0, 0, 0},     {0, 0, 0, 0, 0},      {OFF, 0, 0, 0, 0},    {C4, 2, 0, 20, 0x03},
                {C4, 2, 0, 20, 0x00}, {C4, 1, 0, 20, 0x02}, {C4, 2, 0, 21, 0x20}, {C4, 3, 0, 0, 0},
                {OFF, 0, 0, 0, 0},    {C4, 3, 0, 20, 0x00}, {C4, 2, 0, 0, 0},     {61, 0, 0, 20, 0x00},
                {C4, 1, 0, 0, 0},     {61, 0, 0, 20, 0x00}, {C4, 2, 0, 0, 0},     {61, 2, 0, 20, 0x00},
                {C4, 1, 0, 0, 0},     {61, 1, 0, 20, 0x00}, {C4, 1, 0, 0, 0},     {OFF, 1, 0, 0, 0}});
    return m;
}

inline xmwriter::Module Retrigger()
{
    xmwriter::Module m = Base(1, 2);
    // Instrument 1 alone is changed. Offsets count 256 samples each, so 0x04 starts at 1024,
    // inside the sample, and 0x20 asks for 8192, beyond its end.
    m.instruments[0].samples[0] = xmwriter::SineCycle(2048);  // long enough for 9xx
    Rows(m, 0,
         {{C4, 1, 0, 14, 0x92},
          {0, 0, 0, 14, 0x93},
          {C4, 1, 0, 27, 0x83},
          {0, 0, 0, 27, 0x00},
          {C4, 1, 0, 27, 0x52},
          {C4, 1, 0, 27, 0xE3},
          {C4, 1, 0, 9, 0x04},
          {C4, 1, 0, 9, 0x00},
          {C4, 1, 0, 9, 0x20},
          {C4, 1, 0, 14, 0xD3},
          {61, 1, 0x20, 14, 0xD2},
          {C4, 1, 0, 14, 0xD9},
          {C4, 1, 0, 14, 0xC2},
          {C4, 1, 0, 14, 0xC0},
          {C4, 1, 0, 0, 0}});
    return m;
}

inline xmwriter::Module Flow()
{
    xmwriter::Module m = Base(2, 3);
    for (int row = 0; row < 64; row += 4)
        xmwriter::CellAt(m, 0, row, 0) = {static_cast<uint8_t>(C4 + row / 4), 1, 0, 0, 0};
    xmwriter::CellAt(m, 0, 4, 1) = {0, 0, 0, 14, 0x60};
    // Returns twice to the mark on row 4, so rows 4 to 12 play three times. The rising notes of
    // channel 0 make the repeats visible.
    xmwriter::CellAt(m, 0, 12, 1) = {0, 0, 0, 14, 0x62};
    xmwriter::CellAt(m, 0, 16, 1) = {0, 0, 0, 14, 0xE3};
    xmwriter::CellAt(m, 0, 20, 1) = {0, 0, 0, 15, 0x03};
    xmwriter::CellAt(m, 0, 28, 1) = {0, 0, 0, 15, 0x00};
    xmwriter::CellAt(m, 0, 32, 1) = {0, 0, 0, 15, 0xA0};
    // The parameter is read as decimal digits, so the next order starts at row 16, not 22.
    xmwriter::CellAt(m, 0, 40, 1) = {0, 0, 0, 13, 0x16};
    for (int row = 0; row < 64; row += 8)
        xmwriter::CellAt(m, 1, row, 0) = {static_cast<uint8_t>(C4 - row / 8), 1, 0, 0, 0};
    xmwriter::CellAt(m, 1, 24, 1) = {0, 0, 0, 11, 0x02};
    xmwriter::CellAt(m, 2, 0, 0) = {C4, 1, 0, 15, 0x06};
    xmwriter::CellAt(m, 2, 8, 1) = {0, 0, 0, 15, 0x7D};
    // Jumps back to order 0, so the song repeats. Row 0 of this pattern has already returned the
    // speed to the 6 of Base.
    xmwriter::CellAt(m, 2, 16, 0) = {OFF, 0, 0, 11, 0x00};
    return m;
}

// A FastTracker 2 file (its tracker name, its song name padded with spaces)
// of panned notes: the law a tracker pans its own files with.
inline xmwriter::Module FastTracker2Panning()
{
    // Same notes as Panning with other header text, so a difference between the two comes from how
    // the header is read.
    xmwriter::Module m = Panning();
    m.songName = "ft2 panning";
    m.trackerName = "FastTracker v2.00";
    m.padding = ' ';
    return m;
}

inline std::vector<std::pair<std::string, xmwriter::Module>> All()
{
    // Each call builds the modules anew; a new fixture has to be added here to be part of the set.
    return {{"fx_pitch", Pitch()},
            {"fx_volume", Volume()},
            {"fx_panning", Panning()},
            {"fx_envelopes", Envelopes()},
            {"fx_retrigger", Retrigger()},
            {"fx_flow", Flow()},
            {"fx_ft2_panning", FastTracker2Panning()}};
}

}  // namespace fixtures
