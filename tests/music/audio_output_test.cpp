// The output ring and the streaming thread on the test device, whose play
// position the tests set. A module of no channels whose tick entry records the
// block being rendered shows which blocks the thread renders, and when.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "app/resource_stream.h"
#include "music/audio_output.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"
#include "music/player_record.h"
#include "music/render.h"
#include "platform/test_backend.h"

namespace {

constexpr uint64_t BLOCK_BYTES_44100 = 884 * 4;

// The program's record, which the public operations work on.
Player& program = ProgramPlayer();
AudioStream& stream = program.stream;

// What the tick entry saw, shared with the streaming thread.
std::mutex recordLock;
std::vector<int32_t> renderedBlocks;  // each block once, in the order rendered
std::vector<bool> devicePlayingAtRender;
std::atomic<int> ticksAfterStop{0};
std::atomic<uint8_t> stopped{0};

// Gate: when armed, the next tick holds the streaming thread inside RenderBlock
// until released.
std::atomic<uint8_t> gateArmed{0};
std::atomic<uint8_t> gateHolding{0};
std::atomic<uint8_t> gateRelease{0};
std::atomic<uint8_t> stopRequestSeenInGate{0};
std::atomic<int> eventClock{0};
std::atomic<int> gateLeftAt{0};

void RecordingTick(Player& player)
{
    if (stopped != 0) {
        ++ticksAfterStop;
    }
    if (gateArmed.exchange(0) != 0) {
        gateHolding = 1;
        while (gateRelease == 0) {
            std::this_thread::yield();
        }
        stopRequestSeenInGate = player.stream.stopRequest.load();
        gateLeftAt = ++eventClock;
    }
    std::lock_guard<std::mutex> hold(recordLock);
    // Several ticks fall into one block; the block is recorded once.
    if (renderedBlocks.empty() || renderedBlocks.back() != player.writeBlock) {
        renderedBlocks.push_back(player.writeBlock);
        devicePlayingAtRender.push_back(testbackend::WaveDevice().playing);
    }
}

std::vector<int32_t> TakeRenderedBlocks()
{
    std::lock_guard<std::mutex> hold(recordLock);
    std::vector<int32_t> taken;
    taken.swap(renderedBlocks);
    devicePlayingAtRender.clear();
    return taken;
}

// A tick every 432 frames at 44100 Hz (255 BPM): every block holds one.
Module* MakeRecordingModule()
{
    Module* module = CreateModule();
    module->defaultSpeed = 1;
    module->defaultBpm = 255;
    module->initialGlobalVolume = 64;
    module->songLength = 1;
    return module;
}

// Waits until the streaming thread has asked for the position twice more: the
// poll that saw the position set before the call has rendered all it was due.
void WaitForPolls(int count = 2)
{
    const int start = testbackend::WavePositionQueries();
    while (testbackend::WavePositionQueries() < start + count) {
        std::this_thread::yield();
    }
}

std::vector<int32_t> Blocks(int32_t first, int32_t end)
{
    std::vector<int32_t> blocks;
    for (int32_t b = first; b < end; ++b) {
        blocks.push_back(b);
    }
    return blocks;
}

class StreamingTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testbackend::Reset();
        SetFileCallbacks(ResourceOpen, ResourceClose, ResourceRead, ResourceSeek, ResourceTell);
        TakeRenderedBlocks();
        stopped = 0;
        ticksAfterStop = 0;
        gateArmed = 0;
        gateHolding = 0;
        gateRelease = 0;
        module = MakeRecordingModule();
        program.tick = RecordingTick;
    }

    void TearDown() override
    {
        FreeModule(module);
        CloseOutput();
        program.tick = nullptr;
    }

    Module* module = nullptr;
};

struct SizeCase {
    const char* name;
    int32_t rate;
    int32_t blockFrames;
    int32_t ringFrames;
};

class BlockSizeTest : public StreamingTest, public ::testing::WithParamInterface<SizeCase> {};

TEST_P(BlockSizeTest, OpenFixesTheSizesAndTheDeviceFormat)
{
    const SizeCase& c = GetParam();
    ASSERT_TRUE(OpenOutput(c.rate));
    EXPECT_EQ(program.mixRate, c.rate);
    EXPECT_EQ(program.blockFrames, c.blockFrames);
    EXPECT_EQ(program.blockCount, 100);
    EXPECT_EQ(program.ringFrames, c.ringFrames);
    EXPECT_EQ(program.ramp.frames, c.rate * 128 / 44100);

    const WaveFormat format = testbackend::WaveDevice().format;
    EXPECT_EQ(format.formatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(format.channels, 2);
    EXPECT_EQ(format.samplesPerSecond, static_cast<uint32_t>(c.rate));
    EXPECT_EQ(format.averageBytesPerSecond, static_cast<uint32_t>(c.rate) * 4);
    EXPECT_EQ(format.blockAlign, 4);
    EXPECT_EQ(format.bitsPerSample, 16);
    EXPECT_EQ(format.extraSize, 0);

    // The one header covers the whole ring and loops without end.
    ASSERT_TRUE(PlayModule(module));
    const WaveHeader* header = testbackend::WaveDevice().header;
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->data, program.outputRing);
    EXPECT_EQ(header->bufferLength, static_cast<uint32_t>(c.ringFrames) * 4);
    EXPECT_EQ(header->flags & (WHDR_BEGINLOOP | WHDR_ENDLOOP), WHDR_BEGINLOOP | WHDR_ENDLOOP);
    EXPECT_EQ(header->loops, 4294967295u);
    EXPECT_EQ(header->bytesRecorded, 0u);
    EXPECT_EQ(header->user, 0u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(program.mixBuffer) % 16, 0u);
}

INSTANTIATE_TEST_SUITE_P(Rates, BlockSizeTest,
                         ::testing::Values(SizeCase{"Rate44100", 44100, 884, 88400},
                                           SizeCase{"Rate48000", 48000, 960, 96000},
                                           SizeCase{"Rate22050", 22050, 444, 44400}),
                         [](const auto& row) { return std::string(row.param.name); });

struct PositionCase {
    const char* name;
    uint64_t bytes;
    int32_t block;
};

class PlayingBlockTest : public ::testing::TestWithParam<PositionCase> {};

TEST_P(PlayingBlockTest, BytesPlayedGiveTheBlockBeingPlayed)
{
    Player player{};
    PrepareOutput(player, 44100);
    EXPECT_EQ(PlayingBlock(player, GetParam().bytes), GetParam().block);
}

// 2^32 bytes is where a 32-bit count would wrap (6 h 46 min at 44100 Hz); the
// 64-bit count goes on, 64 frames into block 40.
INSTANTIATE_TEST_SUITE_P(
    Positions, PlayingBlockTest,
    ::testing::Values(PositionCase{"Start", 0, 0}, PositionCase{"LastByteOfBlock0", 3535, 0},
                      PositionCase{"FirstByteOfBlock1", 3536, 1}, PositionCase{"LastBlock", 353599, 99},
                      PositionCase{"OneFullLoop", 353600, 0},
                      PositionCase{"JustBefore32BitWrap", (uint64_t{1} << 32) - 4, 40},
                      PositionCase{"At32BitWrap", uint64_t{1} << 32, 40},
                      PositionCase{"NextBlockAfterWrap", (uint64_t{1} << 32) + 2 * BLOCK_BYTES_44100, 42}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(StreamingTest, StartPreFillsEveryBlockBeforeTheDeviceStartsThenTheThread)
{
    ASSERT_TRUE(OpenOutput(44100));
    ASSERT_TRUE(PlayModule(module));
    {
        std::lock_guard<std::mutex> hold(recordLock);
        EXPECT_EQ(renderedBlocks, Blocks(0, 100));
        EXPECT_TRUE(std::none_of(devicePlayingAtRender.begin(), devicePlayingAtRender.end(),
                                 [](bool playing) { return playing; }))
            << "a block was rendered after the device started";
    }
    EXPECT_TRUE(testbackend::WaveDevice().playing);
    const std::vector<std::string>& log = testbackend::CallLog();
    const auto write = std::find(log.begin(), log.end(), "waveOutWrite");
    const auto thread = std::find(log.begin(), log.end(), "CreateThread");
    ASSERT_NE(write, log.end());
    ASSERT_NE(thread, log.end());
    EXPECT_LT(write, thread);
}

TEST_F(StreamingTest, ThreadRendersTheBlocksTheDeviceHasFinishedThenSleeps)
{
    ASSERT_TRUE(OpenOutput(44100));
    ASSERT_TRUE(PlayModule(module));
    TakeRenderedBlocks();

    // Still in block 0: nothing is due.
    WaitForPolls();
    EXPECT_TRUE(TakeRenderedBlocks().empty());

    testbackend::SetWavePosition(2 * BLOCK_BYTES_44100);
    WaitForPolls();
    EXPECT_EQ(TakeRenderedBlocks(), Blocks(0, 2));

    // writeBlock is 2; the device is found in block 5.
    testbackend::SetWavePosition(5 * BLOCK_BYTES_44100 + 100);
    WaitForPolls();
    EXPECT_EQ(TakeRenderedBlocks(), Blocks(2, 5));
    WaitForPolls(3);
    EXPECT_TRUE(TakeRenderedBlocks().empty()) << "rendered while the device stayed in block 5";

    // Across the end of the ring: blocks 5..99 and then 0..2.
    testbackend::SetWavePosition(353600 + 3 * BLOCK_BYTES_44100);
    WaitForPolls();
    std::vector<int32_t> expected = Blocks(5, 100);
    for (int32_t b : Blocks(0, 3)) {
        expected.push_back(b);
    }
    EXPECT_EQ(TakeRenderedBlocks(), expected);
}

TEST_F(StreamingTest, StopWhileRenderingWaitsForTheBlockThenForTheThreadsEnd)
{
    ASSERT_TRUE(OpenOutput(44100));
    ASSERT_TRUE(PlayModule(module));
    gateRelease = 0;
    gateArmed = 1;
    testbackend::SetWavePosition(BLOCK_BYTES_44100);  // block 0 is due
    while (gateHolding == 0) {
        std::this_thread::yield();
    }
    EXPECT_EQ(stream.renderBusy.load(), 1);

    std::atomic<uint8_t> stopReturned{0};
    std::atomic<int> stopReturnedAt{0};
    uint8_t finishedAtReturn = 0;
    uint8_t busyAtReturn = 1;
    std::thread stopper([&] {
        StopModule(module);
        finishedAtReturn = stream.threadFinished.load();
        busyAtReturn = stream.renderBusy.load();
        stopReturnedAt = ++eventClock;
        stopReturned = 1;
    });
    while (stream.stopRequest == 0) {
        std::this_thread::yield();
    }
    for (int i = 0; i < 1000; ++i) {
        std::this_thread::yield();
    }
    EXPECT_EQ(stopReturned.load(), 0) << "the stop returned while the thread was inside RenderBlock";
    gateRelease = 1;
    stopper.join();

    EXPECT_EQ(stopRequestSeenInGate.load(), 1);
    EXPECT_LT(gateLeftAt.load(), stopReturnedAt.load());
    EXPECT_EQ(finishedAtReturn, 1);
    EXPECT_EQ(busyAtReturn, 0);
    EXPECT_EQ(stream.thread, nullptr);
    EXPECT_EQ(program.module, nullptr);
    EXPECT_EQ(program.mixBuffer, nullptr);
    // The block in hand was finished, and nothing after it was begun.
    EXPECT_EQ(program.writeBlock, 1);
}

TEST_F(StreamingTest, StopWithNoThreadDoesNotWaitForIt)
{
    // On a record of the test's own, whose flag it may hold.
    Player player{};
    ASSERT_TRUE(OpenDevice(player, 44100));
    PrepareOutput(player, 44100);
    player.tick = RecordingTick;
    testbackend::FailAfter(testbackend::Op::CreateThread, 0);
    ASSERT_TRUE(StartStreaming(player, *module));
    EXPECT_EQ(player.stream.thread, nullptr);
    // The pre-filled ring still plays.
    EXPECT_TRUE(testbackend::WaveDevice().playing);

    // Were the stop to wait for a thread, it would never return.
    player.stream.threadFinished = 0;
    StopStreaming(player);
    EXPECT_EQ(player.module, nullptr);
    CloseDevice(player);
    EXPECT_EQ(player.outputRing, nullptr);
}

TEST_F(StreamingTest, AfterAStopTheDeviceLoopsTheOldRingUntilCloseOutput)
{
    ASSERT_TRUE(OpenOutput(44100));
    ASSERT_TRUE(PlayModule(module));
    const int16_t* ring = program.outputRing;
    ASSERT_TRUE(StopModule(module));

    const testbackend::WaveDeviceState device = testbackend::WaveDevice();
    EXPECT_TRUE(device.playing);
    ASSERT_NE(device.header, nullptr);
    EXPECT_EQ(device.header->data, ring);
    EXPECT_EQ(program.outputRing, ring);
    EXPECT_EQ(stream.header.flags & WHDR_PREPARED, 0u);
    EXPECT_EQ(device.resetCount, 0);

    CloseOutput();
    EXPECT_FALSE(testbackend::WaveDevice().playing);
    EXPECT_FALSE(testbackend::WaveDevice().open);
    EXPECT_EQ(testbackend::WaveDevice().resetCount, 1);
    EXPECT_EQ(program.outputRing, nullptr);
}

TEST_F(StreamingTest, ANewStartOnAnOpenDeviceResetsItFirst)
{
    ASSERT_TRUE(OpenOutput(44100));
    ASSERT_TRUE(PlayModule(module));
    ASSERT_TRUE(StopModule(module));
    ASSERT_EQ(testbackend::WaveDevice().resetCount, 0);

    ASSERT_TRUE(PlayModule(module));
    const testbackend::WaveDeviceState device = testbackend::WaveDevice();
    EXPECT_EQ(device.resetCount, 1);
    EXPECT_TRUE(device.playing);
    ASSERT_NE(device.header, nullptr);
    EXPECT_EQ(device.header->data, program.outputRing);
}

TEST_F(StreamingTest, CloseOutputWhilePlayingEndsTheThreadFirst)
{
    ASSERT_TRUE(OpenOutput(44100));
    ASSERT_TRUE(PlayModule(module));
    CloseOutput();
    EXPECT_EQ(stream.thread, nullptr);
    EXPECT_EQ(program.module, nullptr);
    EXPECT_EQ(stream.threadFinished.load(), 1);
    EXPECT_FALSE(testbackend::WaveDevice().open);
}

// Many starts and stops, some while the thread is only starting, some while it
// renders; run under the thread sanitizer as well.
TEST_F(StreamingTest, HandshakeHoldsOverManyStartsAndStops)
{
    ASSERT_TRUE(OpenOutput(44100));
    constexpr int CYCLES = 100;
    for (int cycle = 0; cycle < CYCLES; ++cycle) {
        SCOPED_TRACE(cycle);
        stopped = 0;
        testbackend::SetWavePosition(0);
        ASSERT_TRUE(PlayModule(module));
        switch (cycle % 3) {
        case 0:  // stopped before the thread has polled
            break;
        case 1:  // stopped while blocks are due
            testbackend::SetWavePosition(static_cast<uint64_t>(cycle) * 7 * BLOCK_BYTES_44100);
            break;
        default:  // stopped after a poll has rendered
            testbackend::SetWavePosition(static_cast<uint64_t>(cycle) * 3 * BLOCK_BYTES_44100);
            WaitForPolls(1);
            break;
        }
        if (cycle % 2 == 0) {
            ASSERT_TRUE(StopModule(module));
        } else {
            // FreeModule's wait and stop, without releasing the module.
            while (stream.renderBusy != 0) {
                std::this_thread::yield();
            }
            ASSERT_TRUE(StopModule(module));
        }
        stopped = 1;
        ASSERT_EQ(stream.thread, nullptr);
        ASSERT_EQ(stream.threadFinished.load(), 1);
        ASSERT_EQ(stream.renderBusy.load(), 0);
        ASSERT_EQ(program.module, nullptr);
    }
    EXPECT_EQ(ticksAfterStop.load(), 0);
}

}  // namespace
