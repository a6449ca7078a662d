// Hours of a looping module rendered offline through RenderBlock, as fast as
// the build goes, watching what could drift or wear out over a long run: every
// tick on its exact frame, samplesToNextTick against a running count of
// frames, the song position inside the song, no NaN or infinity in the mix,
// no voice that stalls or plays outside its sample or its channel, and the
// memory in use the same at the end as once the song has settled. From its
// third pass on, every pass of the song must last and sound as the third.
//
// VANTOREL_LONG_HOURS sets the length (default 8).
#include <gtest/gtest.h>
#include <malloc.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "music/file_callbacks.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/render.h"
#include "music/sequencer.h"
#include "music/xm_loader.h"
#include "tests/music/music_test_support.h"
#include "tests/music/xm_writer.h"

namespace {

constexpr int32_t RATE = 44100;

double Hours()
{
    const char* text = std::getenv("VANTOREL_LONG_HOURS");
    const double hours = text != nullptr ? std::atof(text) : 8.0;
    return hours > 0 ? hours : 8.0;
}

long StatusKb(const char* field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(field, 0) == 0)
            return std::strtol(line.c_str() + std::string(field).size(), nullptr, 10);
    }
    return -1;
}

// What the watchers find: counts and the first occurrence of each fault.
struct Faults {
    int64_t count = 0;
    std::string first;

    void Note(const std::string& what)
    {
        if (count++ == 0)
            first = what;
    }
};

// The run being watched; the tick entry below reads and writes it.
struct Watch {
    Module* module = nullptr;
    int64_t blockStart = 0;     // absolute frame of the block being rendered
    int64_t nextTickFrame = 0;  // absolute frame the next tick is due on
    int64_t ticks = 0;
    // Row starts at the song's loop point not yet taken by the pass hashes; a
    // fixed ring, so the watch allocates nothing while it runs.
    int64_t pendingPassStarts[16] = {};
    int32_t pendingCount = 0;
    int64_t passStarts = 0;
    int32_t loopOrder = 0;  // where the song comes back to
    Faults tickFaults, positionFaults;
};

Watch watch;

// The module's own tick entry, wrapped: each tick must come exactly on the
// frame the tick lengths so far add up to, inside the block being rendered.
void WatchedTick(Player& player)
{
    const Module& module = *player.module;
    const SongPosition& position = player.position;
    const int64_t frame = watch.nextTickFrame;
    if (frame < watch.blockStart || frame >= watch.blockStart + player.blockFrames) {
        std::ostringstream what;
        what << "tick " << watch.ticks << " due on frame " << frame << " ran in the block of frames "
             << watch.blockStart << ".." << watch.blockStart + player.blockFrames - 1;
        watch.tickFaults.Note(what.str());
    }
    const bool rowStart = position.tick == 0;
    TickModule(player);
    const int32_t expected = position.bpm >= 1 ? 5 * RATE / (2 * position.bpm) : 0;
    if (position.samplesPerTick < 1 || position.samplesPerTick != expected) {
        std::ostringstream what;
        what << "tick " << watch.ticks << ": " << position.samplesPerTick << " frames per tick at "
             << position.bpm << " BPM, expected " << expected;
        watch.tickFaults.Note(what.str());
    }
    if (position.order < 0 || position.order >= module.songLength) {
        watch.positionFaults.Note("order " + std::to_string(position.order) + " outside the song");
    } else {
        const Pattern& pattern = module.patterns[module.orderTable[position.order]];
        if (position.row < 0 || (pattern.rowCount > 0 && position.row >= pattern.rowCount)) {
            watch.positionFaults.Note("row " + std::to_string(position.row) + " outside its pattern");
        }
    }
    if (rowStart && position.order == watch.loopOrder && position.row == 0) {
        if (watch.pendingCount < 16)
            watch.pendingPassStarts[watch.pendingCount++] = frame;
        ++watch.passStarts;
    }
    watch.nextTickFrame += position.samplesPerTick;
    ++watch.ticks;
}

// The passes of the song, split exactly at their starts. The first starts
// from silence and the second may still carry its echoes; the third is kept
// and every later pass must equal it in length and, frame for frame, in
// sound. Not bit for bit: which of its two voices a channel plays on depends
// on whether a silent, left-behind voice has run out yet, and the order in
// which voices add into the mix may move a rounding by one step.
struct PassCompare {
    static constexpr int32_t TOLERANCE = 1;  // in 16-bit steps
    int64_t index = 0;                       // the pass being played, from 1; 0 before the first start
    int64_t frameInPass = 0;
    std::vector<int16_t> reference;  // pass 3
    int64_t referenceFrames = 0;
    int64_t whole = 0;  // passes ended so far
    int64_t lengthFaults = 0, soundFaults = 0, framesOff = 0;
    int32_t largestDifference = 0;
    std::string firstFault;

    void EndPass()
    {
        if (index >= 1) {
            ++whole;
            if (index == 3)
                referenceFrames = frameInPass;
            if (index > 3 && frameInPass != referenceFrames && lengthFaults++ == 0 && firstFault.empty()) {
                firstFault = "pass " + std::to_string(index) + " lasts " + std::to_string(frameInPass) +
                             " frames, pass 3 " + std::to_string(referenceFrames);
            }
        }
        ++index;
        frameInPass = 0;
    }

    void Add(const int16_t* frames, int64_t firstFrame, int32_t count, Watch& w)
    {
        int32_t next = 0;
        for (int32_t i = 0; i < count; ++i) {
            while (next < w.pendingCount && w.pendingPassStarts[next] == firstFrame + i) {
                EndPass();
                ++next;
            }
            if (index == 3) {
                reference.push_back(frames[2 * i]);
                reference.push_back(frames[2 * i + 1]);
            } else if (index > 3 && frameInPass < referenceFrames) {
                bool off = false;
                for (int c = 0; c < 2; ++c) {
                    const int32_t difference =
                        std::abs(frames[2 * i + c] -
                                 reference[2 * static_cast<size_t>(frameInPass) + static_cast<size_t>(c)]);
                    if (difference > largestDifference)
                        largestDifference = difference;
                    off = off || difference != 0;
                    if (difference > TOLERANCE && soundFaults++ == 0 && firstFault.empty()) {
                        firstFault = "pass " + std::to_string(index) + " differs from pass 3 by " +
                                     std::to_string(difference) + " at its frame " +
                                     std::to_string(frameInPass);
                    }
                }
                framesOff += off ? 1 : 0;
            }
            ++frameInPass;
        }
        // Starts beyond this block stay pending.
        for (int32_t k = next; k < w.pendingCount; ++k)
            w.pendingPassStarts[k - next] = w.pendingPassStarts[k];
        w.pendingCount -= next;
    }
};

// A voice may play only for a channel of the module (channel i on voice i or
// i + 32), only inside its sample, and never with a step of 0.
void CheckVoices(const Player& player, Faults& faults, int64_t frame)
{
    const Module& module = *player.module;
    for (int32_t v = 0; v < VOICE_COUNT; ++v) {
        const MixVoice& voice = player.voices[v];
        if (voice.sample == nullptr)
            continue;
        std::ostringstream where;
        where << "voice " << v << " at frame " << frame << ": ";
        const int32_t channel = v % 32;
        if (channel >= module.channelCount) {
            faults.Note(where.str() + "plays although the module has no channel " + std::to_string(channel));
        }
        if (voice.step == 0 && voice.stepFraction == 0)
            faults.Note(where.str() + "stalled with a step of 0");
        const int64_t end = int64_t{voice.sample->loopStart} + voice.sample->loopLength;
        if (voice.position < 0 || voice.position > end || end > int64_t{voice.sample->length}) {
            faults.Note(where.str() + "at position " + std::to_string(voice.position) + " of a sample of " +
                        std::to_string(voice.sample->length) + " with its loop ending at " +
                        std::to_string(end));
        }
    }
}

using musictest::ModulePtr;

ModulePtr LoadFile(const std::string& path)
{
    return ModulePtr(LoadXmModule(StdioFileCallbacks(), path.c_str(), nullptr));
}

// A song that keeps the tick bookkeeping busy: a new BPM on almost every row
// (tick lengths of every size from 865 to 3445 frames, none dividing the
// block), speed 1 to 3, retriggers that move channels between their partner
// voices, forward and ping-pong loops, looping envelopes, vibrato, slides and
// key offs, and a jump from the last order back to the first.
xmwriter::Module TempoChangeSong()
{
    using xmwriter::Cell;
    xmwriter::Module m;
    m.channels = 6;
    m.speed = 2;
    m.bpm = 125;
    m.orders = {0, 1, 2};
    m.restartPosition = 1;  // never reached: the jump comes first
    xmwriter::Sample square;
    for (int i = 0; i < 64; ++i)
        square.values.push_back(i < 32 ? 60 : -60);
    square.loopBits = 1;
    square.loopLength = 64;
    xmwriter::Sample sine;
    sine.sixteenBit = true;
    for (int i = 0; i < 100; ++i)
        sine.values.push_back(static_cast<int16_t>(9000 * std::sin(i * 0.0628318)));
    sine.loopBits = 2;
    sine.loopStart = 10;
    sine.loopLength = 80;
    xmwriter::Sample hit;
    for (int i = 0; i < 3000; ++i)
        hit.values.push_back(static_cast<int16_t>(((i * 7919) % 200) - 100));
    xmwriter::Instrument pad = xmwriter::OneSampleInstrument(sine);
    pad.volumeEnvelope.points = {{0, 0}, {8, 64}, {20, 30}, {40, 50}};
    pad.volumeEnvelope.type = 7;
    pad.volumeEnvelope.sustainPoint = 3;
    pad.volumeEnvelope.loopStart = 1;
    pad.volumeEnvelope.loopEnd = 3;
    pad.panningEnvelope.points = {{0, 0}, {16, 64}, {32, 0}};
    pad.panningEnvelope.type = 5;
    pad.panningEnvelope.loopEnd = 2;
    pad.fadeout = 0x200;
    pad.vibratoDepth = 8;
    pad.vibratoRate = 40;
    m.instruments = {xmwriter::OneSampleInstrument(square), pad, xmwriter::OneSampleInstrument(hit)};
    for (size_t p = 0; p < 3; ++p) {
        for (int r = 0; r < 64; ++r) {
            const auto row = static_cast<uint8_t>(r);
            const auto bpm = static_cast<uint8_t>(32 + (r * 37 + static_cast<int>(p) * 11) % 224);
            xmwriter::CellAt(m, p, r, 0) =
                Cell{static_cast<uint8_t>(r % 4 == 0 ? 37 + r % 24 : 0), 1, 0, 0xF, bpm};
            xmwriter::CellAt(m, p, r, 1) = Cell{static_cast<uint8_t>(r % 16 == 0    ? 49
                                                                     : r % 16 == 12 ? 97
                                                                                    : 0),
                                                static_cast<uint8_t>(r % 16 == 0 ? 2 : 0), 0, 4, 0x46};
            xmwriter::CellAt(m, p, r, 2) =
                Cell{static_cast<uint8_t>(r % 2 == 0 ? 25 + row % 12 : 0), 3, 0, 0, 0};
            xmwriter::CellAt(m, p, r, 3) = Cell{static_cast<uint8_t>(r % 8 == 0 ? 61 : 0), 1, 0,
                                                static_cast<uint8_t>(r % 8 < 4 ? 1 : 2), 0x08};
            xmwriter::CellAt(m, p, r, 4) = Cell{static_cast<uint8_t>(r % 3 == 0 ? 30 + row % 30 : 0), 2,
                                                static_cast<uint8_t>(0x60 + r % 16), 0, 0};
            xmwriter::CellAt(m, p, r, 5) =
                Cell{0, 0, 0, static_cast<uint8_t>(r % 32 == 5 ? 0xF : 0), static_cast<uint8_t>(1 + p)};
        }
    }
    xmwriter::CellAt(m, 2, 63, 5) = Cell{0, 0, 0, 0xB, 0x00};
    return m;
}

struct LongRun {
    const char* name;
    ModulePtr (*load)();
    int32_t loopOrder;  // the order the song comes back to; -1: its restart position
};

void PrintTo(const LongRun& run, std::ostream* out)
{
    *out << run.name;
}

const LongRun RUNS[] = {
    {"ProgramModule", [] { return LoadFile(VANTOREL_ASSETS_DIR "/music.xm"); }, -1},
    {"TempoChangeSong", [] { return musictest::Load(TempoChangeSong()); }, 0},
};

class LongRender : public testing::TestWithParam<LongRun> {};

TEST_P(LongRender, NothingDriftsOrBreaksOverHours)
{
    ModulePtr module = GetParam().load();
    ASSERT_NE(module, nullptr);
    Player player{};
    PrepareOutput(player, RATE);
    ASSERT_TRUE(StartRender(player, *module));
    player.tick = WatchedTick;
    const int32_t blockFrames = player.blockFrames;
    watch = Watch{};
    watch.module = module.get();
    watch.loopOrder = GetParam().loopOrder >= 0 ? GetParam().loopOrder : module->restartPosition;

    const double hours = Hours();
    const auto totalBlocks = static_cast<int64_t>(hours * 3600.0 * RATE / blockFrames);
    PassCompare passes;
    Faults mixFaults, bookkeepingFaults, voiceFaults;
    long residentAtPass4 = -1;
    size_t heapAtPass4 = 0;
    bool heapMeasured = false;

    for (int64_t b = 0; b < totalBlocks; ++b) {
        const int32_t block = player.writeBlock;
        watch.blockStart = b * blockFrames;
        RenderBlock(player);
        const int64_t blockEnd = watch.blockStart + blockFrames;

        // samplesToNextTick against the running count: the next tick is due
        // exactly where the tick lengths so far add up to.
        const int32_t samplesToNextTick = player.position.samplesToNextTick;
        if (int64_t{samplesToNextTick} != watch.nextTickFrame - blockEnd || samplesToNextTick < 0) {
            std::ostringstream what;
            what << "after block " << b << ": samplesToNextTick " << samplesToNextTick
                 << ", the ticks add up to " << watch.nextTickFrame - blockEnd;
            bookkeepingFaults.Note(what.str());
        }
        const float* mixed = BlockMix(player, block);
        for (int32_t i = 0; i < 2 * blockFrames; ++i) {
            if (!std::isfinite(mixed[i])) {
                mixFaults.Note("a value that is not finite in block " + std::to_string(b) + ", frame " +
                               std::to_string(i / 2));
                break;
            }
        }
        if (b % 64 == 0)
            CheckVoices(player, voiceFaults, blockEnd);
        passes.Add(BlockSamples(player, block), watch.blockStart, blockFrames, watch);

        // Memory from the start of pass 4 on, once the kept pass is complete.
        if (!heapMeasured && passes.whole >= 3) {
            residentAtPass4 = StatusKb("VmRSS:");
            heapAtPass4 = mallinfo2().uordblks;
            heapMeasured = true;
        }
    }
    const long residentAtEnd = StatusKb("VmRSS:");
    const size_t heapAtEnd = mallinfo2().uordblks;
    StopRender(player);

    EXPECT_EQ(watch.tickFaults.count, 0) << watch.tickFaults.first;
    EXPECT_EQ(bookkeepingFaults.count, 0) << bookkeepingFaults.first;
    EXPECT_EQ(watch.positionFaults.count, 0) << watch.positionFaults.first;
    EXPECT_EQ(mixFaults.count, 0) << mixFaults.first;
    EXPECT_EQ(voiceFaults.count, 0) << voiceFaults.first;

    // Whole passes only: the last one was cut off by the end of the run.
    ASSERT_GE(passes.whole, 5) << "the song did not loop often enough to compare its passes";
    EXPECT_EQ(passes.lengthFaults, 0) << passes.firstFault;
    EXPECT_EQ(passes.soundFaults, 0) << passes.firstFault;

    // The heap must not move at all. The resident size may still take in a
    // few pages of sample data that a later pass reaches first, but nothing
    // that grows with the hours.
    ASSERT_TRUE(heapMeasured);
    EXPECT_EQ(heapAtEnd, heapAtPass4) << "heap in use at pass 4 and at the end";
    EXPECT_LE(residentAtEnd - residentAtPass4, 1024)
        << "resident kB at pass 4 " << residentAtPass4 << ", at the end " << residentAtEnd;

    const double frames = static_cast<double>(totalBlocks) * blockFrames;
    std::printf(
        "%s: %.2f h rendered (%.0f frames, %lld ticks), %lld passes of %.3f s; passes 4 on against pass 3: "
        "%lld frames off by at most %d; resident %ld kB at pass 4, %ld kB at the end; heap in use %zu and "
        "%zu bytes\n",
        GetParam().name, frames / RATE / 3600.0, frames, static_cast<long long>(watch.ticks),
        static_cast<long long>(passes.whole), static_cast<double>(passes.referenceFrames) / RATE,
        static_cast<long long>(passes.framesOff), passes.largestDifference, residentAtPass4, residentAtEnd,
        heapAtPass4, heapAtEnd);
    RecordProperty("passes", static_cast<int>(passes.whole));
    RecordProperty("resident_kb_end", static_cast<int>(residentAtEnd));
}

INSTANTIATE_TEST_SUITE_P(EightHours, LongRender, testing::ValuesIn(RUNS),
                         [](const testing::TestParamInfo<LongRun>& param) {
                             return std::string(param.param.name);
                         });

}  // namespace
