// Modules from anyone: every malformed-file guard of the loader. Without its
// guard each case reads or writes outside the loaded data (the sanitizer
// build catches that) or plays positions the fixed tables do not have.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "music/mixer.h"
#include "music/module.h"
#include "music/render.h"
#include "music/sequencer.h"
#include "music/xm_loader.h"
#include "music_test_support.h"
#include "xm_writer.h"

namespace {

using musictest::Load;
using musictest::LoadBytes;
using musictest::ModulePtr;

xmwriter::Module SongWithOneSample(xmwriter::Sample sample)
{
    xmwriter::Module m;
    m.channels = 2;
    m.patterns.resize(1);
    m.patterns[0].rows = 4;
    xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0, 0, 0};
    m.instruments.push_back(xmwriter::OneSampleInstrument(std::move(sample)));
    return m;
}

// Plays the module offline for a number of blocks.
void Play(const Module& module, int blocks)
{
    Player player{};
    PrepareOutput(player, 44100);
    ASSERT_TRUE(StartRender(player, module));
    for (int b = 0; b < blocks; ++b)
        RenderBlock(player);
    StopRender(player);
}

TEST(XmLoaderGuards, FileEndingInsideAHeaderOrPatternFails)
{
    xmwriter::Module m = SongWithOneSample(musictest::ConstantSample(100, 5));
    xmwriter::CellAt(m, 0, 3, 1) = {50, 1, 0x40, 0, 0};
    const std::vector<uint8_t> whole = xmwriter::Write(m);
    const size_t patternStart = 60 + 276;
    struct Case {
        const char* name;
        size_t size;
    };
    const Case cases[] = {
        {"inside the song header", 100},
        {"before the order table ends", 300},
        {"inside a pattern header", patternStart + 5},
        {"inside the packed cells", patternStart + 12},
        {"inside the instrument header", whole.size() - 200 - 40 - 100},
        {"inside the sample header", whole.size() - 200 - 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadFailure failure = LoadFailure::NONE;
        EXPECT_EQ(LoadBytes({whole.begin(), whole.begin() + static_cast<long>(c.size)}, &failure), nullptr);
        EXPECT_EQ(failure, LoadFailure::TRUNCATED);
    }
    EXPECT_NE(LoadBytes(whole), nullptr);
}

// A sample is never longer than what the file still holds: the first keeps
// its 30 values, the second none.
TEST(XmLoaderGuards, FileEndingInsideSampleDataLoadsWhatTheFileHolds)
{
    xmwriter::Module m = SongWithOneSample(musictest::ConstantSample(100, 1000));
    m.instruments[0].samples.push_back(musictest::ConstantSample(50, 2000));
    m.instruments.push_back(xmwriter::OneSampleInstrument(musictest::ConstantSample(10, 3)));
    std::vector<uint8_t> bytes = xmwriter::Write(m);
    // Cut 60 bytes into the first sample's 200 data bytes (30 values).
    bytes.resize(bytes.size() - 20 - 40 - 263 - 100 - 140);
    LoadFailure failure = LoadFailure::TRUNCATED;
    ModulePtr module = LoadBytes(bytes, &failure);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(failure, LoadFailure::NONE);
    const Sample& first = *module->instruments[0].samples[0];
    ASSERT_EQ(first.length, 30u);
    EXPECT_EQ(first.data[29], 1000);
    EXPECT_EQ(first.loopStart + first.loopLength, 30u);
    const Sample& second = *module->instruments[0].samples[1];
    EXPECT_EQ(second.length, 0u);
    EXPECT_EQ(second.data, nullptr);
    // The instrument after the end exists, empty.
    EXPECT_EQ(module->instrumentCount, 2);
    EXPECT_EQ(module->instruments[1].sampleCount, 0);
    EXPECT_EQ(module->instruments[1].samples[0], &EmptySample);
    Play(*module, 20);
}

TEST(XmLoaderGuards, CountsTheFixedTablesCannotHoldFail)
{
    struct Case {
        const char* name;
        uint16_t channels, songLength;
        LoadFailure failure;
    };
    const Case cases[] = {
        {"33 channels", 33, 1, LoadFailure::TOO_MANY_CHANNELS},
        {"0x8000 channels, negative as signed 16-bit", 0x8000, 1, LoadFailure::TOO_MANY_CHANNELS},
        {"song length 0", 4, 0, LoadFailure::BAD_SONG_LENGTH},
        {"song length 257", 4, 257, LoadFailure::BAD_SONG_LENGTH},
        {"song length 0xFFFF", 4, 0xFFFF, LoadFailure::BAD_SONG_LENGTH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmwriter::Module m;
        m.channels = c.channels;
        m.songLength = c.songLength;
        m.patterns.resize(1);
        m.patterns[0].rows = 1;
        m.patterns[0].emptyPackedSize = true;
        LoadFailure failure = LoadFailure::NONE;
        EXPECT_EQ(Load(m, &failure), nullptr);
        EXPECT_EQ(failure, c.failure);
    }
    xmwriter::Module most;
    most.channels = 32;
    most.songLength = 256;
    most.orders.assign(256, 0);
    most.patterns.resize(1);
    most.patterns[0].rows = 2;
    ModulePtr module = Load(most);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->channelCount, 32);
    EXPECT_EQ(module->songLength, 256);
    Play(*module, 10);
}

TEST(XmLoaderGuards, RestartPositionOutsideTheSongStartsOver)
{
    for (uint16_t restart : {uint16_t{2}, uint16_t{200}, uint16_t{256}, uint16_t{0xFFFF}}) {
        SCOPED_TRACE(restart);
        xmwriter::Module m;
        m.orders = {0, 1};
        m.orders.resize(256, 9);  // order 200 would name the absent pattern 9
        m.songLength = 2;
        m.restartPosition = restart;
        m.speed = 1;
        m.patterns.resize(2);
        m.patterns[0].rows = 1;
        m.patterns[1].rows = 1;
        ModulePtr module = Load(m);
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->restartPosition, 0);
        Player player{};
        PrepareOutput(player, 44100);
        StartPlaying(player, *module);
        for (int t = 0; t < 3; ++t)
            TickModule(player);
        EXPECT_EQ(player.position.order, 0);  // after orders 0 and 1, back to 0
    }
}

// A sample volume above 64 would take the voice past its 0..127 range and
// play up to four times too loud.
TEST(XmLoaderGuards, SampleVolumesAboveFullAreFull)
{
    for (uint8_t volume : {uint8_t{0}, uint8_t{64}, uint8_t{65}, uint8_t{255}}) {
        SCOPED_TRACE(static_cast<int>(volume));
        xmwriter::Sample s = musictest::ConstantSample(50, 300);
        s.volume = volume;
        ModulePtr module = Load(SongWithOneSample(s));
        ASSERT_NE(module, nullptr);
        EXPECT_EQ(module->instruments[0].samples[0]->volume, std::min<uint8_t>(volume, 64));
    }
}

TEST(XmLoaderGuards, LoopsAreClampedIntoTheSample)
{
    struct Case {
        const char* name;
        uint32_t loopStartBytes, loopLengthBytes;
        uint8_t kind;
        uint32_t start, length;
    };
    const Case cases[] = {
        {"loop end past the sample", 40, 1000, LOOP_FORWARD, 40, 60},
        {"loop length overflowing 32 bits", 10, 0xFFFFFFFF, LOOP_PINGPONG, 10, 90},
        {"loop start past the sample", 500, 10, LOOP_NONE, 0, 100},
        {"loop start overflowing with the length", 0xFFFFFFF0, 0x20, LOOP_NONE, 0, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmwriter::Sample s = musictest::ConstantSample(50, 300);  // 100 bytes, 16-bit
        s.sixteenBit = false;
        s.values.assign(100, 3);
        s.loopBits = c.kind == LOOP_PINGPONG ? 2 : 1;
        s.loopStartBytes = c.loopStartBytes;
        s.loopLengthBytes = c.loopLengthBytes;
        ModulePtr module = Load(SongWithOneSample(s));
        ASSERT_NE(module, nullptr);
        const Sample& loaded = *module->instruments[0].samples[0];
        EXPECT_EQ(loaded.loopKind, c.kind);
        EXPECT_EQ(loaded.loopStart, c.start);
        EXPECT_EQ(loaded.loopLength, c.length);
        Play(*module, 30);
    }
}

TEST(XmLoaderGuards, HugeSampleLengthsFailInsteadOfOverflowing)
{
    struct Case {
        const char* name;
        bool sixteenBit;
        uint32_t lengthBytes;
    };
    // length x 2 + 16 and bits x length / 8 overflow 32 bits for these.
    const Case cases[] = {{"8-bit 0xFFFFFFFF", false, 0xFFFFFFFF},
                          {"8-bit 0x80000000", false, 0x80000000},
                          {"16-bit 0xFFFFFFFF", true, 0xFFFFFFFF},
                          {"just over 2^28 samples", false, (1u << 28) + 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmwriter::Sample s;
        s.sixteenBit = c.sixteenBit;
        s.lengthBytes = c.lengthBytes;
        s.rawData = std::vector<uint8_t>(64, 1);
        LoadFailure failure = LoadFailure::NONE;
        EXPECT_EQ(Load(SongWithOneSample(s), &failure), nullptr);
        EXPECT_EQ(failure, LoadFailure::SAMPLE_TOO_LONG);
    }
}

// Memory follows what the file holds, not what it declares: 16 samples of
// 2^28 16-bit values each (8 GiB) in a file of some 1,300 bytes take what
// their few bytes of data need, and a loop declared beyond the data is kept
// inside it.
TEST(XmLoaderGuards, LongDeclaredSamplesInAShortFileTakeWhatTheFileHolds)
{
    struct Case {
        const char* name;
        int samples;
        bool sixteenBit;
        uint32_t lengthBytes;
        size_t dataBytes;  // in the file, after the headers
        uint32_t heldValues;
        uint8_t loopBits;
    };
    const Case cases[] = {
        {"one 8-bit sample of 1 MiB, 16 bytes held", 1, false, 1u << 20, 16, 16, 1},
        {"the same without a loop", 1, false, 1u << 20, 16, 16, 0},
        {"sixteen 16-bit samples of 2^28 values, 5 bytes held", 16, true, 1u << 29, 5, 2, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmwriter::Module m = SongWithOneSample(xmwriter::Sample{});
        m.instruments[0].samples.clear();
        for (int k = 0; k < c.samples; ++k) {
            xmwriter::Sample s;
            s.sixteenBit = c.sixteenBit;
            s.lengthBytes = c.lengthBytes;
            s.loopBits = c.loopBits;
            s.loopStartBytes = 4;
            s.loopLengthBytes = c.lengthBytes / 2;
            m.instruments[0].samples.push_back(s);
        }
        m.instruments[0].samples[0].rawData = std::vector<uint8_t>(c.dataBytes, 1);
        const std::vector<uint8_t> file = xmwriter::Write(m);
        const uint64_t before = ModuleBytesAllocated();
        ModulePtr module = LoadBytes(file);
        ASSERT_NE(module, nullptr);
        EXPECT_LE(ModuleBytesAllocated() - before, 64 * 1024u + 6 * file.size());
        const Sample& loaded = *module->instruments[0].samples[0];
        ASSERT_EQ(loaded.length, c.heldValues);
        EXPECT_EQ(loaded.data[0], c.sixteenBit ? 0x0101 : 256);
        EXPECT_LE(loaded.loopStart + loaded.loopLength, loaded.length);
        for (int k = 1; k < c.samples; ++k)
            EXPECT_EQ(module->instruments[0].samples[k]->length, 0u);
        Play(*module, 8);
    }
}

TEST(XmLoaderGuards, HeaderSizesPointingBeyondAnyFileFail)
{
    struct Case {
        const char* name;
        uint32_t moduleHeader, instrumentHeader;
    };
    const Case cases[] = {{"module header size near 2^32", 0xFFFFFFF0, 263},
                          {"module header size past 2^31", 0x80000000, 263},
                          {"instrument header size near 2^32", 276, 0xFFFFFFFF}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        xmwriter::Module m = SongWithOneSample(musictest::ConstantSample(8, 1));
        std::vector<uint8_t> bytes = xmwriter::Write(m);
        auto put32 = [&bytes](size_t at, uint32_t v) {
            for (int i = 0; i < 4; ++i)
                bytes[at + i] = static_cast<uint8_t>(v >> (8 * i));
        };
        put32(60, c.moduleHeader);
        if (c.instrumentHeader != 263) {
            const size_t instrumentStart = bytes.size() - 16 - 40 - 263;
            put32(instrumentStart, c.instrumentHeader);
        }
        LoadFailure failure = LoadFailure::NONE;
        EXPECT_EQ(LoadBytes(bytes, &failure), nullptr);
        EXPECT_EQ(failure, LoadFailure::TRUNCATED);
    }
}

TEST(XmLoaderGuards, EnvelopeCountsAndIndexesBeyondThePointsStayInside)
{
    xmwriter::Instrument instrument = xmwriter::OneSampleInstrument(musictest::ConstantSample(64, 100));
    instrument.volumeEnvelope.points = {{0, 64}, {2, 10}, {4, 64}};
    instrument.volumeEnvelope.pointCount = 200;
    instrument.volumeEnvelope.type = ENVELOPE_ON | ENVELOPE_SUSTAIN | ENVELOPE_LOOP;
    instrument.volumeEnvelope.sustainPoint = 150;
    instrument.volumeEnvelope.loopStart = 90;
    instrument.volumeEnvelope.loopEnd = 2;
    instrument.panningEnvelope.points = {{0, 0}, {3, 64}};
    instrument.panningEnvelope.pointCount = 255;
    instrument.panningEnvelope.type = ENVELOPE_ON | ENVELOPE_LOOP;
    instrument.panningEnvelope.loopStart = 250;
    instrument.panningEnvelope.loopEnd = 1;
    xmwriter::Module m;
    m.channels = 1;
    m.patterns.resize(1);
    m.patterns[0].rows = 64;
    xmwriter::CellAt(m, 0, 0, 0) = {49, 1, 0, 0, 0};
    m.instruments.push_back(instrument);
    ModulePtr module = Load(m);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->instruments[0].volumePointCount, 12);
    EXPECT_EQ(module->instruments[0].panningPointCount, 12);
    Player player{};
    PrepareOutput(player, 44100);
    StartPlaying(player, *module);
    const MusicChannel& channel = player.channels[0];
    for (int t = 0; t < 2000; ++t) {
        TickModule(player);
        ASSERT_GE(channel.volumeEnvelope.output, 0);
        ASSERT_LE(channel.volumeEnvelope.output, 64);
        ASSERT_LT(channel.volumeEnvelope.point, 12);
        ASSERT_LT(channel.panningEnvelope.point, 12);
    }
}

TEST(XmLoaderGuards, NoChannelsOrANegativeInstrumentCountStillPlay)
{
    xmwriter::Module none;
    none.channels = 0;
    none.speed = 1;
    none.orders = {0, 1};
    none.patterns.resize(2);
    none.patterns[0].rows = 2;
    ModulePtr silent = Load(none);
    ASSERT_NE(silent, nullptr);
    EXPECT_EQ(silent->patterns[0].cells, nullptr);
    Player player{};
    PrepareOutput(player, 44100);
    StartPlaying(player, *silent);
    for (int t = 0; t < 3; ++t)
        TickModule(player);
    EXPECT_EQ(player.position.order, 1);  // a row start only moves the position on

    xmwriter::Module m = SongWithOneSample(musictest::ConstantSample(8, 1));
    m.instrumentCount = 0x8000;  // negative as signed 16-bit: no instruments
    ModulePtr module = Load(m);
    ASSERT_NE(module, nullptr);
    EXPECT_EQ(module->instruments, nullptr);
    Play(*module, 4);
}

// A pattern bomb: patterns the file declares in nine bytes each, which once
// cost rows x channels x 5 bytes each before their data was looked at (65,535
// empty 800-row patterns in 590 KB of file took 4.46 GB). What a module takes,
// counted at the module's allocation point, stays within a small multiple of
// its file plus a constant.
TEST(XmLoaderGuards, PatternsCostNoMoreMemoryThanTheFilePaidFor)
{
    auto emptyPatterns = [](size_t count, uint16_t rows, uint16_t channels) {
        xmwriter::Module m;
        m.channels = channels;
        m.patterns.assign(count, xmwriter::Pattern{rows, {}, true, {}});
        return xmwriter::Write(m);
    };
    xmwriter::Module missing;
    missing.channels = 32;
    missing.orders.resize(256);
    for (size_t i = 0; i < 256; ++i)
        missing.orders[i] = static_cast<uint8_t>(i);  // patterns 1..255 are not in the file
    missing.patterns.resize(1);
    xmwriter::Module maskCells;  // data of one byte per empty cell
    maskCells.channels = 32;
    maskCells.patterns.assign(4, xmwriter::Pattern{2000, {}, false, std::vector<uint8_t>(2000 * 32, 0x80)});
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
    };
    const Case cases[] = {
        {"65535 empty 800-row patterns of 32 channels", emptyPatterns(65535, 800, 32)},
        {"17000 empty 800-row patterns of 32 channels", emptyPatterns(17000, 800, 32)},
        {"65535 empty patterns of 65535 rows", emptyPatterns(65535, 65535, 32)},
        {"65535 patterns of 0 rows", emptyPatterns(65535, 0, 32)},
        {"255 patterns named but missing", xmwriter::Write(missing)},
        {"patterns of empty mask cells", xmwriter::Write(maskCells)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const uint64_t before = ModuleBytesAllocated();
        ModulePtr module = LoadBytes(c.file);
        ASSERT_NE(module, nullptr);
        const uint64_t taken = ModuleBytesAllocated() - before;
        EXPECT_LE(taken, 6 * c.file.size() + 64 * 1024) << taken << " bytes for a file of " << c.file.size();
        Play(*module, 4);
    }
}

// Sharing one block of empty cells changes nothing that plays: a song whose
// empty pattern is written with packed size 0 renders exactly as the same song
// with the pattern's cells spelled out as empty mask bytes.
TEST(XmLoaderGuards, EmptyPatternsPlayAsSpelledOutEmptyCells)
{
    xmwriter::Module m = SongWithOneSample(musictest::SineCycle(32));
    m.orders = {0, 1, 2, 0};
    m.speed = 2;
    m.patterns.resize(3);
    m.patterns[1].rows = 6;
    m.patterns[1].emptyPackedSize = true;
    m.patterns[2].rows = 3;
    xmwriter::CellAt(m, 2, 1, 1) = {61, 1, 0x30, 0, 0};
    xmwriter::Module spelled = m;
    spelled.patterns[1].emptyPackedSize = false;
    spelled.patterns[1].rawPacked = std::vector<uint8_t>(6 * 2, 0x80);
    // The first 0.8 s: the whole song once and its start again.
    auto render = [](const xmwriter::Module& song) {
        ModulePtr module = Load(song);
        EXPECT_NE(module, nullptr);
        return module == nullptr ? std::vector<int16_t>{}
                                 : musictest::RenderPcm(*module, 44100, 44100 * 4 / 5);
    };
    const std::vector<int16_t> shared = render(m);
    ASSERT_EQ(shared.size(), 2u * 44100 * 4 / 5);
    EXPECT_EQ(shared, render(spelled));
    EXPECT_NE(std::count(shared.begin(), shared.end(), 0), static_cast<long>(shared.size()));
}

// The shared empty cells are as large as the largest empty pattern asked
// for, not the largest a file could name: a block once handed out stays
// readable and zero while later, larger ones serve every size after it.
TEST(XmLoaderGuards, SharedEmptyCellsGrowWithWhatIsAskedAndEarlierBlocksStay)
{
    const NoteCell zero = {};
    NoteCell* first = EmptyCellsFor(64 * 2);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(IsEmptyCells(first));
    const uint64_t most = uint64_t{MAX_PATTERN_ROWS} * MAX_CHANNELS;
    NoteCell* largest = EmptyCellsFor(most);
    ASSERT_NE(largest, nullptr);
    EXPECT_EQ(std::memcmp(&largest[most - 1], &zero, sizeof zero), 0);
    EXPECT_EQ(EmptyCellsFor(64 * 2), largest);
    EXPECT_TRUE(IsEmptyCells(first));
    EXPECT_EQ(std::memcmp(&first[64 * 2 - 1], &zero, sizeof zero), 0);
    EXPECT_EQ(EmptyCellsFor(most + 1), nullptr);
    EXPECT_EQ(EmptyCellsFor(0), nullptr);
    NoteCell owned[1] = {};
    EXPECT_FALSE(IsEmptyCells(owned));
}

}  // namespace
