/*
 * Builds small XM modules in memory, loads them and checks the Module that comes out, from the
 * song header through patterns, samples and instruments to failed loads. A test fills an
 * xmwriter::Module, or edits the bytes written from one, and passes it to Load or LoadBytes; the
 * returned ModulePtr holds what the expectations read. TwoPatternSong and SongOf supply the
 * starting songs, and a test changes just the fields it is about. The one state shared between
 * functions is hookCalls, which RecordingHook appends to during a load, so it has to be cleared
 * before the load whose calls are counted.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "music/module.h"
#include "music/sequencer.h"
#include "music/xm_loader.h"
#include "music_test_support.h"
#include "xm_writer.h"

namespace {

using musictest::Load;
using musictest::LoadBytes;
using musictest::ModulePtr;

// Two channels and patterns of 8 and 16 rows: the row counts differ so that swapped patterns would
// show. The highest order is 1, which makes two patterns in use.
xmwriter::Module TwoPatternSong()
{
    xmwriter::Module m;
    m.channels = 2;
    m.orders = {1, 0, 1};
    m.restartPosition = 1;
    m.speed = 4;
    m.bpm = 115;
    m.patterns.resize(2);
    m.patterns[0].rows = 8;
    m.patterns[1].rows = 16;
    return m;
}

// A module of one empty pattern and these instruments.
xmwriter::Module SongOf(std::vector<xmwriter::Instrument> instruments)
{
    xmwriter::Module m;
    m.patterns.resize(1);
    m.instruments = std::move(instruments);
    return m;
}

TEST(XmLoader, ReadsTheSongHeader)
{
    xmwriter::Module m = TwoPatternSong();
    m.orders.resize(20, 7);  // entries past the song length name no pattern
    // Set by hand because the order list now has 20 entries, of which only the first three belong
    // to the song.
    m.songLength = 3;
    m.flags = 1;
    m.instruments.push_back(xmwriter::OneSampleInstrument(musictest::ConstantSample(4, 1)));
    ModulePtr module = Load(m);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->songLength, 3);
    EXPECT_EQ(module->restartPosition, 1);
    EXPECT_EQ(module->channelCount, 2);
    EXPECT_EQ(module->instrumentCount, 1);
    EXPECT_EQ(module->flags, 1);
    EXPECT_EQ(module->defaultSpeed, 4);
    EXPECT_EQ(module->defaultBpm, 115);
    EXPECT_EQ(module->orderTable[0], 1);
    // The entry past the song length is kept in the table as written, but it does not count as a
    // use of pattern 7.
    EXPECT_EQ(module->orderTable[3], 7);
    // Highest order within the song length plus one: the maximum of 1, 0, 1 gives 2. Counting the
    // entries of 7 would give 8.
    EXPECT_EQ(module->usedPatternCount, 2);
    EXPECT_EQ(module->patternCount, 2);
    EXPECT_EQ(module->initialGlobalVolume, 64);
    EXPECT_EQ(module->patterns[0].rowCount, 8);
    EXPECT_EQ(module->patterns[1].rowCount, 16);
}

// Order 5 is the highest named, so the module gets six patterns although the file holds two.
// Patterns 2 to 5 are made up as 64 empty rows, so that playing order 5 finds cells to read.
TEST(XmLoader, PatternsNamedButMissingAreEmpty64Rows)
{
    xmwriter::Module m = TwoPatternSong();
    m.orders = {0, 5, 1};
    ModulePtr module = Load(m);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->usedPatternCount, 6);
    EXPECT_EQ(module->patternCount, 6);
    for (int p = 2; p < 6; ++p) {
        EXPECT_EQ(module->patterns[p].rowCount, 64) << "pattern " << p;
        ASSERT_NE(module->patterns[p].cells, nullptr);
        const NoteCell zero = {};
        // Index 127 is the last cell of 64 rows by 2 channels; reading it shows that the block
        // covers the whole pattern, not only its start.
        EXPECT_EQ(std::memcmp(&module->patterns[p].cells[64 * 2 - 1], &zero, sizeof zero), 0);
    }
}

// A first byte with bit 7 set is a mask whose low five bits say which of note, instrument, volume,
// effect and parameter follow. 0x83 has bits 0 and 1, so two bytes follow; 0x9C has bits 2, 3 and
// 4, so three follow. The four cells here take 1 + 5 + 3 + 4 = 13 bytes.
TEST(XmLoader, PackedCellsConsumeTheirBytesAndMapOutOfRangeValues)
{
    xmwriter::Module m;
    m.channels = 2;
    m.patterns.resize(2);
    m.patterns[0].rows = 2;
    m.patterns[0].rawPacked = std::vector<uint8_t>{
        0x80,                          // mask without bits: an empty cell, one byte
        0x31, 0x02, 0x40, 0x0F, 0x06,  // below 0x80: the note, then four bytes
        0x83, 97,   200,               // note 97 is key off, instrument 200 none
        0x9C, 0x21, 0x0A, 0x3F,        // volume, effect, param only
    };
    m.patterns[1].rows = 1;
    // Instrument 129 loads as 0, no instrument, just as 200 does in the raw bytes above, while the
    // note beside it is kept.
    xmwriter::CellAt(m, 1, 0, 1) = {12, 129, 0, 0, 0};
    ModulePtr module = Load(m);
    ASSERT_NE(module, nullptr);
    // Cells lie row by row, channel after channel: with two channels, indexes 0 and 1 are row 0
    // and indexes 2 and 3 are row 1.
    const NoteCell* c = module->patterns[0].cells;
    const NoteCell expected[4] = {
        {0, 0, 0, 0, 0}, {0x31, 2, 0x40, 0x0F, 6}, {KEY_OFF, 0, 0, 0, 0}, {0, 0, 0x21, 0x0A, 0x3F}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(std::memcmp(&c[i], &expected[i], sizeof(NoteCell)), 0) << "cell " << i;
    }
    // The next pattern is read right after those bytes.
    EXPECT_EQ(module->patterns[1].cells[1].note, 12);
    EXPECT_EQ(module->patterns[1].cells[1].instrument, 0);
}

TEST(XmLoader, PatternWithPackedSizeZeroStaysEmpty)
{
    xmwriter::Module m;
    m.patterns.resize(1);
    m.patterns[0].rows = 32;
    m.patterns[0].emptyPackedSize = true;
    ModulePtr module = Load(m);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->patterns[0].rowCount, 32);
    ASSERT_NE(module->patterns[0].cells, nullptr);
    // The last cell of 32 rows by 4 channels, the channel count this module has without setting
    // one.
    EXPECT_EQ(module->patterns[0].cells[32 * 4 - 1].note, 0);
}

struct SampleCase {
    const char* name;
    bool sixteenBit;
    uint8_t loopBits;
    uint32_t length, loopStart, loopLength;  // in samples, as written
    uint8_t kind;
    // The loop expected after loading, in samples. Without a loop it spans the whole sample, so a
    // length of 10 gives start 0 and length 10, whatever loop fields the file had.
    uint32_t loadedStart, loadedLength;
};

TEST(XmLoader, SampleHeaderConversion)
{
    // In the 16-bit row the file holds the loop as bytes, start 8 and length 12, and loading
    // halves them to 4 and 6. Left unhalved, the loop would run past the 10 samples.
    const SampleCase cases[] = {
        {"no loop", false, 0, 10, 2, 3, LOOP_NONE, 0, 10},
        {"forward", false, 1, 10, 2, 3, LOOP_FORWARD, 2, 3},
        {"ping-pong", false, 2, 10, 2, 3, LOOP_PINGPONG, 2, 3},
        {"both loop bits are ping-pong", false, 3, 10, 2, 3, LOOP_PINGPONG, 2, 3},
        {"loop length 0 is no loop", false, 1, 10, 4, 0, LOOP_NONE, 0, 10},
        {"16-bit halves bytes", true, 1, 10, 4, 6, LOOP_FORWARD, 4, 6},
    };
    for (const SampleCase& c : cases) {
        SCOPED_TRACE(c.name);
        xmwriter::Sample s;
        s.sixteenBit = c.sixteenBit;
        s.values.assign(c.length, 1);
        s.loopBits = c.loopBits;
        s.loopStart = c.loopStart;
        s.loopLength = c.loopLength;
        s.volume = 40;
        // Finetune and relative note are signed bytes and panning is unsigned: -77, -12 and 200
        // would each come out different if read with the wrong sign.
        s.finetune = -77;
        s.panning = 200;
        s.relativeNote = -12;
        ModulePtr module = Load(SongOf({xmwriter::OneSampleInstrument(s)}));
        ASSERT_NE(module, nullptr);
        const Sample& loaded = *module->instruments[0].samples[0];
        EXPECT_EQ(loaded.length, c.length);
        EXPECT_EQ(loaded.loopKind, c.kind);
        EXPECT_EQ(loaded.loopStart, c.loadedStart);
        EXPECT_EQ(loaded.loopLength, c.loadedLength);
        // 8-bit samples are widened on loading, so the loaded sample says 16 bits for both widths.
        EXPECT_EQ(loaded.bits, 16);
        EXPECT_EQ(loaded.volume, 40);
        EXPECT_EQ(loaded.finetune, -77);
        EXPECT_EQ(loaded.panning, 200u);
        EXPECT_EQ(loaded.relativeNote, -12);
    }
}

// The bytes are differences summed in 8 bits: 5, then 5 + 0xFD wraps to 2, then 2 + 1 is 3. The
// sums become the high bytes, giving 0x0500, 0x0200 and 0x0300.
TEST(XmLoader, EightBitDeltasDecodeIntoTheHighByte)
{
    xmwriter::Sample s;
    s.rawData = std::vector<uint8_t>{0x05, 0xFD, 0x01};
    s.lengthBytes = 3;
    ModulePtr module = Load(SongOf({xmwriter::OneSampleInstrument(s)}));
    ASSERT_NE(module, nullptr);
    const Sample& loaded = *module->instruments[0].samples[0];
    ASSERT_EQ(loaded.length, 3u);
    EXPECT_EQ(loaded.data[0], 0x0500);
    EXPECT_EQ(loaded.data[1], 0x0200);
    EXPECT_EQ(loaded.data[2], 0x0300);
    EXPECT_EQ(loaded.data[3], 0);  // after the end without a loop
}

// From 32000 to -32000 is a step of -64000, which is stored in 16 bits as 1536. Adding it gives
// 33536, which must wrap to -32000; a sum that saturated or stayed wide would fail here.
TEST(XmLoader, SixteenBitDeltasWrap)
{
    xmwriter::Sample s;
    s.sixteenBit = true;
    s.values = {32000, -32000, 5, -1};
    ModulePtr module = Load(SongOf({xmwriter::OneSampleInstrument(s)}));
    ASSERT_NE(module, nullptr);
    const Sample& loaded = *module->instruments[0].samples[0];
    const int16_t expected[] = {32000, -32000, 5, -1};
    for (int k = 0; k < 4; ++k)
        EXPECT_EQ(loaded.data[k], expected[k]) << "value " << k;
}

TEST(XmLoader, SampleLengthsInBytesAndTheOddByte)
{
    // A 16-bit sample of 11 header bytes is 5 samples; its data is 10 bytes, so
    // the eleventh byte is the first of the next sample's data.
    xmwriter::Sample wide;
    wide.sixteenBit = true;
    wide.lengthBytes = 11;
    // Five little-endian differences of 1, so the values are 1 to 5 and the last one shows that
    // all ten bytes were summed.
    wide.rawData = std::vector<uint8_t>{0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00, 0x01, 0x00};
    xmwriter::Sample narrow;
    narrow.lengthBytes = 10;
    narrow.rawData = std::vector<uint8_t>{0x02, 0x01, 0, 0, 0, 0, 0, 0, 0, 0};
    xmwriter::Instrument instrument;
    instrument.samples = {wide, narrow};
    instrument.keymap.assign(96, 1);
    ModulePtr module =
        Load(SongOf({instrument, xmwriter::OneSampleInstrument(musictest::ConstantSample(2, 77))}));
    ASSERT_NE(module, nullptr);
    const Sample& first = *module->instruments[0].samples[0];
    const Sample& second = *module->instruments[0].samples[1];
    EXPECT_EQ(first.length, 5u);
    EXPECT_EQ(first.data[4], 5);
    EXPECT_EQ(second.length, 10u);
    // The data bytes 0x02, 0x01 sum to 2 and 3. Starting one byte late would give 0x0100 here
    // instead.
    EXPECT_EQ(second.data[0], 0x0200);
    EXPECT_EQ(second.data[1], 0x0300);
    // Had the first sample taken 11 bytes, this one would start a byte late.
    EXPECT_EQ(module->instruments[1].samples[0]->data[1], 77);
}

// Loading writes one value at the loop end, over what the file had there. The loop of 20, 30, 40
// ends at index 4, where 50 is replaced by 20 for a forward loop and by 40 for a ping-pong loop.
TEST(XmLoader, GuardValueAfterTheLoopEnd)
{
    struct Case {
        const char* name;
        uint8_t loopBits;
        int16_t guard;
    };
    const Case cases[] = {{"forward copies the loop start", 1, 20},
                          {"ping-pong repeats the last loop value", 2, 40},
                          {"no loop leaves 0", 0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmwriter::Sample s;
        s.sixteenBit = true;
        s.values = {10, 20, 30, 40, 50, 60};
        s.loopBits = c.loopBits;
        s.loopStart = 1;
        s.loopLength = 3;
        ModulePtr module = Load(SongOf({xmwriter::OneSampleInstrument(s)}));
        ASSERT_NE(module, nullptr);
        const Sample& loaded = *module->instruments[0].samples[0];
        // With a loop the guard is at start 1 + length 3 = 4; without one it is just past the six
        // values, so data must have room for at least one value beyond length.
        const uint32_t end = c.loopBits ? 4u : 6u;
        EXPECT_EQ(loaded.data[end], c.guard);
    }
}

TEST(XmLoader, InstrumentFieldsAndEnvelopes)
{
    xmwriter::Instrument instrument = xmwriter::OneSampleInstrument(musictest::ConstantSample(4, 1));
    // The instrument has a single sample, yet the 3 is kept and not clamped. Unused slots point to
    // EmptySample, so such a key still leads to a valid Sample.
    instrument.keymap[10] = 3;
    instrument.volumeEnvelope.points = {{0, 64}, {10, 32}, {20, 0}};
    instrument.volumeEnvelope.type = ENVELOPE_ON | ENVELOPE_SUSTAIN;
    instrument.volumeEnvelope.sustainPoint = 1;
    instrument.panningEnvelope.points = {{0, 32}};
    instrument.panningEnvelope.type = ENVELOPE_ON;  // one point: kept as the file says
    instrument.vibratoType = 2;
    instrument.vibratoSweep = 3;
    instrument.vibratoDepth = 4;
    instrument.vibratoRate = 5;
    instrument.fadeout = 0x9000;  // doubled and kept to 16 bits
    ModulePtr module = Load(SongOf({instrument}));
    ASSERT_NE(module, nullptr);
    const Instrument& loaded = module->instruments[0];
    EXPECT_EQ(loaded.sampleCount, 1);
    EXPECT_EQ(loaded.keymap[10], 3);
    EXPECT_EQ(loaded.volumePointCount, 3);
    EXPECT_EQ(loaded.volumeEnvelope[1].x, 10);
    EXPECT_EQ(loaded.volumeEnvelope[1].y, 32);
    EXPECT_EQ(loaded.volumeType, ENVELOPE_ON | ENVELOPE_SUSTAIN);
    EXPECT_EQ(loaded.volumeSustainPoint, 1);
    EXPECT_EQ(loaded.panningPointCount, 1);
    EXPECT_EQ(loaded.panningType, ENVELOPE_ON);
    EXPECT_EQ(loaded.vibratoType, 2);
    EXPECT_EQ(loaded.vibratoSweep, 3);
    EXPECT_EQ(loaded.vibratoDepth, 4);
    EXPECT_EQ(loaded.vibratoRate, 5);
    // 0x9000 doubled is 0x12000, and the low 16 bits of that are 0x2000.
    EXPECT_EQ(loaded.fadeout, 0x2000);
    for (int s = 1; s < MAX_SAMPLES; ++s)
        EXPECT_EQ(loaded.samples[s], &EmptySample) << "slot " << s;
}

// A pattern header says its length and an instrument the size of its sample
// headers; the loader takes 9 and 40 bytes whatever they say.
TEST(XmLoader, HeaderLengthsOfPatternsAndSamplesAreReadAndNotUsed)
{
    xmwriter::Instrument instrument = xmwriter::OneSampleInstrument(musictest::ConstantSample(3, 99));
    // The sample header written still takes 40 bytes. A loader that moved on by 64 would start the
    // sample data 24 bytes late and not find the 99s.
    instrument.sampleHeaderSize = 64;
    xmwriter::Module m = SongOf({instrument});
    m.channels = 1;
    m.patterns[0].rows = 2;
    m.patterns[0].headerLength = 20;
    xmwriter::CellAt(m, 0, 1, 0) = {49, 1, 0, 0, 0};
    ModulePtr module = Load(m);
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(module->patterns[0].rowCount, 2);
    EXPECT_EQ(module->patterns[0].cells[1].note, 49);
    EXPECT_EQ(module->patterns[0].cells[1].instrument, 1);
    ASSERT_EQ(module->instruments[0].sampleCount, 1);
    EXPECT_EQ(module->instruments[0].samples[0]->length, 3u);
    EXPECT_EQ(module->instruments[0].samples[0]->data[2], 99);
}

// Unlike the lengths in the test above, the instrument's own header size is obeyed: it is what
// finds the next instrument when there are no samples to read.
TEST(XmLoader, InstrumentWithoutSamplesConsumesItsHeaderSize)
{
    xmwriter::Instrument empty;
    empty.headerSize = 45;  // unusual size: the next record starts 45 bytes on
    ModulePtr module = Load(SongOf({empty, xmwriter::OneSampleInstrument(musictest::ConstantSample(3, 99))}));
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->instruments[0].sampleCount, 0);
    for (const Sample* slot : module->instruments[0].samples)
        EXPECT_EQ(slot, &EmptySample);
    ASSERT_EQ(module->instruments[1].sampleCount, 1);
    EXPECT_EQ(module->instruments[1].samples[0]->length, 3u);
    EXPECT_EQ(module->instruments[1].samples[0]->data[2], 99);
}

TEST(XmLoader, ZeroLengthSampleHasNoData)
{
    xmwriter::Sample s;
    ModulePtr module = Load(SongOf({xmwriter::OneSampleInstrument(s)}));
    ASSERT_NE(module, nullptr);
    const Sample& loaded = *module->instruments[0].samples[0];
    EXPECT_EQ(loaded.length, 0u);
    // There is no buffer at all, not an empty one, so code that reads data has to look at length
    // first.
    EXPECT_EQ(loaded.data, nullptr);
    EXPECT_EQ(loaded.loopKind, LOOP_NONE);
}

struct HookCall {
    uint32_t byteCount;
    uint8_t bits;
    int32_t instrument, sample;
    // Whether the whole buffer was zero when the hook received it, noted before the hook writes
    // its own values.
    bool zeroFilled;
};
// Global because the hook's parameters have no place for a caller's pointer.
std::vector<HookCall> hookCalls;

void RecordingHook(void* buffer, uint32_t byteCount, uint8_t bits, int32_t instrument, int32_t sample)
{
    auto* bytes = static_cast<unsigned char*>(buffer);
    bool zero = true;
    // Length in samples. The buffer has room for 16-bit values plus 16 bytes even when the hook
    // fills in 8-bit ones: 3 bytes of 8-bit data come with 3 x 2 + 16 = 22 zeroed bytes.
    const uint32_t length = bits == 16 ? byteCount / 2 : byteCount;
    for (uint32_t i = 0; i < length * 2 + 16; ++i)
        zero = zero && bytes[i] == 0;
    hookCalls.push_back({byteCount, bits, instrument, sample, zero});
    // Plain values, not delta-coded.
    if (bits == 8) {
        for (uint32_t i = 0; i < byteCount; ++i)
            bytes[i] = static_cast<unsigned char>(i + 1);
    } else {
        auto* values = static_cast<int16_t*>(buffer);
        for (uint32_t i = 0; i < byteCount / 2; ++i)
            values[i] = static_cast<int16_t>(1000 * (i + 1));
    }
}

TEST(XmLoader, SampleDataHookSuppliesPlainValuesAndTheFileIsSkipped)
{
    xmwriter::Sample narrow;
    narrow.values = {9, 9, 9};
    xmwriter::Sample wide;
    wide.sixteenBit = true;
    wide.values = {5, 5};
    xmwriter::Instrument first;
    first.samples = {narrow, wide};
    const xmwriter::Module m =
        SongOf({xmwriter::OneSampleInstrument(xmwriter::Sample{}),  // no data: no call
                first, xmwriter::OneSampleInstrument(musictest::ConstantSample(2, 3))});
    // Calls left from an earlier load would shift the indexes checked below.
    hookCalls.clear();
    ModulePtr module = LoadBytes(xmwriter::Write(m), nullptr, RecordingHook);
    ASSERT_NE(module, nullptr);
    ASSERT_EQ(hookCalls.size(), 3u);
    EXPECT_EQ(hookCalls[0].byteCount, 3u);
    EXPECT_EQ(hookCalls[0].bits, 8);
    // Instruments and samples are numbered from 0. Instrument 0 has only a sample without data, so
    // the first call is for instrument 1.
    EXPECT_EQ(hookCalls[0].instrument, 1);
    EXPECT_EQ(hookCalls[0].sample, 0);
    EXPECT_TRUE(hookCalls[0].zeroFilled);
    EXPECT_EQ(hookCalls[1].byteCount, 4u);
    EXPECT_EQ(hookCalls[1].bits, 16);
    EXPECT_EQ(hookCalls[1].sample, 1);
    EXPECT_EQ(hookCalls[2].instrument, 2);
    const Sample& a = *module->instruments[1].samples[0];
    EXPECT_EQ(a.data[0], 0x0100);
    // The hook wrote 1, 2, 3, which are only moved to the high byte. Summed as differences they
    // would be 1, 3, 6 and this would be 0x0600.
    EXPECT_EQ(a.data[2], 0x0300);
    const Sample& b = *module->instruments[1].samples[1];
    EXPECT_EQ(b.data[1], 2000);
    EXPECT_EQ(module->instruments[2].samples[0]->length, 2u);  // the file was skipped exactly
}

TEST(XmLoader, FailsOnTheIdAndOnMoreThan16Samples)
{
    // Three bytes that match the start of the id but end before it is complete.
    ModulePtr none = LoadBytes({'E', 'x', 't'});
    EXPECT_EQ(none, nullptr);
    LoadFailure failure = LoadFailure::NONE;
    std::vector<uint8_t> bytes = xmwriter::Write(TwoPatternSong());
    // Byte 9 is the M of the id text "Extended Module: ", so a change of case alone is enough to
    // refuse the file.
    bytes[9] = 'm';
    EXPECT_EQ(LoadBytes(bytes, &failure), nullptr);
    EXPECT_EQ(failure, LoadFailure::NOT_XM);

    xmwriter::Module m = TwoPatternSong();
    xmwriter::Instrument many;
    for (int s = 0; s < 17; ++s)
        many.samples.push_back(musictest::ConstantSample(2, 1));
    // The valid instrument comes first, so the load fails when one instrument has already been
    // read.
    m.instruments.push_back(xmwriter::OneSampleInstrument(musictest::ConstantSample(2, 1)));
    m.instruments.push_back(many);
    EXPECT_EQ(Load(m, &failure), nullptr);
    EXPECT_EQ(failure, LoadFailure::TOO_MANY_SAMPLES);

    many.samples.pop_back();  // 16 is the most
    m.instruments[1] = many;
    EXPECT_NE(Load(m, &failure), nullptr);
}

TEST(XmLoader, NoFileGivesNone)
{
    // Starts as NONE so that NO_FILE can only come from the load itself.
    LoadFailure failure = LoadFailure::NONE;
    EXPECT_EQ(LoadXmModule(memoryfiles::Callbacks(), "no such file", nullptr, &failure), nullptr);
    EXPECT_EQ(failure, LoadFailure::NO_FILE);
    // An empty set opens nothing either.
    failure = LoadFailure::NONE;
    EXPECT_EQ(LoadXmModule(FileCallbacks{}, "test.xm", nullptr, &failure), nullptr);
    EXPECT_EQ(failure, LoadFailure::NO_FILE);
}

}  // namespace
