// The test backend: no window, no screen, no sound device. Tests drive it
// through platform/test_backend.h: the clock, injected faults, scripted
// messages, and records of what the program showed and called.
#include <array>
#include <atomic>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/backend_interface.h"
#include "platform/faults.h"
#include "platform/primary_loss.h"
#include "platform/resources_internal.h"
#include "platform/surfaces_internal.h"
#include "platform/test_backend.h"
#include "platform/waveout_internal.h"
#include "platform/window_internal.h"

namespace testbackend {
namespace {

// Answers the platform layer's calls from memory, so a program runs with its surroundings under a
// test's control. The platform object's methods read and change one shared State, and the
// functions after it let a test prepare and inspect the same State. Reset comes first, since it
// puts the backend and the fault hook in place. Scripted happenings wait in a queue that is
// drained by waits for events, by open message boxes and by long polling. The clock and the play
// position are atomics kept outside State.
constexpr size_t OP_COUNT = static_cast<size_t>(Op::CreateThread) + 1;
constexpr int32_t SCREEN_WIDTH = 1024;
constexpr int32_t SCREEN_HEIGHT = 768;
constexpr int BUSY_READS = 1000;

// One operation's script. With successesLeft 2 and failuresLeft 1, two calls pass, the third fails
// and disarms the fault, and the fourth passes again.
struct Fault {
    bool armed;
    int successesLeft;
    int failuresLeft;  // below 0: without end
};

// An entry owns its bytes, and info points into them. FindNamedResource hands out the address of
// info, so an entry must not move while the program may hold that pointer.
struct ResourceOverride {
    std::string name;
    std::string type;
    std::vector<uint8_t> bytes;
    bool removed;
    ResourceInfo info;
};

struct State {
    // Indexed by the operation's value. OP_COUNT is taken from CreateThread, so an operation with
    // a higher value would fall outside both arrays.
    std::array<Fault, OP_COUNT> faults{};
    std::array<int, OP_COUNT> calls{};
    std::vector<MessageBoxRecord> boxes;
    std::vector<std::string> log;
    std::vector<uint32_t> frame;
    int presents = 0;
    std::string tempPath = EnvironmentTempPath();
    std::deque<ResourceOverride> overrides;  // a deque keeps the entries in place
    WaveDeviceState wave{};
    std::deque<std::function<void()>> happenings;
    uint64_t slept = 0;        // milliseconds the clock was moved on by SleepOnClock
    int readsWithoutRest = 0;  // queue reads since the last wait or frame, while something is to happen
    int metWhilePolling = 0;
    bool sessionEnding = false;  // delivered from inside the next read
};

State state;
// The clock and the play position are read from the music thread too.
std::atomic<uint32_t> clockReading{0};
std::atomic<uint32_t> clockStep{0};
std::atomic<uint64_t> wavePosition{0};
std::atomic<int> wavePositionQueries{0};

// Matches by name alone; checking the type is left to the caller.
ResourceOverride* FindOverride(const char* name)
{
    for (ResourceOverride& entry : state.overrides) {
        if (SameResourceName(entry.name.c_str(), name)) {
            return &entry;
        }
    }
    return nullptr;
}

bool Fails(Op op)
{
    const size_t index = static_cast<size_t>(op);
    // Counted before the fault is looked at, so failed calls show in CallCount too.
    ++state.calls[index];
    Fault& fault = state.faults[index];
    if (!fault.armed) {
        return false;
    }
    if (fault.successesLeft > 0) {
        --fault.successesLeft;
        return false;
    }
    // A negative count skips the decrement, so the fault stays armed until FailAfter or Reset
    // replaces it.
    if (fault.failuresLeft > 0 && --fault.failuresLeft == 0) {
        fault.armed = false;
    }
    return true;
}

void Note(const std::string& call)
{
    state.log.push_back(call);
}

const FaultHook hook{Fails, Note};

// The next thing the user does; false when there is nothing left to happen.
bool Happen()
{
    if (state.happenings.empty()) {
        return false;
    }
    // Taken off the queue before it runs, so a happening that itself waits goes on to the next one
    // instead of starting again. The local copy also stays alive if the happening calls Reset.
    const std::function<void()> happening = std::move(state.happenings.front());
    state.happenings.pop_front();
    state.readsWithoutRest = 0;
    happening();
    return true;
}

struct TestPlatform final : PlatformBackend {
    // fetch_add returns the value from before the addition: at 100 with a step of 5, successive
    // readings are 100, 105 and 110.
    uint32_t Milliseconds() override { return clockReading.fetch_add(clockStep.load()); }
    void SleepOnClock(uint32_t milliseconds) override
    {
        clockReading.fetch_add(milliseconds);
        state.slept += milliseconds;
    }

    bool OpenDisplay() override { return true; }
    bool TakeScreen() override { return true; }
    bool SetMode(int32_t, int32_t) override { return true; }

    bool Present(const uint32_t* pixels, int32_t pitchPixels, int32_t width, int32_t height) override
    {
        // The copy is packed without row padding. With width 640 and pitch 700, row 2 is read from
        // pixel 1400 and stored at pixel 1280.
        state.frame.resize(static_cast<size_t>(width) * static_cast<size_t>(height));
        for (int32_t y = 0; y < height; ++y) {
            const uint32_t* row = pixels + static_cast<size_t>(y) * static_cast<size_t>(pitchPixels);
            std::copy(row, row + width, state.frame.begin() + static_cast<std::ptrdiff_t>(y) * width);
        }
        ++state.presents;
        state.readsWithoutRest = 0;
        return true;
    }

    bool RestoreScreen() override { return true; }
    void CloseDisplay() override {}

    bool OpenWindow(const char*, const char*) override { return true; }
    void CloseWindow() override {}

    void ScreenSize(int32_t* width, int32_t* height) override
    {
        *width = SCREEN_WIDTH;
        *height = SCREEN_HEIGHT;
    }

    void FocusWindow() override {}

    // Scripted events are delivered when the test makes them, or while the program waits.
    void PumpEvents(std::vector<PlatformEvent>*) override
    {
        // The flag is cleared before delivery, so a queue read made during the delivery does not
        // send the event a second time.
        if (state.sessionEnding) {
            // As the real window procedure hands it on: at once, not appended.
            state.sessionEnding = false;
            DeliverPlatformEvent(PlatformEvent{PlatformEventKind::SessionEnding, 0, 0, false, 0, 0});
        }
        // Reads are counted only while something is queued. Happen sets the count back to 0, so
        // another 1000 reads must pass before polling meets the next happening.
        if (!state.happenings.empty() && ++state.readsWithoutRest >= BUSY_READS) {
            ++state.metWhilePolling;
            Happen();
        }
    }

    // Does not block: one happening runs at once for each wait.
    bool WaitForEvents() override { return Happen(); }

    void ShowMessageBox(const char* text, const char* caption, bool errorIcon, bool owned,
                        bool (*closeWanted)()) override
    {
        // An index rather than a reference, because a happening may open another box and make the
        // vector reallocate.
        const size_t box = state.boxes.size();
        state.boxes.push_back(MessageBoxRecord{owned, text, caption, errorIcon ? MB_ICONERROR : MB_OK});
        // The user reads it while things happen, then closes it.
        do {
            // Asked before each happening. If the first one requests a close, the box goes down at
            // the next check and the remaining happenings stay queued for later waits.
            if (closeWanted()) {
                state.boxes[box].closedByRequest = true;
                return;
            }
        } while (Happen());
    }

    void SetCursorShown(bool) override {}

    const ResourceInfo* FindNamedResource(const char* name, const char* type) override
    {
        // An override hides the compiled resource of that name completely: a request with another
        // type gets null, not the compiled one.
        const ResourceOverride* entry = FindOverride(name);
        if (entry == nullptr) {
            return FindCompiledResource(name, type);
        }
        if (entry->removed || !SameResourceName(entry->type.c_str(), type)) {
            return nullptr;
        }
        return &entry->info;
    }

    std::string TempPath() override { return state.tempPath; }

    bool OpenAudio(const AudioFormat& format) override
    {
        state.wave.open = true;
        // Samples take two bytes, so 22050 frames per second in stereo give 88200 bytes per second
        // and 4 bytes per frame.
        state.wave.format = WaveFormat{WAVE_FORMAT_PCM,
                                       format.channels,
                                       format.framesPerSecond,
                                       format.framesPerSecond * format.channels * 2u,
                                       static_cast<uint16_t>(format.channels * 2u),
                                       16,
                                       0};
        ++state.wave.openCount;
        return true;
    }

    void StartAudio(const void* data, uint32_t length) override
    {
        // The samples are not kept, and the play position does not move by itself; it changes
        // through SetWavePosition, StopAudio and Reset.
        state.wave.playing = data != nullptr && length > 0;
    }

    uint64_t AudioPosition() override
    {
        wavePositionQueries.fetch_add(1);
        return wavePosition.load();
    }

    void StopAudio() override
    {
        state.wave.playing = false;
        wavePosition.store(0);
        ++state.wave.resetCount;
    }

    void CloseAudio() override
    {
        // Playing state, format and position are left as they were; StopAudio is what clears
        // playing and the position.
        state.wave.open = false;
        ++state.wave.closeCount;
    }
};

TestPlatform platform;

}  // namespace

void Reset()
{
    UseBackend(platform);
    SetFaultHook(&hook);
    // Drops faults, counts, records and queued happenings in one step and reads the temporary path
    // from the environment again. The atomics are not part of State, so each is set back
    // separately.
    state = State{};
    clockReading.store(0);
    clockStep.store(0);
    wavePosition.store(0);
    wavePositionQueries.store(0);
    ResetDisplayState();
    ResetWindowState();
    ResetWaveOutState();
}

void SetClock(uint32_t milliseconds)
{
    clockReading.store(milliseconds);
}

void AdvanceClock(uint32_t milliseconds)
{
    clockReading.fetch_add(milliseconds);
}

void SetClockStep(uint32_t millisecondsPerReading)
{
    clockStep.store(millisecondsPerReading);
}

void FailAfter(Op op, int successes, int failures)
{
    // Replaces an earlier fault on this operation but keeps its call count; failures of 0 disarms
    // it.
    state.faults[static_cast<size_t>(op)] = Fault{failures != 0, successes, failures};
}

int CallCount(Op op)
{
    return state.calls[static_cast<size_t>(op)];
}

void SetPrimaryLost(bool lost)
{
    SetPrimaryLostState(lost);
}

void PostKey(uintptr_t virtualKey)
{
    DeliverPlatformEvent(
        PlatformEvent{PlatformEventKind::KeyDown, static_cast<uint32_t>(virtualKey), 0, false, 0, 0});
}

void PostSize(uintptr_t sizeType)
{
    // A size type other than the two named here counts as restored.
    const PlatformEventKind kind = sizeType == SIZE_MINIMIZED   ? PlatformEventKind::Minimised
                                   : sizeType == SIZE_MAXIMIZED ? PlatformEventKind::Maximised
                                                                : PlatformEventKind::Restored;
    DeliverPlatformEvent(PlatformEvent{kind, 0, 0, false, 0, 0});
}

void PostClose()
{
    DeliverPlatformEvent(PlatformEvent{PlatformEventKind::CloseRequested, 0, 0, false, 0, 0});
}

void PostSessionEnd()
{
    // Just a flag, so two calls before the next queue read lead to one delivery.
    state.sessionEnding = true;
}

void WhileWaiting(std::function<void()> happening)
{
    state.happenings.push_back(std::move(happening));
}

int MetWhilePolling()
{
    return state.metWhilePolling;
}

const std::vector<MessageBoxRecord>& MessageBoxes()
{
    return state.boxes;
}

int32_t CursorCounter()
{
    return CursorDisplayCounter();
}

// Refers to the live log, which grows with later calls and is emptied by Reset; copy it to compare
// before and after.
const std::vector<std::string>& CallLog()
{
    return state.log;
}

const std::vector<uint32_t>& PresentedFrame()
{
    return state.frame;
}

uint64_t SleptMilliseconds()
{
    return state.slept;
}

int PresentCount()
{
    return state.presents;
}

int LiveSurfaceCount()
{
    return LiveSurfaces();
}

bool DisplayObjectExists()
{
    // The leading :: picks the global function; without it this one would call itself without end.
    return ::DisplayObjectExists();
}

void SetTempPath(const std::string& directory)
{
    state.tempPath = directory;
}

void OverrideResource(const std::string& name, const std::string& type, const std::vector<uint8_t>& bytes)
{
    ResourceOverride* entry = FindOverride(name.c_str());
    if (entry == nullptr) {
        state.overrides.push_back(ResourceOverride{name, type, {}, false, ResourceInfo{nullptr, 0}});
        entry = &state.overrides.back();
    }
    entry->type = type;
    entry->bytes = bytes;
    entry->removed = false;
    // Set after the bytes are assigned, since the assignment may move their buffer.
    entry->info = ResourceInfo{entry->bytes.data(), static_cast<uint32_t>(entry->bytes.size())};
}

void RemoveResource(const std::string& name)
{
    OverrideResource(name, "", {});
    // Marked after OverrideResource, which clears the flag. The entry stays in the list so that it
    // goes on hiding the compiled resource.
    FindOverride(name.c_str())->removed = true;
}

WaveDeviceState WaveDevice()
{
    WaveDeviceState device = state.wave;
    // Filled in on the returned copy; the header in State itself stays null.
    device.header = WrittenWaveHeader();
    return device;
}

void SetWavePosition(uint64_t bytes)
{
    wavePosition.store(bytes);
}

int WavePositionQueries()
{
    return wavePositionQueries.load();
}

}  // namespace testbackend
