// Modules of varied shapes built with the XM writer: what xmrender, the
// benchmarks and the player comparison play besides the project's own tune.
#pragma once

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "xm_writer.h"

namespace examples {

// Builds one sample holding a single pass of the chosen shape over length values; shape 0 is a
// sine, 1 a square, 2 a saw, and any other number a noise that dies away. The seed matters only
// for the noise, and the same seed repeats the same noise on one library. A nonzero loopBits also
// sets a loop over the last three quarters of the sample.
inline xmwriter::Sample Wave(int length, bool sixteenBit, uint8_t loopBits, int shape, uint32_t seed = 1)
{
    xmwriter::Sample s;
    s.sixteenBit = sixteenBit;
    // Peaks stay inside the sample width: 20000 fits 16 bits and 100 fits 8 bits. The square at
    // 0.8 gives 80 in an 8-bit sample.
    const double amplitude = sixteenBit ? 20000.0 : 100.0;
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> noise(-1.0, 1.0);
    for (int k = 0; k < length; ++k) {
        // The phase stops one step short of 1, so a loop over the whole wave meets its own start
        // without repeating a value.
        const double phase = static_cast<double>(k) / length;
        double v = 0.0;
        switch (shape) {
        case 0:
            v = std::sin(2.0 * M_PI * phase);
            break;  // sine
        case 1:
            v = phase < 0.5 ? 0.8 : -0.8;
            break;  // square
        case 2:
            v = 2.0 * phase - 1.0;
            break;  // saw
        default:
            v = noise(random) * std::exp(-4.0 * phase);
            break;  // decaying noise
        }
        s.values.push_back(static_cast<int16_t>(std::lround(v * amplitude)));
    }
    s.loopBits = loopBits;
    if (loopBits != 0) {
        // A length of 32 gives start 8 and length 24, so the loop ends exactly at the sample's
        // end. Taking the length as the remainder keeps that true when length does not divide by
        // 4.
        s.loopStart = static_cast<uint32_t>(length / 4);
        s.loopLength = static_cast<uint32_t>(length - length / 4);
    }
    return s;
}

// Narrows a computed note to a byte, which the braced cell initialisers need because they refuse
// an implicit int to uint8_t conversion. There is no range check, so callers keep their sums
// within 1 to 96.
inline uint8_t Note(int n)
{
    return static_cast<uint8_t>(n);
}

// Plain notes of a sine, one channel: a scale over four octaves.
inline xmwriter::Module SineScale()
{
    xmwriter::Module m;
    m.channels = 1;
    m.speed = 6;
    m.patterns.resize(1);
    xmwriter::Sample sine = Wave(32, true, 1, 0);
    // Wave would loop from a quarter of the way in, which jumps from the sine's end near zero to
    // its peak. Looping all 32 values keeps the tone a clean sine.
    sine.loopStart = 0;
    sine.loopLength = 32;
    m.instruments.push_back(xmwriter::OneSampleInstrument(sine));
    const int steps[] = {0, 2, 4, 5, 7, 9, 11};
    for (int row = 0; row < 28; ++row) {
        // Seven steps make an octave: row 8 is octave 1, step 1, so note 25 + 12 + 2 = 39 on
        // pattern row 16. The last note is 72, on row 54.
        xmwriter::CellAt(m, 0, row * 2, 0) = {Note(25 + 12 * (row / 7) + steps[row % 7]), 1, 0, 0, 0};
    }
    return m;
}

// Eight channels of chords on enveloped instruments with fadeout and key offs.
inline xmwriter::Module Chords()
{
    xmwriter::Module m;
    m.channels = 8;
    m.speed = 4;
    m.bpm = 135;
    m.orders = {0, 1, 0, 1};
    m.patterns.resize(2);
    for (int i = 0; i < 3; ++i) {
        xmwriter::Instrument instrument =
            xmwriter::OneSampleInstrument(Wave(256 + 64 * i, i != 1, 1 + (i == 2), i));
        // Points are pairs of tick and value, with ticks rising and values from 0 to 64.
        instrument.volumeEnvelope.points = {{0, 0}, {4, 64}, {20, 40}, {60, 30}, {120, 0}};
        // In the XM format bit 1 switches the envelope on, 2 enables sustain and 4 enables the
        // loop. Only the first instrument has all three, so its loop between ticks 20 and 60
        // shares its start with the sustain point.
        instrument.volumeEnvelope.type = 1 | 2 | (i == 0 ? 4 : 0);
        instrument.volumeEnvelope.sustainPoint = 2;
        instrument.volumeEnvelope.loopStart = 2;
        instrument.volumeEnvelope.loopEnd = 3;
        instrument.panningEnvelope.points = {{0, 16}, {30, 48}, {60, 16}};
        instrument.panningEnvelope.type = 1 | 4;
        instrument.panningEnvelope.loopStart = 0;
        instrument.panningEnvelope.loopEnd = 2;
        instrument.fadeout = static_cast<uint16_t>(400 + 300 * i);
        instrument.vibratoType = static_cast<uint8_t>(i);
        instrument.vibratoDepth = 6;
        instrument.vibratoRate = 20;
        instrument.vibratoSweep = 10;
        m.instruments.push_back(instrument);
    }
    const int chord[] = {0, 4, 7, 11, 14, 12, 16, 19};
    for (int p = 0; p < 2; ++p) {
        for (int row = 0; row < 64; row += 16) {
            for (int c = 0; c < 8; ++c) {
                // The root moves up 3 semitones per chord and 5 per pattern, wrapped to one
                // octave: pattern 1, row 48 gives 37 + (5 + 9) % 12 = 39. The highest note is 48 +
                // 19 = 67, well below the key-off value.
                const int root = 37 + (p * 5 + row / 16 * 3) % 12;
                xmwriter::CellAt(m, static_cast<size_t>(p), row,
                                 c) = {Note(root + chord[c]), static_cast<uint8_t>(1 + c % 3),
                                       static_cast<uint8_t>(0x30 + c * 4), 0, 0};
                // Note 97 is the XM key off. It comes 12 rows into each chord, leaving 4 rows for
                // sustain to end and fadeout to act before the next chord.
                xmwriter::CellAt(m, static_cast<size_t>(p), row + 12, c) = {97, 0, 0, 0, 0};
            }
        }
    }
    return m;
}

// Every implemented effect and volume-column command, on four channels.
inline xmwriter::Module EffectsTour()
{
    xmwriter::Module m;
    m.channels = 4;
    m.speed = 6;
    m.patterns.resize(1);
    m.instruments.push_back(xmwriter::OneSampleInstrument(Wave(128, true, 1, 2)));
    m.instruments.push_back(xmwriter::OneSampleInstrument(Wave(300, false, 2, 1)));
    // Each cell is note, instrument, volume column, effect, parameter. Effects are numbered as the
    // format stores them, so 10 is the tracker's A, 16 is G and 20 is K. A portamento with
    // parameter 0 follows one with a value, so that the remembered parameter is used. The order of
    // rows therefore matters.
    const xmwriter::Cell cells[] = {
        {49, 1, 0, 0, 0x37},    {0, 0, 0, 0, 0x47},     {61, 1, 0, 1, 0x08},    {0, 0, 0, 1, 0},
        {37, 2, 0, 2, 0x10},    {0, 0, 0, 2, 0},        {49, 1, 0, 3, 0x20},    {56, 0, 0, 3, 0},
        {49, 2, 0x40, 4, 0x8F}, {0, 0, 0xB4, 4, 0},     {0, 0, 0, 6, 0x0F},     {0, 0, 0, 6, 0},
        {52, 1, 0, 10, 0x0A},   {0, 0, 0x6F, 10, 0xA0}, {0, 0, 0x7F, 16, 0x20}, {0, 0, 0, 17, 0x05},
        {0, 0, 0, 17, 0x50},    {64, 2, 0xC2, 0, 0},    {0, 0, 0xD8, 0, 0},     {0, 0, 0xE8, 0, 0},
        {70, 1, 0xF8, 0, 0},    {30, 0, 0xF4, 0, 0},    {0, 0, 0x8F, 0, 0},     {0, 0, 0x9F, 0, 0},
        {49, 1, 0xA8, 0, 0},    {0, 0, 0xBC, 0, 0},     {50, 0, 0, 5, 0x33},    {0, 1, 0, 20, 0},
    };
    int row = 0;
    for (const xmwriter::Cell& cell : cells) {
        for (int c = 0; c < 4; ++c) {
            xmwriter::Cell shifted = cell;
            // 0 means no note and 97 means key off, so shifting either would turn it into
            // something else. Real notes rise 5 semitones per channel; the highest, 70, reaches 85
            // on the last channel.
            if (shifted.note != 0 && shifted.note != 97)
                shifted.note = Note(shifted.note + 5 * c);
            xmwriter::CellAt(m, 0, row, c) = shifted;
        }
        // Every cell is followed by an empty row, where notes ring on without a new command. The
        // 28 cells take rows 0 to 54.
        row += 2;
    }
    return m;
}

// 8-bit ping-pong samples with relative notes and finetunes, Amiga periods.
inline xmwriter::Module AmigaPingPong()
{
    xmwriter::Module m;
    m.channels = 3;
    // Bit 0 of the XM flags selects linear frequencies; clearing it selects the Amiga period
    // table.
    m.flags = 0;
    m.speed = 5;
    m.patterns.resize(1);
    for (int i = 0; i < 3; ++i) {
        xmwriter::Sample s = Wave(200 + 50 * i, false, 2, i);
        // The three samples get relative notes -12, 0 and 12, finetunes -60, -10 and 40, and
        // pannings 40, 120 and 200.
        s.relativeNote = static_cast<int8_t>(12 * i - 12);
        s.finetune = static_cast<int8_t>(-60 + 50 * i);
        s.panning = static_cast<uint8_t>(40 + 80 * i);
        m.instruments.push_back(xmwriter::OneSampleInstrument(s));
    }
    for (int row = 0; row < 64; row += 3) {
        xmwriter::CellAt(m, 0, row, row % 3) = {Note(30 + row / 2), static_cast<uint8_t>(1 + row % 3), 0, 4,
                                                0x34};
    }
    return m;
}

// Position jumps, breaks and tempo changes.
inline xmwriter::Module FlowControl()
{
    xmwriter::Module m;
    m.channels = 2;
    // The jumps below decide which entries play: pattern 0 runs through, pattern 1 breaks into
    // pattern 2, and pattern 2 jumps to position 4, so position 3 is passed over. After pattern 3
    // the song goes back to position 1.
    m.orders = {0, 1, 2, 1, 3};
    m.restartPosition = 1;
    m.patterns.resize(4);
    m.instruments.push_back(xmwriter::OneSampleInstrument(Wave(64, true, 1, 1)));
    for (int p = 0; p < 4; ++p) {
        m.patterns[static_cast<size_t>(p)].rows = static_cast<uint16_t>(16 + 16 * p);
        for (int row = 0; row < 16; row += 4) {
            // Effect 15 with a parameter below 32 sets the speed in ticks per row, here 3 to 6.
            // From 32 up it sets the BPM, as the 180 and 70 below do.
            xmwriter::CellAt(m, static_cast<size_t>(p), row, 0) = {Note(40 + p * 3 + row / 4), 1, 0, 15,
                                                                   static_cast<uint8_t>(3 + row / 4)};
        }
    }
    xmwriter::CellAt(m, 0, 8, 1) = {0, 0, 0, 15, 180};
    // The parameter of a pattern break is read as two decimal digits, so 0x05 enters the next
    // pattern at row 5 and 0x12 below means row 12, not 18.
    xmwriter::CellAt(m, 1, 12, 1) = {0, 0, 0, 13, 0x05};
    // A jump and a break on the same row combine: the jump picks position 4 and the break in the
    // next channel picks row 12 there. Pattern 3 has 64 rows, so that row exists.
    xmwriter::CellAt(m, 2, 10, 0) = {0, 0, 0, 11, 4};
    xmwriter::CellAt(m, 2, 10, 1) = {0, 0, 0, 13, 0x12};
    xmwriter::CellAt(m, 3, 15, 1) = {0, 0, 0, 15, 70};
    return m;
}

// All 32 channels retriggering every row: partner voices all the time.
inline xmwriter::Module ThirtyTwoChannels()
{
    xmwriter::Module m;
    m.channels = 32;
    m.speed = 2;
    m.bpm = 150;
    m.patterns.resize(1);
    m.instruments.push_back(xmwriter::OneSampleInstrument(Wave(1000, true, 0, 3, 7)));
    m.instruments.push_back(xmwriter::OneSampleInstrument(Wave(512, true, 1, 0)));
    for (int row = 0; row < 64; ++row) {
        for (int c = 0; c < 32; ++c) {
            // Notes stay within 13 to 92 and volume bytes within 0x10 to 0x4F, the column's
            // set-volume range. Even channels play the unlooped noise and odd ones the looped
            // sine.
            xmwriter::CellAt(m, 0, row, c) = {Note(13 + (row * 7 + c * 5) % 80),
                                              static_cast<uint8_t>(1 + (c & 1)),
                                              static_cast<uint8_t>(0x10 + (c + row) % 64), 0, 0};
        }
    }
    return m;
}

// The highest notes on one-sample loops: the largest steps on the smallest loops.
inline xmwriter::Module TinyLoopsHighNotes()
{
    xmwriter::Module m;
    m.channels = 4;
    m.patterns.resize(1);
    for (uint8_t bits : {uint8_t{1}, uint8_t{2}}) {
        xmwriter::Sample s;
        s.sixteenBit = true;
        // Written by hand because Wave with a length of 3 would loop from 0 over all three values.
        // Here the loop holds only the middle value.
        s.values = {1000, -1000, 500};
        s.loopBits = bits;
        s.loopStart = 1;
        s.loopLength = 1;
        s.relativeNote = 95;
        m.instruments.push_back(xmwriter::OneSampleInstrument(s));
    }
    for (int row = 0; row < 64; row += 8) {
        for (int c = 0; c < 4; ++c) {
            // Note 96 is the highest a cell can hold, the relative note adds 95 more, and effect 1
            // with 0xFF slides the pitch up further.
            xmwriter::CellAt(m, 0, row, c) = {96, static_cast<uint8_t>(1 + c % 2), 0, 1, 0xFF};
        }
    }
    return m;
}

// Shapes a tracker would not write but that load: a restart beyond the song,
// breaks past a pattern's end, a pattern of 0 rows, absent patterns, envelope
// points out of order and above 64, loops past the sample end, BPM 0.
inline xmwriter::Module OddButLoading()
{
    xmwriter::Module m;
    m.channels = 3;
    // Entry 7 names a pattern beyond the three that are stored, and the restart position 9 lies
    // beyond the four orders.
    m.orders = {0, 1, 7, 2};
    m.restartPosition = 9;
    m.bpm = 0;
    m.patterns.resize(3);
    m.patterns[1].rows = 0;
    m.patterns[1].emptyPackedSize = true;
    m.patterns[2].rows = 4;
    xmwriter::Instrument instrument = xmwriter::OneSampleInstrument(Wave(100, false, 1, 1));
    // The sample has only 100 values of 8 bits, so a loop of 5000 bytes runs far past its end.
    instrument.samples[0].loopLengthBytes = 5000;
    instrument.volumeEnvelope.points = {{10, 200}, {3, 64}, {3, 9000}, {0, 0}};
    // The count claims 40 points where four are given and the format has room for 12. The loop
    // also starts at point 30 and ends at point 1, before its start.
    instrument.volumeEnvelope.pointCount = 40;
    instrument.volumeEnvelope.type = 7;
    instrument.volumeEnvelope.loopStart = 30;
    instrument.volumeEnvelope.loopEnd = 1;
    // Every key points to sample 20, which a one-sample instrument lacks, except index 48. Keys
    // count from 0 and notes from 1, so note 49 is the one that finds sample 0.
    instrument.keymap.assign(96, 20);
    instrument.keymap[48] = 0;
    m.instruments.push_back(instrument);
    // Sets the tempo to 125 on the very first row, since the header gives a BPM of 0.
    xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0, 15, 125};
    // Instrument 9 does not exist, as the module holds one.
    xmwriter::CellAt(m, 0, 1, 1) = {50, 9, 0, 0, 0};
    // Breaks to row 50 of the next order, whose pattern has 0 rows. The break in pattern 2 asks
    // for row 63 in the same way.
    xmwriter::CellAt(m, 0, 5, 2) = {0, 0, 0, 13, 0x50};
    xmwriter::CellAt(m, 2, 2, 0) = {49, 1, 0, 13, 0x63};
    return m;
}

// A whole number from lo to hi drawn from the engine's next 32-bit values
// exactly as libstdc++'s std::uniform_int_distribution<int> draws it
// (multiply by the range, keep the top half, reject the low half's biased
// values), written out because other C++ libraries map the draws otherwise
// and the example modules, with their golden traces, must be the same
// everywhere.
inline int PickInRange(std::mt19937& random, int lo, int hi)
{
    // Subtracting as unsigned avoids signed overflow on wide ranges: -5 to 5 gives 10. It needs lo
    // <= hi, or the span wraps to a huge value.
    const uint32_t span = static_cast<uint32_t>(hi) - static_cast<uint32_t>(lo);
    // With the full 32-bit span, span + 1 would wrap to 0, so one raw draw is used as it is.
    if (span == UINT32_MAX) {
        return static_cast<int>(static_cast<uint32_t>(lo) + static_cast<uint32_t>(random()));
    }
    const uint32_t range = span + 1;
    uint64_t product = uint64_t{static_cast<uint32_t>(random())} * range;
    // The threshold is always below range, so the costly remainder is needed only when the low
    // half is below range too.
    if (static_cast<uint32_t>(product) < range) {
        // This is 2^32 modulo range, computed in 32 bits. For range 6 it is 4, so low halves 0 to
        // 3 are drawn again, and one call may use up several engine values.
        const uint32_t threshold = (0u - range) % range;
        while (static_cast<uint32_t>(product) < threshold) {
            product = uint64_t{static_cast<uint32_t>(random())} * range;
        }
    }
    // The top half is the result's offset from lo: with range 6, a draw of 0x80000000 gives
    // product 0x300000000 and so lo + 3.
    return static_cast<int>(static_cast<uint32_t>(lo) + static_cast<uint32_t>(product >> 32));
}

// A song of random but well-formed cells, as a tracker user might scatter them.
inline xmwriter::Module RandomSong(uint32_t seed)
{
    std::mt19937 random(seed);
    // All choices come from this one engine, so adding, removing or reordering a single pick
    // changes everything drawn after it, and with it the golden traces.
    auto pick = [&random](int lo, int hi) { return PickInRange(random, lo, hi); };
    xmwriter::Module m;
    m.channels = static_cast<uint16_t>(pick(1, 16));
    m.speed = static_cast<uint16_t>(pick(2, 8));
    m.bpm = static_cast<uint16_t>(pick(80, 200));
    m.flags = static_cast<uint16_t>(pick(0, 3) == 0 ? 0 : 1);
    const int patterns = pick(1, 4);
    m.orders.clear();
    // The limit is drawn anew at each test, so the loop ends once a draw is no greater than i.
    // That gives 2 to 8 orders, and drawing the limit once beforehand would change the song. The
    // instrument loop works the same way and gives 1 to 5.
    for (int i = 0; i < pick(2, 8); ++i)
        m.orders.push_back(static_cast<uint8_t>(pick(0, patterns - 1)));
    m.patterns.resize(static_cast<size_t>(patterns));
    for (int i = 0; i < pick(1, 5); ++i) {
        // Drawn last argument first, the order in which g++ evaluated them
        // when the golden traces were made (an order C++ leaves open).
        const int shape = pick(0, 3);
        const auto loopBits = static_cast<uint8_t>(pick(0, 2));
        const bool sixteenBit = pick(0, 1) == 1;
        const int length = pick(16, 2000);
        xmwriter::Instrument instrument = xmwriter::OneSampleInstrument(
            Wave(length, sixteenBit, loopBits, shape, seed + static_cast<uint32_t>(i)));
        if (pick(0, 1)) {
            // Items in a braced list are evaluated left to right, so these draws have a fixed
            // order, unlike function arguments. The ranges 1 to 30 and 31 to 90 keep the ticks
            // rising.
            instrument.volumeEnvelope.points = {
                {0, 64},
                {static_cast<uint16_t>(pick(1, 30)), static_cast<uint16_t>(pick(0, 64))},
                {static_cast<uint16_t>(pick(31, 90)), 0}};
            instrument.volumeEnvelope.type = static_cast<uint8_t>(pick(1, 7));
            instrument.volumeEnvelope.sustainPoint = 1;
            instrument.volumeEnvelope.loopEnd = 1;
            instrument.fadeout = static_cast<uint16_t>(pick(0, 2000));
        }
        m.instruments.push_back(instrument);
    }
    // Effects 11, 13 and 15 are absent, so no cell jumps to another order, breaks a pattern or
    // changes the tempo. The pick from 0 to 12 below must match the 13 entries.
    const uint8_t effects[] = {0, 1, 2, 3, 4, 5, 6, 10, 12, 14, 16, 17, 20};
    for (int p = 0; p < patterns; ++p) {
        m.patterns[static_cast<size_t>(p)].rows = static_cast<uint16_t>(pick(8, 64));
        for (int row = 0; row < m.patterns[static_cast<size_t>(p)].rows; ++row) {
            for (int c = 0; c < m.channels; ++c) {
                // About three cells in four stay empty, each at the cost of one draw.
                if (pick(0, 3) != 0)
                    continue;
                xmwriter::Cell cell;
                // About one filled cell in six is a key off. That branch skips the second pick, so
                // the number of draws depends on the values drawn.
                cell.note = static_cast<uint8_t>(pick(0, 5) == 0 ? 97 : pick(1, 96));
                // 0 leaves the instrument column empty, and numbers start at 1, so the upper limit
                // is the instrument count itself.
                cell.instrument = static_cast<uint8_t>(pick(0, static_cast<int>(m.instruments.size())));
                cell.volume = static_cast<uint8_t>(pick(0, 1) ? pick(0x10, 0xFF) : 0);
                cell.effect = effects[pick(0, 12)];
                cell.param = static_cast<uint8_t>(pick(0, 255));
                xmwriter::CellAt(m, static_cast<size_t>(p), row, c) = cell;
            }
        }
    }
    return m;
}

// Builds every module afresh on each call and pairs it with a name. The random songs use fixed
// seeds, so changing a seed gives a different song under the same name.
inline std::vector<std::pair<std::string, xmwriter::Module>> All()
{
    return {{"sine_scale", SineScale()},
            {"chords", Chords()},
            {"effects_tour", EffectsTour()},
            {"amiga_pingpong", AmigaPingPong()},
            {"flow_control", FlowControl()},
            {"thirty_two_channels", ThirtyTwoChannels()},
            {"tiny_loops_high_notes", TinyLoopsHighNotes()},
            {"odd_but_loading", OddButLoading()},
            {"random_1", RandomSong(1)},
            {"random_2", RandomSong(2)},
            {"random_3", RandomSong(3)}};
}

}  // namespace examples
