// The embedded module "MUSIC": its header, that every pattern, instrument and sample lies
// within what the player handles, and that the song plays long enough before it loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/assets/resource_bytes.h"

namespace {

// One channel's entry on one pattern row. A field that the packed data leaves out stays 0, and the
// tests read 0 as "nothing here"; effect 0 counts as an effect only when its parameter is not 0.
struct Cell {
    uint8_t note = 0, instrument = 0, volume = 0, effect = 0, param = 0;
};

struct Pattern {
    int rows = 0;
    std::vector<Cell> cells;  // rows x channels, row-major
};

// The type bits as the tests use them: 1 switches the envelope on, 2 gives it a sustain point, 4 a
// loop. Sustain and the loop ends are point indices, not positions in the array, so point p sits
// at points[2p] and points[2p + 1].
struct EnvelopeInfo {
    std::array<uint16_t, 24> points{};  // x, y pairs
    uint8_t count = 0, sustain = 0, loopStart = 0, loopEnd = 0, type = 0;
};

// In type, the low two bits mark a looped sample and 0x10 marks 16-bit data.
struct SampleInfo {
    uint32_t length = 0, loopStart = 0, loopLength = 0;  // bytes
    uint8_t volume = 0, type = 0, panning = 0;
};

struct InstrumentInfo {
    uint32_t headerSize = 0;
    uint16_t sampleCount = 0;
    uint32_t sampleHeaderSize = 0;
    EnvelopeInfo volume, panning;
    uint8_t vibratoType = 0, vibratoSweep = 0, vibratoDepth = 0, vibratoRate = 0;
    uint16_t fadeout = 0;
    std::vector<SampleInfo> samples;
};

struct Xm {
    // Empty after a good parse. A later problem overwrites an earlier one, and the other fields
    // may be only partly filled when it is set, so each test asserts on it before using them.
    std::string error;
    std::string id;
    uint32_t headerSize = 0;
    uint16_t songLength = 0, restart = 0, channels = 0, patternCount = 0, instrumentCount = 0;
    uint16_t flags = 0, speed = 0, bpm = 0;
    std::array<uint8_t, 256> orders{};
    std::vector<Pattern> patterns;
    std::vector<InstrumentInfo> instruments;
    size_t end = 0;  // where the last sample's data ended
};

// Bounds-checked little-endian reads; the first read past the end marks the reader failed.
struct Reader {
    std::span<const uint8_t> bytes;
    size_t at = 0;
    bool failed = false;

    // Failure is sticky: once one read does not fit, later ones return 0 and leave the position
    // alone, even if Parse has since moved it back into range. Parse can therefore read many
    // fields in a row and look at the flag at the end.
    bool Has(size_t n)
    {
        if (failed || at + n > bytes.size())
            failed = true;
        return !failed;
    }
    uint8_t U8() { return Has(1) ? bytes[at++] : 0; }
    uint16_t U16()
    {
        if (!Has(2))
            return 0;
        at += 2;
        return asset_test::U16(bytes, at - 2);
    }
    uint32_t U32()
    {
        if (!Has(4))
            return 0;
        at += 4;
        return asset_test::U32(bytes, at - 4);
    }
    void Skip(size_t n)
    {
        if (Has(n))
            at += n;
    }
};

// Reads all 24 values, 48 bytes, however many points are in use, because the counts come later in
// the header and the fields after the points have fixed places.
void ReadEnvelopePoints(Reader& r, EnvelopeInfo& e)
{
    for (uint16_t& v : e.points)
        v = r.U16();
}

// Walks the module front to back: header, patterns, then each instrument followed directly by its
// own samples. Assigning r.at does no bounds check itself; a position past the end shows up at the
// next read or skip of at least one byte. Both outer loops stop once the reader has failed, so
// wrong counts cannot keep them running.
Xm Parse(std::span<const uint8_t> bytes)
{
    Xm xm;
    Reader r{bytes};
    for (int i = 0; i < 17; ++i)
        xm.id += static_cast<char>(r.U8());
    r.at = 60;
    xm.headerSize = r.U32();
    xm.songLength = r.U16();
    xm.restart = r.U16();
    xm.channels = r.U16();
    xm.patternCount = r.U16();
    xm.instrumentCount = r.U16();
    xm.flags = r.U16();
    xm.speed = r.U16();
    xm.bpm = r.U16();
    for (uint8_t& o : xm.orders)
        o = r.U8();
    // The header size counts from byte 60, where the size field itself stands. With 276 the
    // patterns start at byte 336, just after the 4-byte size, eight 16-bit fields and 256 orders
    // read above.
    r.at = 60 + xm.headerSize;
    for (int p = 0; p < xm.patternCount && !r.failed; ++p) {
        Pattern pat;
        if (r.U32() != 9)
            xm.error = "pattern header length is not 9";
        r.Skip(1);
        pat.rows = r.U16();
        const size_t packed = r.U16();
        const size_t start = r.at;
        // Sized before the data is looked at, so a pattern with packed size 0 still has all its
        // rows, filled with empty cells.
        pat.cells.resize(static_cast<size_t>(pat.rows) * xm.channels);
        if (packed != 0) {
            for (Cell& c : pat.cells) {
                const uint8_t first = r.U8();
                // With the high bit set, the first byte is a mask of the fields that follow: 0x83
                // means note and instrument, 0x80 an empty cell in one byte. Without it the byte
                // is the note and the other four fields all follow: 0x31 is note 49 plus four
                // bytes.
                const uint8_t mask = (first & 0x80) ? first : 0x1F;
                if (!(first & 0x80))
                    c.note = first;
                // The high bit is tested again because the mask 0x1F of the unpacked form also has
                // bit 0 set, and its note has already been read.
                if ((first & 0x80) && (mask & 1))
                    c.note = r.U8();
                if (mask & 2)
                    c.instrument = r.U8();
                if (mask & 4)
                    c.volume = r.U8();
                if (mask & 8)
                    c.effect = r.U8();
                if (mask & 16)
                    c.param = r.U8();
            }
        }
        // The cells must use up exactly the announced bytes, as the next pattern is read from
        // wherever this one stopped.
        if (r.at - start != packed)
            xm.error = "pattern " + std::to_string(p) + " packed size differs";
        xm.patterns.push_back(std::move(pat));
    }
    for (int i = 0; i < xm.instrumentCount && !r.failed; ++i) {
        InstrumentInfo in;
        const size_t start = r.at;
        in.headerSize = r.U32();
        r.Skip(23);
        in.sampleCount = r.U16();
        // An instrument without samples has only the short header, so none of these fields are
        // read and they stay 0.
        if (in.sampleCount > 0) {
            in.sampleHeaderSize = r.U32();
            r.Skip(96);
            ReadEnvelopePoints(r, in.volume);
            ReadEnvelopePoints(r, in.panning);
            in.volume.count = r.U8();
            in.panning.count = r.U8();
            in.volume.sustain = r.U8();
            in.volume.loopStart = r.U8();
            in.volume.loopEnd = r.U8();
            in.panning.sustain = r.U8();
            in.panning.loopStart = r.U8();
            in.panning.loopEnd = r.U8();
            in.volume.type = r.U8();
            in.panning.type = r.U8();
            in.vibratoType = r.U8();
            in.vibratoSweep = r.U8();
            in.vibratoDepth = r.U8();
            in.vibratoRate = r.U8();
            in.fadeout = r.U16();
        }
        // Goes by the stored size, not by what was read: with samples the reads above cover 241
        // bytes, so a 263-byte header has 22 more to pass over.
        r.at = start + in.headerSize;
        for (int s = 0; s < in.sampleCount; ++s) {
            SampleInfo sample;
            sample.length = r.U32();
            sample.loopStart = r.U32();
            sample.loopLength = r.U32();
            sample.volume = r.U8();
            r.Skip(1);
            sample.type = r.U8();
            sample.panning = r.U8();
            r.Skip(24);
            in.samples.push_back(sample);
        }
        // The data of all samples comes after the last of their headers, so it needs a loop of its
        // own.
        for (const SampleInfo& sample : in.samples)
            r.Skip(sample.length);
        xm.instruments.push_back(std::move(in));
    }
    // Checked last so that it replaces the pattern errors, which a cut-off file can also cause.
    if (r.failed)
        xm.error = "the file ends inside the module";
    xm.end = r.at;
    return xm;
}

// Parsed on the first call and then shared, read-only, by all tests.
const Xm& Music()
{
    static const Xm xm = Parse(asset_test::ResourceBytes("MUSIC"));
    return xm;
}

// Does not check its arguments against the pattern. With 8 channels, row 2 and channel 3 give cell
// 19.
const Cell& At(const Xm& xm, const Pattern& p, int row, int channel)
{
    return p.cells[static_cast<size_t>(row) * xm.channels + static_cast<size_t>(channel)];
}

// Effects the player acts on: 0-4, 6, A, B, D, F, G, H, K.
const std::set<uint8_t> kPlayedEffects = {0x0, 0x1, 0x2, 0x3, 0x4, 0x6, 0xA, 0xB, 0xD, 0xF, 0x10, 0x11, 0x14};

TEST(Module, HeaderAsTheIntroExpects)
{
    const Xm& xm = Music();
    ASSERT_EQ(xm.error, "");
    EXPECT_EQ(xm.id, "Extended Module: ");
    EXPECT_EQ(xm.headerSize, 276u);
    EXPECT_EQ(xm.channels, 8);
    EXPECT_EQ(xm.instrumentCount, 6);
    EXPECT_EQ(xm.speed, 4);
    EXPECT_EQ(xm.bpm, 115);
    EXPECT_EQ(xm.flags & 1, 1) << "linear frequency table";
    EXPECT_EQ(xm.end, asset_test::ResourceBytes("MUSIC").size()) << "bytes after the last sample";
}

TEST(Module, OrdersAndPatternsWithinThePlayersLimits)
{
    const Xm& xm = Music();
    ASSERT_EQ(xm.error, "");
    // These two are fatal because the loop below indexes the 256 orders up to the song length.
    ASSERT_GE(xm.songLength, 1);
    ASSERT_LE(xm.songLength, 256);
    EXPECT_LT(xm.restart, xm.songLength);
    EXPECT_EQ(xm.patterns.size(), xm.patternCount);
    for (int o = 0; o < xm.songLength; ++o)
        EXPECT_LT(xm.orders[static_cast<size_t>(o)], xm.patternCount) << "order " << o;
    for (size_t p = 0; p < xm.patterns.size(); ++p) {
        SCOPED_TRACE("pattern " + std::to_string(p));
        const Pattern& pat = xm.patterns[p];
        EXPECT_GE(pat.rows, 1);
        EXPECT_LE(pat.rows, 256);
        for (int row = 0; row < pat.rows; ++row) {
            for (int ch = 0; ch < xm.channels; ++ch) {
                const Cell& c = At(xm, pat, row, ch);
                SCOPED_TRACE("row " + std::to_string(row) + " channel " + std::to_string(ch));
                // 97 is the key-off; 0 means no note.
                EXPECT_LE(c.note, 97);
                EXPECT_LE(c.instrument, xm.instrumentCount);
                // 0x10 to 0x50 set a volume of 0 to 64 and 0x60 upwards are volume column effects;
                // the values between and below have no meaning.
                EXPECT_TRUE(c.volume == 0 || (c.volume >= 0x10 && c.volume <= 0x50) || c.volume >= 0x60)
                    << "volume column " << int(c.volume);
                if (c.effect != 0 || c.param != 0) {
                    EXPECT_EQ(kPlayedEffects.count(c.effect), 1u) << "effect " << int(c.effect);
                }
                if (c.effect == 0xB) {
                    EXPECT_LT(c.param, xm.songLength);
                }
                if (c.effect == 0xD) {
                    // The row is written as two decimal digits, one per nibble: 0x32 is row 32,
                    // not 50.
                    EXPECT_LE((c.param >> 4) * 10 + (c.param & 15), 63);
                }
            }
        }
    }
}

TEST(Module, InstrumentsAndSamplesWithinThePlayersLimits)
{
    const Xm& xm = Music();
    ASSERT_EQ(xm.error, "");
    for (size_t i = 0; i < xm.instruments.size(); ++i) {
        SCOPED_TRACE("instrument " + std::to_string(i + 1));
        const InstrumentInfo& in = xm.instruments[i];
        EXPECT_EQ(in.headerSize, 263u);
        ASSERT_EQ(in.sampleCount, 1);
        EXPECT_EQ(in.sampleHeaderSize, 40u);
        EXPECT_LE(in.vibratoType, 3);
        for (const EnvelopeInfo* e : {&in.volume, &in.panning}) {
            EXPECT_LE(e->count, 12);
            // An envelope that is off is not played, so its points may hold anything.
            if (e->type == 0)
                continue;
            EXPECT_GE(e->count, 2);
            if (e->type & 2) {
                EXPECT_LT(e->sustain, e->count);
            }
            if (e->type & 4) {
                EXPECT_LE(e->loopStart, e->loopEnd);
                EXPECT_LT(e->loopEnd, e->count);
            }
            for (int p = 0; p < e->count; ++p) {
                EXPECT_LE(e->points[static_cast<size_t>(2 * p + 1)], 64) << "point " << p;
                // Positions must rise strictly, so that no two neighbouring points share one and
                // leave a span of zero length.
                if (p > 0) {
                    EXPECT_GT(e->points[static_cast<size_t>(2 * p)],
                              e->points[static_cast<size_t>(2 * p - 2)]);
                }
            }
        }
        const SampleInfo& s = in.samples[0];
        EXPECT_EQ(s.type & 0x10, 0x10) << "16-bit data";
        EXPECT_GT(s.length, 0u);
        EXPECT_EQ(s.length % 2, 0u);
        EXPECT_LE(s.volume, 64);
        if (s.type & 3) {
            EXPECT_GT(s.loopLength, 0u);
            EXPECT_LE(s.loopStart + s.loopLength, s.length);
        }
    }
}

// Follows the order flow as the sequencer does (B and D at row start, later channel decides)
// and gives the seconds played before the song first returns to a position it has played.
struct Flow {
    double secondsBeforeLoop = 0;
    // Stays -1 when the walk ends early at a missing row.
    int loopOrder = -1;
    bool rowOutsidePattern = false;  // a break named a row the next pattern does not have
};

// Needs a module parsed without error, with at least one order. It ends because there are finitely
// many order and row pairs and none is played twice.
Flow FollowSong(const Xm& xm)
{
    Flow flow;
    int order = 0, row = 0, speed = xm.speed, bpm = xm.bpm;
    std::set<std::pair<int, int>> seen;
    while (seen.insert({order, row}).second) {
        const Pattern& pat = xm.patterns[xm.orders[static_cast<size_t>(order)]];
        if (row >= pat.rows) {
            flow.rowOutsidePattern = true;
            return flow;
        }
        // -1 means that no channel has decided yet.
        int nextOrder = -1, nextRow = -1;
        bool jumped = false;
        for (int ch = 0; ch < xm.channels; ++ch) {
            const Cell& c = At(xm, pat, row, ch);
            if (c.effect == 0xB) {
                nextRow = 0;
                nextOrder = c.param < xm.songLength ? c.param : 0;
                jumped = true;
            } else if (c.effect == 0xD) {
                nextRow = (c.param >> 4) * 10 + (c.param & 15);
                if (nextRow > 63)
                    nextRow = 0;
                // A break after a jump on the same row keeps the jump's order and changes only the
                // row: B05 then D10 goes to order 5, row 10. The other way round, the jump resets
                // the row to 0.
                if (!jumped)
                    nextOrder = order + 1;
                if (nextOrder >= xm.songLength)
                    nextOrder = 0;
            } else if (c.effect == 0xF && c.param != 0) {
                (c.param < 32 ? speed : bpm) = c.param;
            }
        }
        // Added after the channels are read, so a speed or tempo change counts from its own row.
        // Speed 4 at 115 BPM gives 4 * 2.5 / 115, about 0.087 seconds a row.
        flow.secondsBeforeLoop += speed * 2.5 / bpm;
        if (nextRow < 0) {
            nextRow = row + 1;
            if (nextRow >= pat.rows) {
                // Running off the last order goes to the restart position, whereas a break there
                // goes to order 0.
                nextOrder = order + 1 < xm.songLength ? order + 1 : xm.restart;
                nextRow = 0;
            }
        }
        if (nextOrder >= 0)
            order = nextOrder;
        row = nextRow;
    }
    flow.loopOrder = order;
    return flow;
}

TEST(Module, PlaysAMinuteBeforeJumpingBackPastTheIntro)
{
    const Xm& xm = Music();
    ASSERT_EQ(xm.error, "");
    const Flow flow = FollowSong(xm);
    ASSERT_FALSE(flow.rowOutsidePattern);
    EXPECT_GE(flow.secondsBeforeLoop, 60.0);
    EXPECT_GT(flow.loopOrder, 0) << "the loop leaves the fade-in out";
}

// The song starts silent and fades in: G00 on the first row, before any other channel's note
// is heard, then global volume slides up.
TEST(Module, FadesInWithGlobalVolume)
{
    const Xm& xm = Music();
    ASSERT_EQ(xm.error, "");
    const Pattern& first = xm.patterns[xm.orders[0]];
    EXPECT_EQ(At(xm, first, 0, 0).effect, 0x10);
    EXPECT_EQ(At(xm, first, 0, 0).param, 0x00);
    bool slidesUp = false;
    for (int row = 0; row < first.rows; ++row) {
        for (int ch = 0; ch < xm.channels; ++ch) {
            const Cell& c = At(xm, first, row, ch);
            // The high nibble slides up and the low one down, so 0x20 counts here and 0x02 does
            // not.
            if (c.effect == 0x11 && (c.param >> 4) != 0)
                slidesUp = true;
        }
    }
    EXPECT_TRUE(slidesUp);
}

// The module exercises what the player implements: every effect the intro's player acts on
// (but F, which the header already sets), the volume column and the instrument features.
TEST(Module, ExercisesThePlayersFeatures)
{
    const Xm& xm = Music();
    ASSERT_EQ(xm.error, "");
    std::set<uint8_t> effects;
    std::set<int> volumeKinds;  // high nibble of the volume column, 1-5 folded into 1
    bool keyOff = false;
    // Goes through the stored patterns, whether or not an order plays them.
    for (const Pattern& pat : xm.patterns) {
        for (const Cell& c : pat.cells) {
            if (c.effect != 0 || c.param != 0)
                effects.insert(c.effect);
            if (c.volume != 0)
                volumeKinds.insert(c.volume <= 0x50 ? 1 : c.volume >> 4);
            keyOff = keyOff || c.note == 97;
        }
    }
    for (uint8_t fx : kPlayedEffects) {
        if (fx == 0xF)
            continue;
        EXPECT_EQ(effects.count(fx), 1u) << "effect " << int(fx);
    }
    for (int kind : {1, 0x6, 0x7, 0x9, 0xC, 0xE})
        EXPECT_EQ(volumeKinds.count(kind), 1u) << "volume column " << kind;
    EXPECT_TRUE(keyOff);
    bool sustain = false, panningEnvelope = false, panningLoop = false, fadeout = false, autoVibrato = false;
    for (const InstrumentInfo& in : xm.instruments) {
        // The feature bit counts only together with the on bit: 3 is on with sustain, and 5 below
        // is on with loop. Different instruments may supply the different features.
        sustain = sustain || (in.volume.type & 3) == 3;
        panningEnvelope = panningEnvelope || (in.panning.type & 1);
        panningLoop = panningLoop || (in.panning.type & 5) == 5;
        fadeout = fadeout || in.fadeout > 0;
        autoVibrato = autoVibrato || (in.vibratoDepth > 0 && in.vibratoRate > 0);
    }
    EXPECT_TRUE(sustain);
    EXPECT_TRUE(panningEnvelope);
    EXPECT_TRUE(panningLoop);
    EXPECT_TRUE(fadeout);
    EXPECT_TRUE(autoVibrato);
}

}  // namespace
