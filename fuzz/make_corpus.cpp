// Writes the fuzzer's seed corpus: small modules from the project's test
// writer, each leaning on one part of the player (an effect family, the
// envelopes, the loops, flow control, the edges of the format), so that
// mutation starts from files that reach deep into the loader and the song.
// Usage: make_corpus DIRECTORY
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "tests/music/xm_writer.h"

namespace {

using xmwriter::Cell;
using xmwriter::CellAt;
using xmwriter::Instrument;
using xmwriter::Module;
using xmwriter::OneSampleInstrument;
using xmwriter::Sample;

// Put gives this row count to each pattern it touches, and EffectRun stops its parameter list at
// it.
constexpr uint16_t ROWS = 16;

// 8-bit square wave of one period, looped forward.
Sample Square(size_t length = 32)
{
    Sample s;
    // The first half is +90 and the second -90, so even a length of 2 holds both levels.
    for (size_t i = 0; i < length; ++i)
        s.values.push_back(i < length / 2 ? 90 : -90);
    s.loopBits = 1;
    s.loopStart = 0;
    s.loopLength = static_cast<uint32_t>(length);
    return s;
}

// 16-bit sine of one period, looped ping-pong.
Sample Sine16(size_t length = 32)
{
    Sample s;
    s.sixteenBit = true;
    for (size_t i = 0; i < length; ++i) {
        s.values.push_back(
            static_cast<int16_t>(20000.0 * std::sin(2.0 * 3.14159265358979 * static_cast<double>(i) /
                                                    static_cast<double>(length))));
    }
    s.loopBits = 2;
    // The loop leaves four values outside it at either end: 4 to 28 of the default 32. The length
    // must be at least 8, or the unsigned length - 8 wraps.
    s.loopStart = 4;
    s.loopLength = static_cast<uint32_t>(length - 8);
    return s;
}

// 8-bit falling saw without a loop: the voice ends by itself.
Sample Saw(size_t length = 48)
{
    Sample s;
    // The default 48 values fall from 120 to -115, within a signed byte.
    for (size_t i = 0; i < length; ++i)
        s.values.push_back(static_cast<int16_t>(120 - static_cast<int>(i) * 5));
    return s;
}

// Points, type bits (1 on, 2 sustain, 4 loop), sustain point and loop points.
xmwriter::Envelope MakeEnvelope(std::vector<std::pair<uint16_t, uint16_t>> points, uint8_t type,
                                uint8_t sustainPoint, uint8_t loopStart, uint8_t loopEnd)
{
    // Nothing is checked against the points, so a seed can pass indices beyond the last one.
    // pointCount is not set here; a seed that wants a false count sets it afterwards.
    xmwriter::Envelope e;
    e.points = std::move(points);
    e.type = type;
    e.sustainPoint = sustainPoint;
    e.loopStart = loopStart;
    e.loopEnd = loopEnd;
    return e;
}

// The common start: one pattern of 16 rows and one looped square, which cells name as instrument
// 1. At 125 BPM a tick lasts 20 ms, so 16 rows of 3 ticks play for about a second.
Module Base(uint16_t channels = 4)
{
    Module m;
    m.channels = channels;
    m.orders = {0};
    m.speed = 3;
    m.bpm = 125;
    m.patterns.resize(1);
    m.patterns[0].rows = ROWS;
    m.instruments.push_back(OneSampleInstrument(Square()));
    return m;
}

// Grows the pattern list as needed and sets the pattern back to ROWS rows. A seed that wants
// another row count must therefore fill that pattern without Put.
void Put(Module& m, size_t pattern, int row, int channel, Cell cell)
{
    if (m.patterns.size() <= pattern)
        m.patterns.resize(pattern + 1);
    m.patterns[pattern].rows = ROWS;
    CellAt(m, pattern, row, channel) = cell;
}

// One effect number with a list of parameters down channel 0, notes under it.
Module EffectRun(uint8_t effect, const std::vector<uint8_t>& params)
{
    Module m = Base();
    // Cells read note, instrument, volume column, effect, parameter. This note gives the effect
    // something to act on; the one on channel 1 sounds beside it.
    Put(m, 0, 0, 0, {49, 1, 0, 0, 0});
    Put(m, 0, 0, 1, {61, 1, 0x30, 0, 0});
    // Parameter i lands on row i + 1, so at most 15 fit and further ones are dropped.
    for (size_t i = 0; i < params.size() && i + 1 < ROWS; ++i) {
        Cell& c = CellAt(m, 0, static_cast<int>(i + 1), 0);
        c.effect = effect;
        c.param = params[i];
        // Each fourth parameter also starts a note, without an instrument number: i = 3 puts note
        // 40 on row 4.
        if (i % 4 == 3)
            c.note = static_cast<uint8_t>(37 + i);
    }
    return m;
}

// A cell a seed places, by pattern, row and channel (Put).
struct Placed {
    size_t pattern;
    int row;
    int channel;
    Cell cell;
};

// Each seed: a start module, what it changes in it, then the cells it places.
std::vector<xmwriter::NamedFile> Seeds()
{
    std::vector<xmwriter::NamedFile> seeds;
    // The module is taken by value, so a seed changes only its own copy. The change runs before
    // the cells are placed, so Put has the last word on the row count of a pattern that gets
    // cells.
    auto add = [&](const char* name, Module m, const std::vector<Placed>& cells,
                   const std::function<void(Module&)>& change = nullptr) {
        if (change)
            change(m);
        for (const Placed& p : cells)
            Put(m, p.pattern, p.row, p.channel, p.cell);
        seeds.push_back({name, xmwriter::Write(m)});
    };
    const Placed firstNote = {0, 0, 0, {49, 1, 0, 0, 0}};

    // Notes rise from 25 to 67 on the even rows, alternating between channels 0 and 2.
    add("plain_notes", Base(), {}, [](Module& m) {
        for (int r = 0; r < ROWS; r += 2)
            Put(m, 0, r, r % 4, {static_cast<uint8_t>(25 + r * 3), 1, 0, 0, 0});
    });
    add("arpeggio", EffectRun(0x0, {0x37, 0x47, 0x00, 0xC0, 0x0C, 0xFF}), {});
    add("portamento", EffectRun(0x1, {0x10, 0x00, 0xFF, 0x02}), {});
    add("portamento_down", EffectRun(0x2, {0x10, 0x00, 0xFF, 0x80, 0xFF, 0xFF}), {});
    // The cell on row 1 replaces the one EffectRun put there: note 73 becomes the target of the
    // slide from 49. Channel 1 then slides through the volume column (0xF4) and through effect 5,
    // which adds a volume slide.
    add("tone_portamento", EffectRun(0x3, {0x08, 0x00, 0x40}),
        {{0, 1, 0, {73, 0, 0, 3, 8}}, {0, 5, 1, {13, 0, 0xF4, 0, 0}}, {0, 6, 1, {0, 0, 0xF0, 5, 0x21}}});
    add("vibrato", EffectRun(0x4, {0x48, 0x00, 0xFF, 0x1F}),
        {{0, 6, 1, {0, 0, 0xA8, 0, 0}},
         {0, 7, 1, {0, 0, 0xBF, 0, 0}},
         {0, 8, 1, {0, 0, 0, 6, 0x0F}},
         {0, 9, 1, {0, 0, 0, 6, 0xF0}}});
    add("volume_slides", EffectRun(0xA, {0x0F, 0xF0, 0x00, 0x11, 0x0F}), {}, [](Module& m) {
        // Volume column values from several command ranges: set volume at both ends (0x10, 0x50),
        // slides and fine slides, and values such as 0x55 and 0x0F that belong to no command.
        const uint8_t column[] = {0x10, 0x50, 0x6F, 0x7F, 0x85, 0x9A, 0x60, 0x55, 0x0F};
        for (int r = 0; r < 9; ++r)
            Put(m, 0, r, 2, {static_cast<uint8_t>(r == 0 ? 50 : 0), 1, column[r], 0, 0});
    });
    add("global_volume", EffectRun(0x10, {0x00, 0x40, 0xFF, 0x20}),
        {{0, 6, 1, {0, 0, 0, 0x11, 0x0F}},
         {0, 7, 1, {0, 0, 0, 0x11, 0xF0}},
         {0, 8, 1, {0, 0, 0, 0x11, 0x00}}});
    add("panning", Base(),
        {{0, 0, 0, {49, 1, 0xC0, 0, 0}},
         {0, 0, 1, {49, 2, 0xCF, 0, 0}},
         {0, 2, 0, {0, 0, 0xDF, 0, 0}},
         {0, 3, 1, {0, 0, 0xEF, 0, 0}},
         {0, 4, 2, {49, 1, 0, 8, 0x80}}},
        [](Module& m) {
            m.instruments[0].samples[0].panning = 0;
            // Becomes instrument 2, which channel 1 plays; the two samples sit at the opposite
            // ends of the panning range.
            Sample right = Square();
            right.panning = 255;
            m.instruments.push_back(OneSampleInstrument(right));
        });
    // A pattern break and a position jump share a row in each of the three patterns. A break
    // parameter is read as two decimal digits, so 0x64 asks for row 64 of a 16-row pattern, and
    // jump 0xFF lies beyond the four orders.
    add("flow_control", Base(),
        {{0, 3, 0, {49, 1, 0, 0xD, 0x05}},
         {0, 3, 1, {0, 0, 0, 0xB, 0x02}},
         {1, 2, 1, {0, 0, 0, 0xB, 0x00}},
         {1, 2, 0, {0, 0, 0, 0xD, 0x1F}},
         {2, 1, 2, {56, 1, 0, 0xD, 0x64}},
         {2, 1, 3, {0, 0, 0, 0xB, 0xFF}}},
        [](Module& m) {
            m.orders = {0, 1, 2, 1};
            m.restartPosition = 1;
        });
    // Parameters below 0x20 set the speed and those from 0x20 on the BPM, so 0x1F and 0x20 test
    // the border and 0x00 a speed of zero.
    add("speed_bpm", EffectRun(0xF, {0x00, 0x01, 0x1F, 0x20, 0xFF, 0x21, 0x03}), {});
    add("key_off_fadeout", Base(),
        {firstNote,
         {0, 3, 0, {97, 0, 0, 0, 0}},
         {0, 4, 1, {52, 1, 0, 0, 0}},
         {0, 6, 1, {0, 0, 0, 0x14, 0x00}}},
        [](Module& m) {
            m.instruments[0].fadeout = 0x0800;
            // Type 3 holds point 1 (tick 4, value 40) until key off. That comes on row 3, tick 9,
            // after which the envelope runs on to zero.
            m.instruments[0].volumeEnvelope = MakeEnvelope({{0, 64}, {4, 40}, {12, 0}}, 3, 1, 0, 0);
        });
    add("envelopes", Base(), {firstNote, {0, 8, 0, {97, 0, 0, 0, 0}}, {0, 2, 1, {37, 1, 0, 0, 0}}},
        [](Module& m) {
            Instrument& in = m.instruments[0];
            // The sustain point is also the loop's end point (3), so both rules meet on the same
            // tick.
            in.volumeEnvelope = MakeEnvelope({{0, 0}, {2, 64}, {5, 20}, {9, 50}, {14, 0}}, 7, 3, 1, 3);
            in.panningEnvelope = MakeEnvelope({{0, 0}, {3, 64}, {6, 32}}, 5, 0, 0, 2);
            in.fadeout = 0x100;
        });
    add("auto_vibrato", Base(), {}, [](Module& m) {
        // Base's instrument goes first, so that the one for vibrato type n gets number n + 1 on
        // channel n.
        m.instruments.clear();
        for (uint8_t type = 0; type < 4; ++type) {
            Instrument in = OneSampleInstrument(type % 2 ? Sine16() : Square());
            in.vibratoType = type;
            in.vibratoSweep = static_cast<uint8_t>(type * 20);
            in.vibratoDepth = 15;
            in.vibratoRate = static_cast<uint8_t>(16 + type * 16);
            m.instruments.push_back(in);
            Put(m, 0, 0, type,
                {static_cast<uint8_t>(40 + type * 5), static_cast<uint8_t>(type + 1), 0, 0, 0});
        }
    });
    add("pingpong_16bit", Base(),
        {{0, 0, 0, {61, 1, 0, 0, 0}}, {0, 0, 1, {85, 2, 0, 0, 0}}, {0, 4, 0, {96, 1, 0, 0, 0}}},
        [](Module& m) {
            m.instruments[0] = OneSampleInstrument(Sine16(40));
            Sample both = Sine16(24);
            // Sets the forward and the ping-pong bit together.
            both.loopBits = 3;
            m.instruments.push_back(OneSampleInstrument(both));
        });
    add("amiga_periods", EffectRun(0x0, {0x37, 0x00}),
        {{0, 3, 2, {1, 1, 0, 1, 0x40}}, {0, 4, 3, {96, 1, 0, 2, 0x40}}}, [](Module& m) {
            // Clears the flag for linear frequencies, which selects Amiga periods. The slides
            // start from the lowest note going up and the highest going down.
            m.flags = 0;
            m.instruments[0].samples[0].finetune = -128;
        });
    add("many_channels", Base(32), {}, [](Module& m) {
        m.patterns[0].rows = 2;
        // CellAt rather than Put, which would set the two rows back to 16. The notes run from 20
        // to 82.
        for (int ch = 0; ch < 32; ++ch)
            CellAt(m, 0, 0, ch) = {static_cast<uint8_t>(20 + ch * 2), 1, 0, 0, 0};
    });
    add("empty_and_missing_patterns", Base(), {{0, 0, 0, {49, 1, 0, 0xD, 0x00}}}, [](Module& m) {
        // Order 2 names pattern 3, though only patterns 0 and 1 exist. The break on row 0 of
        // pattern 0 gets there quickly.
        m.orders = {0, 1, 3, 0};
        m.patterns.resize(2);
        m.patterns[1].rows = 8;
        m.patterns[1].emptyPackedSize = true;
    });
    add("zero_row_pattern", Base(), {{0, 2, 0, {49, 1, 0, 0xB, 0x01}}}, [](Module& m) {
        m.orders = {0, 1, 0};
        m.patterns.resize(2);
        // The zero stays because the only placed cell goes into pattern 0; its jump on row 2 leads
        // to order 1, this pattern.
        m.patterns[1].rows = 0;
    });
    add("partner_voices", Base(), {}, [](Module& m) {
        // With one tick a row, channel 0 starts a new note on each tick.
        m.speed = 1;
        for (int r = 0; r < ROWS; ++r)
            Put(m, 0, r, 0, {static_cast<uint8_t>(49 + (r % 3)), 1, 0, 0, 0});
    });
    add("keymap", Base(), {{0, 9, 0, {49, 200, 0, 0, 0}}}, [](Module& m) {
        Instrument in;
        in.samples = {Square(16), Sine16(32), Saw(), Square(64)};
        for (size_t n = 0; n < 96; ++n)
            in.keymap[n] = static_cast<uint8_t>(n % 5);  // 4 names no sample
        m.instruments[0] = in;
        // The notes are an octave apart: 1, 13 and so on to 85. Their keymap entries 0, 12, 24,
        // 36, 48 give 0, 2, 4, 1, 3, so each sample and the missing one are met.
        for (int r = 0; r < 8; ++r)
            Put(m, 0, r, r % 4, {static_cast<uint8_t>(1 + r * 12), 1, 0, 0, 0});
    });
    add("relative_notes", Base(),
        {{0, 0, 0, {96, 2, 0, 0, 0}}, {0, 0, 1, {1, 3, 0, 0, 0}}, {0, 1, 2, {96, 2, 0, 1, 0xFF}}},
        [](Module& m) {
            Sample high = Square(2);
            // Note 96 raised by 95 and note 1 lowered by 96 push the pitch far beyond both ends of
            // the note range.
            high.relativeNote = 95;
            high.finetune = 127;
            Sample low = Saw();
            low.relativeNote = -96;
            m.instruments.push_back(OneSampleInstrument(high));
            m.instruments.push_back(OneSampleInstrument(low));
        });
    add("empty_samples", Base(),
        {{0, 0, 0, {49, 2, 0, 0, 0}}, {0, 0, 1, {49, 3, 0, 0, 0}}, {0, 1, 2, {49, 9, 0, 0, 0}}},
        [](Module& m) {
            m.instruments.push_back(Instrument{});  // 0 samples: the record is its header only
            // Instrument 3 has a sample of no length; the cell naming instrument 9 finds none, as
            // there are three.
            m.instruments.push_back(OneSampleInstrument(Sample{}));
        });
    add("odd_16bit_length", Base(), {firstNote}, [](Module& m) {
        Sample odd = Sine16(10);
        // Ten 16-bit values take 20 bytes; the declared 21, and the odd loop bounds, cut a value
        // in half. The second sample follows so that the place where the first ends matters.
        odd.lengthBytes = 21;
        odd.loopStartBytes = 3;
        odd.loopLengthBytes = 15;
        m.instruments[0] = Instrument{};
        m.instruments[0].samples = {odd, Square(8)};
    });
    add("loop_past_end", Base(), {firstNote, {0, 0, 1, {49, 2, 0, 0, 0}}}, [](Module& m) {
        Sample s = Square(16);
        // The loop claims to run to byte 4012 of a 16-byte sample; the other sample's loop starts
        // at byte 64 of 32.
        s.loopStartBytes = 12;
        s.loopLengthBytes = 4000;
        Sample t = Sine16(16);
        t.loopStartBytes = 64;
        m.instruments[0] = OneSampleInstrument(s);
        m.instruments.push_back(OneSampleInstrument(t));
    });
    add("odd_header", Base(), {firstNote}, [](Module& m) {
        m.bpm = 0;
        m.speed = 0;
        // The order list has a single entry, so position 200 is beyond it.
        m.restartPosition = 200;
        m.headerSize = 300;
        m.instruments[0].headerSize = 300;
    });
    add("odd_envelopes", Base(), {firstNote}, [](Module& m) {
        Instrument& in = m.instruments[0];
        // Declared point counts above the points given (255 above the 12 a record holds),
        // sustain and loop points past the last point.
        in.volumeEnvelope = MakeEnvelope({{5, 200}, {3, 64}, {3, 0}, {60000, 65535}}, 7, 40, 11, 30);
        in.volumeEnvelope.pointCount = 12;
        // Two points on the same tick leave a span of zero ticks to interpolate over.
        in.panningEnvelope = MakeEnvelope({{0, 64}, {0, 0}}, 7, 0, 0, 255);
        in.panningEnvelope.pointCount = 255;
    });
    add("raw_cells", Base(2), {}, [](Module& m) {
        // Set directly, with an empty cell list, since a placed cell would bring the 16 rows back.
        m.patterns[0].rows = 4;
        // Mask cells, a five-byte cell, note 97, instrument above 128.
        m.patterns[0].rawPacked =
            std::vector<uint8_t>{0x80, 0x83, 49,   1,    0x9F, 97,   0xC8, 0x40, 0x0A, 0x0F,
                                 49,   1,    0x20, 0x04, 0x33, 0x88, 0x0D, 0x90, 0x01};
    });
    add("pattern_bomb", Base(32), {firstNote}, [](Module& m) {
        // Empty patterns of the most rows, nine bytes of file each: once 10 MB
        // of cells apiece before their data was looked at.
        m.orders = {0, 1, 255};
        // Only the 4095 added patterns get this form; pattern 0 keeps its rows and the first note.
        // At 5 bytes a cell, 65535 rows of 32 channels come to 10,485,600 bytes.
        m.patterns.resize(4096, xmwriter::Pattern{65535, {}, true, {}});
    });
    add("long_sample", Base(), {firstNote, {0, 4, 1, {40, 1, 0, 9, 0xF0}}}, [](Module& m) {
        // Above libFuzzer's default 1 MiB, which only sample data can make a
        // module: 1.5 MiB of 8-bit square wave, for the target whose -max_len
        // lets inputs grow that far.
        m.instruments[0] = OneSampleInstrument(Square(size_t{3} << 19));
    });
    add("truncated_in_samples", Base(), {firstNote},
        [](Module& m) { m.instruments[0] = OneSampleInstrument(Saw(200)); });
    // Works on the bytes already written, so it must directly follow its own add. Of the 200
    // sample bytes, 80 remain.
    seeds.back().bytes.resize(seeds.back().bytes.size() - 120);  // the file ends inside the sample data
    return seeds;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
        return 2;
    }
    // The seeds are built in memory before the first file is written. Exit code 1 means writing
    // failed, 2 a wrong call.
    return xmwriter::WriteFiles(argv[1], Seeds()) ? 0 : 1;
}
