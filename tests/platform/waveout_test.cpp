// Wave-out: the header bookkeeping and the test backend's device, then the real
// backend's SDL device on the dummy and disk drivers: one buffer in a loop, a
// position that grows across the loops, reset and close.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include <unistd.h>

#include "platform/backend.h"
#include "platform/byte_count.h"
#include "platform/thread.h"
#include "platform/waveout.h"
#include "tests/platform/platform_support.h"
#include "tests/temp_directory.h"

using testbackend::Op;

namespace {

// A frame is 2 channels of 2 bytes, so the block size is 4 and the byte rate is rate * 4: 44100
// gives 176400.
WaveFormat Stereo16(uint32_t rate)
{
    return WaveFormat{WAVE_FORMAT_PCM, 2, rate, rate * 4, 4, 16, 0};
}

// The header points into buffer and does not own it, so the vector must neither be resized nor
// destroyed while the device has the header. Both loop flags on one header make this single buffer
// the whole loop, and the largest 32-bit loop count keeps it going until the reset.
WaveHeader LoopingHeader(std::vector<uint8_t>& buffer)
{
    return WaveHeader{
        buffer.data(), static_cast<uint32_t>(buffer.size()), 0, 0, WHDR_BEGINLOOP | WHDR_ENDLOOP,
        0xFFFFFFFFu};
}

// Gives the bytes played as a 64-bit count. It uses EXPECT because the ASSERT macros do not
// compile in a function that returns a value.
uint64_t Position(WaveOutHandle device)
{
    MmTime time{};
    EXPECT_EQ(waveOutGetPosition(device, &time, sizeof time), MMSYSERR_NOERROR);
    EXPECT_EQ(time.type, TIME_BYTES);
    return time.bytes;
}

// Polls the position until it reaches at least bytes (or a generous deadline
// passes); the readings must never go back.
uint64_t WaitForPosition(WaveOutHandle device, uint64_t bytes)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    // Running out of time is not reported here: the last reading comes back and the caller
    // compares it. The result may also lie beyond bytes, as the position can advance in steps.
    uint64_t previous = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        const uint64_t now = Position(device);
        EXPECT_GE(now, previous) << "the position only grows";
        previous = now;
        if (now >= bytes) {
            break;
        }
        Sleep(5);
    }
    return previous;
}

TEST(WaveOut, TheTestDeviceRecordsTheFormatTheBufferAndThePositionItIsGiven)
{
    testbackend::Reset();
    WaveOutHandle device = nullptr;
    const WaveFormat format = Stereo16(44100);
    ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    ASSERT_NE(device, nullptr);
    EXPECT_TRUE(testbackend::WaveDevice().open);
    EXPECT_EQ(testbackend::WaveDevice().format.samplesPerSecond, 44100u);

    std::vector<uint8_t> ring(353600);
    WaveHeader header = LoopingHeader(ring);
    // The header's flags steer the sequence from here on: prepare sets WHDR_PREPARED, write adds
    // WHDR_INQUEUE, reset trades that for WHDR_DONE, and unprepare takes WHDR_PREPARED away. A
    // call out of turn is refused.
    EXPECT_EQ(waveOutWrite(device, &header, sizeof header), WAVERR_UNPREPARED);
    ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_NE(header.flags & WHDR_PREPARED, 0u);
    ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_TRUE(testbackend::WaveDevice().playing);
    EXPECT_EQ(testbackend::WaveDevice().header, &header);
    EXPECT_NE(header.flags & WHDR_INQUEUE, 0u);
    EXPECT_NE(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR) << "one buffer at a time";

    // Past 2^32 bytes the position goes on growing.
    testbackend::SetWavePosition(0x1'0000'0010ull);
    // The value is 2^32 + 16; a position cut to 32 bits would read 16.
    EXPECT_EQ(Position(device), 0x1'0000'0010ull);
    // Exactly one call of Position has been made so far; another one above this line would change
    // the count.
    EXPECT_EQ(testbackend::WavePositionQueries(), 1);
    EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof header), WAVERR_STILLPLAYING);

    // The reset has to precede the unprepare, because it is what takes the header out of the
    // queue.
    ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
    EXPECT_FALSE(testbackend::WaveDevice().playing);
    EXPECT_EQ(testbackend::WaveDevice().header, nullptr);
    EXPECT_EQ(Position(device), 0u) << "the position returns to 0";
    EXPECT_EQ(header.flags & WHDR_INQUEUE, 0u);
    EXPECT_NE(header.flags & WHDR_DONE, 0u);
    EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(header.flags & WHDR_PREPARED, 0u);
    ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
    EXPECT_FALSE(testbackend::WaveDevice().open);
    EXPECT_EQ(testbackend::WaveDevice().resetCount, 1);
    EXPECT_EQ(testbackend::WaveDevice().closeCount, 1);
    // The variable still holds the old handle value after the close, so the handle must be
    // recognised as closed by more than a null check.
    EXPECT_EQ(waveOutReset(device), MMSYSERR_INVALHANDLE) << "a closed device is no device";
    EXPECT_EQ(waveOutClose(device), MMSYSERR_INVALHANDLE);

    // Every call on the open device, the refused writes too; none after the close.
    const std::vector<std::string> expected = {"waveOutOpen",  "waveOutWrite", "waveOutWrite",
                                               "waveOutWrite", "waveOutReset", "waveOutClose"};
    // Preparing, unpreparing and asking for the position leave no entry in this log, nor do calls
    // with the closed handle.
    EXPECT_EQ(testbackend::CallLog(), expected);
}

TEST(WaveOut, OnlySigned16BitPcmOpensAndAFailingDeviceOpensNothing)
{
    struct Case {
        const char* name;
        WaveFormat format;
    };
    const WaveFormat good = Stereo16(44100);
    // The rows keep the derived fields in step with the property they change, so the refusal can
    // be put down to that property: three channels give a block of 6 and 44100 * 6 = 264600 bytes
    // per second. In the block size row it is the block that disagrees, 2 where two channels need
    // 4.
    const Case cases[] = {
        {"not PCM", {3, 2, 44100, 176400, 4, 16, 0}},
        {"8 bits", {WAVE_FORMAT_PCM, 2, 44100, 88200, 2, 8, 0}},
        {"three channels", {WAVE_FORMAT_PCM, 3, 44100, 264600, 6, 16, 0}},
        {"block size not channels x 2", {WAVE_FORMAT_PCM, 2, 44100, 176400, 2, 16, 0}},
        {"no rate", {WAVE_FORMAT_PCM, 2, 0, 0, 4, 16, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears the device record, so that a closed device below is the result of this row.
        testbackend::Reset();
        WaveOutHandle device = nullptr;
        EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &c.format, 0, 0, CALLBACK_NULL), WAVERR_BADFORMAT);
        EXPECT_EQ(device, nullptr);
        EXPECT_FALSE(testbackend::WaveDevice().open);
    }
    testbackend::Reset();
    // The format is a good one here, which leaves the device as the reason for the failure; the
    // error is therefore MMSYSERR_NODRIVER and not WAVERR_BADFORMAT.
    testbackend::FailAfter(Op::WaveOutOpen, 0);
    WaveOutHandle device = nullptr;
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &good, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
    EXPECT_EQ(device, nullptr);
    EXPECT_EQ(testbackend::WaveDevice().openCount, 0);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_INVALHANDLE) << "closing what never opened does no harm";
}

// The real device on SDL's drivers; the driver is chosen for the test alone.
class RealWaveOut : public ::testing::Test {
protected:
    void SetUp() override
    {
        testbackend::Reset();
        UseRealBackend();
    }
    // Runs after the locals of the test body are destroyed, also when an ASSERT has left the body
    // early.
    void TearDown() override { testbackend::Reset(); }
};

TEST_F(RealWaveOut, TheDummyDevicePlaysTheBufferInALoopUntilReset)
{
    // Set before the open, because SDL reads the variable when it starts its audio.
    support::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    WaveOutHandle device = nullptr;
    const WaveFormat format = Stereo16(44100);
    ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    // 4000 is 3 * 1024 + 928, so the fourth callback takes the last 928 frames and then 96 from
    // the start of the buffer.
    std::vector<uint8_t> ring(4000 * 4, 0);  // 4000 frames: callbacks of 1024 frames cross its end
    WaveHeader header = LoopingHeader(ring);
    ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
    // Nothing has been written yet, so the silence of an open but idle device does not count as
    // played.
    EXPECT_EQ(Position(device), 0u);
    ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
    const uint64_t reached = WaitForPosition(device, 3 * ring.size());
    EXPECT_GE(reached, 3 * ring.size()) << "three times round the buffer";
    EXPECT_EQ(reached % 4, 0u) << "whole frames";
    // Also gives the buffer back before ring goes out of scope.
    ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
    EXPECT_EQ(Position(device), 0u);
    EXPECT_EQ(header.flags & WHDR_INQUEUE, 0u);
    EXPECT_EQ(waveOutUnprepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

TEST_F(RealWaveOut, TheDiskDeviceCarriesTheLoopingBufferSampleForSample)
{
    std::string path = TempPattern("platform-wave");
    // mkstemp writes the final name into path itself, hence the mutable data(). The descriptor is
    // closed at once, since SDL opens the file by name.
    const int descriptor = mkstemp(path.data());
    ASSERT_GE(descriptor, 0);
    close(descriptor);
    {
        support::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
        support::ScopedEnv file("SDL_DISKAUDIOFILE", std::string(path));
        WaveOutHandle device = nullptr;
        const WaveFormat format = Stereo16(22050);
        ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
        // 3001 frames, no byte of them 0, so the buffer stands out from silence.
        std::vector<uint8_t> ring(3001 * 4);
        for (size_t i = 0; i < ring.size(); ++i) {
            // The remainder lies in 0 to 254, so the bytes lie in 1 to 255. Without i / 251 the
            // pattern would repeat after 255 bytes and some shifted copies would go unnoticed. For
            // example i = 0 gives 1, and i = 251 gives 1 + 1758 % 255 = 229.
            ring[i] = static_cast<uint8_t>(1 + (i * 7 + i / 251) % 255);
        }
        WaveHeader header = LoopingHeader(ring);
        ASSERT_EQ(waveOutPrepareHeader(device, &header, sizeof header), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(device, &header, sizeof header), MMSYSERR_NOERROR);
        // Taken before the reset, which sets the position back to 0.
        const uint64_t reached = WaitForPosition(device, 3 * ring.size());
        ASSERT_EQ(waveOutReset(device), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
        // Checked after the close, so that a wait that ran out of time does not leave the device
        // open.
        ASSERT_GE(reached, 3 * ring.size());

        std::ifstream in(path, std::ios::binary);
        // The extra parentheses round the first iterator keep this from being parsed as the
        // declaration of a function.
        const std::vector<uint8_t> captured((std::istreambuf_iterator<char>(in)),
                                            std::istreambuf_iterator<char>());
        // Silence while paused, then the buffer from its first byte, over and over.
        const auto start = std::find_if(captured.begin(), captured.end(), [](uint8_t b) { return b != 0; });
        ASSERT_NE(start, captured.end());
        const size_t first = static_cast<size_t>(start - captured.begin());
        // Keeps the comparison below within captured: it reads 3 * 12004 = 36012 bytes from first
        // onwards.
        ASSERT_GE(captured.size() - first, 3 * ring.size());
        // Counted and checked once, so a shifted stream gives one failure and not thousands.
        size_t mismatches = 0;
        for (size_t i = 0; i < 3 * ring.size(); ++i) {
            mismatches += captured[first + i] != ring[i % ring.size()] ? 1 : 0;
        }
        EXPECT_EQ(mismatches, 0u);
    }
    unlink(path.c_str());
}

// The music's pattern: a thread refreshes each stretch of the buffer as soon as
// the position shows that the device has played it, while the device reads the
// stretches ahead. Under the thread sanitizer this shows whether the position
// orders the two.
struct Refresher {
    // The device and the ring are borrowed from the test and must outlive the thread. They and
    // blockBytes are set before the thread starts and stay as they are.
    WaveOutHandle device;
    std::vector<uint8_t>* ring;
    std::atomic<bool> stop{false};
    uint32_t blockBytes;
    // Written by the thread alone and read by the test after CloseThread, so it needs no atomic.
    uint32_t refreshed = 0;
};

uint32_t RefreshPlayedBlocks(void* argument)
{
    Refresher* work = static_cast<Refresher*>(argument);
    // The ring must be a whole number of blocks: 28288 bytes in blocks of 3536 give 8.
    const uint32_t blocks = static_cast<uint32_t>(work->ring->size()) / work->blockBytes;
    // The oldest block not yet refreshed; it follows the play position round the ring.
    uint32_t next = 0;
    while (!work->stop.load()) {
        MmTime time{};
        waveOutGetPosition(work->device, &time, sizeof time);
        // The remainder turns the growing position into a place in the ring. Position 10000 lies
        // in block 2, so blocks 0 and 1 are refilled; position 31000 is 2712 bytes into the second
        // round, so block 0 is playing again.
        const uint32_t playing = static_cast<uint32_t>((time.bytes % work->ring->size()) / work->blockBytes);
        // Stops short of the block being played, which the device may still be reading.
        while (next != playing) {
            // The fill value changes from round to round: block 0 gets 0 at first and 8 the next
            // time. The cast lets it wrap at 256.
            std::fill_n(work->ring->begin() + static_cast<std::ptrdiff_t>(next * work->blockBytes),
                        work->blockBytes, static_cast<uint8_t>(next + work->refreshed));
            next = (next + 1) % blocks;
            ++work->refreshed;
        }
        // Must stay far below one round of the ring, as a whole round between two polls would
        // leave next equal to playing and go unseen. At 44100 Hz a round lasts about 160 ms.
        Sleep(5);
    }
    return 0;
}

TEST_F(RealWaveOut, ABufferRefreshedBehindThePlayPositionWhileTheDevicePlays)
{
    support::ScopedEnv driver("SDL_AUDIODRIVER", "dummy");
    WaveOutHandle device = nullptr;
    const WaveFormat format = Stereo16(44100);
    ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    std::vector<uint8_t> ring(8 * 3536, 0);  // eight blocks of 884 frames
    WaveHeader header = LoopingHeader(ring);
    waveOutPrepareHeader(device, &header, sizeof header);
    waveOutWrite(device, &header, sizeof header);
    // The empty braces start stop as false, since an atomic cannot be copied in; refreshed keeps
    // its default of 0.
    Refresher work{device, &ring, {}, 3536};
    ThreadHandle thread = CreateThread(nullptr, 0, RefreshPlayedBlocks, &work, 0, nullptr);
    ASSERT_NE(thread, nullptr);
    SetThreadPriority(thread, THREAD_PRIORITY_TIME_CRITICAL);
    // Two rounds are 16 blocks, so the 8 asked for below leave room for the thread to lag behind.
    WaitForPosition(device, 2 * ring.size());
    work.stop.store(true);
    // The thread has to be gone before the reset and the close, because it goes on querying the
    // device until it ends.
    CloseThread(thread);
    EXPECT_GE(work.refreshed, 8u) << "every block refreshed at least once";
    waveOutReset(device);
    waveOutUnprepareHeader(device, &header, sizeof header);
    waveOutClose(device);
}

TEST_F(RealWaveOut, NoSoundDriverFailsTheOpenCleanly)
{
    support::ScopedEnv driver("SDL_AUDIODRIVER", "no-such-driver");
    WaveOutHandle device = nullptr;
    const WaveFormat format = Stereo16(44100);
    ::testing::internal::CaptureStderr();
    // The standard error output of the failing open is captured and dropped, to keep it out of the
    // test's own output.
    EXPECT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NODRIVER);
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(device, nullptr);
    // And the next open, with a driver, works.
    support::ScopedEnv dummy("SDL_AUDIODRIVER", "dummy");
    ASSERT_EQ(waveOutOpen(&device, WAVE_MAPPER, &format, 0, 0, CALLBACK_NULL), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutClose(device), MMSYSERR_NOERROR);
}

}  // namespace

// The Windows device counts played bytes in 32 bits; the layer's position
// counts on past the wrap.
TEST(ByteCountTest, A32BitCountIsCarriedOnIn64Bits)
{
    // The readings go in order through one ByteCount; position is the result expected after the
    // last.
    struct Case {
        const char* name;
        std::vector<uint32_t> readings;
        uint64_t position;
    };
    // A reading below the one before it stands for one wrap and adds 2^32; an equal one adds
    // nothing. In the last row 0x10 follows 0xF0000000 and gives 2^32 + 0x10, then 0x20 follows
    // 0xF0000000 and gives 2 * 2^32 + 0x20. Two wraps between neighbouring readings could not be
    // told from one.
    const Case cases[] = {
        {"no wrap", {0, 3536, 353600}, 353600},
        {"the same reading twice", {1000, 1000}, 1000},
        {"one wrap", {0, 0xFFFFFF00u, 0x10}, 0x1'0000'0010ull},
        {"a wrap to exactly 0", {0xFFFFFFFCu, 0}, 0x1'0000'0000ull},
        {"two wraps", {0xF0000000u, 0x10, 0xF0000000u, 0x20}, 0x2'0000'0020ull},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new count for each row, since it carries the state from one reading to the next.
        ByteCount count;
        uint64_t position = 0;
        uint64_t previous = 0;
        for (uint32_t reading : c.readings) {
            position = CountOn(count, reading);
            EXPECT_GE(position, previous) << "the position never goes back";
            previous = position;
        }
        EXPECT_EQ(position, c.position);
    }
}
