// The player interface over the program's own resources on the test device:
// the calling order of the shell and its failures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "app/resource_stream.h"
#include "music/audio_output.h"
#include "music/mixer.h"
#include "music/module.h"
#include "music/player.h"
#include "music/player_record.h"
#include "platform/handles.h"
#include "platform/resources.h"
#include "platform/test_backend.h"

namespace {

// The bytes of a resource of the program, as compiled in.
std::vector<uint8_t> ResourceBytes(const char* name)
{
    // A null module name stands for the running executable, which carries the resources.
    const InstanceHandle image = GetModuleHandleA(nullptr);
    const ResourceHandle resource = FindResourceA(image, name, RT_RCDATA);
    // An unknown name gives an empty vector instead of going on to load a null resource handle.
    if (resource == nullptr) {
        return {};
    }
    const auto* data = static_cast<const uint8_t*>(LockResource(LoadResource(image, resource)));
    return std::vector<uint8_t>(data, data + SizeofResource(image, resource));
}

// Reads a 16-bit value low byte first: the bytes 0x73 0x00 give 115. The caller must make sure
// that offset + 1 lies inside xm.
int16_t HeaderWord(const std::vector<uint8_t>& xm, size_t offset)
{
    return static_cast<int16_t>(xm[offset] | (xm[offset + 1] << 8));
}

// True when an entry of log starts with prefix. With start position 0, rfind can match only at the
// front, so the prefix further inside an entry does not count.
bool CalledAny(const std::vector<std::string>& log, const std::string& prefix)
{
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string& call) { return call.rfind(prefix, 0) == 0; });
}

// The program's record, which the public operations work on.
Player& program = ProgramPlayer();

// Compares each voice with a fresh record, in which index is the voice's own slot, step is 1 and
// the rest is zero. memcmp covers whole records, so a leftover sample pointer or volume shows up
// without being named here.
bool VoicesInInitialState()
{
    for (int32_t i = 0; i < VOICE_COUNT; ++i) {
        MixVoice expected{};
        expected.index = i;
        expected.step = 1;
        if (std::memcmp(&program.voices[i], &expected, sizeof expected) != 0) {
            return false;
        }
    }
    return true;
}

// The tests share one program-wide record and one simulated device. The fixture therefore resets
// the device and the file callbacks before each test and releases the module and the output after
// it.
class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        testbackend::Reset();
        // Set again for each test, because one of them replaces the seek callback with null.
        SetFileCallbacks(ResourceOpen, ResourceClose, ResourceRead, ResourceSeek, ResourceTell);
    }

    void TearDown() override
    {
        // The module goes first, as freeing it ends the stream; CloseOutput then stops the looping
        // that FreeModule leaves running on the device. A test that loaded nothing passes null
        // here, which FreeModule answers with false.
        FreeModule(module);
        CloseOutput();
    }

    // Freed by TearDown, so a test that frees it itself must set it back to null.
    Module* module = nullptr;
};

TEST_F(PlayerTest, LoadModuleOfMusicGivesTheModulesHeaderValues)
{
    const std::vector<uint8_t> xm = ResourceBytes("MUSIC");
    // The last header word read below sits at offset 78 and takes bytes 78 and 79.
    ASSERT_GT(xm.size(), 80u);
    module = LoadModule("MUSIC", nullptr);
    ASSERT_NE(module, nullptr);
    // The song header after the 60 bytes of ID, name, tracker and version.
    EXPECT_EQ(module->songLength, HeaderWord(xm, 64));
    EXPECT_EQ(module->restartPosition, HeaderWord(xm, 66));
    EXPECT_EQ(module->channelCount, HeaderWord(xm, 68));
    EXPECT_EQ(module->instrumentCount, HeaderWord(xm, 72));
    EXPECT_EQ(module->defaultSpeed, HeaderWord(xm, 76));
    EXPECT_EQ(module->defaultBpm, HeaderWord(xm, 78));
    // The intro's module: 8 channels, 6 instruments, speed 4 at 115 BPM.
    EXPECT_EQ(module->channelCount, 8);
    EXPECT_EQ(module->instrumentCount, 6);
    EXPECT_EQ(module->defaultSpeed, 4);
    EXPECT_EQ(module->defaultBpm, 115);
}

TEST_F(PlayerTest, LoadModuleOfANameThatIsNoResourceGivesNone)
{
    EXPECT_EQ(LoadModule("NO_SUCH_RESOURCE", nullptr), nullptr);
}

TEST_F(PlayerTest, OneMissingCallbackMakesOpenOutputFailWithoutTouchingTheDevice)
{
    ASSERT_TRUE(OpenOutput(44100));
    const testbackend::WaveDeviceState before = testbackend::WaveDevice();
    // Marks where the log stands now, so that only calls made by the second OpenOutput are
    // examined.
    const size_t logged = testbackend::CallLog().size();

    SetFileCallbacks(ResourceOpen, ResourceClose, ResourceRead, nullptr, ResourceTell);
    // The callbacks have to be checked before the old device is closed; otherwise this failure
    // would also end the output that is already open.
    EXPECT_FALSE(OpenOutput(44100));

    const std::vector<std::string> after(testbackend::CallLog().begin() + static_cast<long>(logged),
                                         testbackend::CallLog().end());
    // The message is evaluated only when the expectation fails, and then after holds at least one
    // entry, so front() is valid.
    EXPECT_FALSE(CalledAny(after, "waveOut")) << after.front();
    EXPECT_TRUE(testbackend::WaveDevice().open);
    EXPECT_EQ(testbackend::WaveDevice().openCount, before.openCount);
    EXPECT_EQ(testbackend::WaveDevice().closeCount, before.closeCount);
    // With no callbacks no module loads either.
    EXPECT_EQ(LoadModule("MUSIC", nullptr), nullptr);
}

TEST_F(PlayerTest, OpenOutputTwiceClosesTheFirstDeviceOpensANewOneAndResetsTheVoices)
{
    ASSERT_TRUE(OpenOutput(44100));
    // Dirties two separate voices, so a reset that reached only part of the array would be
    // noticed.
    program.voices[3].sample = &EmptySample;
    program.voices[3].volume = 99;
    program.voices[40].step = 7;

    ASSERT_TRUE(OpenOutput(22050));
    // The counters run from the Reset in SetUp: two opens and one close mean that the first device
    // was closed and the second is still open.
    const testbackend::WaveDeviceState device = testbackend::WaveDevice();
    EXPECT_EQ(device.openCount, 2);
    EXPECT_EQ(device.closeCount, 1);
    EXPECT_TRUE(device.open);
    EXPECT_EQ(device.format.samplesPerSecond, 22050u);
    EXPECT_EQ(program.blockFrames, 444);
    EXPECT_EQ(program.mixRate, 22050);
    EXPECT_TRUE(VoicesInInitialState());
}

TEST_F(PlayerTest, AFailedDeviceOpenFailsAndLeavesTheOldDeviceClosed)
{
    ASSERT_TRUE(OpenOutput(44100));
    // A count of 0 lets no further open succeed: the very next one fails.
    testbackend::FailAfter(testbackend::Op::WaveOutOpen, 0);
    EXPECT_FALSE(OpenOutput(44100));
    EXPECT_FALSE(testbackend::WaveDevice().open);
    // The one close belongs to the first device, which is given up before the new open is tried; a
    // failed reopen therefore leaves no output at all.
    EXPECT_EQ(testbackend::WaveDevice().closeCount, 1);
}

TEST_F(PlayerTest, OperationsOnNoModuleFailAndChangeNothing)
{
    ASSERT_TRUE(OpenOutput(44100));
    // Each operation reports a null module by returning false, even with the output open and
    // ready.
    EXPECT_FALSE(PlayModule(nullptr));
    EXPECT_FALSE(StopModule(nullptr));
    EXPECT_FALSE(FreeModule(nullptr));
    EXPECT_FALSE(testbackend::WaveDevice().playing);
}

TEST_F(PlayerTest, PlayModuleRendersTheSongFromItsStart)
{
    ASSERT_TRUE(OpenOutput(44100));
    module = LoadModule("MUSIC", nullptr);
    ASSERT_NE(module, nullptr);
    // Left somewhere in the song by an earlier play.
    program.position.order = 5;
    program.position.row = 17;
    program.position.samplesToNextTick = 300;
    ASSERT_TRUE(PlayModule(module));
    ASSERT_TRUE(StopModule(module));
    // Two values, left and right, for each frame of the ring.
    const size_t ringValues = 2 * static_cast<size_t>(program.ringFrames);
    // A copy is needed, since the second play writes to the program's ring again.
    std::vector<int16_t> first(program.outputRing, program.outputRing + ringValues);

    // Reopening puts the voices back in their initial state, so the second play does not begin
    // with notes left sounding by the first.
    ASSERT_TRUE(OpenOutput(44100));
    ASSERT_TRUE(PlayModule(module));
    ASSERT_TRUE(StopModule(module));
    const std::vector<int16_t> second(program.outputRing, program.outputRing + ringValues);
    // Two silent rings would also be equal, so the first must contain some sound for the
    // comparison to mean anything.
    EXPECT_TRUE(std::any_of(first.begin(), first.end(), [](int16_t v) { return v != 0; }));
    EXPECT_EQ(first, second);
}

TEST_F(PlayerTest, FreeModuleRightAfterPlayModuleStopsReleasesAndLeavesTheRingLooping)
{
    ASSERT_TRUE(OpenOutput(44100));
    module = LoadModule("MUSIC", nullptr);
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(PlayModule(module));
    // Taken before the module is freed, to show later that freeing it leaves the ring's contents
    // as they were.
    const std::vector<int16_t> ring(program.outputRing,
                                    program.outputRing + 2 * static_cast<size_t>(program.ringFrames));

    EXPECT_TRUE(FreeModule(module));
    // Keeps TearDown from freeing the same module a second time.
    module = nullptr;
    EXPECT_EQ(program.stream.thread, nullptr);
    EXPECT_EQ(program.stream.threadFinished.load(), 1);
    EXPECT_EQ(program.module, nullptr);
    EXPECT_EQ(program.mixBuffer, nullptr);
    EXPECT_TRUE(CalledAny(testbackend::CallLog(), "CloseThread"));
    // No voice refers to the released samples.
    EXPECT_TRUE(VoicesInInitialState());

    // The device goes on looping the music it was given, until CloseOutput.
    const testbackend::WaveDeviceState device = testbackend::WaveDevice();
    EXPECT_TRUE(device.playing);
    ASSERT_NE(device.header, nullptr);
    // The device still reads from the program's ring, so that memory must outlive the module and
    // stay valid until CloseOutput.
    ASSERT_EQ(device.header->data, program.outputRing);
    EXPECT_TRUE(std::equal(ring.begin(), ring.end(), program.outputRing));
    EXPECT_TRUE(std::any_of(ring.begin(), ring.end(), [](int16_t v) { return v != 0; }));

    CloseOutput();
    EXPECT_FALSE(testbackend::WaveDevice().playing);
    EXPECT_FALSE(testbackend::WaveDevice().open);
}

TEST_F(PlayerTest, AFailedLoadWhileAnotherModulePlaysStopsThatPlayback)
{
    ASSERT_TRUE(OpenOutput(44100));
    module = LoadModule("MUSIC", nullptr);
    ASSERT_NE(module, nullptr);
    ASSERT_TRUE(PlayModule(module));
    // Makes sure a stream is running, without which the null thread found at the end would prove
    // nothing.
    ASSERT_NE(program.stream.thread, nullptr);

    // The ID text and a header that ends early: the loader fails.
    std::vector<uint8_t> truncated = ResourceBytes("MUSIC");
    // 100 bytes keep the header words up to offset 79 but cut off what follows them.
    truncated.resize(100);
    testbackend::OverrideResource("BROKEN", "RCDATA", truncated);
    EXPECT_EQ(LoadModule("BROKEN", nullptr), nullptr);

    // The first module is no longer played but has not been freed; the fixture still holds it and
    // TearDown releases it.
    EXPECT_EQ(program.stream.thread, nullptr);
    EXPECT_EQ(program.module, nullptr);
    EXPECT_EQ(program.stream.threadFinished.load(), 1);
    EXPECT_TRUE(VoicesInInitialState());
}

}  // namespace
